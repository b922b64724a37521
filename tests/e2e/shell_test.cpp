// The shell itself (the corvelind program) in real WebKit, on the fixture site.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "config/build_settings.h"
#include "e2e_support.h"
#include "platform/diag.h"
#include "shell_fixture.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

struct Shell : e2e::ShellOnItsOwnDisplay {
  Shell() : ShellOnItsOwnDisplay(1280, 800) {}

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    site.substitute("%FRAME_PORT%", std::to_string(foreign.port()));
  }

  // The other host of the site's pages: their frames and the addresses they must not reach.
  e2e::SiteServer foreign{e2e::site_root()};
};

TEST_F(Shell, TheMainWindowRunsTheSiteInsideTheShellAndCloseEndsIt) {
  auto& shell = launch();
  Json r = expect_report("main");
  EXPECT_EQ(r["href"], site.url("/select-department?return=/mdt&shell=desktop"));

  // The bridge script's globals and key handling: this is no Mac, so every key reaches the page.
  EXPECT_EQ(r["desktop_shell"], true);
  EXPECT_EQ(r["host_ptt"], true);
  ASSERT_FALSE(r["is_mac"].get<bool>());
  EXPECT_FALSE(r.contains("macos_native_ptt")) << "left unset off a Mac";
  EXPECT_EQ(r["keys"], (Json{"keydown:Backquote", "keydown:Backquote:repeat", "keyup:Backquote", "keydown:KeyA"}));
  EXPECT_EQ(r["background"], "rgb(4, 5, 7)");

  EXPECT_EQ(r["channel"], (Json{{"ok", true}, {"value", "production"}}));
  EXPECT_EQ(r["lens"], (Json{{"ok", false}, {"error", "Command toggle_tessor_lens_overlay not allowed by ACL"}}));
  EXPECT_EQ(r["misspelled"], (Json{{"ok", false}, {"error", "Command get_desktop_site_chanel not allowed by ACL"}}));
  EXPECT_EQ(r["unknown_module_command"], (Json{{"ok", false}, {"error", "Command register_listener not found"}}));
  EXPECT_EQ(r["window_open"], "null");

  auto frame = foreign.wait_for_report("frame");
  ASSERT_TRUE(frame.has_value()) << log();
  EXPECT_EQ((*frame)["own_call"],
            (Json{{"ok", false}, {"error", "Command get_desktop_site_channel not allowed by ACL"}}));

  // A refused page leaves the window where it was; the site root sends it to the sign-in page.
  Json after = expect_report("after-dashboard");
  EXPECT_EQ(after["path"], "/select-department");
  Json auth = expect_report("auth-discord");
  EXPECT_EQ(auth["href"], site.url("/auth/discord"));
  EXPECT_TRUE(auth["shell"].get<bool>());
  EXPECT_FALSE(reported("dashboard-loaded"));
  EXPECT_FALSE(reported("popup-loaded"));
  for (const auto& path : site.requested_paths()) EXPECT_NE(path, "/popup.html") << "window.open loads nothing";

  close_shell(shell);
  EXPECT_EQ(startup_log(), (std::vector<std::string>{"setup start", "main window created", "setup complete"})) << log();
}

TEST_F(Shell, ASecondLaunchHandsItsLinkToTheRunningShell) {
  site.substitute("%NAVIGATE%", "no");
  auto& first = launch();
  expect_report("main");
  second_launch({.args = {"corvelind://nav?to=/mdt"}});
  Json mdt = expect_report("mdt-loaded");
  EXPECT_EQ(mdt["href"], site.url("/mdt"));
  auto lines = startup_log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "single-instance relaunch"), lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "setup start"), 1) << "the second launch never reaches setup";
  close_shell(first);
}

// A client of the running shell's single-instance socket that connects and holds on.
int connect_to_instance(const std::filesystem::path& run) {
  for (const auto& entry : std::filesystem::directory_iterator(run)) {
    if (entry.path().extension() != ".sock") continue;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, entry.path().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
  }
  return -1;
}

