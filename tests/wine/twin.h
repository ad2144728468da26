// Runs the report program twice on the same files: the Linux build against
// ffmpeg.so, and the Windows build against ffmpeg.dll under Wine. Each side
// gets a sandbox of its own: a directory holding a copy of the library, its
// raster library, the report program and the sibling doubles a test chose,
// and a separate current directory with decoy siblings in it.
//
// The Windows side comes from the environment (set by the Windows build's
// test registration, see tests/wine/CMakeLists.txt):
//   FFM_WINE_RUN        the program that runs a Windows program under Wine
//   FFM_WIN_LIBRARY     ffmpeg.dll (ZTRASTER.dll beside it)
//   FFM_WIN_REPORT      ffm_report.exe
//   FFM_WIN_DOUBLES     the folder of the doubles built as DLLs
//   FFM_WIN_DECOY       the decoy raster library, ZTRASTER.dll
//   FFM_WIN_TOOL        ffm.exe (test_twin_tool.cpp)
#ifndef FFM_TESTS_WINE_TWIN_H
#define FFM_TESTS_WINE_TWIN_H

#include <string>
#include <vector>

namespace twin {

enum class Side { so, dll };  // ffmpeg.so on Linux, ffmpeg.dll under Wine
const char *side_name(Side s);

// The environment variable `name`, which the test registration sets; throws
// when it is missing.
std::string env(const char *name);

// A double variant ("cmdline_full", "record_full", ...) and the sibling name
// it is installed as ("ffmpeg-0-11.dll" or "ffmpeg-0.dll").
struct Double {
    const char *variant;
    const char *as;
};

// Where a sandbox puts the library and the host's raster library. The
// report program is the application; by default the library and the raster
// library lie beside it.
enum class Raster { beside_library, in_app_folder, nowhere };
struct Layout {
    bool plugins_folder = false;  // the library in a folder of its own, plugins/
    Raster raster = Raster::beside_library;
};

struct Report {
    int status = -1;
    std::vector<std::string> common;    // lines to be equal on both sides
    std::vector<std::string> platform;  // the "plat." lines
    std::string text;                   // everything, for messages

    // Whether a line equal to `line` is in common or platform.
    bool has(const std::string &line) const;
    // The common lines that start with `prefix`.
    std::vector<std::string> starting(const std::string &prefix) const;
};

class Sandbox {
  public:
    // A fresh sandbox for `side`, named after the test. The doubles lie
    // beside the library; the current directory holds decoys of the siblings
    // and of the raster library, which must never be loaded.
    Sandbox(Side side, const std::string &name, const std::vector<Double> &doubles,
            const Layout &layout = {});

    // Runs `ffm_report LIBRARY args...` in the sandbox's current directory;
    // `env` is prepended to the command ("LC_ALL=... " and the like).
    Report run(const std::vector<std::string> &args, const std::string &env = "") const;

    // Writes double.cfg beside the doubles and into the current directory.
    void configure(const std::string &cfg) const;

    const std::string &dir() const { return dir_; }
    const std::string &cwd() const { return cwd_; }

    // The folder that holds the library, with its separator.
    const std::string &library_dir() const { return lib_dir_; }

  private:
    Side side_;
    std::string dir_, cwd_, lib_dir_;
};

// Both sides' reports of the same command.
struct Pair {
    Report so, dll;
};
// The lines where the two reports part, side by side, for a failure message.
std::string differences(const Pair &p);
// Both reports ran, and their common lines are equal.
void expect_same(const Pair &p);

Pair run_both(const std::string &name, const std::vector<Double> &doubles,
              const std::vector<std::string> &args, const std::string &cfg = "",
              const Layout &layout = {});

}  // namespace twin

#endif
