// Menus and menu items, held as resources in a model. No backend of this platform has
// native menus, so every call acts on the model; popping a menu up shows nothing.
#include <atomic>
#include <mutex>
#include <set>

#include "platform/modules/image.h"
#include "platform/modules/module.h"
#include "platform/modules/per_window.h"
#include "platform/modules/resources.h"

namespace platform::modules {

namespace {

enum class Kind { Menu, Submenu, Item, Check, Icon, Predefined };

struct KindInfo {
  Kind kind;
  const char* name;
  bool has_items;
  bool has_text;
  bool has_enabled;
  bool has_checked;
  bool has_accelerator;
  bool has_icon;
};

const KindInfo kKinds[] = {
    //  kind              name          items  text   enabled checked accel  icon
    {Kind::Menu,       "menu",       true,  false, false,  false,  false, false},
    {Kind::Submenu,    "submenu",    true,  true,  true,   false,  false, false},
    {Kind::Item,       "item",       false, true,  true,   false,  true,  false},
    {Kind::Check,      "check",      false, true,  true,   true,   true,  false},
    {Kind::Icon,       "icon",       false, true,  true,   false,  true,  true},
    {Kind::Predefined, "predefined", false, true,  false,  false,  false, false},
};

const KindInfo& info(Kind k) {
  for (const auto& i : kKinds)
    if (i.kind == k) return i;
  return kKinds[0];
}

// The standard items of application menus, with the text each shows.
struct Predefined {
  const char* name;
  const char* text;
};
const Predefined kPredefined[] = {
    {"about", "About"},         {"closeWindow", "Close Window"}, {"copy", "Copy"},
    {"cut", "Cut"},             {"fullscreen", "Toggle Full Screen"}, {"hide", "Hide"},
    {"hideOthers", "Hide Others"}, {"maximize", "Zoom"},        {"minimize", "Minimize"},
    {"paste", "Paste"},         {"quit", "Quit"},                {"redo", "Redo"},
    {"selectAll", "Select All"}, {"separator", ""},             {"services", "Services"},
    {"showAll", "Show All"},    {"undo", "Undo"},
};

struct MenuNode : Resource {
  Kind kind = Kind::Item;
  std::uint64_t rid = 0;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<Image> icon;
  std::string predefined;
  std::vector<std::shared_ptr<MenuNode>> items;

  // Takes nested menus apart one by one, so that no depth of nesting exhausts the stack.
  ~MenuNode() override {
    auto pending = std::move(items);
    while (!pending.empty()) {
      auto n = std::move(pending.back());
      pending.pop_back();
      if (n.use_count() == 1) {
        for (auto& child : n->items) pending.push_back(std::move(child));
        n->items.clear();
      }
    }
  }
};
using Node = std::shared_ptr<MenuNode>;

// The first node below root, in menu order, that pred accepts. Walks without recursion
// and visits a node that sits in several menus once.
template <class Pred>
Node find_below(const Node& root, Pred pred) {
  std::vector<std::pair<const MenuNode*, std::size_t>> stack{{root.get(), 0}};
  std::set<const MenuNode*> seen{root.get()};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->items.size()) {
      stack.pop_back();
      continue;
    }
    const Node& child = node->items[next++];
    if (!seen.insert(child.get()).second) continue;
    if (pred(child)) return child;
    stack.emplace_back(child.get(), 0);
  }
  return nullptr;
}

// The model is changed only here, one call at a time.
std::mutex g_model;
std::atomic<std::uint64_t> g_next_id{1};

struct AppMenus {
  Node app_menu;
  Node help_menu;
  Node window_list_menu;
};
PerOwner<AppCore, AppMenus>& app_menus() {
  static auto* m = new PerOwner<AppCore, AppMenus>();
  return *m;
}
struct WindowMenu {
  Node menu;
};
PerWindow<WindowMenu>& window_menus() {
  static auto* m = new PerWindow<WindowMenu>();
  return *m;
}

Json brief(const Node& n) {
  if (!n) return Json(nullptr);
  return Json{{"rid", n->rid}, {"id", n->id}, {"kind", info(n->kind).name}};
}

