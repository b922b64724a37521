// The GTK backend in real WebKit, with windows of the test's own. Each story runs this binary
// again as its child program (GtkChild.DISABLED_Run) against the fixture site, on an X server
// of the test's own: what every child does is written once below, and what a story's child
// does beyond it (the commands its pages call, what it does once its main window is made) is
// its row of the stories' table, written beside the test that reads it.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "e2e_support.h"
#include "shell_fixture.h"
#include "platform/app.h"
#include "platform/diag.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/macos.h"
#include "platform/runtime.h"

using namespace std::chrono_literals;
using e2e::Json;

namespace {

std::vector<std::string> own_command_line() {
  std::string text = e2e::read_file("/proc/self/cmdline");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ---- the child: an application of its own on the GTK backend ----

struct ChildApp;

// What one story's child does beyond what every child does.
struct Story {
  // The commands its pages call, by name.
  std::map<std::string, std::function<void(ChildApp&, platform::CommandCall&)>> commands;
  // Its main window's address, when not the page the test gave.
  std::function<std::string(const ChildApp&)> address;
  // What it does once its main window is made.
  std::function<platform::Status(ChildApp&, const platform::AppHandle&, platform::WebviewWindow&)> then;
};

std::map<std::string, Story>& stories() {
  static std::map<std::string, Story> table;
  return table;
}

// A row of the table, written beside the test whose child it is.
struct StoryRow {
  StoryRow(const std::string& name, Story story) { stories().emplace(name, std::move(story)); }
};

platform::Json args_of(const platform::CommandCall& call) { return std::get<platform::Json>(call.args); }

struct ChildApp {
  std::string scenario = env("CORVELIND_E2E_SCENARIO");
  int port = std::atoi(env("CORVELIND_E2E_PORT").c_str());
  std::string page = env("CORVELIND_E2E_PAGE");
  int generation = std::max(1, std::atoi(env("CORVELIND_E2E_GENERATION").c_str()));
  std::atomic<int> close_requests{0};
  std::atomic<bool> dialog_up{false};

  const Story& story() const {
    static const Story none;
    auto it = stories().find(scenario);
    return it == stories().end() ? none : it->second;
  }

  // Nobody has asked its window to close: what a child that stays a while watches.
  bool open() const { return close_requests == 0; }

  void report(const std::string& kind, Json fields = Json::object()) {
    fields["kind"] = kind;
    e2e::post_report(port, fields);
  }

  platform::AppContext context() {
    platform::AppContext ctx;
    ctx.identifier = "app.corvelind.e2e";
    ctx.product_name = "Corvelind E2E";
    ctx.plugin_settings = {{"deep-link", {{"desktop", {{"schemes", {"corvelind"}}}}}}};
    ctx.authority = [this](const platform::AccessRequest& r) {
      if (r.key == "get_desktop_site_channel")
        report("access", {{"origin", r.origin}, {"label", r.window_label}, {"app_served", r.app_served}});
      bool granted = r.key != "not_granted";
      bool label = r.window_label == "main" || r.window_label == "hud";
      bool origin = r.app_served || r.origin.rfind("http://127.0.0.1:", 0) == 0;
      return platform::AccessDecision{granted && label && origin, 1};
    };
    ctx.grants_any_command = [](const platform::AccessRequest& r) {
      return (r.window_label == "main" || r.window_label == "hud") &&
             (r.app_served || r.origin.rfind("http://127.0.0.1:", 0) == 0);
    };
    // One page of its own, which reports to the fixture server.
    std::string own_page =
        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>(async function () {"
        "var r = {kind: 'asset-page', href: location.href};"
        "r.missing = await fetch('/missing.html').then(function () { return 'found'; }, function () { return 'failed'; });"
        "r.channel = await window.__corvelindInvoke('get_desktop_site_channel');"
        "fetch('http://127.0.0.1:" + std::to_string(port) + "/report', {method: 'POST', body: JSON.stringify(r)});"
        "})();</script></body></html>";
    ctx.assets.get = [own_page](const std::string& path) -> std::optional<platform::Asset> {
      if (path != "/page.html") return std::nullopt;
      return platform::Asset{"text/html", std::vector<std::uint8_t>(own_page.begin(), own_page.end()), false};
    };
    return ctx;
  }

  bool handle(platform::CommandCall call) {
    if (call.name == "get_desktop_site_channel") return call.responder.resolve("production"), true;
    const auto& commands = story().commands;
    auto command = commands.find(call.name);
    if (command == commands.end()) return false;
    command->second(*this, call);
    return true;
  }

  platform::Status setup(const platform::AppHandle& app) {
    report("started", {{"generation", generation}, {"args", own_command_line()}});
    platform::WindowOptions o;
    o.label = "main";
    o.url = story().address ? story().address(*this) : page;
    o.title = "E2E Main";
    o.inner_size = platform::LogicalSize{900, 700};
    o.initialization_script =
        "window.__E2E_INIT__ = true; window.__E2E_INIT_SAW_BRIDGE__ = typeof window.__corvelindInvoke === 'function';";
    o.browser_argument = "--autoplay-policy=no-user-gesture-required";
    o.on_navigation = [this](const std::string& url) {
      bool allowed = url.find("/refused") == std::string::npos;
      report("navigation-asked", {{"url", url}, {"allowed", allowed}});
      return allowed;
    };
    o.on_new_window = [this](const std::string& url) {
      report("new-window-asked", {{"url", url}});
      return false;
    };
    auto main = app.build_window(o);
    if (!main.ok()) return main.error();
    main->on_window_event([this, app](const platform::WindowEvent& e) {
      switch (e.kind) {
        case platform::WindowEventKind::CloseRequested:
          // The first request is kept from closing; the second goes through.
          if (++close_requests == 1) {
            e.prevent_close();
            report("close-prevented");
          }
          break;
        case platform::WindowEventKind::Focused:
          report("focus", {{"focused", e.focused}});
          break;
        case platform::WindowEventKind::Destroyed:
          report("destroyed");
          app.exit(0);
          break;
      }
    });
    return story().then ? story().then(*this, app, *main) : platform::Status{};
  }
};

}  // namespace

TEST(GtkChild, DISABLED_Run) {
  if (env("CORVELIND_E2E_SCENARIO").empty()) GTEST_SKIP() << "run by the scenarios below";
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that died
  static ChildApp child;
  platform::gtk::install();
  platform::Builder builder;
  builder
      .service(platform::single_instance::init([](const platform::AppHandle&, std::vector<std::string> args,
                                                   std::string cwd) {
        child.report("second-launch", {{"args", args}, {"cwd", cwd}});
      }))
      .service(platform::updater::init())
      .service(platform::opener::init())
      .service(platform::deep_link::init())
      .invoke_handler([](platform::CommandCall call) { return child.handle(std::move(call)); })
      .setup([](const platform::AppHandle& app) { return child.setup(app); })
      .args(own_command_line());
  const platform::Error failure = builder.run(child.context());
  platform::diag::eprintln("[e2e] run failed: " + failure.display());
  std::_Exit(1);
}

// ---- the stories ----

namespace {

// Each scenario on an X server of its own, where no other test's windows take the focus or
// lie over its own.
struct Scenario : e2e::ShellOnItsOwnDisplay {
  Scenario() : ShellOnItsOwnDisplay(1280, 800) {}
  e2e::SiteServer foreign{e2e::site_root()};

  // This binary again, as the child program of the scenario, on the site's page.
  e2e::Child& start(const std::string& scenario, const std::string& page, std::vector<std::string> extra_args = {},
                    std::map<std::string, std::string> overrides = {}) {
    std::map<std::string, std::string> vars{{"CORVELIND_E2E_SCENARIO", scenario},
                                            {"CORVELIND_E2E_PORT", std::to_string(site.port())},
                                            {"CORVELIND_E2E_PAGE", site.url(page)},
                                            {"CORVELIND_E2E_GENERATION", ""},
                                            {"BROWSER", (dir.path / "browser.sh").string()}};
    for (auto& [k, v] : overrides) vars[k] = v;
    std::vector<std::string> args{"--gtest_also_run_disabled_tests", "--gtest_filter=GtkChild.DISABLED_Run"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return launch({.args = args, .env = vars, .program = std::filesystem::read_symlink("/proc/self/exe").string()});
  }

  // The ending every scenario has: the window manager's close request to the child's windows
  // (those with the title), kept from closing them the first time, and the second time ending
  // the child with status 0.
  void close_twice(e2e::Child& child, const std::string& title = "") {
    const std::size_t prevented = site.reports("close-prevented").size();
    EXPECT_TRUE(e2e::request_close_of_windows_of(child.pid(), title));
    EXPECT_TRUE(site.wait_for_reports("close-prevented", prevented + 1)) << log(child);
    EXPECT_TRUE(child.running()) << "a prevented close keeps the window";
    EXPECT_TRUE(e2e::request_close_of_windows_of(child.pid(), title));
    EXPECT_EQ(child.wait(e2e::kBound), 0) << log(child);
  }
};

const StoryRow kBridge{
    "bridge",
    {.commands = {
         {"echo", [](ChildApp&, platform::CommandCall& call) { call.responder.resolve(args_of(call)); }},
         {"async_echo",
          [](ChildApp& child, platform::CommandCall& call) {
            // Answered from another thread.
            platform::async_runtime::spawn([&child, responder = call.responder, args = args_of(call)] {
              (void)e2e::holds_for(5ms, [&] { return child.open(); });
              responder.resolve(args);
            });
          }},
         {"emit",
          [](ChildApp&, platform::CommandCall& call) {
            call.window.app_handle().emit_to("main", "backend-event", args_of(call));
            call.responder.resolve(nullptr);
          }},
         {"eval_cases",
          [](ChildApp&, platform::CommandCall& call) {
            struct Results {
              platform::Json value = platform::Json::object();
              int left = 4;
            };
            auto results = std::make_shared<Results>();
            auto collect = [results, responder = call.responder](const char* name) {
              return [results, responder, name](const std::string& json) {
                results->value[name] = json;
                if (--results->left == 0) responder.resolve(results->value);
              };
            };
            auto w = call.window;
            (void)w.eval_with_callback("({a: 1, b: [2, 'x']})", collect("object"));
            (void)w.eval_with_callback("undefined", collect("undefined"));
            (void)w.eval_with_callback("throw new Error('boom')", collect("thrown"));
            (void)w.eval_with_callback("'x'.repeat(2 * 1024 * 1024)", collect("oversized"));
          }},
         {"preferences",
          [](ChildApp&, platform::CommandCall& call) {
            platform::Json out = platform::Json::object();
            const char* keys[] = {"mediaDevicesEnabled", "mediaCaptureRequiresSecureConnection", "mediaSourceEnabled",
                                  "screenCaptureEnabled", "displayCaptureEnabled", "captureVideoInUIProcessEnabled",
                                  "captureVideoInGPUProcessEnabled", "captureAudioInUIProcessEnabled",
                                  "captureAudioInGPUProcessEnabled", "peerConnectionEnabled", "mediaRecorderEnabled",
                                  "noSuchThingEnabled"};
            (void)call.window.with_webview([&](platform::NativeWebview& webview) {
              for (const char* k : keys) {
                auto set = webview.set_preference(k, true);
                out[k] = set.ok() ? std::string("ok") : set.error().display();
              }
            });
            call.responder.resolve(out);
          }},
         {"monitor",
          [](ChildApp&, platform::CommandCall& call) {
            auto app = call.window.app_handle();
            auto on_main = app.primary_monitor();
            platform::async_runtime::spawn([app, responder = call.responder, on_main] {
              auto elsewhere = app.primary_monitor();
              auto describe = [](const platform::Result<std::optional<platform::Monitor>>& m) -> platform::Json {
                if (!m.ok()) return m.error().display();
                if (!*m) return nullptr;
                return {{"width", (*m)->size.width}, {"height", (*m)->size.height}, {"scale", (*m)->scale_factor}};
              };
              responder.resolve({{"main", describe(on_main)}, {"other", describe(elsewhere)}});
            });
          }},
         {"deep_links",
          [](ChildApp&, platform::CommandCall& call) {
            auto links = call.window.app_handle().deep_link();
            auto current = links.ok() ? (*links)->get_current() : links.error();
            if (!current.ok())
              call.responder.reject(current.error().display());
            else
              call.responder.resolve(*current ? platform::Json(**current) : platform::Json());
          }},
     }}};

TEST_F(Scenario, TheBridgeAnswersTheTopFrameAndNoForeignFrame) {
  auto& child = start("bridge", "/backend.html?frame_port=" + std::to_string(foreign.port()),
                      {"corvelind://auth?token=secret"});
  Json r = expect_report("bridge");
  EXPECT_EQ(r["invoke_type"], "function");
  EXPECT_EQ(r["listen_type"], "function");
  EXPECT_EQ(r["webkit_type"], "undefined") << "no message handler of the engine's own";
  EXPECT_TRUE(r["post_own"].get<bool>()) << "the bridge's script takes the post function before page scripts run";
  EXPECT_EQ(r["post_type"], "undefined");
  EXPECT_TRUE(r["init_ran"].get<bool>());
  EXPECT_TRUE(r["init_saw_bridge"].get<bool>()) << "the bridge comes before the initialization script";

  EXPECT_EQ(r["channel"], (Json{{"ok", true}, {"value", "production"}}));
  EXPECT_EQ(r["ungranted"], (Json{{"ok", false}, {"error", "Command not_granted not allowed by ACL"}}));
  EXPECT_EQ(r["unknown"], (Json{{"ok", false}, {"error", "Command granted_but_unknown not found"}}));
  EXPECT_EQ(r["async_echo"], (Json{{"ok", true}, {"value", {{"n", 5}, {"text", "é\u2028\""}}}}));
  EXPECT_EQ(r["no_args"], (Json{{"ok", true}, {"value", Json::object()}}));
  EXPECT_EQ(r["sequential_ok"], 200);
  EXPECT_EQ(r["parallel"], (Json{1, 2, 3, 4, 5, 6, 7, 8}));

  Json eval = r["eval"]["value"];
  EXPECT_EQ(Json::parse(eval["object"].get<std::string>()), (Json{{"a", 1}, {"b", {2, "x"}}}));
  EXPECT_EQ(eval["undefined"], "") << "no value";
  EXPECT_EQ(eval["thrown"], "") << "a failed evaluation";
  EXPECT_EQ(eval["oversized"], "") << "a value past the bound is none";

  Json prefs = r["prefs"]["value"];
  for (auto& [key, value] : prefs.items()) {
    if (key == "noSuchThingEnabled")
      EXPECT_EQ(value, "unknown WebKit preference 'noSuchThingEnabled'");
    else
      EXPECT_EQ(value, "ok") << key;
  }
  Json media = expect_report("media");
  EXPECT_EQ(media["getUserMedia"], "function");
  EXPECT_EQ(media["getDisplayMedia"], "function");
  EXPECT_EQ(media["mediaSource"], "function");
  EXPECT_EQ(media["recorder"], "function");

  Json monitor = r["monitor"]["value"];
  EXPECT_GT(monitor["main"]["width"].get<int>(), 0);
  EXPECT_GT(monitor["main"]["height"].get<int>(), 0);
  EXPECT_EQ(monitor["main"]["scale"], 1.0);
  EXPECT_EQ(monitor["other"], monitor["main"]) << "another thread sees what the main thread sees";

  EXPECT_EQ(r["deep_links"]["value"], (Json{"corvelind://auth?token=secret"}));
  EXPECT_EQ(r["listened"], (Json{{{"event", "backend-event"}, {"payload", {{"hello", "world"}}}}}));

  auto frame = foreign.wait_for_report("frame");
  ASSERT_TRUE(frame.has_value()) << log();
  EXPECT_EQ((*frame)["invoke_type"], "function");
  EXPECT_EQ((*frame)["own_call"], (Json{{"ok", false}, {"error", "Command get_desktop_site_channel not allowed by ACL"}}));
  EXPECT_EQ((*frame)["webkit_type"], "undefined");
  EXPECT_EQ((*frame)["parent_invoke"], "blocked: SecurityError");
  EXPECT_EQ((*frame)["own_post"], "undefined");
  EXPECT_EQ((*frame)["top_post"], "blocked: SecurityError");
  EXPECT_EQ((*frame)["top_href"], "blocked");
  Json same = expect_report("same-frame");
  EXPECT_EQ(same["call"], (Json{{"ok", true}, {"value", "production"}}));
  EXPECT_EQ(same["top_post"], "undefined") << "a frame that may script the top page finds no post function there";

  // The access check saw the top page's own address each time, and nothing of the foreign frame.
  auto access = site.reports("access");
  ASSERT_EQ(access.size(), 2u);
  for (const auto& a : access) {
    EXPECT_EQ(a["origin"], site.url("/backend.html?frame_port=" + std::to_string(foreign.port())));
    EXPECT_EQ(a["label"], "main");
  }

  close_twice(child, "E2E Main");
  EXPECT_EQ(site.reports("destroyed").size(), 1u);
}

const StoryRow kCapture{
    "capture",
    {.commands = {{"mock_devices", [](ChildApp&, platform::CommandCall& call) {
                     (void)call.window.with_webview([](platform::NativeWebview& webview) {
                       (void)webview.set_preference("mockCaptureDevicesEnabled", true);
                       (void)webview.set_preference("mediaDevicesEnabled", true);
                     });
                     call.responder.resolve(nullptr);
                   }}}}};

TEST_F(Scenario, OnlyPagesOfTheWindowsOwnSiteMayCaptureMedia) {
  // Opened on step=setup; the window's own site is the fixture's origin.
  auto& child = start("capture", "/capture.html?step=setup&foreign=" + std::to_string(foreign.port()));
  Json same = expect_report("capture");
  EXPECT_EQ(same["origin"], site.origin());
  EXPECT_EQ(same["outcome"], "granted:2");
  auto other = foreign.wait_for_report("capture");
  ASSERT_TRUE(other.has_value()) << log();
  EXPECT_EQ((*other)["outcome"], "refused:NotAllowedError") << "another origin in the same window is refused";
  close_twice(child);
}

TEST_F(Scenario, ARefusalKeepsTheTopFrameOnlyAndNoNewWindowOpens) {
  auto& child = start("nav", "/nav.html");
  Json r = expect_report("nav");
  EXPECT_EQ(r["window_open"], "null");
  EXPECT_EQ(r["still_here"], "/nav.html") << "a refused navigation leaves the page where it is";
  expect_report("allowed-loaded");
  expect_report("refused-frame-loaded");

  std::vector<std::pair<std::string, bool>> asked;
  for (const auto& a : site.reports("navigation-asked")) asked.emplace_back(a["url"], a["allowed"]);
  // The engine names no frame before the request leaves, so the sub-frame is asked too; its
  // refusal binds only the top frame, and the frame loads (above).
  std::vector<std::pair<std::string, bool>> expected = {{site.url("/nav.html"), true},
                                                        {site.url("/refused-frame.html"), false},
                                                        {site.url("/refused.html"), false},
                                                        {site.url("/allowed.html"), true}};
  EXPECT_EQ(asked, expected) << "each navigation once";
  for (const auto& path : site.requested_paths()) EXPECT_NE(path, "/refused.html") << "nothing of it left";

  std::vector<std::string> windows;
  for (const auto& a : site.reports("new-window-asked")) windows.push_back(a["url"]);
  std::sort(windows.begin(), windows.end());
  EXPECT_EQ(windows, (std::vector<std::string>{site.url("/popup.html?via=link"), site.url("/popup.html?via=open")}));
  EXPECT_TRUE(site.reports("popup-loaded").empty());
  EXPECT_TRUE(site.reports("refused-loaded").empty());
  EXPECT_TRUE(site.reports("nav-reloaded-after-refusal").empty());

  close_twice(child);
}

const StoryRow kLater{
    "later",
    {.commands = {{"open_hud", [](ChildApp& child, platform::CommandCall& call) {
                     // Once the main window's page has loaded: the site's next window.
                     platform::WindowOptions h;
                     h.label = "hud";
                     h.url = child.page + "?hud";
                     h.title = "E2E Later HUD";
                     h.inner_size = platform::LogicalSize{320, 180};
                     h.flags.transparent = true;
                     h.initialization_script = "window.__E2E_HUD_INIT__ = true;";
                     h.on_new_window = [&child](const std::string& url) {
                       child.report("new-window-asked", {{"url", url}});
                       return false;
                     };
                     auto hud = call.window.app_handle().build_window(h);
                     if (hud.ok())
                       call.responder.resolve(true);
                     else
                       call.responder.reject(hud.error().display());
                   }}}}};

// A window of the site opened once its first page has loaded takes the view made ahead for it:
// in the site's process, with the window's own scripts and settings and none of the first's.
TEST_F(Scenario, AWindowOpenedOnceTheSiteHasLoadedTakesTheViewMadeAheadWithItsOwnScriptsAndSettings) {
  auto& child = start("later", "/later.html");
  expect_report("main-loaded");
  EXPECT_TRUE(e2e::eventually([&] {
    return log().find("[platform] a view is ready for the next window of " + site.origin()) != std::string::npos;
  })) << log();
  site.queue_step({{"step", "open"}});
  Json opened = expect_report("opened");
  EXPECT_EQ(opened["value"], true) << opened.dump();
  Json hud = expect_report("hud-page");
  EXPECT_EQ(hud["init"], true) << "the window's own initialization script";
  EXPECT_EQ(hud["main_init"], false) << "none of the first window's";
  EXPECT_EQ(hud["bridge"], true);
  // A window asked for without a gesture reaches the handler only by the window's settings.
  Json asked = expect_report("new-window-asked");
  EXPECT_EQ(asked["url"], site.url("/popup.html?via=hud"));
  EXPECT_NE(log().find("[platform] window `hud` takes the view made ahead"), std::string::npos) << log();
  std::map<std::string, pid_t> process;
  for (const auto& r : e2e::rendered_in(log())) process[r.label] = r.pid;
  ASSERT_TRUE(process.contains("main") && process.contains("hud")) << log();
  EXPECT_EQ(process["hud"], process["main"]) << "the site's one web process";

  close_twice(child, "E2E Main");
}

const StoryRow kFirstDocument{
    "first-document",
    {.commands = {{"eval_now",
                   [](ChildApp&, platform::CommandCall& call) {
                     // It runs after every script sent to the window before it.
                     (void)call.window.eval(
                         "fetch('/report', {method: 'POST', body: JSON.stringify("
                         "{kind: 'evaluated', href: location.href, early: window.__E2E_EARLY__ === true})})"
                         ".then(function () { if (window.__E2E_THEN__) window.__E2E_THEN__(); });");
                     call.responder.resolve(nullptr);
                   }}},
     // Sent before the window has a page.
     .then = [](ChildApp&, const platform::AppHandle&, platform::WebviewWindow& main) -> platform::Status {
       (void)main.eval("window.__E2E_EARLY__ = true;");
       return {};
     }}};

// A script sent before the window has a page runs in its first document when that is of the
// window's own origin, and not in one of another origin its first load was redirected to.
TEST_F(Scenario, AScriptSentBeforeThePageRunsOnlyInAFirstDocumentOfTheWindowsOwnOrigin) {
  const struct {
    const char* name;
    bool redirected;
  } cases[] = {{"the window's own page", false}, {"another origin's page, redirected to", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& there = c.redirected ? foreign : site;
    auto& child =
        start("first-document", c.redirected ? "/redirect?to=" + foreign.url("/first-document.html") : "/first-document.html");
    auto evaluated = there.wait_for_report("evaluated");
    ASSERT_TRUE(evaluated.has_value()) << log(child);
    EXPECT_EQ((*evaluated)["href"], there.url("/first-document.html"));
    EXPECT_EQ((*evaluated)["early"], !c.redirected) << log(child);
    // In place before the page's own first script, and gone with the first document.
    ASSERT_TRUE(there.wait_for_reports("document-start", 2)) << log(child);
    const auto starts = there.reports("document-start");
    EXPECT_EQ(starts[0]["href"], there.url("/first-document.html"));
    EXPECT_EQ(starts[0]["early"], !c.redirected) << log(child);
    EXPECT_EQ(starts[1]["href"], there.url("/first-document.html?again"));
    EXPECT_EQ(starts[1]["early"], false) << log(child);
    close_twice(child);
  }
}

const StoryRow kEvents{
    "events",
    {.commands = {{"emit_all",
                   [](ChildApp&, platform::CommandCall& call) {
                     call.window.app_handle().emit("app-event", args_of(call));
                     call.responder.resolve(nullptr);
                   }}},
     .then = [](ChildApp&, const platform::AppHandle& app, platform::WebviewWindow&) -> platform::Status {
       // The same grants, a page of another host: admitted by the navigation handler only.
       platform::WindowOptions h;
       h.label = "hud";
       h.url = env("CORVELIND_E2E_OUTSIDE_PAGE");
       h.title = "E2E Outside";
       auto hud = app.build_window(h);
       if (!hud.ok()) return hud.error();
       return {};
     }}};

TEST_F(Scenario, AppEventsReachOnlyPagesThatMayListen) {
  // The outside page listens until well after the site page has sent its event.
  auto outside = "http://localhost:" + std::to_string(foreign.port()) + "/listen.html?wait=6000";
  auto& child = start("events", "/listen.html?send=1", {}, {{"CORVELIND_E2E_OUTSIDE_PAGE", outside}});
  Json site_page = expect_report("heard");
  auto outside_page = foreign.wait_for_report("heard");
  ASSERT_TRUE(outside_page.has_value()) << log();
  EXPECT_EQ(site_page["heard"], (Json{{{"n", 1}}}));
  EXPECT_EQ((*outside_page)["heard"], Json::array()) << "its origin may not listen";
  close_twice(child, "E2E Main");
}

TEST_F(Scenario, TheApplicationsOwnPagesAreServedOnItsScheme) {
  auto& child = start("assets", "/allowed.html", {}, {{"CORVELIND_E2E_PAGE", "app-asset://localhost/page.html"}});
  Json r = expect_report("asset-page");
  EXPECT_EQ(r["href"], "app-asset://localhost/page.html");
  EXPECT_EQ(r["missing"], "failed");
  EXPECT_EQ(r["channel"], "production");
  auto access = site.reports("access");
  ASSERT_EQ(access.size(), 1u);
  EXPECT_EQ(access[0]["app_served"], true) << "the check saw a page the application serves itself";
  close_twice(child);
}

const StoryRow kOptions{
    "options",
    {.commands = {{"window_state",
                   [](ChildApp&, platform::CommandCall& call) {
                     auto app = call.window.app_handle();
                     auto describe = [](const std::optional<platform::WebviewWindow>& w) -> platform::Json {
                       if (!w) return nullptr;
                       auto size = w->inner_size();
                       auto pos = w->outer_position();
                       return {{"visible", w->is_visible().ok() && *w->is_visible()},
                               {"focused", w->is_focused().ok() && *w->is_focused()},
                               {"size", {size->width, size->height}},
                               {"position", {pos->x, pos->y}},
                               {"title", *w->title()},
                               {"scale", *w->scale_factor()}};
                     };
                     call.responder.resolve({{"main", describe(app.get_webview_window("main"))},
                                             {"hud", describe(app.get_webview_window("hud"))}});
                   }},
                  {"move_hud",
                   [](ChildApp&, platform::CommandCall& call) {
                     if (auto hud = call.window.app_handle().get_webview_window("hud")) {
                       (void)hud->set_size({260, 140});
                       (void)hud->set_position({40, 30});
                       (void)hud->set_ignore_cursor_events(true);
                     }
                     call.responder.resolve(nullptr);
                   }}},
     .then = [](ChildApp& child, const platform::AppHandle& app, platform::WebviewWindow&) -> platform::Status {
       platform::WindowOptions h;
       h.label = "hud";
       h.url = child.page + "?hud";
       h.title = "E2E HUD";
       h.inner_size = platform::LogicalSize{320, 180};
       h.min_inner_size = platform::LogicalSize{200, 100};
       h.max_inner_size = platform::LogicalSize{640, 360};
       h.position = platform::LogicalPosition{120, 80};
       h.flags.transparent = true;
       h.flags.decorations = false;
       h.flags.always_on_top = true;
       h.flags.skip_taskbar = true;
       h.flags.focusable = false;
       h.flags.focused = false;
       h.flags.shadow = false;
       h.flags.minimizable = false;
       h.flags.maximizable = false;
       auto hud = app.build_window(h);
       if (!hud.ok()) return hud.error();
       return {};
     }}};

TEST_F(Scenario, WindowOptionsReachTheWindow) {
  auto& child = start("options", "/options.html");
  expect_report("hud-loaded");
  Json r = expect_report("options");
  Json hud = r["before"]["hud"];
  EXPECT_TRUE(hud["visible"].get<bool>());
  EXPECT_FALSE(hud["focused"].get<bool>()) << "a window that takes no focus never has it";
  EXPECT_EQ(hud["size"], (Json{320, 180}));
  EXPECT_EQ(hud["position"], (Json{120, 80}));
  EXPECT_EQ(hud["title"], "E2E HUD");
  EXPECT_EQ(hud["scale"], 1.0);
  Json moved = r["after"]["hud"];
  EXPECT_EQ(moved["size"], (Json{260, 140}));
  EXPECT_EQ(moved["position"], (Json{40, 30}));
  EXPECT_EQ(r["before"]["main"]["size"], (Json{900, 700}));
  // On a display of its own nothing else takes the focus: the main window has it, before the
  // HUD moved and after, and its handlers heard it come.
  EXPECT_TRUE(r["before"]["main"]["focused"].get<bool>());
  EXPECT_TRUE(r["after"]["main"]["focused"].get<bool>());
  EXPECT_TRUE(site.wait_for_report([](const Json& j) { return j.value("kind", "") == "focus" && j["focused"] == true; }))
      << "focus changes reach the window's handlers";

  close_twice(child, "E2E Main");
}

TEST_F(Scenario, ASecondLaunchIsHandedToTheRunningInstance) {
  auto& first = start("instance", "/allowed.html");
  expect_report("allowed-loaded");
  auto& second = start("instance", "/allowed.html", {"corvelind://nav?to=/mdt"});
  EXPECT_EQ(second.wait(e2e::kBound), 0) << log(1);
  Json handed = expect_report("second-launch");
  auto args = handed["args"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(args.begin(), args.end(), "corvelind://nav?to=/mdt"), args.end());
  EXPECT_FALSE(handed["cwd"].get<std::string>().empty());
  EXPECT_EQ(site.reports("started").size(), 1u) << "the second launch never reaches its setup step";

  close_twice(first);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "run" / "app.corvelind.e2e.sock")) << "released at the end";
}

const StoryRow kRestart{
    "restart",
    {.then = [](ChildApp& child, const platform::AppHandle& app, platform::WebviewWindow&) -> platform::Status {
      if (child.generation == 1) {
        ::setenv("CORVELIND_E2E_GENERATION", "2", 1);
        // From another thread, the loop does the restart.
        platform::async_runtime::spawn([&child, app] {
          (void)e2e::holds_for(500ms, [&] { return child.open(); });
          app.restart();
        });
      } else {
        app.exit(0);
      }
      return {};
    }}};

TEST_F(Scenario, ARestartRunsTheProgramAgainWithoutItsLinks) {
  auto& child = start("restart", "/allowed.html", {"corvelind://auth?token=secret", " CORVELIND://nav?to=/x", "--keep-me"});
  ASSERT_TRUE(site.wait_for_report([](const Json& j) { return j.value("kind", "") == "started" && j["generation"] == 2; }))
      << log();
  EXPECT_EQ(child.wait(e2e::kBound), 0) << log();
  auto started = site.reports("started");
  ASSERT_EQ(started.size(), 2u);
  auto before = started[0]["args"].get<std::vector<std::string>>();
  auto after = started[1]["args"].get<std::vector<std::string>>();
  std::vector<std::string> expected;
  for (const auto& a : before)
    if (a.find("corvelind:") == std::string::npos && a.find("CORVELIND:") == std::string::npos) expected.push_back(a);
  EXPECT_EQ(after, expected);
  EXPECT_NE(std::find(after.begin(), after.end(), "--keep-me"), after.end());
}

// Restarts until the last generation; the test reads the descriptors of the ones it names
// while they wait for its word.
const StoryRow kRestarts{
    "restarts",
    {// Each generation's load is told apart by its address.
     .address = [](const ChildApp& child) { return child.page + "?generation=" + std::to_string(child.generation); },
     .then = [](ChildApp& child, const platform::AppHandle& app, platform::WebviewWindow&) -> platform::Status {
       const int last = std::atoi(env("CORVELIND_E2E_LAST_GENERATION").c_str());
       platform::async_runtime::spawn([&child, app, last] {
         const int generation = child.generation;
         (void)e2e::holds_for(generation == 2 || generation == last ? 1500ms : 300ms, [&] { return child.open(); });
         if (generation == 2 || generation == last) {
           const auto go = std::filesystem::path(env("HOME")) / ("go-" + std::to_string(generation));
           child.report("holding", {{"generation", generation}});
           (void)e2e::eventually([&] { return std::filesystem::exists(go); });
         }
         if (generation >= last) return app.exit(0);
         ::setenv("CORVELIND_E2E_GENERATION", std::to_string(generation + 1).c_str(), 1);
         app.restart();
       });
       return {};
     }}};

// What each open descriptor of a process is, with the numbers of sockets, pipes and the
// like left out: a new start has new ones of the same kinds. The files of /proc and /sys
// that the engine's memory monitor reads now and then are left out too: on a loaded
// machine its thread may hold them over several readings.
std::multiset<std::string> descriptors_of(pid_t pid) {
  std::multiset<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec) continue;  // closed while we looked
    if (target.rfind("/proc/", 0) == 0 || target.rfind("/sys/", 0) == 0) continue;
    if (auto bracket = target.find(":["); bracket != std::string::npos) target.resize(bracket);
    out.insert(target);
  }
  return out;
}

// What stays open over a second, so that a connection of the moment counts for none.
std::multiset<std::string> lasting_descriptors_of(pid_t pid) {
  auto kept = descriptors_of(pid);
  (void)e2e::holds_for(1250ms, [&] {
    auto now = descriptors_of(pid);
    std::multiset<std::string> both;
    std::set_intersection(kept.begin(), kept.end(), now.begin(), now.end(), std::inserter(both, both.begin()));
    kept = std::move(both);
    return true;
  });
  return kept;
}

// The sockets, pipes and shared memory open above standard error, each by its inode: one
// of a new image is a new object, one carried over from the old is the same.
std::set<std::pair<dev_t, ino_t>> objects_of(pid_t pid) {
  std::set<std::pair<dev_t, ino_t>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    if (std::atoi(entry.path().filename().c_str()) <= 2) continue;
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    struct stat st {};
    if (ec || ::stat(entry.path().c_str(), &st) != 0) continue;
    if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || target.rfind("/memfd:", 0) == 0) out.insert({st.st_dev, st.st_ino});
  }
  return out;
}

