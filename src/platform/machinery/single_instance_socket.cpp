#include "platform/machinery/single_instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/diag.h"
#include "platform/fd.h"
#include "platform/json.h"
#include "platform/machinery/user_folders.h"

namespace platform {

namespace {

constexpr std::uint32_t kMaxMessage = 1u << 20;
// A launch's whole message, from its connection to its last byte; one that takes longer is
// dropped, so no client holds the socket for long.
constexpr auto kMessageTime = std::chrono::seconds(2);
// Connections served side by side; past this the oldest gives way to the newcomer.
constexpr std::size_t kMaxConnections = 16;
// The launching side's wait for its answer: the listener's bound on a message and then some.
constexpr auto kHandOffTime = std::chrono::seconds(5);
constexpr unsigned char kAck = 1;

using Clock = std::chrono::steady_clock;

std::string sys_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

Error io_error(const std::string& what, int err = errno) { return Error{ErrorKind::Io, sys_error(what, err)}; }

std::string sanitized(const std::string& identifier) {
  std::string out;
  for (char c : identifier) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                c == '_';
    out += keep ? c : '_';
  }
  return out.empty() ? std::string("app") : out;
}

// A folder where only its owner, root or this user, may remove or rename what another user
// made: not writable by others, or sticky as /tmp is.
bool shared_safely(const std::filesystem::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX));
}

Result<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof(addr.sun_path))
    return Error{ErrorKind::Io, "instance socket path is too long: " + p};
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000)) + 1;
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0 && (p.revents & events);
  }
}

// The whole of data sent, or read, before the deadline: the launching side's wait is one
// bound for the exchange, not one per call.
bool write_all(int fd, const void* data, std::size_t size, Clock::time_point deadline) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size, Clock::time_point deadline) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

enum class Connect { Connected, Nobody, Failed };

// Nobody: no socket there, or a stale one that no process listens on.
Connect try_connect(const sockaddr_un& addr, Fd& out, int& err) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    err = errno;
    return Connect::Failed;
  }
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    err = errno;
    return (err == ENOENT || err == ECONNREFUSED) ? Connect::Nobody : Connect::Failed;
  }
  out = std::move(fd);
  return Connect::Connected;
}