TEST_F(Shell, ClientsThatHoldTheInstanceSocketDoNotStopASecondLaunch) {
  site.substitute("%NAVIGATE%", "no");
  auto& first = launch();
  expect_report("main");
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(connect_to_instance(dir.path / "run"));
  for (int fd : idle) ASSERT_GE(fd, 0);
  // One that sends a byte every two seconds, of a message it never ends.
  std::atomic<bool> done{false}, sending{false};
  std::thread slow([&] {
    int fd = connect_to_instance(dir.path / "run");
    const std::string message = std::string("\0\0\0\x40", 4) + std::string(64, ' ');
    for (std::size_t i = 0; i < message.size() && !done; ++i) {
      if (::send(fd, &message[i], 1, MSG_NOSIGNAL) != 1) break;
      sending = true;
      (void)e2e::holds_for(2s, [&] { return !done; });
    }
    ::close(fd);
  });
  EXPECT_TRUE(e2e::eventually([&] { return sending.load(); })) << "the slow client has begun its message";

  second_launch({.args = {"corvelind://nav?to=/mdt"}});
  Json mdt = expect_report("mdt-loaded");
  EXPECT_EQ(mdt["href"], site.url("/mdt"));
  EXPECT_EQ(log(1).find("failed to start"), std::string::npos) << log(1);
  done = true;
  slow.join();
  for (int fd : idle) ::close(fd);
  close_shell(first);
}

// A launch's message as a launching shell sends it; whether the running shell took it.
bool send_launch(const std::filesystem::path& run, const std::vector<std::string>& args) {
  const int fd = connect_to_instance(run);
  if (fd < 0) return false;
  const std::string body = Json{{"args", args}, {"cwd", "/"}}.dump();
  const auto n = static_cast<std::uint32_t>(body.size());
  const std::string message =
      std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
  bool sent = true;
  for (std::size_t at = 0; sent && at < message.size();) {
    const ssize_t wrote = ::send(fd, message.data() + at, message.size() - at, MSG_NOSIGNAL);
    sent = wrote > 0;
    at += sent ? std::size_t(wrote) : 0;
  }
  char ack = 0;
  sent = sent && ::recv(fd, &ack, 1, 0) == 1;
  ::close(fd);
  return sent;
}

// A launch of as many sign-in links as its message may hold: the last alone is acted on, and
// the next launch's link is no later for it.
TEST_F(Shell, ALaunchOfThousandsOfLinksDoesNotHoldUpTheNextLaunchsLink) {
  site.substitute("%NAVIGATE%", "no");
  auto& first = launch();
  expect_report("main");
  std::vector<std::string> links{CORVELIND_BINARY_PATH};
  for (int i = 0; i < 30000; ++i) links.push_back("corvelind://auth?token=t" + std::to_string(i));
  ASSERT_TRUE(send_launch(dir.path / "run", links));
  // The next comes right behind, once the shell has taken this one in hand.
  ASSERT_TRUE(e2e::eventually([&] {
    auto lines = startup_log();
    return std::find(lines.begin(), lines.end(), "single-instance relaunch") != lines.end();
  }));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_launch(dir.path / "run", {CORVELIND_BINARY_PATH, "corvelind://nav?to=/mdt"}));
  Json mdt = expect_report("mdt-loaded");
  const auto delay = std::chrono::nanoseconds(mdt["_received_ns"].get<std::int64_t>()) - sent.time_since_epoch();
  std::cout << "[ figure   ] the next launch's link acted on after "
            << std::chrono::duration<double>(delay).count() << " s" << std::endl;
  EXPECT_LT(delay, 1s) << log();
  // The next launch's link may stop its sign-in before it reaches the site; no other got there.
  for (const auto& r : site.requests())
    if (r.path == "/api/auth/desktop/consume") {
      EXPECT_EQ(r.query.substr(0, r.query.find('&')), "token=t29999");
    }
  close_shell(first);
}

