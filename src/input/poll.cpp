#include "input/poll.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/navigation.h"
#include "core/site_origin.h"
#include "core/window_recipe.h"
#include "macos_ptt/ptt.h"
#include "overlays/overlays.h"
#include "platform/diag.h"
#include "platform/runtime.h"
#include "url/text.h"
#include "url/url.h"

namespace input {

namespace {

using platform::Json;

constexpr auto kPollPeriod = std::chrono::seconds(1);
// A page's preferences are a short object; anything far larger is no poll result.
constexpr std::size_t kMaxResultBytes = 64 * 1024;
constexpr int kMaxParses = 8;
constexpr int kMaxKeyUnquotings = 7;
// The result object and one level of member values; nothing the script makes goes deeper.
constexpr int kMaxNesting = 2;

std::string_view trimmed(std::string_view text) { return url::trim_unicode_white_space(text); }

// Whether no array or object in the text opens deeper than max_depth, read before parsing
// so that page text can never drive the parser into deep recursion.
bool nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

bool is_high_surrogate(unsigned v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(unsigned v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The four hex digits of a \u escape at text[at], or nothing.
std::optional<unsigned> escape_code(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    v = v * 16 + unsigned(digit);
  }
  return v;
}

// A string that names a lone surrogate has no UTF-8 form, and the parser refuses the whole
// text for it. Read as null, such a member fails alone and the rest of the result applies.
std::string lone_surrogate_strings_as_null(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    const std::size_t start = i++;
    bool lone = false, high_open = false;
    while (i < text.size() && text[i] != '"') {
      if (auto code = escape_code(text, i)) {
        if (is_low_surrogate(*code) ? !high_open : high_open) lone = true;
        high_open = is_high_surrogate(*code);
        i += 6;
        continue;
      }
      if (high_open) lone = true;
      high_open = false;
      i += text[i] == '\\' ? 2 : 1;
    }
    if (high_open) lone = true;
    const std::size_t end = std::min(i + 1, text.size());
    if (lone)
      out += "null";
    else
      out.append(text.substr(start, end - start));
    i = end;
  }
  return out;
}

// One JSON text (RFC 8259) read whole, or nothing.
std::optional<Json> parse_json(std::string_view text) {
  if (!nesting_within(text, kMaxNesting)) return std::nullopt;
  return platform::parse_whole_json(lone_surrogate_strings_as_null(text));
}

// The key as the page stored it, without the JSON string quoting it may carry.
std::string decoded_key(std::string key) {
  for (int i = 0; i < kMaxKeyUnquotings; ++i) {
    const auto text = trimmed(key);
    if (text.empty()) break;
    auto value = parse_json(text);
    if (!value || !value->is_string()) break;
    key = value->get<std::string>();
  }
  auto text = trimmed(key);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
      text.substr(1, text.size() - 2).find('"') == std::string_view::npos)
    text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// The number that the whole text spells in decimal: sign, digits with an optional point,
// optional exponent. No blanks, no "inf" or "nan", no hexadecimal.
std::optional<double> decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // Rounded to the nearest double in the C locale, whatever locale the process runs in: a
  // value past a double's range becomes infinite or zero, and the clamp takes it from there.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (!c_locale) return std::nullopt;
  return strtod_l(std::string(text).c_str(), nullptr, c_locale);
}

double scale_of(const Json& object, const char* name) {
  double scale = 1.0;
  if (auto it = object.find(name); it != object.end()) {
    if (it->is_number())
      scale = it->get<double>();
    else if (it->is_string())
      scale = decimal_number(it->get_ref<const std::string&>()).value_or(1.0);
  }
  return std::clamp(scale, overlays::kMinOverlayScale, overlays::kMaxOverlayScale);
}

// The page's storage is its origin's: only the site's own may set the system-wide key.
bool shows_site(const platform::WebviewWindow& main) {
  if (!core::site_origin_ready()) return false;
  auto address = main.url();
  if (!address.ok()) return false;
  auto shown = url::parse_opt(*address);
  return shown && core::same_document_origin(*shown, core::site_origin());
}

bool main_window_shows_site(const platform::AppHandle& app) {
  auto main = app.get_webview_window(core::kMainWindowLabel);
  return main && shows_site(*main);
}

void log_request_failure(const platform::Error& error) {
  platform::diag::eprintln("[corvelind-desktop] hotkey poll eval_with_callback: " +
                           platform::diag::quoted_for_log(error.display()));
}

}  // namespace

