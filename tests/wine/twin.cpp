#include "tests/wine/twin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/media.h"

#if !defined(FFM_LINUX_LIBRARY) || !defined(FFM_LINUX_DECOY)
#  error "FFM_LINUX_LIBRARY and FFM_LINUX_DECOY must name ffmpeg.so and the decoy raster library"
#endif

namespace twin {
namespace {

// Keeps the final slash, so a file name can be appended directly. Without a slash, rfind gives
// npos, adding 1 wraps to 0, and the result is empty.
std::string dir_of(const std::string &file) { return file.substr(0, file.rfind('/') + 1); }

std::string double_file(Side side, const std::string &variant) {
    if (side == Side::dll) return env("FFM_WIN_DOUBLES") + "/double_" + variant + ".dll";
    return std::string(FFM_LINUX_DOUBLES) + "/double_" + variant + ".so";
}

// Replaces the last four characters, so the name must end in ".dll": "ffmpeg-0-11.dll" becomes
// "ffmpeg-0-11.so".
std::string platform_name(Side side, const std::string &dll_name) {
    if (side == Side::dll) return dll_name;
    return dll_name.substr(0, dll_name.size() - 4) + ".so";
}

}  // namespace

// An empty value counts as unset. The exception ends the test with a message that names the
// variable.
std::string env(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the Windows tests through "
                                 "scripts/test-windows.sh");
    return v;
}

const char *side_name(Side s) { return s == Side::so ? "so" : "dll"; }

// Matches whole lines, and looks through the platform lines as well.
bool Report::has(const std::string &line) const {
    for (const auto *v : {&common, &platform})
        for (const auto &l : *v)
            if (l == line) return true;
    return false;
}

// Searches the common lines only, in printed order; "plat." lines have to be read from platform.
std::vector<std::string> Report::starting(const std::string &prefix) const {
    std::vector<std::string> r;
    for (const auto &l : common)
        if (l.compare(0, prefix.size(), prefix) == 0) r.push_back(l);
    return r;
}

Sandbox::Sandbox(Side side, const std::string &name, const std::vector<Double> &doubles,
                 const Layout &layout)
    : side_(side),
      dir_(files::scratch_dir("wine_" + name + "_" + side_name(side))),
      cwd_(dir_ + "/cwd"),
      lib_dir_(dir_ + (layout.plugins_folder ? "/plugins/" : "/")) {
    files::make_dirs(cwd_);
    files::make_dirs(lib_dir_);
    const bool win = side == Side::dll;
    const std::string lib = win ? env("FFM_WIN_LIBRARY") : FFM_LINUX_LIBRARY;
    const std::string lib_name = win ? "ffmpeg.dll" : "ffmpeg.so";
    const std::string raster = win ? "ZTRASTER.dll" : "ZTRASTER.so";
    files::copy_file(lib, lib_dir_ + lib_name);
    if (layout.raster == Raster::beside_library)
        files::copy_file(dir_of(lib) + raster, lib_dir_ + raster);
    else if (layout.raster == Raster::in_app_folder)
        files::copy_file(dir_of(lib) + raster, dir_ + "/" + raster);
    const std::string report = win ? env("FFM_WIN_REPORT") : FFM_LINUX_REPORT;
    const std::string report_copy = dir_ + (win ? "/ffm_report.exe" : "/ffm_report");
    files::copy_file(report, report_copy, true);
    for (const Double &d : doubles)
        files::copy_file(double_file(side, d.variant), lib_dir_ + platform_name(side, d.as));
    // Decoys: full doubles under both sibling names and a raster library in
    // the current directory. Each logs its load there.
    for (const char *as : {"ffmpeg-0-11.dll", "ffmpeg-0.dll"})
        files::copy_file(
            double_file(side, std::string(as) == "ffmpeg-0.dll" ? "record_full" : "cmdline_full"),
            cwd_ + "/" + platform_name(side, as));
    files::copy_file(win ? env("FFM_WIN_DECOY") : FFM_LINUX_DECOY, cwd_ + "/" + raster);
}

void Sandbox::configure(const std::string &cfg) const {
    files::write_file(lib_dir_ + "double.cfg", cfg);
    files::write_file(cwd_ + "/double.cfg", cfg);
}

Report Sandbox::run(const std::vector<std::string> &args, const std::string &env_prefix) const {
    const bool win = side_ == Side::dll;
    std::string cmd = "cd " + media::sh_quote(cwd_) + " && " + env_prefix + " ";
    if (win) cmd += media::sh_quote(env("FFM_WINE_RUN")) + " ";
    cmd += media::sh_quote(dir_ + (win ? "/ffm_report.exe" : "/ffm_report")) + " " +
           media::sh_quote(lib_dir_ + (win ? "ffmpeg.dll" : "ffmpeg.so"));
    for (const auto &a : args) cmd += " " + media::sh_quote(a);
    // The engine's own notices go to standard output as well; only report
    // lines are kept.
    Report r;
    r.text = media::run(cmd + " 2>" + media::sh_quote(dir_ + "/stderr.txt"), &r.status);
    std::stringstream ss(r.text);
    std::string line;
    static const char *kKeys[] = {"info ",     "frame ", "encode ",  "plugin ",
                                  "codepage ", "log ",   "by_file ", "progress ",
                                  "cancel ",   "dvd ",   "image ",   "absent "};
    while (std::getline(ss, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 5, "plat.") == 0) {
            r.platform.push_back(line);
            continue;
        }
        for (const char *k : kKeys)
            if (line.compare(0, std::string(k).size(), k) == 0) r.common.push_back(line);
    }
    // A decoy that was loaded leaves its log in the current directory.
    if (files::exists(cwd_ + "/double.log")) r.common.push_back("DECOY LOADED");
    return r;
}

// Compares by position, so one extra line on a side also makes the lines after it show up as
// different.
std::string differences(const Pair &p) {
    std::string d;
    const size_t n = std::max(p.so.common.size(), p.dll.common.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string a = i < p.so.common.size() ? p.so.common[i] : "(none)";
        const std::string b = i < p.dll.common.size() ? p.dll.common[i] : "(none)";
        if (a != b) d += "  so:  " + a + "\n  dll: " + b + "\n";
    }
    return d;
}

void expect_same(const Pair &p) {
    // A failed assertion leaves this function only; the calling test goes on with its own checks.
    ASSERT_EQ(p.so.status, 0) << p.so.text;
    ASSERT_EQ(p.dll.status, 0) << p.dll.text;
    EXPECT_TRUE(p.so.common == p.dll.common) << differences(p);
    EXPECT_FALSE(p.so.has("DECOY LOADED"));
    EXPECT_FALSE(p.dll.has("DECOY LOADED"));
}

Pair run_both(const std::string &name, const std::vector<Double> &doubles,
              const std::vector<std::string> &args, const std::string &cfg, const Layout &layout) {
    Pair p;
    for (Side s : {Side::so, Side::dll}) {
        Sandbox box(s, name, doubles, layout);
        if (!cfg.empty()) box.configure(cfg);
        (s == Side::so ? p.so : p.dll) = box.run(args);
    }
    return p;
}

}  // namespace twin
