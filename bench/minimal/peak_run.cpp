// Runs a command and prints its peak resident size in KiB on standard error
// as "peak_kib N"; exits with the command's status. Launched from a process
// this small, the figure is the command's own: Linux counts the peak of the
// process image that exec replaced, which a large benchmark would inflate.
//
// usage: peak_run COMMAND [ARGS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (::wait4(pid, &status, 0, &ru) != pid) return 2;
    std::fprintf(stderr, "peak_kib %ld\n", ru.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
