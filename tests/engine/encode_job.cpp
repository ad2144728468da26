#include "tests/encode/encode_support.h"

#include <sys/stat.h>

#include <sstream>
#include <stdexcept>

#include "tests/support/media.h"
#include "tools/ffm_quiet.h"

namespace enc {

const std::string &source_clip() {
    static const std::string path = media::make(
        "enc_source_160x120.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v ffv1 -pix_fmt yuv420p");
    return path;
}

const std::string &quadrant_clip() {
    static const std::string path = media::make(
        "enc_quadrants_640x480.mkv",
        "-f lavfi -i color=red:s=320x240:r=25:d=0.12 -f lavfi -i color=lime:s=320x240:r=25:d=0.12 "
        "-f lavfi -i color=blue:s=320x240:r=25:d=0.12 -f lavfi -i "
        "color=white:s=320x240:r=25:d=0.12 "
        "-filter_complex '[0][1]hstack[t];[2][3]hstack[b];[t][b]vstack' -c:v ffv1 -pix_fmt "
        "yuv444p");
    return path;
}

FFM_EncParam record(int32_t width, int32_t height, int32_t qscale, int32_t b_frames,
                    int32_t pix_fmt) {
    FFM_EncParam r{};
    r.width = width;
    r.height = height;
    r.pix_fmt = pix_fmt;
    r.frame_rate = kRate;
    r.gop_size = 12;
    r.max_b_frames = b_frames;
    r.qscale = qscale;
    return r;
}

Obj prepare(const Job &job) {
    Obj obj(FFM_easyInit());
    if (!job.input.empty()) {
        const int32_t r = ffm::cli::quiet_stdout([&] {
            return FFM_easySetOpt(obj.get(), FFM_OPT_INPUT_FILE,
                                  reinterpret_cast<intptr_t>(job.input.c_str()));
        });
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
    Obj obj = prepare(job);
    return FFM_easyTransCode(obj.get());
}

namespace {

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<double> times(const std::string &path, const std::string &entries) {
    const std::string out = media::run("ffprobe -v error -select_streams v:0 -show_entries " +
                                       entries + " -of csv=p=0 " + media::sh_quote(path));
    std::vector<double> t;
    for (std::string l : lines(out)) {
        while (!l.empty() && l.back() == ',') l.pop_back();
        if (l != "N/A") t.push_back(std::stod(l));
    }
    return t;
}

}  // namespace

StreamFacts facts(const std::string &path) {
    auto kv = media::probe(path,
                           "-select_streams v:0 -count_frames -show_entries "
                           "stream=codec_name,width,height,nb_read_frames:format=duration");
    // ffprobe says "N/A" for what a container does not know (no picture at all).
    auto number = [&](const char *key) {
        const std::string v = kv[key];
        return v.empty() || v == "N/A" ? 0.0 : std::stod(v);
    };
    StreamFacts f;
    f.codec = kv["streams.stream.0.codec_name"];
    f.width = static_cast<int>(number("streams.stream.0.width"));
    f.height = static_cast<int>(number("streams.stream.0.height"));
    f.frames = static_cast<int>(number("streams.stream.0.nb_read_frames"));
    f.duration = number("format.duration");
    return f;
}

std::vector<double> picture_times(const std::string &path) {
    return times(path, "frame=best_effort_timestamp_time");
}

std::vector<double> packet_dts(const std::string &path) { return times(path, "packet=dts_time"); }

int packet_count(const std::string &path) {
    return static_cast<int>(lines(media::run("ffprobe -v error -select_streams v:0 -show_entries "
                                             "packet=size -of csv=p=0 " +
                                             media::sh_quote(path)))
                                .size());
}

std::vector<std::string> picture_types(const std::string &path) {
    std::vector<std::string> out = lines(media::run(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " +
        media::sh_quote(path)));
    for (std::string &t : out)
        while (!t.empty() && t.back() == ',') t.pop_back();
    return out;
}

double psnr(const std::string &path, const std::string &reference) {
    int status = 0;
    const std::string log =
        media::run("ffmpeg -nostdin -hide_banner -threads 1 -i " + media::sh_quote(path) + " -i " +
                       media::sh_quote(reference) + " -lavfi '[0:v][1:v]psnr' -f null - 2>&1",
                   &status);
    const auto at = log.find("average:");
    if (status != 0 || at == std::string::npos)
        throw std::runtime_error("psnr failed on " + path + ": " + log);
    const std::string value = log.substr(at + 8, log.find(' ', at) - at - 8);
    return value == "inf" ? 1000.0 : std::stod(value);
}

long file_size(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool file_exists(const std::string &path) { return file_size(path) >= 0; }

}  // namespace enc
