#include "sandbox.h"

#include <dlfcn.h>

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/media.h"

namespace bridge_test {
namespace {

std::string dir_of(const std::string &file) { return file.substr(0, file.rfind('/') + 1); }

}  // namespace

const char *file_name(Sibling s) {
    return s == Sibling::command_line ? "ffmpeg-0-11.so" : "ffmpeg-0.so";
}

std::vector<std::string> Log::values(const std::string &key) const {
    std::vector<std::string> v;
    for (const auto &l : lines)
        if (l.first == key) v.push_back(l.second);
    return v;
}

std::string Log::value(const std::string &key) const {
    const auto v = values(key);
    return v.empty() ? "<none>" : v.front();
}

int Log::count(const std::string &key) const { return static_cast<int>(values(key).size()); }

std::vector<std::string> Log::keys() const {
    std::vector<std::string> k;
    for (const auto &l : lines)
        if (l.first != "load" && l.first != "unload") k.push_back(l.first);
    return k;
}

Sandbox::Sandbox(const std::string &name) : dir_(files::scratch_dir("bridge_" + name)) {
    files::copy_file(FFM_LIBRARY_FILE, dir_ + "/ffmpeg.so");
    // ffmpeg.so finds its own dependencies beside itself.
    const std::string raster = dir_of(FFM_LIBRARY_FILE) + "ZTRASTER.so";
    if (files::exists(raster)) files::copy_file(raster, dir_ + "/ZTRASTER.so");
}

Sandbox::~Sandbox() {
    if (lib_) ::dlclose(lib_);
}

Sandbox &Sandbox::install(const char *built_file, Sibling as) {
    files::copy_file(built_file, dir_ + "/" + file_name(as));
    return *this;
}

Sandbox &Sandbox::install_runner() {
    files::copy_file(FFM_IMAGE_RUNNER, dir_ + "/image_runner", true);
    return *this;
}

Sandbox &Sandbox::install_thread_runner() {
    files::copy_file(FFM_THREAD_RUNNER, dir_ + "/thread_runner", true);
    return *this;
}

std::string Sandbox::run_threads(const std::string &env, const std::string &args,
                                 int *status) const {
    return media::run("cd " + media::sh_quote(dir_) + " && " + env + " " +
                          media::sh_quote(dir_ + "/thread_runner") + " " + args + " 2>&1",
                      status);
}

Sandbox &Sandbox::configure(const std::string &cfg) {
    files::write_file(dir_ + "/double.cfg", cfg);
    return *this;
}

void *Sandbox::symbol(const char *name) {
    if (!lib_) {
        // RTLD_NODELETE: unloading ffmpeg.so would drop the roots of its
        // process-lifetime allocations and make them look like leaks.
        lib_ = ::dlopen((dir_ + "/ffmpeg.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!lib_) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    }
    void *s = ::dlsym(lib_, name);
    if (!s) throw std::runtime_error(std::string("missing export ") + name);
    return s;
}

std::string Sandbox::run_image(const std::string &args) const {
    int status = -1;
    const std::string out =
        media::run(media::sh_quote(dir_ + "/image_runner") + " " + args, &status);
    if (status != 0) throw std::runtime_error("image_runner failed: " + out);
    return out;
}

Log Sandbox::log() const {
    Log log;
    std::ifstream f(dir_ + "/double.log");
    std::string line;
    while (std::getline(f, line)) {
        const auto sp = line.find(' ');
        if (sp == std::string::npos)
            log.lines.emplace_back(line, "");
        else
            log.lines.emplace_back(line.substr(0, sp), line.substr(sp + 1));
    }
    return log;
}

bool Sandbox::loaded(Sibling s) const {
    void *h = ::dlopen((dir_ + "/" + file_name(s)).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

void Sandbox::expect_released(Sibling s) const {
    const Log l = log();
    EXPECT_EQ(l.count("load"), l.count("unload")) << "in " << dir_;
    EXPECT_FALSE(loaded(s)) << file_name(s) << " is still loaded";
}

}  // namespace bridge_test
