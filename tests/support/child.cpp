/*
 * Runs a program in a forked child with its standard output on a pipe, then turns its wait status,
 * resource usage and "@ key=value" lines into an Outcome. run_call only supplies the call runner's
 * path; run_program does the work. Its order matters: the pipe is read to its end before the child
 * is reaped, because a child blocked on a full pipe would never exit.
 */
#include "tests/support/child.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#ifndef FFM_CALL_RUNNER
#  error "FFM_CALL_RUNNER must name the call runner"
#endif

namespace child {

// Looks up with find, so asking for a missing key adds nothing to the map. The runner reports -1
// itself for some values, which -999 keeps apart.
long long Outcome::operator[](const std::string &key) const {
    const auto it = said.find(key);
    return it == said.end() ? -999 : it->second;
}

namespace {

// AddressSanitizer keeps freed memory in a quarantine of up to 256 MiB before
// reusing it, which would count as the library's memory. A small quarantine
// still catches use after free in these short runs.
std::string sanitizer_options() {
    const char *given = std::getenv("ASAN_OPTIONS");
    std::string opts = given ? given : "";
    if (!opts.empty()) opts += ':';
    return opts + "quarantine_size_mb=16";
}

// Other output is skipped, and a repeated key keeps its last value. In "@ width=64" the equals
// sign is at 7, so the key is the 5 characters from 2.
void parse(const std::string &out, Outcome *o) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("@ ", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        o->said[line.substr(2, eq - 2)] = std::atoll(line.c_str() + eq + 1);
    }
}

std::string how_it_ended(int status, unsigned time_limit_s) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (!WIFSIGNALED(status)) return "status " + std::to_string(status);
    const int sig = WTERMSIG(status);
    // run_program sets the alarm, so this signal is read as the time limit.
    if (sig == SIGALRM) return "over " + std::to_string(time_limit_s) + " s";
    return std::string("signal ") + ::strsignal(sig);
}

}  // namespace

Outcome run_call(const std::vector<std::string> &args, unsigned time_limit_s) {
    return run_program(FFM_CALL_RUNNER, args, time_limit_s);
}

Outcome run_program(const std::string &program, const std::vector<std::string> &args,
                    unsigned time_limit_s) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const std::string asan = sanitizer_options();
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // The alarm survives execv and so limits the program itself. Status 127 is reached only when
    // execv fails.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ::alarm(time_limit_s);  // SIGALRM ends a hang
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now; while it stayed open, read would never report the
    // end.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    ::wait4(pid, &status, 0, &ru);

    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
    // A signal, the alarm included, gives -1 and so never counts as finished.
    o.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.finished = o.exit_status == 0;
    o.how = how_it_ended(status, time_limit_s);
    parse(out, &o);
    return o;
}

}  // namespace child
