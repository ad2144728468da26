// The encoder side's diagnostic lines, all in one place. Each failure prints
// one line on standard error: a blank, the internal function's name, a comma,
// a fixed line number, a colon and a blank, the message, a blank and a line
// feed, for example " prvFFM_ENC_Open,517: Could not find suitable output format \n".
// The function names and numbers are part of the library's documented
// output; callers and tests match them exactly, so they never change.
#ifndef FFM_DIAG_H
#define FFM_DIAG_H

namespace ffm::diag {

enum class Enc {
    alloc_stream,        // prvFFM_ENC_AddVideoStream,361
    no_output_format,    // prvFFM_ENC_Open,517
    memory,              // prvFFM_ENC_Open,524
    invalid_parameters,  // prvFFM_ENC_Open,542: the container refuses the stream
    codec_not_found,     // prvFFM_ENC_Open,553
    codec_open,          // prvFFM_ENC_Open,559
    video_buffer,        // prvFFM_ENC_Open,578: the packet that receives the bitstream
    alloc_picture,       // prvFFM_ENC_Open,589
    open_file,           // prvFFM_ENC_Open,596, with the output name
    write_header,        // prvFFM_ENC_Open,600
    write_frame,         // prvFFM_ENC_WriteVideoFrame,656
};

// Prints the line of `which` on standard error. `name` is the output name,
// used by open_file only.
void print(Enc which, const char *name = nullptr);

}  // namespace ffm::diag

#endif
