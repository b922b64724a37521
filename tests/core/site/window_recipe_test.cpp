// The recipe every window shares: a row becomes the platform's options, media-capture
// preferences, refusal of new windows, the icon, and the page scripts run in Node.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>

#include "core/site_origin.h"
#include "core/window_icon.h"
#include "core/window_recipe.h"
#include "platform/json.h"
#include "site_fixture.h"

namespace {

using platform::Json;
using site_test::expand;

const std::vector<std::string> kMediaKeys = {
    "mediaDevicesEnabled",
    "mediaCaptureRequiresSecureConnection",
    "mediaSourceEnabled",
    "screenCaptureEnabled",
    "displayCaptureEnabled",
    "captureVideoInUIProcessEnabled",
    "captureVideoInGPUProcessEnabled",
    "captureAudioInUIProcessEnabled",
    "captureAudioInGPUProcessEnabled",
    "peerConnectionEnabled",
    "mediaRecorderEnabled",
};

core::WindowRow overlay_row(const std::string& label) {
  return core::WindowRow{
      .label = label,
      .path = "/mdt/" + label,
      .query = "shell=desktop&scale=1",
      .title = "Overlay",
      .inner_size = {320, 240},
      .min_inner_size = platform::LogicalSize{100, 80},
      .max_inner_size = platform::LogicalSize{640, 480},
      .position = platform::LogicalPosition{12, 34},
      .flags = {.center = true,
                .visible = false,
                .focused = false,
                .focusable = false,
                .decorations = false,
                .transparent = true,
                .always_on_top = true,
                .skip_taskbar = true,
                .resizable = false,
                .minimizable = false,
                .maximizable = false,
                .closable = false,
                .shadow = false,
                .background_throttling = false},
      .background_script = core::TRANSPARENT_NO_CONTEXT_MENU_SCRIPT,
  };
}

class WindowRecipe : public site_test::SiteTest {
 protected:
  std::vector<std::string> prefs_set(const std::string& label) {
    std::vector<std::string> keys;
    for (auto& entry : backend->journal_with("pref " + label + " ")) {
      auto rest = entry.substr(("pref " + label + " ").size());
      EXPECT_TRUE(rest.ends_with("=true")) << entry;
      keys.push_back(rest.substr(0, rest.find('=')));
    }
    return keys;
  }
};

TEST_F(WindowRecipe, ARowBecomesTheWindowsOptions) {
  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("gps-hud")).ok());
  auto view = backend->window("gps-hud");
  ASSERT_TRUE(view);
  const auto& o = view->options;
  // The site origin with the row's path and query; scheme, credentials, host and fragment stay.
  EXPECT_EQ(o.url, expand("https://pilot:s3cret@{site}/mdt/gps-hud?shell=desktop&scale=1#top"));
  EXPECT_EQ(o.title, "Overlay");
  EXPECT_EQ(o.browser_argument, "--autoplay-policy=no-user-gesture-required");
  EXPECT_EQ(o.initialization_script,
            std::string(core::HOST_PTT_BRIDGE_SCRIPT) + "\n" + core::TRANSPARENT_NO_CONTEXT_MENU_SCRIPT);
  // The built-in icon, not the stand-in among the resources.
  ASSERT_TRUE(o.icon);
  EXPECT_EQ(o.icon->width, 512u);
  EXPECT_EQ(o.icon->height, 512u);
  EXPECT_EQ(o.icon->rgba.size(), 512u * 512u * 4u);
  ASSERT_TRUE(o.inner_size && o.min_inner_size && o.max_inner_size && o.position);
  EXPECT_EQ(o.inner_size->width, 320);
  EXPECT_EQ(o.min_inner_size->height, 80);
  EXPECT_EQ(o.max_inner_size->width, 640);
  EXPECT_EQ(o.position->y, 34);
  // Every flag of the row reaches the options (each is the opposite of the default here).
  EXPECT_TRUE(o.flags.center);
  EXPECT_TRUE(o.flags.transparent && o.flags.always_on_top && o.flags.skip_taskbar);
  EXPECT_FALSE(o.flags.visible || o.flags.focused || o.flags.focusable || o.flags.decorations || o.flags.resizable || o.flags.minimizable ||
               o.flags.maximizable || o.flags.closable || o.flags.shadow || o.flags.background_throttling);
  ASSERT_TRUE(o.on_navigation && o.on_new_window);
  // Media-capture preferences, in order, once the window exists.
  EXPECT_EQ(prefs_set("gps-hud"), kMediaKeys);
}

