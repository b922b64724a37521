// The windows' recoveries, told of what brings pages back: a second launch and the network's
// return, which the system's network monitor reports.
#pragma once

#include <gio/gio.h>

#include <vector>

namespace platform::gtk {

class PageRecovery;

// The system's network as the monitor reports it. Its reports come with every change of
// route or address, "available" again while it was; only a report after "unavailable" is the
// network's return, which failed loads are tried again at.
class NetworkAvailability {
 public:
  explicit NetworkAvailability(bool available) : available_(available) {}
  // A report of the monitor's; true when the network came back with it.
  bool came_back(bool available) {
    bool back = available && !available_;
    available_ = available;
    return back;
  }

 private:
  bool available_;
};

// Main thread only.
class RecoveryList {
 public:
  RecoveryList() = default;
  RecoveryList(const RecoveryList&) = delete;
  RecoveryList& operator=(const RecoveryList&) = delete;
  ~RecoveryList();

  void add(PageRecovery* recovery);
  void remove(PageRecovery* recovery);
  // Tells each recovery of the event.
  void tell(void (PageRecovery::*event)());

 private:
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  std::vector<PageRecovery*> recoveries_;
  gulong network_watch_ = 0;
  NetworkAvailability network_{true};
};

}  // namespace platform::gtk
