#include "engine/ffm_diag.h"

#include <cstdio>

namespace ffm::diag {
namespace {

struct Line {
    Enc which;
    const char *function;
    int line;
    const char *format;  // takes the function, the line and, for open_file, the name
};

// Line 600 is ours: the header is written with its own check, which the
// older interface never made (it reported such an open as a success).
const Line kLines[] = {
    {Enc::alloc_stream, "prvFFM_ENC_AddVideoStream", 361, " %s,%d: Could not alloc stream \n"},
    {Enc::no_output_format, "prvFFM_ENC_Open", 517,
     " %s,%d: Could not find suitable output format \n"},
    {Enc::memory, "prvFFM_ENC_Open", 524, " %s,%d: Memory error \n"},
    {Enc::invalid_parameters, "prvFFM_ENC_Open", 542,
     " %s,%d: Invalid output format parameters \n"},
    {Enc::codec_not_found, "prvFFM_ENC_Open", 553, " %s,%d: codec not found \n"},
    {Enc::codec_open, "prvFFM_ENC_Open", 559, " %s,%d: could not open codec \n"},
    {Enc::video_buffer, "prvFFM_ENC_Open", 578, " %s,%d: failed to allocate video buffer. \n"},
    {Enc::alloc_picture, "prvFFM_ENC_Open", 589, " %s,%d: Could not allocate picture \n"},
    {Enc::open_file, "prvFFM_ENC_Open", 596, " %s,%d: Could not open <%s>. \n"},
    {Enc::write_header, "prvFFM_ENC_Open", 600, " %s,%d: Could not write header \n"},
    {Enc::write_frame, "prvFFM_ENC_WriteVideoFrame", 656,
     " %s,%d: Error while writing video frame \n"},
};

}  // namespace

void print(Enc which, const char *name) {
    for (const Line &l : kLines) {
        if (l.which != which) continue;
        // Formats without a third conversion ignore the name.
        std::fprintf(stderr, l.format, l.function, l.line, name ? name : "");
        return;
    }
}

}  // namespace ffm::diag