Result<Node> register_node(const CommandCall& call, Node node) {
  MODULES_TRY(rid, add_resource(call.window, node));
  node->rid = rid;
  if (node->id.empty()) node->id = "menu-item-" + std::to_string(g_next_id.fetch_add(1));
  return node;
}

Result<Node> node_arg(const CommandCall& call, std::string_view key) {
  MODULES_TRY(rid, index_arg(call, key));
  return resource_as<MenuNode>(call.window, rid, "a menu or menu item");
}

Result<Node> node_with(const CommandCall& call, bool KindInfo::*feature, const char* what) {
  MODULES_TRY(node, node_arg(call, "rid"));
  if (!(info(node->kind).*feature))
    return Error{ErrorKind::InvalidArgument, std::string("a ") + info(node->kind).name + " has no " + what};
  return node;
}

bool contains(const Node& root, const MenuNode* target) {
  return find_below(root, [target](const Node& n) { return n.get() == target; }) != nullptr;
}

// Items for a menu: never a top-level menu, never the menu itself or one that holds it.
Result<std::vector<Node>> items_for(const CommandCall& call, const Node& parent) {
  MODULES_TRY(rids, index_list_arg(call, "items"));
  std::vector<Node> items;
  for (auto rid : rids) {
    MODULES_TRY(item, resource_as<MenuNode>(call.window, rid, "a menu or menu item"));
    if (item->kind == Kind::Menu)
      return Error{ErrorKind::InvalidArgument, "a menu cannot be an item of another menu; use a submenu"};
    if (item == parent || contains(item, parent.get()))
      return Error{ErrorKind::InvalidArgument, "submenu " + backticked(item->id) + " cannot hold itself"};
    items.push_back(item);
  }
  return items;
}

Result<Node> items_parent(const CommandCall& call) { return node_with(call, &KindInfo::has_items, "items"); }

Result<Json> new_node(const CommandCall& call) {
  MODULES_TRY(kind_name, text_arg(call, "kind"));
  const KindInfo* kind = nullptr;
  for (const auto& k : kKinds)
    if (kind_name == k.name) kind = &k;
  if (!kind)
    return invalid_argument(call, "kind", "expected menu, submenu, item, check, icon or predefined, found " +
                                              backticked(kind_name));
  auto node = std::make_shared<MenuNode>();
  node->kind = kind->kind;
  MODULES_TRY(id, optional_text_arg(call, "id"));
  MODULES_TRY(text, optional_text_arg(call, "text"));
  MODULES_TRY(enabled, optional_bool_arg(call, "enabled"));
  MODULES_TRY(checked, optional_bool_arg(call, "checked"));
  MODULES_TRY(accelerator, optional_text_arg(call, "accelerator"));
  MODULES_TRY(icon, optional_index_arg(call, "icon"));
  if (id) node->id = *id;
  if (text) node->text = *text;
  node->enabled = enabled.value_or(true);
  node->checked = checked.value_or(false);
  node->accelerator = accelerator;
  if (icon) {
    MODULES_TRY(image, resource_as<ImageResource>(call.window, *icon, "an image"));
    node->icon = image->image;
  }
  if (kind->kind == Kind::Predefined) {
    MODULES_TRY(name, text_arg(call, "predefined"));
    const Predefined* p = nullptr;
    for (const auto& d : kPredefined)
      if (name == d.name) p = &d;
    if (!p) return invalid_argument(call, "predefined", "unknown predefined item " + backticked(name));
    node->predefined = p->name;
    if (!text) node->text = p->text;
  }
  std::lock_guard lock(g_model);
  if (kind->has_items) {
    MODULES_TRY(present, value_arg(call, "items"));
    if (!present.is_null()) {
      MODULES_TRY(items, items_for(call, node));
      node->items = std::move(items);
    }
  }
  MODULES_TRY(made, register_node(call, node));
  return brief(made);
}

