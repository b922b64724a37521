// Web view windows: build options, the handle that names one window, its events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace platform {

class AppHandle;
class NativeWebview;
struct WindowState;

struct LogicalSize { double width = 0; double height = 0; };
struct LogicalPosition { double x = 0; double y = 0; };
struct PhysicalSize { std::uint32_t width = 0; std::uint32_t height = 0; };
struct PhysicalPosition { std::int32_t x = 0; std::int32_t y = 0; };

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalSize work_area_size;
  PhysicalPosition work_area_position;
  double scale_factor = 1.0;
};

// A decoded window icon, RGBA rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes PNG bytes.
Result<Image> decode_png(const std::vector<std::uint8_t>& bytes);

// A navigation handler answers whether the window may go to the address (text as the
// engine reports it); a new-window handler answers whether a window may open.
using NavigationHandler = std::function<bool(const std::string& url)>;
using NewWindowHandler = std::function<bool(const std::string& url)>;

// What a window kept on top of the others (`always_on_top`) is to its user over a game: a
// HUD shows status and is never typed into; an overlay is used, with the keyboard too.
enum class OnTopKind { Overlay, Hud };

// Window settings, with the framework's defaults.
struct WindowFlags {
  bool center = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  OnTopKind on_top_kind = OnTopKind::Overlay;
  bool skip_taskbar = false;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool shadow = true;
  bool background_throttling = true;
};

// Every option the shell's windows use, with the framework's defaults.
struct WindowOptions {
  std::string label;
  std::string url;                   // external address
  std::string title;
  std::optional<Image> icon;
  std::string initialization_script;  // top frame only, at document start
  std::optional<std::string> browser_argument;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;
  WindowFlags flags;
  NavigationHandler on_navigation;   // none: every navigation allowed
  NewWindowHandler on_new_window;    // none: every new window refused
};

enum class WindowEventKind { Focused, CloseRequested, Destroyed };

class WindowEvent {
 public:
  WindowEventKind kind;
  bool focused = false;  // Focused: gained (true) or lost (false)
  // CloseRequested only: keeps the window open.
  void prevent_close() const { if (prevented_) *prevented_ = true; }

  WindowEvent(WindowEventKind k, bool f, bool* prevented) : kind(k), focused(f), prevented_(prevented) {}

 private:
  bool* prevented_ = nullptr;
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

class WeakWebviewWindow;

// The handle names one window instance; a later window of the same label is another one.
class WebviewWindow {
 public:
  WebviewWindow() = default;
  explicit WebviewWindow(std::shared_ptr<WindowState> state);

  const std::string& label() const;
  AppHandle app_handle() const;
  bool valid() const { return state_ != nullptr; }
  bool same_window(const WebviewWindow& other) const { return state_ == other.state_; }

  // Window actions: at once on the main thread, queued from any other thread.
  Status show() const;
  Status hide() const;
  Status unminimize() const;
  Status set_focus() const;
  Status set_size(LogicalSize size) const;
  Status set_min_size(std::optional<LogicalSize> size) const;
  Status set_max_size(std::optional<LogicalSize> size) const;
  Status set_position(LogicalPosition position) const;
  Status set_ignore_cursor_events(bool ignore) const;
  Status start_dragging() const;
  Status navigate(const std::string& url) const;  // goes through the navigation handler
  Status eval(const std::string& script) const;
  // The callback runs once on the main thread with the value as JSON text ("" when
  // there is no value or the evaluation failed).
  Status eval_with_callback(const std::string& script, std::function<void(const std::string&)> callback) const;
  Status with_webview(std::function<void(NativeWebview&)> closure) const;
  // Always queued: close asks the close-requested handlers, destroy does not.
  Status close() const;
  Status destroy() const;

  // Queries answered by the event loop; from another thread they wait for it.
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<bool> is_minimized() const;
  Result<std::string> url() const;
  Result<LogicalSize> inner_size() const;
  Result<LogicalPosition> outer_position() const;
  Result<double> scale_factor() const;
  Result<std::string> title() const;

  void on_window_event(WindowEventHandler handler) const;

  // A hold that does not keep the window's state alive (for handlers the window itself holds).
  WeakWebviewWindow weak() const;

 private:
  friend struct Internals;
  std::shared_ptr<WindowState> state_;
};

class WeakWebviewWindow {
 public:
  WeakWebviewWindow() = default;
  // None once the window is gone.
  std::optional<WebviewWindow> lock() const;

 private:
  friend class WebviewWindow;
  std::weak_ptr<WindowState> state_;
};

// The engine's web view as closures see it. macOS sets WebKit preferences by key;
// a key the engine does not know is the raised exception, reported as an error text.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  virtual Status set_preference(const std::string& key, bool value) = 0;
};

}  // namespace platform
