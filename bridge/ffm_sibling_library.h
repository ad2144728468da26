// One load of a sibling transcoder library, given back when it goes out of
// scope (so also when an exception unwinds the call).
#ifndef FFM_SIBLING_LIBRARY_H
#define FFM_SIBLING_LIBRARY_H

#include "platform/ffm_platform.h"

namespace ffm::bridge {

// File names of the siblings; the platform layer maps ".dll" to its own suffix.
constexpr char16_t kCommandLineSibling[] = u"ffmpeg-0-11.dll";
constexpr char16_t kRecordSibling[] = u"ffmpeg-0.dll";

class SiblingLibrary {
  public:
    explicit SiblingLibrary(const char16_t *file_name) : lib_(plat::load_library(file_name)) {}
    ~SiblingLibrary() { release(); }
    SiblingLibrary(const SiblingLibrary &) = delete;
    SiblingLibrary &operator=(const SiblingLibrary &) = delete;

    bool loaded() const { return lib_ != nullptr; }

    // The entry point `name` as a function pointer of type Proc, or null.
    template <typename Proc>
    Proc entry(const char *name) const {
        return reinterpret_cast<Proc>(plat::resolve(lib_, name));
    }

    // Gives the load back now; the platform's result (nonzero on success), 0
    // when nothing is held.
    int release() {
        if (!lib_) return 0;
        const int result = plat::free_library(lib_);
        lib_ = nullptr;
        return result;
    }

  private:
    plat::Library lib_;
};

}  // namespace ffm::bridge

#endif
