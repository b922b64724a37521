// State that a module keeps for each window (or application), released with it.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/machinery/core.h"
#include "platform/window.h"

namespace platform::modules {

// Keyed by the owner's control block, so a later window of the same label, or an object
// at a reused address, never sees an earlier one's state.
template <class Owner, class T>
class PerOwner {
 public:
  // The owner's entry, made on first use.
  std::shared_ptr<T> get(const std::shared_ptr<Owner>& owner, bool* made = nullptr) {
    std::lock_guard lock(m_);
    prune();
    auto& slot = entries_[owner];
    if (made) *made = slot == nullptr;
    if (!slot) slot = std::make_shared<T>();
    return slot;
  }
  std::shared_ptr<T> find(const std::shared_ptr<Owner>& owner) {
    std::lock_guard lock(m_);
    auto it = entries_.find(owner);
    return it == entries_.end() ? nullptr : it->second;
  }
  void drop(const std::weak_ptr<Owner>& owner) {
    std::lock_guard lock(m_);
    entries_.erase(owner);
  }

 private:
  void prune() {
    for (auto it = entries_.begin(); it != entries_.end();)
      it = it->first.expired() ? entries_.erase(it) : std::next(it);
  }

  std::mutex m_;
  std::map<std::weak_ptr<Owner>, std::shared_ptr<T>, std::owner_less<std::weak_ptr<Owner>>> entries_;
};

// Per window; the entry goes when the window is destroyed.
template <class T>
class PerWindow {
 public:
  // nullptr once the window is gone.
  std::shared_ptr<T> get(const WebviewWindow& window) {
    const auto& state = Internals::state(window);
    if (!state || state->destroyed.load()) return nullptr;
    bool made = false;
    auto entry = store_.get(state, &made);
    if (made) {
      std::weak_ptr<WindowState> weak = state;
      window.on_window_event([this, weak](const WindowEvent& e) {
        if (e.kind == WindowEventKind::Destroyed) store_.drop(weak);
      });
    }
    return entry;
  }
  std::shared_ptr<T> find(const WebviewWindow& window) {
    const auto& state = Internals::state(window);
    return state ? store_.find(state) : nullptr;
  }

 private:
  PerOwner<WindowState, T> store_;
};

}  // namespace platform::modules
