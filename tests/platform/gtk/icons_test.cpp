// A window's icons: the default is scaled once per core, never handed to another core's
// windows, and a window's own image wins over it and is scaled once while windows carry it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gtk/gtk_icons.h"
#include "platform/gtk/gtk_backend_impl.h"
#include "platform/machinery/core.h"

namespace platform::gtk {
namespace {

Image filled(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
  Image image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {red, 0, 0, 255});
  return image;
}

std::shared_ptr<AppCore> core_with(std::optional<Image> icon) {
  AppContext context;
  context.default_window_icon = std::move(icon);
  return std::make_shared<AppCore>(std::make_shared<GtkBackend>(), std::move(context), nullptr, nullptr,
                                   std::vector<std::string>{});
}

struct Icons {
  std::vector<int> sides;  // the longest side of each icon, in order
  std::vector<int> reds;   // each icon's first pixel's red
  std::vector<GdkPixbuf*> pixbufs;
};

Icons read(Result<GList*> made) {
  Icons out;
  EXPECT_TRUE(made.ok());
  if (!made.ok()) return out;
  for (GList* each = *made; each; each = each->next) {
    auto* pixbuf = GDK_PIXBUF(each->data);
    out.sides.push_back(std::max(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)));
    out.reds.push_back(gdk_pixbuf_get_pixels(pixbuf)[0]);
    out.pixbufs.push_back(pixbuf);
  }
  g_list_free_full(*made, g_object_unref);
  return out;
}

TEST(WindowIcons, TheDefaultIsScaledOnceAndEveryWindowOfTheCoreGetsTheSameSizes) {
  auto core = core_with(filled(512, 512, 200));
  Icons first = read(window_icons(core, std::nullopt));
  Icons second = read(window_icons(core, std::nullopt));
  EXPECT_EQ(first.sides, (std::vector<int>{128, 64, 48, 32, 16}));
  EXPECT_EQ(second.sides, first.sides);
  // Shared, and still whole after the first window gave its list back.
  EXPECT_EQ(second.pixbufs, first.pixbufs);
  EXPECT_EQ(second.reds, std::vector<int>(5, 200));
}

TEST(WindowIcons, AnotherCoreAndAWindowsOwnImageGetTheirOwnPixels) {
  auto first = core_with(filled(512, 512, 10));
  EXPECT_EQ(read(window_icons(first, std::nullopt)).reds, std::vector<int>(5, 10));
  auto second = core_with(filled(40, 20, 90));
  Icons other = read(window_icons(second, std::nullopt));
  EXPECT_EQ(other.sides, (std::vector<int>{40}));  // a small icon is not scaled up
  EXPECT_EQ(other.reds, (std::vector<int>{90}));
  Icons own = read(window_icons(second, filled(64, 64, 150)));
  EXPECT_EQ(own.sides, (std::vector<int>{64}));
  EXPECT_EQ(own.reds, (std::vector<int>{150}));
  // The window's own image changed nothing of the shared default.
  EXPECT_EQ(read(window_icons(second, std::nullopt)).reds, (std::vector<int>{90}));
}

TEST(WindowIcons, AWindowsOwnImageIsScaledOnceForEveryWindowThatCarriesTheSamePixels) {
  auto core = core_with(std::nullopt);
  Icons first = read(window_icons(core, filled(512, 256, 30)));
  Icons again = read(window_icons(core, filled(512, 256, 30)));
  EXPECT_EQ(first.sides, (std::vector<int>{128, 64, 48, 32, 16}));
  EXPECT_EQ(again.pixbufs, first.pixbufs);
  EXPECT_EQ(again.reds, std::vector<int>(5, 30));
  // The same size with other pixels, then the first image again: each gets its own colour.
  EXPECT_EQ(read(window_icons(core, filled(512, 256, 31))).reds, std::vector<int>(5, 31));
  Icons back = read(window_icons(core, filled(512, 256, 30)));
  EXPECT_EQ(back.reds, std::vector<int>(5, 30));
  for (GdkPixbuf* icon : back.pixbufs)  // the aspect survives each step's scaling
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 2 * gdk_pixbuf_get_height(icon));
  Image bad = filled(512, 256, 30);
  bad.rgba.pop_back();
  EXPECT_FALSE(window_icons(core, bad).ok());
}

TEST(WindowIcons, WithoutAnImageThereAreNoneAndABadDefaultIsRefusedEveryTime) {
  auto none = core_with(std::nullopt);
  auto made = window_icons(none, std::nullopt);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(*made, nullptr);
  Image bad = filled(8, 8, 1);
  bad.rgba.pop_back();
  auto broken = core_with(bad);
  for (int i = 0; i < 2; ++i) {
    auto refused = window_icons(broken, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Image);
  }
}

// A window's icon is checked before anything of it is made and scaled only once its page is
// loading: the check must refuse exactly what the scaling would.
TEST(WindowIcons, TheCheckBeforeTheWindowRefusesWhatTheIconsWouldRefuse) {
  Image good = filled(16, 16, 5);
  Image bad = filled(8, 8, 1);
  bad.rgba.pop_back();
  struct Case {
    const char* name;
    std::optional<Image> own;
    std::optional<Image> fallback;
    bool ok;
  };
  const Case cases[] = {
      {"a good own image over a bad default", good, bad, true},
      {"a bad own image over a good default", bad, good, false},
      {"a bad default", std::nullopt, bad, false},
      {"an image wider than any icon", filled(4097, 1, 0), std::nullopt, false},
      {"a good default", std::nullopt, good, true},
      {"no image at all", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto core = core_with(c.fallback);
    EXPECT_EQ(check_window_icons(core, c.own).ok(), c.ok) << c.name;
    auto made = window_icons(core, c.own);
    EXPECT_EQ(made.ok(), c.ok) << c.name;
    if (made.ok()) g_list_free_full(*made, g_object_unref);
  }
}

}  // namespace
}  // namespace platform::gtk
