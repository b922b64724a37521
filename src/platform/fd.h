// Holders for a file descriptor and a directory stream: closed when the holder goes, so that
// no path closes by hand and no early return forgets to.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace platform {

// One open file descriptor, or none (-1).
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // The descriptor is the caller's from now on.
  int release() { return std::exchange(fd_, -1); }
  // Closes what is held, keeping errno: the error a failed call set before the holder goes
  // is the one its caller reads.
  void reset(int fd = -1) {
    const int held = std::exchange(fd_, fd);
    if (held >= 0 && held != fd) {
      const int error = errno;
      ::close(held);
      errno = error;
    }
  }
  // Closes now with close's own answer (0, or -1 with errno set), for a file whose last
  // writes the caller reports.
  int close() {
    const int held = release();
    return held < 0 ? 0 : ::close(held);
  }

 private:
  int fd_ = -1;
};

struct CloseDir {
  void operator()(DIR* dir) const {
    const int error = errno;
    ::closedir(dir);
    errno = error;
  }
};
// An open directory stream; dirfd() names its descriptor, which it closes.
using Dir = std::unique_ptr<DIR, CloseDir>;

inline Dir open_dir(const char* path) { return Dir(::opendir(path)); }
// The stream over an open folder, which then holds its descriptor; none, and the descriptor
// closed, when the stream cannot be made.
inline Dir open_dir(Fd folder) {
  Dir dir(::fdopendir(folder.get()));
  if (dir) folder.release();
  return dir;
}

}  // namespace platform
