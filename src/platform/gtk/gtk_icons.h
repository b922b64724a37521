// A window's icons as the window manager takes them, from the window's own image or the
// program's default.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/gtk_owned.h"
#include "platform/machinery/backend.h"

namespace platform::gtk {

// The image scaled to the sizes window managers show; the list and its pixbufs are the caller's.
Result<GList*> icon_list_of(const Image& image);

// Whether the image the window's icons are made from (its own, or the core's default) is one
// window_icons takes: the pixels are checked, nothing is scaled.
Status check_window_icons(const std::shared_ptr<CoreForBackends>& core, const std::optional<Image>& own);

// The icons for a window of this core: its own image scaled, or the sizes already made for
// the last own image with the same pixels; the core's default scaled once and shared by every
// window after. Null for a window without either. Main thread only.
Result<GList*> window_icons(const std::shared_ptr<CoreForBackends>& core, const std::optional<Image>& own);

}  // namespace platform::gtk