// The children of a process that have exited and wait to be reaped.
int zombie_children_of(pid_t pid) {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const pid_t child = std::atoi(entry.path().filename().c_str());
    if (child <= 0) continue;
    auto stat = e2e::process_stat(child);
    if (stat && stat->state == 'Z' && stat->parent == pid) ++zombies;
  }
  return zombies;
}

std::string listed(const std::multiset<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += "\n  " + item;
  return out;
}

TEST_F(Scenario, TwentyRestartsLeaveTheDescriptorsOfOne) {
  constexpr int kLast = 21;  // the first start and twenty restarts
  auto& child = start("restarts", "/allowed.html", {}, {{"CORVELIND_E2E_LAST_GENERATION", std::to_string(kLast)}});
  std::map<int, std::multiset<std::string>> seen;
  std::map<int, std::set<std::pair<dev_t, ino_t>>> objects;
  int zombies = -1;
  for (int generation : {2, kLast}) {
    auto reported = [&](const std::string& kind, auto&& pred) {
      // A child that ended sends nothing more: its log says why, at once. While it restarts
      // its generations report in turn: it fails only when none reports for the bound.
      for (std::size_t before = 0;;) {
        bool found = false;
        std::size_t now = 0;
        e2e::eventually([&] {
          const auto all = site.reports();
          now = all.size();
          found = std::any_of(all.begin(), all.end(), [&](const Json& j) { return j.value("kind", "") == kind && pred(j); });
          return found || now > before || !child.running();
        });
        if (found) return true;
        if (now == before || !child.running()) return false;
        before = now;
      }
    };
    ASSERT_TRUE(reported("holding", [&](const Json& j) { return j["generation"] == generation; })) << log();
    const auto href = site.url("/allowed.html?generation=" + std::to_string(generation));
    ASSERT_TRUE(reported("allowed-loaded", [&](const Json& j) { return j["href"] == href; })) << log();
    // The same process all along: a restart runs the program again in place. After the
    // load the engine opens some of its own (such as the table of visited links it shares
    // with the web process): readings are taken until two in a row agree. What the old
    // image left open never closes, so it is in every reading.
    auto reading = lasting_descriptors_of(child.pid());
    e2e::eventually([&] {
      auto next = lasting_descriptors_of(child.pid());
      const bool agree = next == reading;
      reading = std::move(next);
      return agree;
    });
    seen[generation] = std::move(reading);
    objects[generation] = objects_of(child.pid());
    // The old images' engine processes end as their connections close; each restart must
    // reap them, or twenty restarts leave some forty behind.
    if (generation == kLast) {
      e2e::eventually([&] { return (zombies = zombie_children_of(child.pid())) == 0; });
    }
    std::ofstream(dir.path / ("go-" + std::to_string(generation))) << "";
  }
  EXPECT_EQ(child.wait(e2e::kBound), 0) << log();
  EXPECT_EQ(site.reports("started").size(), static_cast<std::size_t>(kLast));
  EXPECT_EQ(seen[kLast], seen[2]) << "after one restart:" << listed(seen[2]) << "\nafter twenty:" << listed(seen[kLast]);
  std::vector<std::pair<dev_t, ino_t>> carried;
  std::set_intersection(objects[2].begin(), objects[2].end(), objects[kLast].begin(), objects[kLast].end(),
                        std::back_inserter(carried));
  EXPECT_TRUE(carried.empty()) << carried.size() << " sockets, pipes or shared memory of the second start are open in the last";
  EXPECT_EQ(zombies, 0) << "exited children of the shell not reaped after twenty restarts";
}