// A browser that is not opened is said in one line, naming the address as a log may; the
// page's answer is as ever: none when the opener began, the failure when none could begin.
TEST_F(Shell, ABrowserThatIsNotOpenedIsSaid) {
  const auto failing = dir.path / "failing-browser";
  {
    std::ofstream script(failing);
    script << "#!/bin/sh\nexit 3\n";
  }
  std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir.path / "no-programs");
  const std::string address = "https://example.com/sign-in?code=secret";
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    Json answer;
    std::string line;
  } cases[] = {
      {"an opener that exits 3", {{"BROWSER", failing.string()}}, {{"ok", true}, {"value", nullptr}},
       "[platform] the browser was not opened: \"" + failing.string() + "\" ended with status 3: "},
      {"no opener at all", {{"BROWSER", ""}, {"PATH", (dir.path / "no-programs").string()}},
       {{"ok", false}, {"error", "cannot open `" + address + "` in the default browser (xdg-open: No such file or directory)"}},
       "[platform] the browser was not opened: no program could be started (xdg-open: No such file or directory): "},
  };
  site.substitute("%NAVIGATE%", "steps");
  std::size_t started = 0;
  for (const auto& c : cases) {
    auto& shell_now = launch({.env = c.env});
    ASSERT_TRUE(site.wait_for_reports("main", ++started)) << log(shell_now);
    EXPECT_EQ(step(c.name, "open_system_url", {{"url", address}}), c.answer) << c.name;
    const std::string line = c.line + platform::diag::loggable_address(address) + "\n";
    EXPECT_TRUE(e2e::eventually([&] { return log(shell_now).find(line) != std::string::npos; }))
        << c.name << ":\n" << log(shell_now);
    EXPECT_EQ(log(shell_now).find("secret"), std::string::npos) << c.name;
    close_shell(shell_now);
  }
}

// Without a runtime folder of its own (`su` to another user, some ssh sessions) the shell
// starts whatever the length of the home folder and with a cache folder its group may write
// to, as umask 002 makes it; its socket lies in a folder of its own in the temporary folder,
// where one that another user made first is passed over and no other user reaches it.
TEST_F(Shell, WithoutARuntimeFolderItStartsAndASecondLaunchReachesIt) {
  site.substitute("%NAVIGATE%", "no");
  auto home = dir.path / std::string(100 - dir.path.native().size() - 1, 'h');
  ASSERT_EQ(home.native().size(), 100u);
  std::filesystem::create_directories(home / ".cache");
  ASSERT_EQ(::chmod((home / ".cache").c_str(), 0775), 0);
  auto temp = dir.path / "tmp";
  std::filesystem::create_directories(temp);
  ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
  const std::string folder = std::string(config::build::kBundleIdentifier) + "-" + std::to_string(::geteuid());
  constexpr uid_t kSomeoneElse = 65534;
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    std::filesystem::create_directory(temp / folder);
    ASSERT_EQ(::chown((temp / folder).c_str(), kSomeoneElse, kSomeoneElse), 0);
  }
  const std::map<std::string, std::string> session{
      {"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", ""}, {"HOME", home.string()}, {"TMPDIR", temp.string()}};

  auto& first = launch({.env = session});
  expect_report("main");
  auto socket = temp / (as_root ? folder + ".1" : folder) / (std::string(config::build::kBundleIdentifier) + ".sock");
  EXPECT_TRUE(std::filesystem::is_socket(socket)) << log();
  second_launch({.args = {"corvelind://nav?to=/mdt"}, .env = session});
  Json mdt = expect_report("mdt-loaded");
  EXPECT_EQ(mdt["href"], site.url("/mdt"));
  if (as_root) {
    EXPECT_TRUE(std::filesystem::is_empty(temp / folder)) << "the other user's folder is left alone";
    pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(kSomeoneElse) != 0 || ::setuid(kSomeoneElse) != 0) ::_exit(3);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
      ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "another user reached the socket";
  }
  close_shell(first);
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket goes with the shell";
}

TEST_F(Shell, ARefusedNavigationSendsNothingAndLeavesThePageWhereItIs) {
  site.substitute("%NAVIGATE%", "no");
  site.substitute("%CLOSED_PORT%", std::to_string(e2e::closed_port()));
  auto& shell = launch({.args = {"corvelind://nav?to=/mdt/refusals"}});
  Json r = expect_report("refusals");
  const char* kinds[] = {"another-host",         "unreachable-host",        "closed-port", "refused-site-path",
                         "percent-encoded-path", "refused-redirect-target", "form-post"};
  for (const char* kind : kinds) {
    EXPECT_EQ(r["outcome"][kind]["path"], "/mdt/refusals") << kind;
    EXPECT_EQ(r["outcome"][kind]["same_document"], true) << kind;
  }
  EXPECT_FALSE(reported("refusals-reloaded"));
  // Every refused address names "case": neither server ever saw one.
  auto site_paths = site.requested_paths();
  EXPECT_NE(std::find(site_paths.begin(), site_paths.end(), "/api/redirect"), site_paths.end()) << "the redirect ran";
  for (auto* server : {&site, &foreign})
    for (const auto& path : server->requested_paths()) EXPECT_EQ(path.find("case"), std::string::npos) << path;
  // The site's own cross-origin frame still loads.
  auto framed = foreign.wait_for_report("framed-loaded");
  ASSERT_TRUE(framed.has_value()) << log();
  EXPECT_FALSE((*framed)["top"].get<bool>());
  close_shell(shell);
  EXPECT_EQ(log().find("could not be blocked"), std::string::npos) << log();
}

