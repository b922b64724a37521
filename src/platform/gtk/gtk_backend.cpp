#include "platform/gtk/gtk_backend.h"

#include "platform/core.h"

namespace platform::gtk {
void install() {}
}  // namespace platform::gtk
