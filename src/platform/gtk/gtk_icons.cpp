#include "platform/gtk/gtk_icons.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace platform::gtk {

// A large icon is scaled instead of being handed over whole (a 512 px icon would be 2 MB on
// the window). Each size is scaled from the smallest one made that is at least twice as large,
// which looks the same as scaling from the full image and costs a fraction of it.
Result<GList*> icon_list_of(const Image& image) {
  if (auto checked = check_icon_pixels(image); !checked.ok()) return checked.error();
  GOwned<GdkPixbuf> full(gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                  int(image.height), int(image.width) * 4, nullptr, nullptr));
  if (!full) return Error{ErrorKind::Image, "invalid icon"};
  GList* icons = nullptr;
  const int longest = int(std::max(image.width, image.height));
  for (int size : {128, 64, 48, 32, 16}) {
    int target = std::min(size, longest);
    int w = std::max(1, int(std::lround(double(image.width) * target / longest)));
    int h = std::max(1, int(std::lround(double(image.height) * target / longest)));
    GdkPixbuf* source = full.get();
    for (GList* made = icons; made; made = made->next) {
      auto* pixbuf = GDK_PIXBUF(made->data);
      if (gdk_pixbuf_get_width(pixbuf) >= 2 * w && gdk_pixbuf_get_height(pixbuf) >= 2 * h) source = pixbuf;
    }
    if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, w, h, GDK_INTERP_BILINEAR))
      icons = g_list_append(icons, scaled);
    if (target < size) break;  // a small icon is not scaled up
  }
  full.reset();
  if (!icons) return Error{ErrorKind::Image, "invalid icon"};
  return icons;
}

namespace {

// The default icon never changes for the life of its core; a new core (tests make several in
// one process) scales its own.
struct DefaultIcons {
  std::weak_ptr<CoreForBackends> owner;
  ObjectList icons;
};

bool same_owner(const std::weak_ptr<CoreForBackends>& held, const std::shared_ptr<CoreForBackends>& core) {
  return !held.expired() && !held.owner_before(core) && !core.owner_before(held);
}

// Windows mostly carry one image of their own (the shell decodes its icon for each window): the
// last one's sizes are kept by its fingerprint, not by its pixels, a megabyte for a 512 px icon.
struct OwnIcons {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t fingerprint = 0;
  ObjectList icons;
};

std::size_t fingerprint_of(const Image& image) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()));
}

GList* copy_of(GList* icons) {
  auto ref = [](gconstpointer icon, gpointer) -> gpointer { return g_object_ref(const_cast<gpointer>(icon)); };
  return g_list_copy_deep(icons, ref, nullptr);
}

}  // namespace

Status check_window_icons(const std::shared_ptr<CoreForBackends>& core, const std::optional<Image>& own) {
  const std::optional<Image>& image = own ? own : core->context().default_window_icon;
  return image ? check_icon_pixels(*image) : Status{};
}

Result<GList*> window_icons(const std::shared_ptr<CoreForBackends>& core, const std::optional<Image>& own) {
  if (own) {
    if (auto checked = check_icon_pixels(*own); !checked.ok()) return checked.error();
    static OwnIcons last;  // main thread only
    const std::size_t fingerprint = fingerprint_of(*own);
    if (!last.icons || last.width != own->width || last.height != own->height || last.fingerprint != fingerprint) {
      auto made = icon_list_of(*own);
      if (!made.ok()) return made.error();
      last = {own->width, own->height, fingerprint, ObjectList(*made)};
    }
    return copy_of(last.icons.get());
  }
  const std::optional<Image>& image = core->context().default_window_icon;
  if (!image) return static_cast<GList*>(nullptr);
  static DefaultIcons cached;  // main thread only
  if (!same_owner(cached.owner, core)) {
    auto made = icon_list_of(*image);
    if (!made.ok()) return made.error();
    cached = {core, ObjectList(*made)};
  }
  return copy_of(cached.icons.get());
}

}  // namespace platform::gtk