TEST_F(Shell, AProgramWithoutItsWebExtensionSaysSoAndRefusesItsPagesCalls) {
  // A copy of the program with nothing beside it, as a broken install would leave it.
  const auto lone = dir.path / "lone" / "corvelind";
  std::filesystem::create_directories(lone.parent_path());
  std::filesystem::copy_file(CORVELIND_BINARY_PATH, lone);
  auto& shell = launch({.program = lone.string()});
  Json r = expect_report("main");
  EXPECT_EQ(r["channel"], (Json{{"ok", false}, {"error", "the native bridge is not available"}}));
  EXPECT_NE(log().find("[platform] the page bridge is missing (" +
                          (lone.parent_path() / "web-extensions" / "corvelind-web-extension.so").string() +
                          "): pages cannot call the program\n"),
            std::string::npos)
      << log();
  close_shell(shell);
}

TEST_F(Shell, NoDownloadWritesAFile) {
  site.substitute("%NAVIGATE%", "no");
  auto& shell = launch({.args = {"corvelind://nav?to=/mdt/downloads"}});
  Json r = expect_report("downloads");
  EXPECT_EQ(r["path"], "/mdt/downloads");
  EXPECT_EQ(r["same_document"], true);
  ASSERT_TRUE(foreign.wait_for_report("frame-downloads-started").has_value()) << log();
  // Every download's cancellation is logged; a loaded machine may take a while for the frame's.
  const std::vector<std::string> cancelled = {
      site.url("/mdt/download-case.txt"), site.url("/mdt/download-case.bin"),
      "http://localhost:" + std::to_string(foreign.port()) + "/frame-download-case.txt",
      "http://localhost:" + std::to_string(foreign.port()) + "/frame-download-case.bin"};
  auto all_cancelled = [&] {
    auto said = log();
    for (const auto& address : cancelled)
      if (said.find("a download was cancelled: " + address + "\n") == std::string::npos) return false;
    return true;
  };
  e2e::eventually(all_cancelled);
  close_shell(shell);
  EXPECT_FALSE(reported("downloads-reloaded"));

  auto paths = site.requested_paths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/mdt/download-case.bin"), paths.end()) << "the attachment was asked for";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename().string().find("download-case"), std::string::npos) << entry.path();
  auto said = log();
  for (const auto& address : cancelled)
    EXPECT_NE(said.find("a download was cancelled: " + address + "\n"), std::string::npos) << address << "\n" << said;
  EXPECT_EQ(said.find("dl-secret"), std::string::npos) << "the address's query stays out of the log";
}

