// What the backend lends its windows, and only that: the shared web context with its rule
// store, the grouping of a site's views into one web process, the windows' recoveries, and
// the primary monitor window positions are measured from. Each part outlives the windows.
#pragma once

#include <memory>

#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_recovery_list.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/machinery/backend.h"

namespace platform::gtk {

struct WindowHost {
  WebContext& web;
  SiteProcesses& sites;
  RecoveryList& recoveries;
  PrimaryMonitor& monitor;
};

Result<std::unique_ptr<NativeWindow>> create_gtk_window(const WindowHost& host, const NewWindow& window);

}  // namespace platform::gtk
