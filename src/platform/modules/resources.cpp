#include "platform/modules/resources.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/modules/module.h"
#include "platform/modules/per_window.h"

namespace platform::modules {

namespace {
struct ResourceTable {
  std::mutex m;
  std::map<std::uint64_t, std::shared_ptr<Resource>> by_id;
};

PerWindow<ResourceTable>& tables() {
  static auto* t = new PerWindow<ResourceTable>();  // outlives every window handler
  return *t;
}

std::atomic<std::uint64_t> g_next_rid{1};

Error not_found(std::uint64_t rid) {
  return Error{ErrorKind::InvalidArgument, "resource " + std::to_string(rid) + " not found"};
}
}  // namespace

Result<std::uint64_t> add_resource(const WebviewWindow& owner, std::shared_ptr<Resource> resource) {
  auto table = tables().get(owner);
  if (!table) return Error{ErrorKind::WindowNotFound, "the calling window is gone"};
  std::uint64_t rid = g_next_rid.fetch_add(1);
  std::lock_guard lock(table->m);
  table->by_id[rid] = std::move(resource);
  return rid;
}

Result<std::shared_ptr<Resource>> find_resource(const WebviewWindow& owner, std::uint64_t rid) {
  auto table = tables().find(owner);
  if (!table) return not_found(rid);
  std::lock_guard lock(table->m);
  auto it = table->by_id.find(rid);
  if (it == table->by_id.end()) return not_found(rid);
  return it->second;
}

Status close_resource(const WebviewWindow& owner, std::uint64_t rid) {
  auto table = tables().find(owner);
  if (!table) return not_found(rid);
  std::shared_ptr<Resource> released;  // freed outside the lock
  std::lock_guard lock(table->m);
  auto it = table->by_id.find(rid);
  if (it == table->by_id.end()) return not_found(rid);
  released = std::move(it->second);
  table->by_id.erase(it);
  return {};
}

std::vector<CommandRow> resources_commands() {
  return {
      {"plugin:resources|close", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(rid, index_arg(call, "rid"));
         MODULES_CHECK(close_resource(call.window, rid));
         return Json(nullptr);
       }},
  };
}

}  // namespace platform::modules