// The default application menu: the application, edit and window menus.
Result<Json> create_default(const CommandCall& call) {
  const std::string app_name = call.window.app_handle().context().product_name;
  std::lock_guard lock(g_model);
  auto make = [&](Kind kind, std::string text, std::vector<Node> items = {}) -> Result<Node> {
    auto n = std::make_shared<MenuNode>();
    n->kind = kind;
    n->text = std::move(text);
    n->items = std::move(items);
    return register_node(call, n);
  };
  auto predefined = [&](const char* name) -> Result<Node> {
    for (const auto& d : kPredefined)
      if (std::string(name) == d.name) {
        auto n = std::make_shared<MenuNode>();
        n->kind = Kind::Predefined;
        n->predefined = d.name;
        n->text = d.text;
        return register_node(call, n);
      }
    return Error{ErrorKind::Other, "unknown predefined item"};
  };
  auto submenu = [&](std::string text, std::initializer_list<const char*> names) -> Result<Node> {
    std::vector<Node> items;
    for (const char* name : names) {
      MODULES_TRY(item, predefined(name));
      items.push_back(item);
    }
    return make(Kind::Submenu, std::move(text), std::move(items));
  };
  MODULES_TRY(app, submenu(app_name, {"about", "separator", "services", "separator", "hide", "hideOthers",
                                      "showAll", "separator", "quit"}));
  MODULES_TRY(edit, submenu("Edit", {"undo", "redo", "separator", "cut", "copy", "paste", "selectAll"}));
  MODULES_TRY(window, submenu("Window", {"minimize", "maximize", "separator", "closeWindow"}));
  MODULES_TRY(menu, make(Kind::Menu, "", {app, edit, window}));
  return brief(menu);
}

Body add_items(bool at_front) {
  return [at_front](const CommandCall& call) -> Result<Json> {
    std::lock_guard lock(g_model);
    MODULES_TRY(parent, items_parent(call));
    MODULES_TRY(items, items_for(call, parent));
    parent->items.insert(at_front ? parent->items.begin() : parent->items.end(), items.begin(), items.end());
    return Json(nullptr);
  };
}

Result<Json> insert(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(parent, items_parent(call));
  MODULES_TRY(position, index_arg(call, "position"));
  MODULES_TRY(items, items_for(call, parent));
  if (position > parent->items.size())
    return invalid_argument(call, "position", "position " + std::to_string(position) + " is past the end of " +
                                                  backticked(parent->id) + " (" +
                                                  std::to_string(parent->items.size()) + " items)");
  parent->items.insert(parent->items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
  return Json(nullptr);
}

Result<Json> remove(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(parent, items_parent(call));
  MODULES_TRY(item, node_arg(call, "item"));
  for (auto it = parent->items.begin(); it != parent->items.end(); ++it)
    if (*it == item) {
      parent->items.erase(it);
      return Json(nullptr);
    }
  return Error{ErrorKind::InvalidArgument, backticked(item->id) + " is not an item of " + backticked(parent->id)};
}

Result<Json> remove_at(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(parent, items_parent(call));
  MODULES_TRY(position, index_arg(call, "position"));
  if (position >= parent->items.size()) return Json(nullptr);
  auto removed = parent->items[position];
  parent->items.erase(parent->items.begin() + static_cast<std::ptrdiff_t>(position));
  return brief(removed);
}

Result<Json> items(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(parent, items_parent(call));
  Json out = Json::array();
  for (const auto& item : parent->items) out.push_back(brief(item));
  return out;
}

Result<Json> get(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(parent, items_parent(call));
  MODULES_TRY(id, text_arg(call, "id"));
  return brief(find_below(parent, [&id](const Node& n) { return n->id == id; }));
}

Result<Json> popup(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(menu, items_parent(call));
  MODULES_TRY(window, target_window(call));
  (void)menu;
  (void)window;
  return Json(nullptr);
}

Result<Json> set_as_app_menu(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(menu, node_arg(call, "rid"));
  if (menu->kind != Kind::Menu) return Error{ErrorKind::InvalidArgument, "only a menu can be the application menu"};
  auto core = core_of(call.window);
  if (!core) return Error::failed_to_send();
  auto menus = app_menus().get(core);
  auto previous = std::exchange(menus->app_menu, menu);
  return brief(previous);
}

Result<Json> set_as_window_menu(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(menu, node_arg(call, "rid"));
  if (menu->kind != Kind::Menu) return Error{ErrorKind::InvalidArgument, "only a menu can be a window's menu"};
  MODULES_TRY(window, target_window(call));
  auto entry = window_menus().get(window);
  if (!entry) return Error{ErrorKind::WindowNotFound, "window " + backticked(window.label()) + " not found"};
  auto previous = std::exchange(entry->menu, menu);
  return brief(previous);
}

Body set_app_submenu(Node AppMenus::*slot, const char* role) {
  return [slot, role](const CommandCall& call) -> Result<Json> {
    std::lock_guard lock(g_model);
    MODULES_TRY(submenu, node_arg(call, "rid"));
    if (submenu->kind != Kind::Submenu)
      return Error{ErrorKind::InvalidArgument, std::string("only a submenu can be the ") + role};
    auto core = core_of(call.window);
    if (!core) return Error::failed_to_send();
    app_menus().get(core).get()->*slot = submenu;
    return Json(nullptr);
  };
}

Result<Json> text(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_text, "text"));
  return Json(node->text);
}

