// Overlay and HUD windows opened from a real page through the bridge, and read back from the
// X server: place, size, stacking, click-through and the MDT device overlay's focus class.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <sstream>

#include "config/build_settings.h"
#include "e2e_support.h"
#include "shell_fixture.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y << (g.mapped ? "" : " (unmapped)");
}

// On an X server of its own, no other test's window lies over or under the shell's.
struct OverlayShell : e2e::ShellOnItsOwnDisplay {
  OverlayShell() : ShellOnItsOwnDisplay(1920, 1080) {}

  void SetUp() override {
    ShellOnItsOwnDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    site.substitute("%NAVIGATE%", "steps");
    launch({{}, overrides});
    ASSERT_TRUE(site.wait_for_report("main")) << log();
  }

  // A command line run against this test's X server; its standard output.
  std::string x(const std::string& command) { return e2e::run_on_display(display, command); }

  // The shell's top-level window with this title, as the X server knows it.
  std::optional<std::string> window_id(const std::string& title) {
    std::istringstream ids(x("xdotool search --all --pid " + std::to_string(shell->pid()) + " --name '^" + title + "$'"));
    // The toplevel itself, not the hidden group leader GTK gives the same name.
    for (std::string id; ids >> id;)
      if (x("xprop -id " + id + " _NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_") != std::string::npos) return id;
    return std::nullopt;
  }

  std::optional<Geometry> geometry(const std::string& title) {
    auto id = window_id(title);
    if (!id) return std::nullopt;
    std::istringstream info(x("xwininfo -id " + *id));
    Geometry g;
    for (std::string line; std::getline(info, line);) {
      auto value = [&](const char* key) { return std::stoi(line.substr(line.find(key) + std::strlen(key))); };
      if (line.find("Absolute upper-left X:") != std::string::npos) g.x = value("X:");
      if (line.find("Absolute upper-left Y:") != std::string::npos) g.y = value("Y:");
      if (line.find("  Width:") != std::string::npos) g.width = value("Width:");
      if (line.find("  Height:") != std::string::npos) g.height = value("Height:");
      if (line.find("Map State: IsViewable") != std::string::npos) g.mapped = true;
    }
    return g;
  }

  // Waits for the X server to show the window so; answers what it showed last.
  Geometry expect_geometry(const std::string& title, const Geometry& wanted) {
    std::optional<Geometry> seen;
    if (e2e::eventually([&] {
          seen = geometry(title);
          return seen && *seen == wanted;
        }))
      return *seen;
    ADD_FAILURE() << title << ": the X server shows " << (seen ? (std::ostringstream() << *seen).str() : "no window")
                  << ", not " << wanted << "\n" << log();
    return seen.value_or(Geometry{});
  }

  std::map<std::string, std::string> overrides;  // of the shell's environment