TEST_F(Shell, NoSecretReachesTheDisk) {
  const std::string user = "corv-user", password = "pass-secret-81", token = "tok-secret-42";
  site.substitute("%NAVIGATE%", "no");
  site.require_basic_auth(user, password);
  site.redirect("/api/auth/desktop/consume", "/mdt/signed-in");
  auto& shell = launch(
      {.args = {"corvelind://auth?token=" + token},
       .env = {{"CORVELIND_RADIO_URL", "http://" + user + ":" + password + "@127.0.0.1:" + std::to_string(site.port())}}});
  Json r = expect_report("signed-in");
  EXPECT_TRUE(r["script"].get<bool>());
  EXPECT_EQ(r["image"], 32);
  EXPECT_EQ(r["href"], site.url("/mdt/signed-in")) << "the engine's address has no user-info";
  EXPECT_GT(site.authorized_requests(), 0) << "the site's challenge was answered";
  // The engine writes its records in its own time.
  EXPECT_TRUE(e2e::holds_for(8s, [&] { return shell.running(); })) << log();
  close_shell(shell);

  std::string basic = e2e::base64(user + ":" + password);
  for (const auto& folder : {dir.path / "data", dir.path / "cache"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_directory()) continue;
      std::string bytes = e2e::read_file(entry.path());
      for (const auto& secret : {password, token, basic})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
    }
  }
  std::string app = config::build::kBundleIdentifier;
  for (const auto& folder : {dir.path / "data" / app / "webview", dir.path / "cache" / app, dir.path / "cache" / app / "webview"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(Shell, ALinkOpenedThroughTheDesktopEntryReachesTheRunningShellOnce) {
  site.substitute("%NAVIGATE%", "no");
  // The desktop's tools, in the session the shell runs in.
  e2e::Child install({"/bin/bash", std::string(CORVELIND_SOURCE_DIR) + "/scripts/install-desktop.sh", CORVELIND_BINARY_PATH},
                     shell_environment(), dir.path / "install.log");
  ASSERT_EQ(install.wait(e2e::kBound), 0) << log(install);
  e2e::Child query({"/bin/sh", "-c", "xdg-mime query default x-scheme-handler/corvelind >&2"}, shell_environment(),
                   dir.path / "query.log");
  ASSERT_EQ(query.wait(e2e::kBound), 0);
  EXPECT_EQ(log(query), "corvelind.desktop\n") << "the desktop's own tools name the entry as the handler";

  std::string exec;
  std::ifstream entry(dir.path / "data" / "applications" / "corvelind.desktop");
  for (std::string line; std::getline(entry, line);)
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  const auto argv = e2e::desktop_exec_words(exec, "corvelind://nav?to=/mdt");
  // A program in a build folder is given the source tree as its resource folder.
  ASSERT_EQ(argv, (std::vector<std::string>{"/usr/bin/env", std::string("CORVELIND_RESOURCE_DIR=") + CORVELIND_SOURCE_DIR,
                                            CORVELIND_BINARY_PATH, "corvelind://nav?to=/mdt"}))
      << exec;

  auto& first = launch();
  expect_report("main");
  second_launch({.args = {argv.begin() + 1, argv.end()}, .program = argv[0]});
  Json mdt = expect_report("mdt-loaded");
  EXPECT_EQ(mdt["href"], site.url("/mdt"));
  EXPECT_TRUE(e2e::holds_for(2s, [&] { return site.reports("mdt-loaded").size() == 1; }));
  std::size_t loads = 0;
  for (const auto& r : site.reports()) loads += r.value("kind", "") == "mdt-loaded";
  EXPECT_EQ(loads, 1u) << "the link is handled once";
  auto lines = startup_log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "single-instance relaunch"), 1);
  close_shell(first);
}

TEST_F(Shell, WithoutADisplayItSaysSoInOneLineAndFails) {
  auto& shell = launch({.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}});
  auto status = shell.wait(e2e::kBound);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_EQ(log(),
            "[corvelind-startup] FATAL: Corvelind failed to start: no display is available "
            "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
}

// On a software GL the engine paints on the processor in every web process; a value the user
// gave stays.
TEST_F(Shell, OnASoftwareGlTheWebProcessesPaintOnTheProcessorUnlessTheUserSaysOtherwise) {
  const struct {
    const char* given;  // empty: not set
    const char* expected;
  } cases[] = {{"", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"}, {"0", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("given `") + c.given + "`");
    auto& shell = launch({.env = {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.given}}});
    std::vector<pid_t> web;
    e2e::eventually([&] { return !(web = e2e::web_processes_under(shell.pid())).empty(); });
    ASSERT_FALSE(web.empty()) << "no web process started:\n" << log(shell);
    std::size_t read = 0;
    for (pid_t pid : web) {
      // A process that has ended shows no environment: only a live one's is read.
      const std::string proc = "/proc/" + std::to_string(pid);
      auto ended = [&] {
        auto stat = e2e::process_stat(pid);
        return !stat || stat->state == 'Z';
      };
      std::string environ;
      e2e::eventually([&] { return !(environ = e2e::read_file(proc + "/environ")).empty() || ended(); });
      if (environ.empty() && ended()) continue;
      ++read;
      std::vector<std::string> painting;
      for (std::size_t at = 0, end; at < environ.size(); at = end + 1) {
        end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, 33, "WEBKIT_SKIA_ENABLE_CPU_RENDERING=") == 0) painting.push_back(environ.substr(at, end - at));
      }
      EXPECT_EQ(painting, std::vector<std::string>{c.expected}) << "web process " << pid;
    }
    EXPECT_GT(read, 0u) << "no live web process to read";
    close_shell(shell);
  }
}

}  // namespace
