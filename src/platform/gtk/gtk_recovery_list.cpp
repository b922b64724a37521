#include "platform/gtk/gtk_recovery_list.h"

#include <algorithm>

#include "platform/gtk/gtk_recovery.h"

namespace platform::gtk {

RecoveryList::~RecoveryList() {
  if (network_watch_) g_signal_handler_disconnect(g_network_monitor_get_default(), network_watch_);
}

void RecoveryList::add(PageRecovery* recovery) {
  recoveries_.push_back(recovery);
  // The monitor tells the main context that first asks for it.
  if (!network_watch_) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    network_ = NetworkAvailability(g_network_monitor_get_network_available(monitor));
    network_watch_ = g_signal_connect(monitor, "network-changed", G_CALLBACK(&RecoveryList::on_network_changed), this);
  }
}

void RecoveryList::remove(PageRecovery* recovery) { std::erase(recoveries_, recovery); }

void RecoveryList::tell(void (PageRecovery::*event)()) {
  // A recovery may load a page, which may close a window and so change the list.
  for (auto* recovery : std::vector<PageRecovery*>(recoveries_))
    if (std::find(recoveries_.begin(), recoveries_.end(), recovery) != recoveries_.end()) (recovery->*event)();
}

void RecoveryList::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* list = static_cast<RecoveryList*>(self);
  if (list->network_.came_back(available)) list->tell(&PageRecovery::network_back);
}

}  // namespace platform::gtk