std::string encode(const Launch& launch) {
  Json message = {{"args", launch.args}, {"cwd", launch.cwd}};
  // Arguments need not be UTF-8; the running instance gets them with U+FFFD instead.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The running instance has taken the launch once it acknowledges it.
Status hand_off(int fd, const Launch& self) {
  if (!peer_is_this_user(fd)) return Error{ErrorKind::Io, "the instance socket is held by another user"};
  const auto deadline = Clock::now() + kHandOffTime;
  std::string body = encode(self);
  unsigned char header[4] = {static_cast<unsigned char>(body.size() >> 24), static_cast<unsigned char>(body.size() >> 16),
                             static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
  if (!write_all(fd, header, sizeof header, deadline) || !write_all(fd, body.data(), body.size(), deadline))
    return io_error("cannot send the launch to the running instance");
  unsigned char ack = 0;
  if (!read_all(fd, &ack, 1, deadline) || ack != kAck)
    return Error{ErrorKind::Io, "the running instance did not take the launch"};
  return {};
}

// Reads a launch as the parser goes, keeping only its arguments and folder: whatever else
// the object holds is passed over, so a message costs time in line with its size however
// many keys it has (a tree of the ordered type grows with their square).
class LaunchReader : public nlohmann::json_sax<Json> {
 public:
  std::optional<Launch> launch() const {
    if (!has_args_ || !has_cwd_) return std::nullopt;
    return launch_;
  }

  bool null() override { return other(); }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t) override { return other(); }
  bool number_unsigned(number_unsigned_t) override { return other(); }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool binary(binary_t&) override { return other(); }
  bool string(string_t& value) override {
    if (depth_ == 2 && field_ == Field::Args) {
      launch_.args.push_back(std::move(value));
      return true;
    }
    if (depth_ == 1 && field_ == Field::Cwd) {
      launch_.cwd = std::move(value);
      has_cwd_ = true;
      return true;
    }
    return other();
  }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    field_ = name == "args" ? Field::Args : name == "cwd" ? Field::Cwd : Field::Other;
    if (field_ == Field::Args) launch_.args.clear();  // the last of a repeated key counts, as in a tree
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Field { Other, Args, Cwd };

  // A value where args or cwd wants another kind refuses the launch; any other is passed over.
  bool other() const { return depth_ > 0 && !(depth_ <= 2 && field_ != Field::Other); }
  bool open(bool array) {
    if (depth_ == 0 && array) return false;
    if (depth_ == 1 && field_ == Field::Args) {
      if (!array) return false;
      has_args_ = true;
    } else if (!other() && depth_ > 0) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    if (--depth_ == 1) field_ = Field::Other;
    return true;
  }

  Launch launch_;
  int depth_ = 0;
  Field field_ = Field::Other;
  bool has_args_ = false, has_cwd_ = false;
};

std::optional<Launch> parse_launch(const std::string& body) {
  // No JSON text holds a NUL byte; the parser would take one for the end of its input.
  if (body.find('\0') != std::string::npos) return std::nullopt;
  LaunchReader reader;
  if (!Json::sax_parse(body.begin(), body.end(), &reader)) return std::nullopt;
  return reader.launch();
}

// One client's message as it arrives: a 4-byte length, then that many bytes of JSON.
struct Incoming {
  Fd fd;
  Clock::time_point deadline;
  std::string bytes;

  enum class Read { More, Whole, Drop };
  // Takes what the socket has; Drop on an end, an error, or a length past the bound.
  Read take() {
    for (;;) {
      std::size_t want = 4;
      if (bytes.size() >= 4) {
        const auto size = (std::uint32_t(static_cast<unsigned char>(bytes[0])) << 24) |
                          (std::uint32_t(static_cast<unsigned char>(bytes[1])) << 16) |
                          (std::uint32_t(static_cast<unsigned char>(bytes[2])) << 8) |
                          std::uint32_t(static_cast<unsigned char>(bytes[3]));
        if (size == 0 || size > kMaxMessage) return Read::Drop;
        want = 4 + std::size_t(size);
        if (bytes.size() == want) return Read::Whole;
      }
      char chunk[16384];
      const ssize_t n = ::recv(fd.get(), chunk, std::min(sizeof chunk, want - bytes.size()), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::More;
      if (n <= 0) return Read::Drop;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
  }
};

}  // namespace

Result<std::filesystem::path> single_instance_socket_path(const std::string& identifier) {
  std::string name = sanitized(identifier);
  std::string socket = name + ".sock";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && private_folder(runtime))
    return std::filesystem::path(runtime) / socket;
  // No runtime folder: a private folder of this user in the temporary one, short whatever the
  // home folder. Another user may have made a folder of that name first: the next name is
  // taken, the same for every launch of this user.
  constexpr int kNames = 16;
  const std::string user_folder = name + "-" + std::to_string(::geteuid());
  std::vector<std::filesystem::path> bases{temp_folder()};
  if (bases[0] != "/tmp") bases.emplace_back("/tmp");  // $TMPDIR too long for a socket, or unsafe
  for (const auto& base : bases) {
    if (!shared_safely(base)) continue;
    for (int n = 0; n < kNames; ++n) {
      auto dir = base / (n == 0 ? user_folder : user_folder + "." + std::to_string(n));
      if ((dir / socket).native().size() >= sizeof(sockaddr_un::sun_path)) break;
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) break;
      if (private_folder(dir)) return dir / socket;
    }
  }
  return Error{ErrorKind::Io, "no private folder of this user for the instance socket in " + bases[0].native()};
}

struct SingleInstanceSocket::Impl {
  std::filesystem::path path;
  Fd listener;
  Fd wake_read, wake_write;
  ino_t inode = 0;
  OnLaunch on_launch;
  std::thread thread;
  std::atomic<bool> released{false};

  // Every connection is served side by side, each bound in time and size, so that no idle,
  // slow or oversized client holds up another's launch.
  void serve() {
    std::vector<Incoming> open;
    std::vector<pollfd> fds;
    for (;;) {
      const auto now = Clock::now();
      std::erase_if(open, [&](const Incoming& in) { return in.deadline <= now; });
      fds.assign({{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}});
      auto next = now + std::chrono::hours(1);
      for (const auto& in : open) {
        fds.push_back({in.fd.get(), POLLIN, 0});
        next = std::min(next, in.deadline);
      }
      const int rc = ::poll(fds.data(), fds.size(), open.empty() ? -1 : remaining_ms(next));
      if (rc < 0) {
        if (errno == EINTR) continue;
        diag::eprintln("[platform] single-instance listener stopped: " + sys_error("poll", errno));
        return;
      }
      if (fds[1].revents) return;
      // The open ones first, then the newcomers, which may push out the oldest.
      std::vector<Incoming> still;
      for (std::size_t i = 0; i < open.size(); ++i) {
        if (!fds[i + 2].revents) {
          still.push_back(std::move(open[i]));
          continue;
        }
        switch (open[i].take()) {
          case Incoming::Read::More: still.push_back(std::move(open[i])); break;
          case Incoming::Read::Drop: break;
          case Incoming::Read::Whole: answer(open[i]); break;
        }
      }
      open = std::move(still);
      if (fds[0].revents & POLLIN) accept_all(open);
    }
  }