TEST_F(WindowRecipe, NewWindowRequestsAreRefusedSilently) {
  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("phone-overlay")).ok());
  for (const char* target : {"https://{site}/mdt", "https://{discord}/", "about:blank", "javascript:void(0)"})
    EXPECT_FALSE(backend->page_open_window("phone-overlay", expand(target))) << target;
  EXPECT_TRUE(backend->journal_with("stderr").empty());
  EXPECT_TRUE(backend->journal_with("open ").empty());
  EXPECT_EQ(handle.webview_windows().size(), 1u);
}

TEST_F(WindowRecipe, ARefusedPreferenceIsLoggedOnceAndTheOthersAreStillSet) {
  backend->make_preference_raise("screenCaptureEnabled");
  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("radio-overlay")).ok());
  auto lines = backend->journal_with("stderr ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "stderr [corvelind-macos-media] WKPreferences key 'screenCaptureEnabled' rejected by this WebKit build "
            "(NSUnknownKeyException: [<WKPreferences> setValue:forUndefinedKey:]: this class is not key value "
            "coding-compliant for the key screenCaptureEnabled.); continuing");
  auto expected = kMediaKeys;
  expected.erase(std::find(expected.begin(), expected.end(), "screenCaptureEnabled"));
  EXPECT_EQ(prefs_set("radio-overlay"), expected);
}

TEST_F(WindowRecipe, EnsureMediaDevicesByLabelOrForEveryWindow) {
  // With no window at all, nothing happens.
  core::ensure_macos_media_devices(handle, std::nullopt);
  EXPECT_TRUE(backend->journal_with("pref ").empty());

  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("gps-hud")).ok());
  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("signal-hud")).ok());
  struct Case {
    std::optional<std::string> label;
    std::size_t gps;
    std::size_t signal;
  } cases[] = {
      {std::nullopt, 11, 11},
      {"", 11, 11},
      {"signal-hud", 0, 11},
      {"no-such-window", 0, 0},
      {"GPS-HUD", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.value_or("(absent)"));
    backend->clear_journal();
    core::ensure_macos_media_devices(handle, c.label);
    EXPECT_EQ(prefs_set("gps-hud").size(), c.gps);
    EXPECT_EQ(prefs_set("signal-hud").size(), c.signal);
  }
}

TEST_F(WindowRecipe, ANavigationTargetThatDoesNotParseIsRefused) {
  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("gps-hud")).ok());
  for (const char* target : {"", "not a url", "/mdt/relative", "https://[::1/", "http://exa mple.com/"})
    EXPECT_FALSE(backend->page_navigate("gps-hud", target)) << target;
  EXPECT_TRUE(backend->page_navigate("gps-hud", expand("https://{site}/mdt/gps-hud")));
}

TEST_F(WindowRecipe, AnIconThatCannotBeDecodedIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::uint8_t> built_in(std::begin(core::kWindowIconPng), std::end(core::kWindowIconPng));
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"not a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', ' ', 'b', 'u', 't'}},
      {"no bytes at all", {}},
      {"the icon cut short", std::vector<std::uint8_t>(built_in.begin(), built_in.begin() + 200)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_DEATH((void)core::decode_window_icon_bytes(bytes), "icons/icon.png");
  }
}

TEST_F(WindowRecipe, TheIconIsPartOfTheProgramNotAFileAmongTheResources) {
  // A broken file where an installed icon would lie, then none at all: windows still get the icon.
  site_test::write_file(resources / "icons" / "icon.png", "\x89PNG\r\n\x1a\n but not really");
  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("gps-hud")).ok());
  std::filesystem::remove(resources / "icons" / "icon.png");
  ASSERT_TRUE(core::build_recipe_window(handle, overlay_row("signal-hud")).ok());
  for (const char* label : {"gps-hud", "signal-hud"}) {
    auto view = backend->window(label);
    ASSERT_TRUE(view && view->options.icon) << label;
    EXPECT_EQ(view->options.icon->width, 512u) << label;
  }
}

// ---- the page scripts, run in Node against a stand-in page ----

constexpr const char* kNode = "/usr/bin/node";
constexpr const char* kMacAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

struct Key {
  const char* type;
  const char* key;
  const char* code;
  bool repeat = false;
  std::optional<std::string> store;  // the page stores this key first
};

