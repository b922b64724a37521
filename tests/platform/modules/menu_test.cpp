// Menus as a model: build, change and install them; nothing a page sends breaks the model.
#include "fixture.h"

using namespace modules_test;
using platform::Json;

namespace {

struct MenuFixture : ModulesFixture {
  Json make(Json args) { return ok("plugin:menu|new", std::move(args)); }
  Json rid(const Json& made) { return made["rid"]; }
  std::vector<std::string> ids(const Json& menu) {
    std::vector<std::string> out;
    for (auto& item : ok("plugin:menu|items", Json{{"rid", rid(menu)}})) out.push_back(item["id"]);
    return out;
  }
};

TEST_F(MenuFixture, BuildAndChangeAMenu) {
  auto menu = make({{"kind", "menu"}, {"id", "root"}});
  auto file = make({{"kind", "submenu"}, {"id", "file"}, {"text", "File"}});
  auto open = make({{"kind", "item"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
  auto mute = make({{"kind", "check"}, {"id", "mute"}, {"text", "Mute"}, {"checked", true}});
  auto sep = make({{"kind", "predefined"}, {"predefined", "separator"}});
  EXPECT_EQ(open, (Json{{"rid", rid(open)}, {"id", "open"}, {"kind", "item"}}));

  ok("plugin:menu|append", {{"rid", rid(menu)}, {"items", {rid(file)}}});
  ok("plugin:menu|append", {{"rid", rid(file)}, {"items", {rid(open), rid(mute)}}});
  ok("plugin:menu|insert", {{"rid", rid(file)}, {"items", {rid(sep)}}, {"position", 1}});
  EXPECT_EQ(ids(file), (std::vector<std::string>{"open", sep["id"], "mute"}));

  EXPECT_EQ(ok("plugin:menu|get", {{"rid", rid(menu)}, {"id", "mute"}}), mute) << "found below a submenu";
  EXPECT_EQ(ok("plugin:menu|get", {{"rid", rid(menu)}, {"id", "none"}}), nullptr);

  ok("plugin:menu|set_text", {{"rid", rid(open)}, {"text", "Open…"}});
  ok("plugin:menu|set_enabled", {{"rid", rid(open)}, {"enabled", false}});
  ok("plugin:menu|set_checked", {{"rid", rid(mute)}, {"checked", false}});
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", rid(open)}}), "Open…");
  EXPECT_EQ(ok("plugin:menu|is_enabled", {{"rid", rid(open)}}), false);
  EXPECT_EQ(ok("plugin:menu|is_checked", {{"rid", rid(mute)}}), false);
  EXPECT_EQ(error("plugin:menu|is_checked", {{"rid", rid(open)}}), "a item has no checked state");
  EXPECT_EQ(error("plugin:menu|text", {{"rid", rid(menu)}}), "a menu has no text");

  EXPECT_EQ(ok("plugin:menu|remove_at", {{"rid", rid(file)}, {"position", 0}}), open);
  EXPECT_EQ(ok("plugin:menu|remove_at", {{"rid", rid(file)}, {"position", 9}}), nullptr);
  ok("plugin:menu|remove", {{"rid", rid(file)}, {"item", rid(mute)}});
  EXPECT_EQ(error("plugin:menu|remove", {{"rid", rid(file)}, {"item", rid(mute)}}), "`mute` is not an item of `file`");
  EXPECT_EQ(error("plugin:menu|insert", {{"rid", rid(file)}, {"items", {rid(open)}}, {"position", 5}}),
            "invalid argument `position` for command plugin:menu|insert: position 5 is past the end of `file` (1 items)");
}

TEST_F(MenuFixture, NoMenuHoldsItselfOrATopLevelMenu) {
  auto menu = make({{"kind", "menu"}});
  auto outer = make({{"kind", "submenu"}, {"id", "outer"}});
  auto inner = make({{"kind", "submenu"}, {"id", "inner"}});
  ok("plugin:menu|append", {{"rid", rid(outer)}, {"items", {rid(inner)}}});
  EXPECT_EQ(error("plugin:menu|append", {{"rid", rid(inner)}, {"items", {rid(outer)}}}),
            "submenu `outer` cannot hold itself");
  EXPECT_EQ(error("plugin:menu|prepend", {{"rid", rid(outer)}, {"items", {rid(outer)}}}),
            "submenu `outer` cannot hold itself");
  EXPECT_EQ(error("plugin:menu|append", {{"rid", rid(outer)}, {"items", {rid(menu)}}}),
            "a menu cannot be an item of another menu; use a submenu");
  EXPECT_EQ(ids(inner), std::vector<std::string>{});
}

TEST_F(MenuFixture, DeeplyNestedMenusAreWalkedAndReleasedWithoutRecursion) {
  auto top = make({{"kind", "menu"}});
  Json parent = top;
  for (int i = 0; i < 200000; ++i) {
    auto child = make({{"kind", "submenu"}});
    ok("plugin:menu|append", {{"rid", rid(parent)}, {"items", {rid(child)}}});
    if (parent != top) ok("plugin:resources|close", {{"rid", rid(parent)}});
    parent = child;
  }
  ok("plugin:menu|append", {{"rid", rid(parent)}, {"items", {rid(make({{"kind", "item"}, {"id", "leaf"}}))}}});
  ok("plugin:resources|close", {{"rid", rid(parent)}});
  EXPECT_EQ(ok("plugin:menu|get", {{"rid", rid(top)}, {"id", "leaf"}})["id"], "leaf");
  EXPECT_EQ(ok("plugin:resources|close", {{"rid", rid(top)}}), nullptr);
}

TEST_F(MenuFixture, DefaultAndInstalledMenus) {
  auto standard = ok("plugin:menu|create_default");
  auto top = ids(standard);
  ASSERT_EQ(top.size(), 3u);
  auto app_menu = ok("plugin:menu|items", {{"rid", rid(standard)}})[0];
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", app_menu["rid"]}}), "Corvelind");
  EXPECT_EQ(ok("plugin:menu|get", {{"rid", rid(standard)}, {"id", ok("plugin:menu|items", {{"rid", app_menu["rid"]}}).back()["id"]}})["kind"],
            "predefined");

  auto other = make({{"kind", "menu"}});
  EXPECT_EQ(ok("plugin:menu|set_as_app_menu", {{"rid", rid(standard)}}), nullptr);
  EXPECT_EQ(ok("plugin:menu|set_as_app_menu", {{"rid", rid(other)}}), standard) << "answers the one it replaced";
  EXPECT_EQ(ok("plugin:menu|set_as_window_menu", {{"rid", rid(other)}, {"label", "gps-hud"}}), nullptr);
  EXPECT_EQ(ok("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", app_menu["rid"]}}), nullptr);
  EXPECT_EQ(error("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", rid(other)}}),
            "only a submenu can be the help menu");
  EXPECT_EQ(ok("plugin:menu|popup", {{"rid", rid(other)}}), nullptr);
  EXPECT_EQ(error("plugin:menu|popup", {{"rid", rid(other)}, {"label", "nope"}}), "window `nope` not found");
}

TEST_F(MenuFixture, IconsComeFromImageResources) {
  auto item = make({{"kind", "icon"}, {"text", "Radio"}});
  auto image = ok("plugin:image|new", {{"rgba", {0, 0, 0, 255}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(ok("plugin:menu|set_icon", {{"rid", rid(item)}, {"icon", image}}), nullptr);
  EXPECT_EQ(ok("plugin:menu|set_icon", {{"rid", rid(item)}, {"icon", nullptr}}), nullptr);
  EXPECT_EQ(error("plugin:menu|set_icon", {{"rid", rid(item)}, {"icon", rid(item)}}),
            "resource " + rid(item).dump() + " is not an image");
  EXPECT_EQ(error("plugin:menu|new", {{"kind", "tray"}}),
            "invalid argument `kind` for command plugin:menu|new: expected menu, submenu, item, check, icon or "
            "predefined, found `tray`");
}

}  // namespace
