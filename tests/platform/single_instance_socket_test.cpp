// The single-instance socket: hand-off, stale sockets, release, and who may talk to it.
#include "platform/machinery/single_instance_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "support/env_guard.h"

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

// A launch's bytes as a client sends them: a 4-byte length, then the JSON.
std::string framed(const std::string& body) {
  const auto n = body.size();
  return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
}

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
      framed("{\"args\":[\"x\"],\"cwd\":\"/\"} junk"),
      framed("[{\"args\":[\"x\"],\"cwd\":\"/\"}]"),
      framed("{\"args\":\"x\",\"cwd\":\"/\"}"),
      framed("{\"args\":[[\"x\"]],\"cwd\":\"/\"}"),
      framed("{\"args\":[\"x\"],\"cwd\":{}}"),
      framed("{\"args\":[\"x\"]}"),
      framed("{\"args\":[\"x\"],\"cwd\":\"/\",\"args\":\"y\"}"),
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

// A key the message repeats counts as a JSON object's would: the last one, whole.
TEST(SingleInstanceSocket, TheLastOfARepeatedArgsKeyIsTheLaunchsArguments) {
  Folder folder;
  auto path = folder.dir / "app.sock";
  Inbox inbox;
  auto first = SingleInstanceSocket::claim(path, {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first.ok());
  const std::string message =
      framed("{\"args\":[\"corvelind\",\"corvelind://nav?to=/old\"],\"cwd\":\"/\",\"args\":[\"corvelind\"]}");
  int fd = raw_connect(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  char ack = 0;
  EXPECT_EQ(::recv(fd, &ack, 1, 0), 1) << "the launch is taken";
  ::close(fd);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.launches[0].args, std::vector<std::string>{"corvelind"});
  EXPECT_EQ(inbox.launches[0].cwd, "/");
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

using test_support::EnvGuard;

TEST(SingleInstanceSocket, TheSocketLivesInTheRuntimeFolderWhenItIsPrivate) {
  Folder folder;
  ::chmod(folder.dir.c_str(), 0700);
  EnvGuard runtime_folder("XDG_RUNTIME_DIR", folder.dir.string());
  auto runtime = single_instance_socket_path("app.corvelind.desktop");
  ASSERT_TRUE(runtime.ok());
  EXPECT_EQ(*runtime, folder.dir / "app.corvelind.desktop.sock");
}

// Without a private runtime folder the socket's folder is one of the user's own in the
// temporary folder, whatever the home and cache folders are: what each layout there gives.
TEST(SingleInstanceSocket, WithoutARuntimeFolderTheSocketLivesInAFolderOnlyThisUserCanHaveMade) {
  constexpr uid_t kSomeoneElse = 65534;
  const std::string kFolder = "app.corvelind.desktop-" + std::to_string(::geteuid());
  struct Case {
    const char* layout;
    std::function<void(const std::filesystem::path& temp)> make;
    std::string folder;  // the one taken
    bool needs_root = false;
  };
  const auto folder = [&](const std::filesystem::path& p, mode_t m) {
    std::filesystem::create_directories(p);
    ASSERT_EQ(::chmod(p.c_str(), m), 0) << p;
  };
  const auto someone_elses = [&](const std::filesystem::path& p) {
    folder(p, 0700);
    ASSERT_EQ(::chown(p.c_str(), kSomeoneElse, kSomeoneElse), 0);
  };
  const Case cases[] = {
      {"no folder yet: it is made", [](const auto&) {}, kFolder},
      {"the folder from an earlier start", [&](const auto& temp) { folder(temp / kFolder, 0700); }, kFolder},
      {"a home and a cache folder others may write to",
       [&](const auto& temp) { folder(temp / "home" / ".cache", 0777); }, kFolder},
      {"a folder others may enter", [&](const auto& temp) { folder(temp / kFolder, 0750); }, kFolder + ".1"},
      {"a file in the folder's place", [&](const auto& temp) { std::ofstream(temp / kFolder) << "x"; }, kFolder + ".1"},
      {"a link to a private folder in the folder's place",
       [&](const auto& temp) {
         folder(temp / "elsewhere", 0700);
         std::filesystem::create_directory_symlink(temp / "elsewhere", temp / kFolder);
       },
       kFolder + ".1"},
      {"the folder made by another user", [&](const auto& temp) { someone_elses(temp / kFolder); }, kFolder + ".1",
       true},
      {"the first two names another user's",
       [&](const auto& temp) {
         someone_elses(temp / kFolder);
         someone_elses(temp / (kFolder + ".1"));
       },
       kFolder + ".2", true},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    Folder temp;
    ::chmod(temp.dir.c_str(), 01777);
    EnvGuard runtime("XDG_RUNTIME_DIR", std::nullopt), tmpdir("TMPDIR", temp.dir.string()),
        home("HOME", (temp.dir / "home").string()), cache("XDG_CACHE_HOME", std::nullopt);
    c.make(temp.dir);
    auto path = single_instance_socket_path("app.corvelind.desktop");
    ASSERT_TRUE(path.ok()) << c.layout << ": " << path.error().display();
    EXPECT_EQ(*path, temp.dir / c.folder / "app.corvelind.desktop.sock") << c.layout;
    struct stat st;
    ASSERT_EQ(::lstat(path->parent_path().c_str(), &st), 0) << c.layout;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.layout;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.layout;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.layout;
    // Every launch of this user finds the same one.
    auto again = single_instance_socket_path("app.corvelind.desktop");
    EXPECT_TRUE(again.ok() && *again == *path) << c.layout;
  }
}

// A temporary folder that is relative, too long for a socket's address, or one where another
// user could replace the folder, gives way to /tmp; an odd identifier makes a plain name.
TEST(SingleInstanceSocket, TheTemporaryFolderIsUsedOnlyWhereItServes) {
  const std::string id = "corvelind-test-" + std::to_string(::getpid()) + "/../odd id";
  const std::string name = "corvelind-test-" + std::to_string(::getpid()) + "_.._odd_id";
  const auto in_tmp = std::filesystem::path("/tmp") / (name + "-" + std::to_string(::geteuid())) / (name + ".sock");
  Folder long_folder;
  auto too_long = long_folder.dir / std::string(100, 'd');
  std::filesystem::create_directories(too_long);
  Folder open_to_all;
  ::chmod(open_to_all.dir.c_str(), 0777);
  Folder runtime;
  ::chmod(runtime.dir.c_str(), 0777);  // a runtime folder others may write to is not used either
  EnvGuard runtime_folder("XDG_RUNTIME_DIR", runtime.dir.string());
  for (const std::string& setting : {std::string("relative/tmp"), too_long.string(), open_to_all.dir.string()}) {
    EnvGuard tmpdir("TMPDIR", setting);
    auto path = single_instance_socket_path(id);
    ASSERT_TRUE(path.ok()) << setting << ": " << path.error().display();
    EXPECT_EQ(*path, in_tmp) << setting;
  }
  std::filesystem::remove_all(in_tmp.parent_path());
}

// A client that connects and says nothing, one that sends a byte now and then, one that
// says it will send more than a launch may be and one that sends junk: a launch that comes
// after them all is still taken.
TEST(SingleInstanceSocket, ClientsThatHoldTheirConnectionDoNotHoldUpALaunch) {
  Folder folder;
  auto path = folder.dir / "app.sock";
  Inbox inbox;
  auto first = SingleInstanceSocket::claim(path, {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first.ok());

  std::vector<int> held;
  for (int i = 0; i < 20; ++i) held.push_back(raw_connect(path));  // more than are served at once
  const std::string partial[] = {
      std::string("\0\0", 2),                           // half a length
      std::string("\0\x10\0\0" "{\"args\":", 12),     // a long launch, begun
      std::string("\xff\xff\xff\xff", 4),             // past the bound
      std::string("\0\0\0\x05" "nojsn", 9),           // whole, and junk
  };
  for (const auto& bytes : partial) {
    int fd = raw_connect(path);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    held.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread slow([&] {
    int fd = raw_connect(path);
    for (char byte : std::string("\0\0\0\x40", 4) + std::string(64, ' ')) {
      if (done) break;
      (void)::send(fd, &byte, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ::close(fd);
  });
  for (int fd : held) EXPECT_GE(fd, 0);

  for (const char* link : {"corvelind://nav?to=/one", "corvelind://nav?to=/two"}) {
    auto handed = SingleInstanceSocket::claim(path, {{"corvelind", link}, "/"}, nullptr);
    ASSERT_TRUE(handed.ok()) << link << ": " << handed.error().display();
    EXPECT_EQ(*handed, nullptr) << link;
  }
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.launches[0].args[1], "corvelind://nav?to=/one");
  EXPECT_EQ(inbox.launches[1].args[1], "corvelind://nav?to=/two");
  done = true;
  slow.join();
  for (int fd : held) ::close(fd);
}


// A launch of a megabyte whose object has a hundred thousand keys is read, and a launch
// that comes right after it is taken within a second: a message's cost grows with its size
// alone, and one does not hold up the next.
TEST(SingleInstanceSocket, AMessageOfManyKeysDoesNotHoldUpTheNextLaunch) {
  Folder folder;
  auto path = folder.dir / "app.sock";
  Inbox inbox;
  auto first = SingleInstanceSocket::claim(path, {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first.ok());

  std::string body = "{\"nested\":{\"args\":1,\"cwd\":[{}]},";
  for (int i = 0; body.size() < (1u << 20) - 100; ++i) body += "\"k" + std::to_string(i) + "\":0,";
  body += "\"args\":[\"corvelind\",\"big\"],\"cwd\":\"/\"}";
  ASSERT_LE(body.size(), 1u << 20);
  const std::string message = framed(body);
  int fd = raw_connect(path);
  ASSERT_GE(fd, 0);
  // Back once all of it is with the listener but what its socket holds.
  ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));

  const auto asked = std::chrono::steady_clock::now();
  auto handed = SingleInstanceSocket::claim(path, {{"corvelind", "corvelind://nav?to=/mdt"}, "/"}, nullptr);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(handed.ok()) << handed.error().display();
  EXPECT_EQ(*handed, nullptr);
  EXPECT_LT(took, std::chrono::seconds(1)) << "the launch after the large one waited "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                           << " ms";
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.launches[0].args, (std::vector<std::string>{"corvelind", "big"})) << "the keys between are passed over";
  EXPECT_EQ(inbox.launches[1].args, (std::vector<std::string>{"corvelind", "corvelind://nav?to=/mdt"}));
  char ack = 0;
  EXPECT_EQ(::recv(fd, &ack, 1, 0), 1) << "the large launch is acknowledged";
  ::close(fd);
}
