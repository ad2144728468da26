// A disk that fills at a chosen byte, two ways:
//
// - A tmpfs of a given size, mounted for the test: a real full file system
//   (ENOSPC, "No space left on device"), with the kernel's page as its grain.
//   Mounting takes root (CI runs the tests as root); elsewhere there is none,
//   and `why` says so.
// - The file size limit (RLIMIT_FSIZE) of a child process: a write past it
//   fails with EFBIG ("File too large") to the byte, with no privilege. The
//   kernel also sends SIGXFSZ, which the child ignores, as a program that
//   survives a full disk must.
//
// Both fail the write() that crosses the limit, the way FFmpeg's file
// protocol meets a full disk; the second places the failure at an exact byte.
#ifndef FFM_TEST_FULL_DISK_H
#define FFM_TEST_FULL_DISK_H

#include <cstdint>
#include <functional>
#include <string>

namespace full_disk {

// A tmpfs of `bytes` (rounded up to whole pages) mounted on a fresh scratch
// folder named after `name`, unmounted again by the destructor.
class Tmpfs {
  public:
    Tmpfs(const std::string &name, uint64_t bytes);
    ~Tmpfs();
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool mounted() const { return mounted_; }
    const std::string &dir() const { return dir_; }
    const std::string &why() const { return why_; }  // why it is not mounted

  private:
    std::string dir_, why_;
    bool mounted_ = false;
};

// The size of a tmpfs that a file of `length` bytes fills within its last
// page: every page before the one holding its last byte.
uint64_t tmpfs_filled_at_end(uint64_t length);

// What a child did.
struct Ran {
    int status = -1;  // its exit status; 128 + n when signal n ended it
    std::string out, err;
};

// `work` in a child process whose files may not grow past `max_bytes`,
// with SIGXFSZ ignored; its result is the child's exit status. The child's
// standard output and error are kept.
Ran with_file_limit(uint64_t max_bytes, const std::function<int()> &work);

// A shell command run in such a child.
Ran shell_with_file_limit(uint64_t max_bytes, const std::string &command);

}  // namespace full_disk

#endif
