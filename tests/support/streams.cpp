#include "tests/support/streams.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "tests/support/media.h"

namespace media {

namespace {

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

// A row such as "0.040000," loses its trailing comma before the conversion. Rows of "N/A" are
// skipped, so the result can be shorter than the number of frames or packets, and an index in it
// need not be a frame number.
std::vector<double> times(const std::string &path, const std::string &entries) {
    const std::string out = run("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                                " -of csv=p=0 " + sh_quote(path));
    std::vector<double> t;
    for (std::string l : lines(out)) {
        while (!l.empty() && l.back() == ',') l.pop_back();
        if (l != "N/A") t.push_back(std::stod(l));
    }
    return t;
}

}  // namespace

StreamFacts facts(const std::string &path) {
    auto kv = probe(path,
                    "-select_streams v:0 -count_frames -show_entries "
                    "stream=codec_name,width,height,nb_read_frames:format=duration");
    // ffprobe says "N/A" for what a container does not know (no picture at all).
    auto number = [&](const char *key) {
        // Both an empty value and "N/A" would make std::stod throw, hence the 0.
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

int pictures_on_clock(const std::string &path, int rate) {
    const std::vector<double> t = picture_times(path);
    if (t.empty()) return 0;
    int pictures = 0;
    long last = -1;
    for (const double at : t) {
        const long tick = std::lround((at - t.front()) * rate);
        if (tick > last) ++pictures;
        last = std::max(last, tick);
    }
    // The video's own end: its stream's duration, else the file's.
    const std::string d = probe(
        path, "-select_streams v:0 -show_entries stream=duration")["streams.stream.0.duration"];
    const double video = d.empty() || d == "N/A" ? facts(path).duration : std::stod(d);
    const long end = std::lround((video - t.front()) * rate);
    return pictures + (end - last > 1 ? 1 : 0);
}

std::vector<double> packet_dts(const std::string &path) { return times(path, "packet=dts_time"); }

int packet_count(const std::string &path) {
    // One row is printed for each packet, so the row count is the answer even where a packet has
    // no dts.
    return static_cast<int>(lines(run("ffprobe -v error -select_streams v:0 -show_entries "
                                      "packet=size -of csv=p=0 " +
                                      sh_quote(path)))
                                .size());
}

std::vector<std::string> picture_types(const std::string &path) {
    std::vector<std::string> out = lines(
        run("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " +
            sh_quote(path)));
    for (std::string &t : out)
        while (!t.empty() && t.back() == ',') t.pop_back();
    return out;
}

std::vector<int> key_packets(const std::string &path) {
    const std::vector<std::string> flags =
        lines(run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                  sh_quote(path)));
    std::vector<int> out;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i][0] == 'K') out.push_back(static_cast<int>(i));
    return out;
}

double psnr(const std::string &path, const std::string &reference) {
    int status = 0;
    const std::string log =
        run("ffmpeg -nostdin -hide_banner -threads 1 -i " + sh_quote(path) + " -i " +
                sh_quote(reference) + " -lavfi '[0:v][1:v]psnr' -f null - 2>&1",
            &status);
    // "average:" is 8 characters long, so "average:38.51 min:..." yields "38.51". The log is there
    // to search because 2>&1 sends ffmpeg's stderr into the output.
    const auto at = log.find("average:");
    if (status != 0 || at == std::string::npos)
        throw std::runtime_error("psnr failed on " + path + ": " + log);
    const std::string value = log.substr(at + 8, log.find(' ', at) - at - 8);
    // Identical pictures give "inf"; 1000 stands for it as a finite number above any threshold in
    // dB.
    return value == "inf" ? 1000.0 : std::stod(value);
}

}  // namespace media
