#include "tests/engine/encode_job.h"

#include <stdexcept>

#include "engine/ffm_diag.h"
#include "tests/support/clips.h"
#include "tests/support/files.h"

namespace enc {

FFM_EncParam record(int32_t width, int32_t height, int32_t qscale, int32_t b_frames,
                    int32_t pix_fmt) {
    // Zeroed first, so any field not set below is zero.
    FFM_EncParam r{};
    r.width = width;
    r.height = height;
    r.pix_fmt = pix_fmt;
    r.frame_rate = clips::kEncodeRate;
    r.gop_size = 12;
    r.max_b_frames = b_frames;
    r.qscale = qscale;
    return r;
}

Job from_source(const std::string &scratch, const std::string &file) {
    Job job;
    job.input = clips::encode_source();
    job.output = files::scratch_dir(scratch) + "/" + file;
    return job;
}

media::EasyObj prepare(const Job &job) {
    media::EasyObj obj(FFM_easyInit());
    if (!job.input.empty()) {
        // Option 0's notice on standard output goes nowhere.
        const ffm::diag::Sink quiet{[](ffm::diag::Stream, const char *, void *) {}, nullptr};
        const ffm::diag::Sink *before = ffm::diag::set_sink(&quiet);
        const int32_t r = media::open_input(obj.get(), job.input);
        ffm::diag::set_sink(before);
        if (r != 0) throw std::runtime_error("cannot open " + job.input);
    }
    const int32_t size[2] = {job.out_width, job.out_height};
    FFM_easySetOpt(obj.get(), FFM_OPT_OUT_PIXFMT, job.out_pixfmt);
    FFM_easySetOpt(obj.get(), FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size));
    FFM_easySetOpt(obj.get(), FFM_OPT_ROTATE, job.rotate);
    FFM_easySetOpt(obj.get(), FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(job.output.c_str()));
    FFM_easySetOpt(obj.get(), FFM_OPT_ENCODE, job.encode);
    FFM_easySetOpt(obj.get(), FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&job.rec));
    FFM_easySetOpt(obj.get(), FFM_OPT_TRANSCODE, job.transcode);
    return obj;
}

int32_t transcode(const Job &job) {
    media::EasyObj obj = prepare(job);
    // The result is taken before obj is destroyed, so the caller finds the object already
    // released.
    return FFM_easyTransCode(obj.get());
}

}  // namespace enc
