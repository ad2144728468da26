// A scratch directory holding a copy of ffmpeg.so and the sibling doubles a
// test chose, so that the bridge finds them "beside ffmpeg.so". Copies, not
// links: the loader tells files apart by inode, and each test must get fresh
// instances.
#ifndef FFM_BRIDGE_SANDBOX_H
#define FFM_BRIDGE_SANDBOX_H

#include <string>
#include <utility>
#include <vector>

namespace bridge_test {

enum class Sibling { command_line, record };

// "ffmpeg-0-11.so" or "ffmpeg-0.so".
const char *file_name(Sibling s);

// The lines a double wrote to double.log, as (key, value).
struct Log {
    std::vector<std::pair<std::string, std::string>> lines;

    std::vector<std::string> values(const std::string &key) const;
    std::string value(const std::string &key) const;  // the first, or "<none>"
    int count(const std::string &key) const;
    std::vector<std::string> keys() const;  // in order, "load"/"unload" left out
};

class Sandbox {
  public:
    explicit Sandbox(const std::string &name);
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // Copies the built double `built_file` in as the sibling `as`.
    Sandbox &install(const char *built_file, Sibling as);
    // Copies the still-image runner in; run_image() runs it.
    Sandbox &install_runner();
    // Copies the thread runner in; run_threads() runs it.
    Sandbox &install_thread_runner();
    // Replaces double.cfg.
    Sandbox &configure(const std::string &cfg);

    // dlopen()s the copy of ffmpeg.so (once) and resolves an export.
    template <typename Fn>
    Fn fn(const char *name) {
        return reinterpret_cast<Fn>(symbol(name));
    }

    // Runs the runner with these arguments; returns its standard output.
    std::string run_image(const std::string &args) const;
    // Runs the thread runner (`env` in front of it); its status goes to
    // `status`, its output is returned.
    std::string run_threads(const std::string &env, const std::string &args, int *status) const;

    Log log() const;
    // Whether the sibling is loaded in this process now.
    bool loaded(Sibling s) const;
    // No sibling is held: every load logged has its unload, and the loader
    // no longer knows the file.
    void expect_released(Sibling s) const;

    const std::string &dir() const { return dir_; }

  private:
    void *symbol(const char *name);

    std::string dir_;
    void *lib_ = nullptr;
};

}  // namespace bridge_test

#endif
