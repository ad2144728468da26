/*
 * Runs the ffm executable in two ways and packs its exit status, standard output and standard
 * error into a Run. The plain way goes through a shell by media::run: output comes back from that
 * call and errors go to a scratch file. The signalling way starts the tool directly with the roles
 * swapped: errors come live through a pipe so that the code can react to them, and output goes to
 * the scratch file. Both take their scratch names from one counter and delete the file after
 * reading it.
 */
#include "tests/support/ffm_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/media.h"

#ifndef FFM_TOOL_PATH
#  error "FFM_TOOL_PATH must name the ffm executable"
#endif

extern char **environ;

namespace tool {

namespace {

// A file name of its own for each run's standard error.
std::string capture_name() {
    // Both are static: scratch_dir empties its folder, so a call for each run would delete a
    // capture still in use. The atomic counter gives threads different names.
    static std::atomic<int> n{0};
    static const std::string d = files::scratch_dir("tool_run");
    return d + "/err" + std::to_string(n++);
}

}  // namespace

const char *path() { return FFM_TOOL_PATH; }

Run ffm(const std::string &args) {
    Run r;
    const std::string err = capture_name();
    r.out = media::run(
        media::sh_quote(FFM_TOOL_PATH) + " " + args + " </dev/null 2>" + media::sh_quote(err),
        &r.status);
    r.err = files::read_bytes(err);
    ::unlink(err.c_str());
    return r;
}

Run ffm_signalled(const std::vector<std::string> &argv, const std::string &wait_for, int signal) {
    Run r;
    const std::string out = capture_name();
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The copy onto 2 must come before both pipe ends are closed, as the child performs these
    // actions in order.
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fd[1]);
    std::vector<char *> args;
    std::string tool = FFM_TOOL_PATH;
    args.push_back(tool.data());
    // The argument array holds writable pointers into these strings, so the copy has to live until
    // posix_spawn returns.
    std::vector<std::string> copy = argv;
    for (std::string &a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fd[1]);
    if (spawned != 0) {
        ::close(pipe_fd[0]);
        throw std::runtime_error("cannot start " + tool);
    }
    bool sent = false;
    char buf[4096];
    ssize_t n;
    // Ends when no process holds the write end any more, which is why the parent closed its own
    // copy first. Reading goes on after the signal, so the tool's last words are kept and it
    // cannot block on a full pipe.
    while ((n = ::read(pipe_fd[0], buf, sizeof buf)) > 0) {
        r.err.append(buf, static_cast<size_t>(n));
        // Searches all the text so far, so a marker split between two reads is still found.
        if (!sent && r.err.find(wait_for) != std::string::npos) {
            ::kill(pid, signal);
            sent = true;
        }
    }
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool ended by SIGINT (2) gives 130, as a shell would report it.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = files::read_bytes(out);
    ::unlink(out.c_str());
    if (!sent) r.err += "\n(test: '" + wait_for + "' never came, no signal sent)";
    return r;
}

}  // namespace tool