std::string hotkey_poll_script() {
  auto literal = [](const char* text) { return std::string("\"") + text + "\""; };
  return "JSON.stringify((function(){var ptt=" + literal("`") + ",mdtKey=" + literal("f5") +
         ",radioKey=" + literal("f6") + ",phoneKey=" + literal("f7") +
         ",mdtScale=1,radioScale=1,phoneScale=1;"
         "try{ptt=localStorage.getItem(" + literal("radio_ptt_key") + ")||ptt;}catch(e){}"
         "try{var raw=localStorage.getItem(" + literal("mdt_overlay_prefs_v1") + ");"
         "if(raw){var p=JSON.parse(raw);if(p){"
         "if(p.mdtToggleKey)mdtKey=String(p.mdtToggleKey);"
         "if(p.radioToggleKey)radioKey=String(p.radioToggleKey);"
         "if(p.phoneToggleKey)phoneKey=String(p.phoneToggleKey);"
         "if(p.mdtOverlayScale!=null)mdtScale=Number(p.mdtOverlayScale);"
         "if(p.radioOverlayScale!=null)radioScale=Number(p.radioOverlayScale);"
         "if(p.phoneOverlayScale!=null)phoneScale=Number(p.phoneOverlayScale);"
         "}}}catch(e){}"
         "return{ptt:ptt,mdtKey:mdtKey,radioKey:radioKey,phoneKey:phoneKey,"
         "mdtScale:mdtScale,radioScale:radioScale,phoneScale:phoneScale};})())";
}

void spawn_ptt_localstorage_poll(platform::AppHandle app) {
  auto spawned = platform::spawn_detached(platform::ThreadSpec{}, [app = std::move(app)] {
    const std::string script = hotkey_poll_script();
    for (;;) {
      platform::sleep_for(kPollPeriod);
      if (!app.get_webview_window(core::kMainWindowLabel)) continue;
      // Asked on the main thread, where the shown document cannot change under the check: a
      // page of another origin is never asked, so it has no answer to send back.
      auto requested = app.run_on_main_thread([app, script] {
        auto main = app.get_webview_window(core::kMainWindowLabel);
        if (!main || !shows_site(*main)) return;
        // No wait for the answer: a cycle whose callback never comes is superseded by the next.
        auto asked = main->eval_with_callback(
            script, [callback_app = app](const std::string& text) { hotkey_poll_callback(callback_app, text); });
        if (!asked.ok()) log_request_failure(asked.error());
      });
      if (!requested.ok()) log_request_failure(requested.error());
    }
  });
  if (!spawned.ok()) platform::diag::abort_process("failed to spawn thread: " + spawned.error().display());
}

void hotkey_poll_callback(const platform::AppHandle& app, const std::string& result_text) {
  if (!main_window_shows_site(app)) return;
  apply_desktop_hotkeys_from_poll(app, result_text);
}

std::optional<PollPreferences> read_poll_result(std::string_view result_text) {
  if (result_text.size() > kMaxResultBytes || !url::is_valid_utf8(result_text)) return std::nullopt;
  std::string text(trimmed(result_text));
  std::optional<Json> object;
  for (int parses = 0; parses < kMaxParses && !object; ++parses) {
    auto value = parse_json(text);
    if (!value) return std::nullopt;
    if (value->is_object())
      object = std::move(value);
    else if (value->is_string())
      text = value->get<std::string>();
    else
      return std::nullopt;
  }
  if (!object) return std::nullopt;

  PollPreferences preferences;
  if (auto ptt = object->find("ptt"); ptt != object->end() && ptt->is_string())
    preferences.ptt = decoded_key(ptt->get<std::string>());
  preferences.mdt_scale = scale_of(*object, "mdtScale");
  preferences.radio_scale = scale_of(*object, "radioScale");
  preferences.phone_scale = scale_of(*object, "phoneScale");
  return preferences;
}

void apply_desktop_hotkeys_from_poll(const platform::AppHandle& app, std::string_view result_text) {
  auto preferences = read_poll_result(result_text);
  if (!preferences) return;
  if (preferences->ptt) macos_ptt::set_spec(app, *preferences->ptt);
  overlays::apply_saved_overlay_window_scales(app, preferences->mdt_scale, preferences->radio_scale,
                                              preferences->phone_scale);
}

}  // namespace input
