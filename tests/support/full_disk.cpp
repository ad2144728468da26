#include "tests/support/full_disk.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/media.h"

namespace full_disk {

Tmpfs::Tmpfs(const std::string &name, uint64_t bytes) : dir_(files::scratch_dir(name)) {
    if (::geteuid() != 0) {
        why_ = "mounting a tmpfs takes root, and the tests run as another user";
        return;
    }
    int status = -1;
    const std::string said = media::run("mount -t tmpfs -o size=" + std::to_string(bytes) +
                                            " ffm-full " + media::sh_quote(dir_) + " 2>&1",
                                        &status);
    if (status != 0) {
        why_ = "no tmpfs can be mounted here (" + said + ")";
        return;
    }
    mounted_ = true;
}

Tmpfs::~Tmpfs() {
    if (mounted_) media::run("umount " + media::sh_quote(dir_));
}

uint64_t tmpfs_filled_at_end(uint64_t length) {
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return length > 0 ? (length - 1) / page * page : 0;
}

Ran with_file_limit(uint64_t max_bytes, const std::function<int()> &work) {
    const std::string d = files::scratch_dir("file_limit");
    const std::string out = d + "/out", err = d + "/err";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            ::_exit(126);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(max_bytes);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        ::signal(SIGXFSZ, SIG_IGN);  // kept across exec
        const int status = work();
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Ran r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = files::read_bytes(out);
    r.err = files::read_bytes(err);
    return r;
}

Ran shell_with_file_limit(uint64_t max_bytes, const std::string &command) {
    return with_file_limit(max_bytes, [&] {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        return 127;
    });
}

}  // namespace full_disk