Key down(const char* key, const char* code, bool repeat = false) { return {"keydown", key, code, repeat}; }
Key up(const char* key, const char* code) { return {"keyup", key, code}; }

struct PageCase {
  const char* name;
  std::optional<std::string> stored;
  std::vector<Key> keys;
  const char* blocked;  // per key: B = kept from the page, . = reaches the page
  bool storage_throws = false;
  std::string platform = "MacIntel";
  std::string user_agent = kMacAgent;
  bool native = true;  // __CORVELIND_MACOS_NATIVE_PTT__
};

Json page_case_json(const PageCase& c, const char* script = "main") {
  Json keys = Json::array();
  for (const auto& k : c.keys) {
    Json key = {{"type", k.type}, {"key", k.key}, {"code", k.code}, {"repeat", k.repeat}};
    if (k.store) key["store"] = *k.store;
    keys.push_back(key);
  }
  Json out = {{"script", script},   {"platform", c.platform}, {"userAgent", c.user_agent},
              {"keys", keys},       {"storageThrows", c.storage_throws}};
  if (c.stored) out["stored"] = *c.stored;
  return out;
}

// Runs the harness over the cases; each result tells what the stand-in page saw.
std::optional<Json> run_page_scripts(const Json& cases) {
  Json input = {{"scripts",
                 {{"main", core::page_initialization_script(core::DARK_BACKGROUND_SCRIPT)},
                  {"transparent", core::page_initialization_script(core::TRANSPARENT_BACKGROUND_SCRIPT)},
                  {"no-context-menu", core::page_initialization_script(core::TRANSPARENT_NO_CONTEXT_MENU_SCRIPT)}}},
                {"cases", cases}};
  auto dir = site_test::fresh_dir("harness");
  site_test::write_file(dir / "input.json", input.dump());
  std::string command = std::string(kNode) + " '" + CORVELIND_SOURCE_DIR + "/tests/core/site/page_script_harness.js' '" +
                        (dir / "input.json").string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = ::pclose(pipe);
  std::filesystem::remove_all(dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "node failed: " << output;
    return std::nullopt;
  }
  auto results = Json::parse(output, nullptr, false);
  if (results.is_discarded() || results.size() != cases.size()) {
    ADD_FAILURE() << "unexpected harness output: " << output;
    return std::nullopt;
  }
  for (const auto& r : results) EXPECT_TRUE(r["error"].is_null()) << r["error"];
  return results;
}

class PageScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kNode)) GTEST_SKIP() << "node is not installed";
  }
};

TEST_F(PageScripts, ThePushToTalkKeyNeverReachesAPageOnAMac) {
  const PageCase cases[] = {
      {"f5 by its key value", "f5", {down("F5", "F5"), up("F5", "F5"), down("F6", "F6")}, "BB."},
      {"a letter by its code, either case", "a", {down("a", "KeyA"), down("A", "KeyA"), down("b", "KeyB")}, "BB."},
      {"a letter with another layout's key value", "q", {down("a", "KeyQ")}, "B"},
      {"Space by its code; its key value trims to nothing", "Space", {down(" ", "Space"), up(" ", "Space")}, "BB"},
      {"a digit by its code", "1", {down("!", "Digit1"), down("2", "Digit2")}, "B."},
      {"nothing stored: the grave accent, three ways",
       std::nullopt,
       {down("`", "Backquote"), down("~", "Backquote"), down("`", "IntlBackslash"), down("~", "KeyX"),
        down("a", "KeyA")},
       "BBBB."},
      {"an empty stored key is the grave accent", "", {down("`", "Backquote")}, "B"},
      {"stored key with blanks around it", "  f9 ", {down("F9", "F9")}, "B"},
      {"a stored key of blanks matches nothing", "   ", {down("`", "Backquote"), down(" ", "Space")}, ".."},
      {"storage that throws gives the grave accent", "f5", {down("`", "Backquote"), down("F5", "F5")}, "B.", true},
      {"auto-repeat reaches the page; first press and release do not",
       std::nullopt,
       {down("`", "Backquote"), down("`", "Backquote", true), down("`", "Backquote", true), up("`", "Backquote")},
       "B..B"},
      {"the key is read anew at every event",
       "f5",
       {down("F5", "F5"), {"keydown", "F6", "F6", false, "f6"}, {"keydown", "F5", "F5", false, "f6"}},
       "BB."},
      {"Mac by the user agent alone", std::nullopt, {down("`", "Backquote")}, "B", false, "", kMacAgent},
      {"Mac by the platform alone", std::nullopt, {down("`", "Backquote")}, "B", false, "MacIntel", ""},
      {"not a Mac", std::nullopt, {down("`", "Backquote"), up("`", "Backquote")}, "..", false, "Win32",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", false},
      {"no platform and no user agent", std::nullopt, {down("`", "Backquote")}, ".", false, "", "", false},
  };
  Json input = Json::array();
  for (const auto& c : cases) input.push_back(page_case_json(c));
  auto results = run_page_scripts(input);
  ASSERT_TRUE(results);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& r = (*results)[i];
    EXPECT_EQ(r["keys"], Json(cases[i].blocked));
    EXPECT_EQ(r["desktopShell"], true);
    EXPECT_EQ(r["hostPtt"], true);
    EXPECT_EQ(r["nativePtt"], cases[i].native);
    EXPECT_EQ(r["keydownListeners"], cases[i].native ? 1 : 0);
  }
}

