// A keyboard and a mouse of the Wayland seat, through the virtual input protocols that
// wlroots compositors offer (zwp_virtual_keyboard_v1, zwlr_virtual_pointer_v1). Both are
// made at start, so that clients started later find a seat with a keyboard and a pointer.
// The keymap is xkbcommon's default (evdev key names, US layout): X11 clients under XWayland
// know each key by its usual name. Reads commands, one a line, from the file named by its
// argument (a FIFO): "key CODE" presses and releases the key of that evdev code, "move X Y"
// moves the pointer to (X, Y) of a WIDTHxHEIGHT layout given as the second argument, and
// "click X Y" moves it there and clicks the left button. Prints "ready" once made and "done N" once the compositor has
// taken the Nth command.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The protocols' interfaces, as their XML describes them.
extern const wl_interface keyboard_interface;
extern const wl_interface pointer_interface;
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* keyboard_types[] = {&wl_seat_interface, &keyboard_interface};
const wl_message keyboard_manager_requests[] = {{"create_virtual_keyboard", "on", keyboard_types}};
const wl_interface keyboard_manager_interface = {"zwp_virtual_keyboard_manager_v1", 1, 1, keyboard_manager_requests,
                                                 0, nullptr};
const wl_message keyboard_requests[] = {
    {"keymap", "uhu", no_types}, {"key", "uuu", no_types}, {"modifiers", "uuuu", no_types}, {"destroy", "", no_types}};
const wl_interface keyboard_interface = {"zwp_virtual_keyboard_v1", 1, 4, keyboard_requests, 0, nullptr};
const wl_interface* pointer_types[] = {&wl_seat_interface, &pointer_interface};
const wl_message pointer_manager_requests[] = {{"create_virtual_pointer", "?on", pointer_types},
                                               {"destroy", "", no_types}};
const wl_interface pointer_manager_interface = {"zwlr_virtual_pointer_manager_v1", 1, 2, pointer_manager_requests, 0,
                                                nullptr};
const wl_message pointer_requests[] = {
    {"motion", "uff", no_types},       {"motion_absolute", "uuuuu", no_types}, {"button", "uuu", no_types},
    {"axis", "uuf", no_types},         {"frame", "", no_types},                {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types},     {"axis_discrete", "uufi", no_types},    {"destroy", "", no_types}};
const wl_interface pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, nullptr};
enum : uint32_t { kKeymap = 0, kKey = 1, kMotionAbsolute = 1, kButton = 2, kFrame = 4 };
constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* keyboards = nullptr;
  wl_proxy* pointers = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, keyboard_manager_interface.name) == 0)
    g->keyboards = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &keyboard_manager_interface, 1));
  if (std::strcmp(interface, pointer_manager_interface.name) == 0)
    g->pointers = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &pointer_manager_interface, 1));
}
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {global, global_remove};

uint32_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned width = 0, height = 0;
  if (argc != 3 || std::sscanf(argv[2], "%ux%u", &width, &height) != 2) return fail("usage: COMMAND-FIFO WIDTHxHEIGHT");
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return fail("no Wayland display");
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &g);
  wl_display_roundtrip(display);
  if (!g.seat || !g.keyboards || !g.pointers) return fail("the compositor offers no seat or no virtual input");

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  if (!text) return fail("no keymap");
  const size_t size = std::strlen(text) + 1;
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != ssize_t(size)) return fail("cannot hold the keymap");
  auto* keyboard = wl_proxy_marshal_constructor(g.keyboards, 0, &keyboard_interface, g.seat, nullptr);
  wl_proxy_marshal(keyboard, kKeymap, uint32_t(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1), fd, uint32_t(size));
  auto* pointer = wl_proxy_marshal_constructor(g.pointers, 0, &pointer_interface, g.seat, nullptr);
  if (wl_display_roundtrip(display) < 0) return fail("the compositor refused the devices");
  std::printf("ready\n");
  std::fflush(stdout);

  std::ifstream commands(argv[1]);
  int n = 0;
  for (std::string line; std::getline(commands, line);) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "key") {
      uint32_t code = 0;
      words >> code;
      wl_proxy_marshal(keyboard, kKey, now_ms(), code, uint32_t(WL_KEYBOARD_KEY_STATE_PRESSED));
      wl_display_roundtrip(display);
      wl_proxy_marshal(keyboard, kKey, now_ms(), code, uint32_t(WL_KEYBOARD_KEY_STATE_RELEASED));
    } else if (verb == "click" || verb == "move") {
      uint32_t x = 0, y = 0;
      words >> x >> y;
      wl_proxy_marshal(pointer, kMotionAbsolute, now_ms(), x, y, width, height);
      wl_proxy_marshal(pointer, kFrame);
      wl_display_roundtrip(display);
      for (uint32_t state : {uint32_t(WL_POINTER_BUTTON_STATE_PRESSED), uint32_t(WL_POINTER_BUTTON_STATE_RELEASED)}) {
        if (verb == "move") break;
        wl_proxy_marshal(pointer, kButton, now_ms(), kLeftButton, state);
        wl_proxy_marshal(pointer, kFrame);
        wl_display_roundtrip(display);
      }
    } else {
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return fail("the compositor went away");
    std::printf("done %d\n", ++n);
    std::fflush(stdout);
  }
  return 0;
}