Result<Json> set_text(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_text, "text"));
  MODULES_TRY(value, text_arg(call, "text"));
  node->text = std::move(value);
  return Json(nullptr);
}

Result<Json> is_enabled(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_enabled, "enabled state"));
  return Json(node->enabled);
}

Result<Json> set_enabled(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_enabled, "enabled state"));
  MODULES_TRY(value, bool_arg(call, "enabled"));
  node->enabled = value;
  return Json(nullptr);
}

Result<Json> is_checked(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_checked, "checked state"));
  return Json(node->checked);
}

Result<Json> set_checked(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_checked, "checked state"));
  MODULES_TRY(value, bool_arg(call, "checked"));
  node->checked = value;
  return Json(nullptr);
}

Result<Json> set_accelerator(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_accelerator, "accelerator"));
  MODULES_TRY(value, optional_text_arg(call, "accelerator"));
  node->accelerator = std::move(value);
  return Json(nullptr);
}

Result<Json> set_icon(const CommandCall& call) {
  std::lock_guard lock(g_model);
  MODULES_TRY(node, node_with(call, &KindInfo::has_icon, "icon"));
  MODULES_TRY(icon, optional_index_arg(call, "icon"));
  if (!icon) {
    node->icon.reset();
    return Json(nullptr);
  }
  MODULES_TRY(image, resource_as<ImageResource>(call.window, *icon, "an image"));
  node->icon = image->image;
  return Json(nullptr);
}

}  // namespace

std::vector<CommandRow> menu_commands() {
  return {
      {"plugin:menu|append", Runs::Main, add_items(false)},
      {"plugin:menu|create_default", Runs::Main, create_default},
      {"plugin:menu|get", Runs::Main, get},
      {"plugin:menu|insert", Runs::Main, insert},
      {"plugin:menu|is_checked", Runs::Main, is_checked},
      {"plugin:menu|is_enabled", Runs::Main, is_enabled},
      {"plugin:menu|items", Runs::Main, items},
      {"plugin:menu|new", Runs::Main, new_node},
      {"plugin:menu|popup", Runs::Main, popup},
      {"plugin:menu|prepend", Runs::Main, add_items(true)},
      {"plugin:menu|remove", Runs::Main, remove},
      {"plugin:menu|remove_at", Runs::Main, remove_at},
      {"plugin:menu|set_accelerator", Runs::Main, set_accelerator},
      {"plugin:menu|set_as_app_menu", Runs::Main, set_as_app_menu},
      {"plugin:menu|set_as_help_menu_for_nsapp", Runs::Main, set_app_submenu(&AppMenus::help_menu, "help menu")},
      {"plugin:menu|set_as_window_menu", Runs::Main, set_as_window_menu},
      {"plugin:menu|set_as_windows_menu_for_nsapp", Runs::Main,
       set_app_submenu(&AppMenus::window_list_menu, "window list menu")},
      {"plugin:menu|set_checked", Runs::Main, set_checked},
      {"plugin:menu|set_enabled", Runs::Main, set_enabled},
      {"plugin:menu|set_icon", Runs::Main, set_icon},
      {"plugin:menu|set_text", Runs::Main, set_text},
      {"plugin:menu|text", Runs::Main, text},
  };
}

}  // namespace platform::modules