TEST_F(PageScripts, RunTwiceInOnePageOnlyTheShellMarkIsSetAgain) {
  PageCase c{"twice", std::nullopt, {down("`", "Backquote")}, "B"};
  Json twice = page_case_json(c);
  twice["runs"] = 2;
  twice["clearShellFlagBetweenRuns"] = true;
  auto results = run_page_scripts(Json::array({twice}));
  ASSERT_TRUE(results);
  const auto& r = (*results)[0];
  EXPECT_EQ(r["desktopShell"], true);
  EXPECT_EQ(r["keydownListeners"], 1);
  EXPECT_EQ(r["keyupListeners"], 1);
  EXPECT_EQ(r["keys"], "B");
}

TEST_F(PageScripts, HostMessagesBecomePushToTalkEventsWhereAHostChannelExists) {
  struct Case {
    const char* host;
    std::vector<std::string> messages;
    std::vector<std::string> events;
  } cases[] = {
      {"webview",
       {"corvelind-ptt-down", "corvelind-ptt-up", "CORVELIND-PTT-DOWN", "corvelind-ptt-down ", "ptt"},
       {"mdt-radio-ptt-start", "mdt-radio-ptt-stop"}},
      {"no-listener", {}, {}},
      {"no-webview", {}, {}},
      {"none", {}, {}},
  };
  Json input = Json::array();
  for (const auto& c : cases) {
    Json one = page_case_json(PageCase{c.host, std::nullopt, {}, ""});
    one["host"] = c.host;
    one["hostMessages"] = c.messages;
    input.push_back(one);
  }
  auto results = run_page_scripts(input);
  ASSERT_TRUE(results);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].host);
    EXPECT_EQ((*results)[i]["pttEvents"], Json(cases[i].events));
    EXPECT_EQ((*results)[i]["customEventsWithInit"], 0);
    EXPECT_EQ((*results)[i]["hostPtt"], true);
  }
}

TEST_F(PageScripts, BackgroundScriptsColourThePageAndOnlyOneRefusesTheContextMenu) {
  struct Case {
    const char* script;
    bool with_body;
    const char* background;
    bool menu_prevented;
    const char* body_margin;  // nullptr: untouched
  } cases[] = {
      {"main", true, "#040507", false, nullptr},
      {"transparent", true, "transparent", false, nullptr},
      {"no-context-menu", true, "transparent", true, "0"},
      {"no-context-menu", false, "transparent", true, nullptr},
      {"main", false, "#040507", false, nullptr},
  };
  Json input = Json::array();
  for (const auto& c : cases) {
    Json one = page_case_json(PageCase{c.script, std::nullopt, {}, ""}, c.script);
    one["body"] = c.with_body;
    input.push_back(one);
  }
  auto results = run_page_scripts(input);
  ASSERT_TRUE(results);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].script) + (cases[i].with_body ? " with body" : " without body"));
    const auto& r = (*results)[i];
    EXPECT_EQ(r["background"], Json(cases[i].background));
    EXPECT_EQ(r["colorScheme"], "dark");
    EXPECT_EQ(r["contextMenuPrevented"], cases[i].menu_prevented);
    EXPECT_EQ(r["bodyMargin"], cases[i].body_margin ? Json(cases[i].body_margin) : Json());
    EXPECT_EQ(r["desktopShell"], true);
  }
}

}  // namespace
