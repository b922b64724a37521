// The single-instance socket: hand-off, stale sockets, release, and who may talk to it.
#include "platform/single_instance_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

using namespace platform;

namespace {

struct Folder {
  std::filesystem::path dir;
  Folder() {
    char tmpl[] = "/tmp/corvelind-si-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Collects launches that reach the listener thread.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Launch> launches;
  SingleInstanceSocket::OnLaunch callback() {
    return [this](Launch l) {
      std::lock_guard lock(m);
      launches.push_back(std::move(l));
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, timeout, [&] { return launches.size() >= n; });
  }
};

int raw_connect(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST(SingleInstanceSocket, ASecondLaunchHandsItsArgumentsToTheFirst) {
  Folder folder;
  auto path = folder.dir / "app.sock";
  Inbox inbox;
  auto first = SingleInstanceSocket::claim(path, {{"corvelind"}, "/"}, inbox.callback());
  ASSERT_TRUE(first.ok()) << first.error().display();
  ASSERT_NE(*first, nullptr);

  Launch second{{"corvelind", "corvelind://nav?to=/mdt", std::string("bad-\xff-utf8")}, "/home/user"};
  auto handed = SingleInstanceSocket::claim(path, second, nullptr);
  ASSERT_TRUE(handed.ok()) << handed.error().display();
  EXPECT_EQ(*handed, nullptr) << "the second launch must not become an instance";

  ASSERT_TRUE(inbox.wait_for(1));
  ASSERT_EQ(inbox.launches[0].args.size(), 3u);
  EXPECT_EQ(inbox.launches[0].args[1], "corvelind://nav?to=/mdt");
  EXPECT_EQ(inbox.launches[0].args[2], "bad-\xEF\xBF\xBD-utf8");
  EXPECT_EQ(inbox.launches[0].cwd, "/home/user");

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is this user's alone";
}

TEST(SingleInstanceSocket, AStaleSocketIsReplacedAndAReleasedOneIsGone) {
  Folder folder;
  auto path = folder.dir / "app.sock";
  {
    // A socket left behind by a process that ended without cleaning up.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  Inbox inbox;
  auto claimed = SingleInstanceSocket::claim(path, {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(claimed.ok()) << claimed.error().display();
  ASSERT_NE(*claimed, nullptr);

  (*claimed)->release();
  EXPECT_FALSE(std::filesystem::exists(path));
  (*claimed)->release();  // twice is harmless

  auto again = SingleInstanceSocket::claim(path, {{"b"}, "/"}, inbox.callback());
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_NE(*again, nullptr) << "after a release the next launch is the instance";
}

TEST(SingleInstanceSocket, AFileThatIsNoSocketIsNeverRemoved) {
  Folder folder;
  auto path = folder.dir / "app.sock";
  std::ofstream(path) << "precious";
  auto claimed = SingleInstanceSocket::claim(path, {{"a"}, "/"}, nullptr);
  ASSERT_FALSE(claimed.ok());
  EXPECT_NE(claimed.error().display().find("not a socket"), std::string::npos) << claimed.error().display();
  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "precious");
}

TEST(SingleInstanceSocket, MalformedMessagesAreDroppedAndTheListenerGoesOn) {
  Folder folder;
  auto path = folder.dir / "app.sock";
  Inbox inbox;
  auto first = SingleInstanceSocket::claim(path, {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first.ok());

  const std::vector<std::string> bad = {
      std::string("\xff\xff\xff\xff", 4),            // longer than any launch may be
      std::string("\0\0\0\x05" "hello", 9),          // not JSON
      std::string("\0\0\0\x0c" "{\"args\":[1]}", 16),  // not a launch
      std::string("\0\0\0\x10" "{\"args\"", 11),       // cut short
      // A whole launch with a NUL byte and junk after it, which the parser would stop at.
      std::string("\0\0\0\x1d" "{\"args\":[\"x\"],\"cwd\":\"/\"}\0junk", 33),
  };
  for (const auto& message : bad) {
    int fd = raw_connect(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    EXPECT_LE(::recv(fd, &ack, 1, 0), 0) << "no acknowledgement for a bad message";
    ::close(fd);
  }
  auto handed = SingleInstanceSocket::claim(path, {{"good"}, "/tmp"}, nullptr);
  ASSERT_TRUE(handed.ok()) << handed.error().display();
  EXPECT_EQ(*handed, nullptr);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.launches.size(), 1u);
  EXPECT_EQ(inbox.launches[0].args, std::vector<std::string>{"good"});
}

TEST(SingleInstanceSocket, AnotherUsersProcessIsNotHeard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Folder folder;
  ::chmod(folder.dir.c_str(), 0755);
  auto path = folder.dir / "app.sock";
  Inbox inbox;
  auto first = SingleInstanceSocket::claim(path, {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first.ok());
  ::chmod(path.c_str(), 0777);  // even a socket that others can reach ignores them

  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
    // Our own client refuses an instance of another user; a raw one tries anyway.
    if (SingleInstanceSocket::claim(path, {{"intruder"}, "/"}, nullptr).ok()) std::_Exit(4);
    int fd = raw_connect(path);
    if (fd < 0) std::_Exit(5);
    std::string body = "{\"args\":[\"intruder\"],\"cwd\":\"/\"}";
    std::string message = std::string("\0\0\0", 3) + static_cast<char>(body.size()) + body;
    (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    char ack = 0;
    std::_Exit(::recv(fd, &ack, 1, 0) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the other user's launch must not be taken";
  EXPECT_FALSE(inbox.wait_for(1, std::chrono::milliseconds(300)));
}

TEST(SingleInstanceSocket, TheSocketLivesInAPrivateFolder) {
  Folder folder;
  auto saved = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
  auto restore = [&] {
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  };

  ::chmod(folder.dir.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", folder.dir.c_str(), 1);
  auto runtime = single_instance_socket_path("app.corvelind.desktop");
  ASSERT_TRUE(runtime.ok());
  EXPECT_EQ(*runtime, folder.dir / "app.corvelind.desktop.sock");

  // A runtime folder that others may write to is not used; nor is an odd identifier's text.
  ::chmod(folder.dir.c_str(), 0777);
  auto fallback = single_instance_socket_path("../evil id");
  restore();
  ASSERT_TRUE(fallback.ok()) << fallback.error().display();
  auto expected_dir = std::filesystem::path("/tmp") / (".._evil_id-" + std::to_string(::geteuid()));
  EXPECT_EQ(fallback->parent_path(), expected_dir);
  struct stat st;
  ASSERT_EQ(::lstat(expected_dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::filesystem::remove_all(expected_dir);
}
