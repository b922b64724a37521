#include "platform/modules/module.h"

#include <variant>

namespace platform::modules {

std::string backticked(std::string_view outside_text) {
  constexpr std::size_t kShown = 80;
  if (outside_text.size() <= kShown) return "`" + std::string(outside_text) + "`";
  // Cut on a character boundary so the error stays valid UTF-8.
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(outside_text[cut]) & 0xC0) == 0x80) --cut;
  return "`" + std::string(outside_text.substr(0, cut)) + "…` (" + std::to_string(outside_text.size()) + " bytes)";
}

Error invalid_argument(const CommandCall& call, std::string_view key, const std::string& reason) {
  return Error{ErrorKind::InvalidArgument,
               "invalid argument `" + std::string(key) + "` for command " + call.name + ": " + reason};
}

namespace {

// The argument's value; nullptr when absent. Raw-byte bodies carry no named argument.
Result<const Json*> lookup(const CommandCall& call, std::string_view key) {
  if (std::holds_alternative<RawBody>(call.args))
    return invalid_argument(call, key, "the call carries raw bytes, not named arguments");
  const Json& args = std::get<Json>(call.args);
  if (!args.is_object()) return static_cast<const Json*>(nullptr);
  auto it = args.find(key);
  if (it == args.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Error missing(const CommandCall& call, std::string_view key) {
  return invalid_argument(call, key, "required argument is missing");
}

Error wrong_kind(const CommandCall& call, std::string_view key, const char* expected, const Json& found) {
  return invalid_argument(call, key, std::string("expected ") + expected + ", found " + found.type_name());
}

// Required: absent is missing, null is a value of the wrong kind.
Result<const Json*> required(const CommandCall& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v.ok()) return v.error();
  if (!v.value()) return missing(call, key);
  return v.value();
}

// Optional: absent and null are both "not given" (nullptr).
Result<const Json*> optional(const CommandCall& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v.ok()) return v.error();
  if (v.value() && v.value()->is_null()) return static_cast<const Json*>(nullptr);
  return v.value();
}

bool is_index(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

Result<std::string> text_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, required(call, key));
  if (!v->is_string()) return wrong_kind(call, key, "a string", *v);
  return v->get<std::string>();
}

Result<std::optional<std::string>> optional_text_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, optional(call, key));
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return wrong_kind(call, key, "a string", *v);
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> bool_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, required(call, key));
  if (!v->is_boolean()) return wrong_kind(call, key, "a boolean", *v);
  return v->get<bool>();
}

Result<std::optional<bool>> optional_bool_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, optional(call, key));
  if (!v) return std::optional<bool>();
  if (!v->is_boolean()) return wrong_kind(call, key, "a boolean", *v);
  return std::optional<bool>(v->get<bool>());
}

Result<double> number_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, required(call, key));
  if (!v->is_number()) return wrong_kind(call, key, "a number", *v);
  return v->get<double>();
}

Result<std::uint64_t> index_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, required(call, key));
  if (!is_index(*v)) return wrong_kind(call, key, "an integer of zero or more", *v);
  return v->get<std::uint64_t>();
}

Result<std::optional<std::uint64_t>> optional_index_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, optional(call, key));
  if (!v) return std::optional<std::uint64_t>();
  if (!is_index(*v)) return wrong_kind(call, key, "an integer of zero or more", *v);
  return std::optional<std::uint64_t>(v->get<std::uint64_t>());
}

Result<std::vector<std::string>> text_list_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, required(call, key));
  if (!v->is_array()) return wrong_kind(call, key, "an array of strings", *v);
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!e.is_string()) return wrong_kind(call, key, "an array of strings", e);
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<std::vector<std::uint64_t>> index_list_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, required(call, key));
  if (!v->is_array()) return wrong_kind(call, key, "an array of resource ids", *v);
  std::vector<std::uint64_t> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!is_index(e)) return wrong_kind(call, key, "an array of resource ids", e);
    out.push_back(e.get<std::uint64_t>());
  }
  return out;
}

Result<std::vector<std::uint8_t>> byte_list_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, required(call, key));
  if (!v->is_array()) return wrong_kind(call, key, "an array of bytes", *v);
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!is_index(e) || e.get<std::uint64_t>() > 255)
      return invalid_argument(call, key, "expected an array of bytes (integers 0 to 255)");
    out.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
  }
  return out;
}

Result<Json> value_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(v, lookup(call, key));
  return v ? *v : Json(nullptr);
}

std::shared_ptr<AppCore> core_of(const WebviewWindow& window) {
  const auto& state = Internals::state(window);
  return state ? state->core.lock() : nullptr;
}

namespace {
Result<WebviewWindow> find_target(const CommandCall& call, const char* what) {
  MODULES_TRY(label, optional_text_arg(call, "label"));
  if (!label) return call.window;
  auto core = core_of(call.window);
  if (!core) return Error::failed_to_send();
  auto found = core->find_window(*label);
  if (!found) return Error{ErrorKind::WindowNotFound, std::string(what) + " " + backticked(*label) + " not found"};
  return *found;
}
}  // namespace

Result<WebviewWindow> target_window(const CommandCall& call) { return find_target(call, "window"); }
Result<WebviewWindow> target_webview(const CommandCall& call) { return find_target(call, "webview"); }

Status native_action(const WebviewWindow& window, std::function<void(NativeWindow&)> action) {
  auto core = core_of(window);
  if (!core) return Error::failed_to_send();
  return core->window_action(Internals::state(window), std::move(action));
}

namespace {
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
    if (n == 9 || i + n >= s.size()) return false;
    std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

Result<Json> system_text(const std::string& text) {
  if (!valid_utf8(text)) return Error{ErrorKind::Other, "the answer holds a system text that is not valid UTF-8"};
  return Json(text);
}

Json size_json(LogicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json position_json(LogicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

}  // namespace platform::modules