  void accept_all(std::vector<Incoming>& open) {
    for (;;) {
      Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer) return;
      // Another user's process may reach the socket only through a path we do not make,
      // but the check stands on its own.
      if (!peer_is_this_user(peer.get())) continue;
      Incoming in{std::move(peer), Clock::now() + kMessageTime, {}};
      // A launch sends its message as it connects: most are whole at once.
      switch (in.take()) {
        case Incoming::Read::Drop: continue;
        case Incoming::Read::Whole: answer(in); continue;
        case Incoming::Read::More: break;
      }
      if (open.size() >= kMaxConnections) open.erase(open.begin());
      open.push_back(std::move(in));
    }
  }

  void answer(Incoming& in) {
    auto launch = parse_launch(in.bytes.substr(4));
    if (!launch) return;
    if (on_launch) on_launch(std::move(*launch));
    // One byte into an empty socket buffer: it never waits.
    (void)::send(in.fd.get(), &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
};

SingleInstanceSocket::SingleInstanceSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstanceSocket::~SingleInstanceSocket() { release(); }
const std::filesystem::path& SingleInstanceSocket::path() const { return impl_->path; }

Result<std::unique_ptr<SingleInstanceSocket>> SingleInstanceSocket::claim(const std::filesystem::path& path,
                                                                          const Launch& self, OnLaunch on_launch) {
  auto addr = address_of(path);
  if (!addr.ok()) return addr.error();

  auto attempt = [&](bool& nobody) -> Result<bool> {
    Fd fd;
    int err = 0;
    switch (try_connect(*addr, fd, err)) {
      case Connect::Connected: {
        auto handed = hand_off(fd.get(), self);
        if (!handed.ok()) return handed.error();
        return true;
      }
      case Connect::Nobody:
        nobody = true;
        return false;
      case Connect::Failed:
        return io_error("cannot reach the instance socket " + path.native(), err);
    }
    return false;
  };

  bool nobody = false;
  auto first = attempt(nobody);
  if (!first.ok()) return first.error();
  if (*first) return std::unique_ptr<SingleInstanceSocket>();

  // Two launches at once: the lock lets one bind while the other waits, then connects.
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return io_error("cannot open " + lock_path.native());
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return io_error("cannot lock " + lock_path.native());
  }
  nobody = false;
  auto second = attempt(nobody);
  if (!second.ok()) return second.error();
  if (*second) return std::unique_ptr<SingleInstanceSocket>();

  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode))
      return Error{ErrorKind::Io, "refusing to replace " + path.native() + ": it is not a socket"};
    // Only reached after a failed connect: nobody listens there any more.
    if (::unlink(path.c_str()) != 0) return io_error("cannot remove the stale socket " + path.native());
  }

  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->on_launch = std::move(on_launch);
  impl->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!impl->listener) return io_error("cannot create the instance socket");
  mode_t old_mask = ::umask(077);
  int bound = ::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  int bind_err = errno;
  ::umask(old_mask);
  if (bound != 0) return io_error("cannot bind " + path.native(), bind_err);
  if (::listen(impl->listener.get(), 16) != 0) {
    int e = errno;
    ::unlink(path.c_str());
    return io_error("cannot listen on " + path.native(), e);
  }
  if (::lstat(path.c_str(), &st) == 0) impl->inode = st.st_ino;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    int e = errno;
    ::unlink(path.c_str());
    return io_error("cannot create the listener's wake pipe", e);
  }
  impl->wake_read = Fd(pipe_fds[0]);
  impl->wake_write = Fd(pipe_fds[1]);
  Impl* raw = impl.get();
  try {
    impl->thread = std::thread([raw] { raw->serve(); });
  } catch (const std::system_error& e) {
    ::unlink(path.c_str());
    return Error{ErrorKind::Runtime, std::string("cannot start the single-instance listener: ") + e.what()};
  }
  pthread_setname_np(impl->thread.native_handle(), "single-instance");
  return std::unique_ptr<SingleInstanceSocket>(new SingleInstanceSocket(std::move(impl)));
}

void SingleInstanceSocket::release() {
  if (!impl_ || impl_->released.exchange(true)) return;
  char byte = 0;
  (void)!::write(impl_->wake_write.get(), &byte, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->listener.reset();
  // Unlinked only while it is still our socket, never a newer instance's.
  struct stat st;
  if (::lstat(impl_->path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == impl_->inode)
    ::unlink(impl_->path.c_str());
  impl_->wake_read.reset();
  impl_->wake_write.reset();
}

}  // namespace platform