  bool above_others(const std::string& title) {
    auto id = window_id(title);
    return id && x("xprop -id " + *id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }
};

const Json kTrue = {{"ok", true}, {"value", true}};
const Json kFalse = {{"ok", true}, {"value", false}};
const Json kNull = {{"ok", true}, {"value", nullptr}};

TEST_F(OverlayShell, APageOpensAHudAndAnOverlayThatTheXServerShowsInPlace) {
  EXPECT_EQ(step("hud", "ensure_location_hud_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 1)) << log();
  EXPECT_EQ(site.reports("page-loaded")[0]["href"], site.url("/mdt/location-hud?shell=desktop"));
  expect_geometry("Corvelind Location", {246, 880, 268, 172, true});
  EXPECT_TRUE(above_others("Corvelind Location"));

  // The HUD lies over the main window's lower left corner: a click there reaches the main page.
  ASSERT_TRUE(geometry("Corvelind MDT"));
  Geometry main = *geometry("Corvelind MDT");
  ASSERT_TRUE(main.x < 400 && main.y + main.height > 900) << main;
  x("xdotool mousemove 400 900 click 1");
  ASSERT_TRUE(site.wait_for_reports("main-click", 1)) << "the click did not pass through the HUD";
  EXPECT_EQ(site.reports("main-click")[0]["x"], 400);
  EXPECT_EQ(site.reports("main-click")[0]["y"], 900);
  EXPECT_TRUE(site.reports("page-click").empty());

  EXPECT_EQ(step("again", "ensure_location_hud_overlay"), kFalse);
  EXPECT_EQ(step("hide hud", "hide_location_hud_overlay"), kNull);
  expect_geometry("Corvelind Location", {246, 880, 268, 172, false});

  EXPECT_EQ(step("radio", "toggle_radio_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 2)) << log();
  EXPECT_EQ(site.reports("page-loaded")[1]["href"], site.url("/mdt/radio-overlay?shell=desktop"));
  expect_geometry("Corvelind Radio Overlay", {1580, 156, 320, 860, true});
  EXPECT_TRUE(above_others("Corvelind Radio Overlay"));

  // The open overlay follows its scale, smaller and larger, placed again each time.
  EXPECT_EQ(step("smaller", "sync_overlay_window_scales", {{"mdtScale", 1}, {"radioScale", 0.6}, {"phoneScale", 1}}),
            kNull);
  expect_geometry("Corvelind Radio Overlay", {1708, 500, 192, 516, true});
  EXPECT_EQ(step("larger", "sync_overlay_window_scales", {{"mdtScale", 1}, {"radioScale", 1.2}, {"phoneScale", 1}}),
            kNull);
  expect_geometry("Corvelind Radio Overlay", {1516, 16, 384, 1032, true});

  EXPECT_EQ(step("hide radio", "toggle_radio_overlay"), kFalse);
  expect_geometry("Corvelind Radio Overlay", {1516, 16, 384, 1032, false});
  EXPECT_EQ(step("show radio", "toggle_radio_overlay"), kTrue);
  expect_geometry("Corvelind Radio Overlay", {1516, 16, 384, 1032, true});
  EXPECT_EQ(site.reports("page-loaded").size(), 2u) << "re-shown, not reloaded";
  close_shell();
}

TEST_F(OverlayShell, TheMdtDeviceOverlaysPageHasTheFocusClassWhileItsWindowHasFocus) {
  EXPECT_EQ(step("open", "toggle_mdt_device_overlay"), kTrue);
  // Set when the window is made.
  ASSERT_TRUE(site.wait_for_reports("device-class", 1)) << log();
  EXPECT_EQ(site.reports("device-class")[0]["active"], true) << Json(site.reports()).dump() << "\n" << log();
  // The class may be reported before the load is.
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 1)) << log();
  EXPECT_EQ(site.reports("page-loaded")[0]["href"], site.url("/mdt/device-overlay?shell=desktop"));
  expect_geometry("Tessor MDT", {550, 265, 820, 550, true});
  EXPECT_TRUE(above_others("Tessor MDT"));
  EXPECT_EQ(step("scale", "sync_overlay_window_scales", {{"mdtScale", 0.6}, {"radioScale", 1}, {"phoneScale", 1}}),
            kNull);
  expect_geometry("Tessor MDT", {550, 265, 492, 330, true});

  auto main = window_id("Corvelind MDT");
  auto device = window_id("Tessor MDT");
  ASSERT_TRUE(main && device);
  std::size_t seen = site.reports("device-class").size();
  EXPECT_EQ(site.reports("device-class").back()["active"], true);
  x("xdotool windowfocus --sync " + *main);
  ASSERT_TRUE(site.wait_for_reports("device-class", seen + 1)) << "no change on blur";
  EXPECT_EQ(site.reports("device-class").back()["active"], false);
  x("xdotool windowfocus --sync " + *device);
  ASSERT_TRUE(site.wait_for_reports("device-class", seen + 2)) << "no change on focus";
  EXPECT_EQ(site.reports("device-class").back()["active"], true);

  EXPECT_EQ(step("close", "toggle_mdt_device_overlay"), kFalse);
  EXPECT_TRUE(e2e::eventually([&] { return !window_id("Tessor MDT"); }));
  close_shell();
}

// The site's address carries a query with a secret-looking value and a fragment, which the
// overlays' pages keep: the opening and guard lines show each address's whole shape, with
// every value masked.
struct OverlayShellAtAnAddress : OverlayShell {
  OverlayShellAtAnAddress() { overrides["CORVELIND_RADIO_URL"] = site.url("/base?code=s3cret#tab=k3y"); }
};

TEST_F(OverlayShellAtAnAddress, TheOpeningAndGuardLinesShowTheWholeAddressWithItsValuesMasked) {
  EXPECT_EQ(step("mini", "toggle_mini_mdt_overlay"), kTrue);
  EXPECT_EQ(step("device", "toggle_mdt_device_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("page-loaded", 2)) << log();
  const std::string at = site.origin() + "/mdt/";
  const std::string lines[] = {
      "[corvelind-overlay] opening mini overlay at " + at + "mini-overlay?shell=***#tab=***\n",
      "[corvelind-overlay] nav " + at + "mini-overlay?shell=***#tab=*** -> allowed=true\n",
      "[corvelind-overlay] opening mdt device overlay at " + at + "device-overlay?shell=***#tab=***\n",
      "[corvelind-mdt-device] nav " + at + "device-overlay?shell=***#tab=*** -> allowed=true\n",
  };
  close_shell();
  const std::string text = log();
  for (const auto& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << text;
  for (const char* secret : {"s3cret", "k3y", "desktop#"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// The class set as the overlay opens is meant for its page: the page of its first load's
// failure, shown until the window asks again by itself, does not take it, whether that is
// the site's outage answer or the engine's own page for a load the network process took
// with it.
TEST_F(OverlayShell, TheMdtDeviceOverlaysFocusClassReachesItsPageAfterItsFirstLoadFailed) {
  std::atomic<bool> end_the_network_process{false};
  site.before_answer("/mdt/device-overlay", [&] {
    if (end_the_network_process.exchange(false))
      for (pid_t pid : e2e::network_processes_under(shell->pid())) ::kill(pid, SIGKILL);
  });
  const struct {
    const char* name;
    bool site_down;  // else the network process ends as the request comes
    const char* said;
  } cases[] = {{"the site's 503", true, "the site is down (HTTP 503)"},
               {"the engine's page", false, "the page cannot be reached ("}};
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.site_down)
      site.answer_status("/mdt/device-overlay", 503, 1);
    else
      end_the_network_process = true;
    const std::size_t classes = site.reports("device-class").size(), asked = seen;
    // Its answer's report may go with the network process: the page's load says it opened.
    site.queue_step(Json{{"step", std::string("open after ") + c.name}, {"key", "toggle_mdt_device_overlay"}});
    ASSERT_TRUE(site.wait_for_reports("page-loaded", ++seen)) << log();
    ASSERT_TRUE(site.wait_for_reports("device-class", classes + 1)) << log();
    EXPECT_EQ(site.reports("device-class")[classes]["active"], true) << Json(site.reports()).dump() << "\n" << log();
    std::size_t requests = 0;
    for (const auto& r : site.requests()) requests += r.path == "/mdt/device-overlay";
    EXPECT_EQ(requests, 2 * asked + 2) << "the failed load, then the page\n" << log();
    EXPECT_NE(log().find(c.said), std::string::npos) << log();
    EXPECT_EQ(step(std::string("close after ") + c.name, "toggle_mdt_device_overlay"), kFalse);
  }
  close_shell();
}

TEST_F(OverlayShell, RefusalsInThreeOverlaysAtOnceEachBlockTheirAddressForTheTopFrame) {
  // Each overlay's page asks for eight addresses on another host as soon as it has loaded,
  // so that the three windows' refusals are compiled side by side.
  site.substitute("%OVERLAY_REFUSALS%", "8");
  EXPECT_EQ(step("hud", "ensure_location_hud_overlay"), kTrue);
  EXPECT_EQ(step("radio", "toggle_radio_overlay"), kTrue);
  EXPECT_EQ(step("device", "toggle_mdt_device_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("overlay-refusals", 3)) << log();
  std::set<std::string> pages;
  for (const auto& r : site.reports("overlay-refusals")) {
    pages.insert(r["page"].get<std::string>());
    EXPECT_EQ(r["same_document"], true) << r.dump();
    EXPECT_EQ(r["path"], "/mdt/" + r["page"].get<std::string>()) << r.dump();
  }
  EXPECT_EQ(pages, (std::set<std::string>{"location-hud", "radio-overlay", "device-overlay"}));
  for (const auto& path : site.requested_paths()) EXPECT_EQ(path.find("overlay-case"), std::string::npos) << path;
  close_shell();
  // Each refusal's own rule was compiled and applied: the shell never fell back to keeping
  // the address from every frame.
  EXPECT_EQ(log().find("could not be blocked"), std::string::npos) << log();
  // The compiled rules name the addresses: their folder went with the last of them.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path / "run"))
    EXPECT_EQ(entry.path().filename().string().find("-rules-"), std::string::npos) << entry.path();
}

// A user of the test's own, made for it and removed after it.
class TestUser {
 public:
  TestUser() : name_("cvtest" + std::to_string(::getpid())) {
    // Another test may hold the user database's lock for a moment.
    const std::string add = "/usr/sbin/useradd --system --no-create-home --shell /usr/sbin/nologin " + name_;
    if (!e2e::eventually([&] { return std::system(add.c_str()) == 0; }, 30s)) return;
    if (const passwd* user = ::getpwnam(name_.c_str())) uid_ = user->pw_uid, gid_ = user->pw_gid;
  }
  ~TestUser() {
    const std::string remove = "/usr/sbin/userdel " + name_;
    if (uid_) e2e::eventually([&] { return std::system(remove.c_str()) == 0; }, 30s);
  }
  uid_t uid() const { return uid_; }
  // Makes the folder as this user, open to everyone, as a trap for what another writes there.
  bool make_folder(const std::filesystem::path& path) const {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(2);
      ::umask(0);
      ::_exit(::mkdir(path.c_str(), 0777) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Without a run-time folder the compiled rules pass through a folder of the temporary one,
// whose making and removal the test watches.
struct OverlayShellWithoutARuntimeFolder : OverlayShell {
  OverlayShellWithoutARuntimeFolder() {
    // Shared as /tmp is: anyone may pass through to it and make folders in it.
    ::chmod(dir.path.c_str(), 0711);
    std::filesystem::create_directories(temp);
    ::chmod(temp.c_str(), 01777);
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, temp.c_str(), IN_CREATE | IN_DELETE);
    overrides = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.string()}};
  }
  ~OverlayShellWithoutARuntimeFolder() override { ::close(watch); }

  // The shell's folders made in the temporary one and removed again, so far.
  std::set<std::string> made_and_removed() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        const std::string name = event->len ? event->name : "";
        if (!(event->mask & IN_ISDIR) || name.rfind(std::string(config::build::kBundleIdentifier) + "-", 0) != 0) continue;
        if (event->mask & IN_CREATE) made.insert(name);
        if ((event->mask & IN_DELETE) && made.contains(name)) removed.insert(name);
      }
    return removed;
  }

  std::filesystem::path temp = dir.path / "tmp";
  int watch = -1;
  std::set<std::string> made, removed;
};

// Once the last rule is done its folder goes, and is made again under the same name, which
// others have seen, for the next. Another user who took the name meanwhile has a folder of
// their own there: nothing is written into it, and the refused address is kept from every
// frame instead.
TEST_F(OverlayShellWithoutARuntimeFolder, ARuleFolderNameAnotherUserTookIsNeitherCompiledIntoNorRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a user";
  TestUser other;
  ASSERT_NE(other.uid(), 0u) << "no user could be made";
  site.substitute("%OVERLAY_REFUSALS%", "2");
  EXPECT_EQ(step("open", "toggle_mdt_device_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("overlay-refusals", 1)) << log();
  std::string name;
  ASSERT_TRUE(e2e::eventually([&] {
    const auto gone = made_and_removed();
    if (!gone.empty()) name = *gone.begin();
    return !gone.empty();
  })) << "the rules' folder goes with the last of them\n" << log();
  const auto taken = temp / name;
  ASSERT_TRUE(other.make_folder(taken));

  EXPECT_EQ(step("close", "toggle_mdt_device_overlay"), kFalse);
  EXPECT_EQ(step("open again", "toggle_mdt_device_overlay"), kTrue);
  ASSERT_TRUE(site.wait_for_reports("overlay-refusals", 2)) << log();
  const Json again = site.reports("overlay-refusals")[1];
  EXPECT_EQ(again["same_document"], true) << again.dump();
  EXPECT_EQ(again["path"], "/mdt/device-overlay") << again.dump();
  close_shell();

  struct stat folder {};
  ASSERT_EQ(::lstat(taken.c_str(), &folder), 0) << "the other user's folder is where they made it";
  EXPECT_EQ(folder.st_uid, other.uid());
  EXPECT_TRUE(std::filesystem::is_empty(taken)) << "nothing was written into it";
  EXPECT_NE(log().find("could not be blocked for the top frame alone, so no frame loads it: no private folder"),
            std::string::npos)
      << log();
  for (const auto& path : site.requested_paths()) EXPECT_EQ(path.find("overlay-case"), std::string::npos) << path;
}

}  // namespace