const StoryRow kOpener{
    "opener",
    {.then = [](ChildApp& child, const platform::AppHandle& app, platform::WebviewWindow&) -> platform::Status {
      platform::async_runtime::spawn([&child, app] {
        auto opener = app.opener();
        Json results = Json::object();
        const std::pair<std::string, std::optional<std::string>> cases[] = {
            {"https://example.com/a b;$(touch pwned)&x=1", std::nullopt},
            {"file:///etc/passwd", std::nullopt},
            {"-version", std::nullopt},
            {"https://example.com/", std::string("sh")},
        };
        for (const auto& [url, with] : cases) {
          auto opened = (*opener)->open_url(url, with);
          results[url + (with ? " with " + *with : "")] = opened.ok() ? std::string("ok") : opened.error().display();
        }
        // The real update service, without "updater" settings in this context.
        auto update = app.updater();
        child.report("opener", {{"results", results}, {"update", update.ok() ? "ok" : update.error().display()}});
      });
      return {};
    }}};

TEST_F(Scenario, TheOpenerStartsTheBrowserWithTheAddressAsOneArgument) {
  auto browser = dir.path / "browser.sh";
  auto seen = dir.path / "browser-args.txt";
  {
    // Written whole and then named: the test reads the file as soon as it is there.
    std::ofstream script(browser);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << seen.string() << ".part && mv "
           << seen.string() << ".part " << seen.string() << "\n";
  }
  ::chmod(browser.c_str(), 0755);
  auto& child = start("opener", "/allowed.html");
  Json r = expect_report("opener");
  Json results = r["results"];
  EXPECT_EQ(results["https://example.com/a b;$(touch pwned)&x=1"], "ok");
  EXPECT_EQ(results["file:///etc/passwd"],
            "refusing to open `file:///etc/passwd`: only http, https, mailto and tel addresses are opened");
  EXPECT_EQ(results["-version"], "refusing to open `-version`: only http, https, mailto and tel addresses are opened");
  EXPECT_EQ(results["https://example.com/ with sh"], "cannot open with `sh`: not a known browser");
  EXPECT_EQ(r["update"], "no updater settings");
  e2e::eventually([&] { return std::filesystem::exists(seen); });
  EXPECT_EQ(e2e::read_file(seen), "https://example.com/a b;$(touch pwned)&x=1\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "pwned"));
  close_twice(child);
}

const StoryRow kDialog{
    "dialog",
    {.then = [](ChildApp& child, const platform::AppHandle& app, platform::WebviewWindow&) -> platform::Status {
      platform::async_runtime::spawn([&child, app] {
        (void)e2e::holds_for(300ms, [&] { return child.open(); });
        (void)app.run_on_main_thread([&child] {
          child.report("dialog-shown");
          child.dialog_up = true;
          (void)platform::macos::run_osascript(
              {"-e", "display dialog \"Corvelind could not open its window.\\n\\nDetails: a \\\\ b \\\"c\\\"\" with title "
                     "\"Corvelind\" buttons {\"OK\"} default button \"OK\" with icon stop"});
          child.report("dialog-returned");
        });
        // Posted while the dialog is up: it runs only after it.
        (void)e2e::eventually([&] { return child.dialog_up.load(); });
        (void)app.run_on_main_thread([&child] { child.report("queued-task-ran"); });
      });
      return {};
    }}};

TEST_F(Scenario, AFatalDialogBlocksUntilDismissed) {
  auto& child = start("dialog", "/allowed.html");
  expect_report("dialog-shown");
  EXPECT_TRUE(e2e::holds_for(800ms, [&] { return site.reports("dialog-returned").empty(); }))
      << "the dialog waits for the user";
  EXPECT_TRUE(site.reports("queued-task-ran").empty()) << "queued work waits behind the dialog";
  EXPECT_TRUE(e2e::eventually([&] { return e2e::request_close_of_windows_of(child.pid(), "Corvelind"); }))
      << "a dialog titled Corvelind is on the screen";
  expect_report("dialog-returned");
  expect_report("queued-task-ran");
  close_twice(child, "E2E Main");
}

// Without a display the program says so in one line and fails.
TEST_F(Scenario, WithoutADisplayTheRunFailsWithAClearMessage) {
  auto& child = start("bridge", "/allowed.html", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(child.wait(e2e::kBound), 1);
  EXPECT_NE(log().find("[e2e] run failed: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
            std::string::npos)
      << log();
}

}  // namespace
