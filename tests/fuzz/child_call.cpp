/*
 * Forks a child to run the callable and turns the way it ends into an Outcome. The child writes
 * the returned text to a pipe and leaves, while the parent drains the pipe to end of file and then
 * reaps the child for its status and peak memory. Reading has to come before waiting: a reply
 * larger than the pipe's buffer would otherwise leave both processes blocked on each other.
 */
#include "tests/fuzz/child_call.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace findings {

Outcome in_child(const std::function<std::string()> &call, unsigned time_limit_s) {
    Outcome out;
    int fds[2];
    if (::pipe(fds) != 0) {
        out.how = "no pipe";
        return out;
    }
    // Empties the stdio buffers before the fork, or the child's flush would print its copy of
    // pending output a second time.
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        out.how = "no fork";
        return out;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(time_limit_s);
        const std::string reply = call();
        size_t done = 0;
        while (done < reply.size()) {
            // A pipe may take less than it is offered, so the next write resumes at done.
            const ssize_t n = ::write(fds[1], reply.data() + done, reply.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.reply.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    ::wait4(pid, &status, 0, &ru);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peak_rss_mib = ru.ru_maxrss / 1024;  // kB on Linux
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        out.finished = true;
    } else if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        out.how = sig == SIGALRM ? "over " + std::to_string(time_limit_s) + " s"
                                 : std::string("signal ") + strsignal(sig);
    } else {
        out.how = "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return out;
}

}  // namespace findings
