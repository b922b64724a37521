// The update service: check, then download and install, in one step or two. Each runs on
// the async runtime and answers when done.
#include <mutex>

#include "platform/modules/module.h"
#include "platform/modules/resources.h"

namespace platform::modules {

namespace {

struct UpdateResource : Resource {
  explicit UpdateResource(std::shared_ptr<Update> u) : update(std::move(u)) {}
  std::shared_ptr<Update> update;
  std::mutex m;
  bool busy = false;
  bool downloaded = false;
};

Result<Json> check(const CommandCall& call) {
  MODULES_TRY(updater, call.window.app_handle().updater());
  MODULES_TRY(update, updater->check());
  if (!update) return Json(nullptr);
  const UpdateInfo& info = update->info();
  MODULES_TRY(rid, add_resource(call.window, std::make_shared<UpdateResource>(update)));
  return Json{
      {"rid", rid},
      {"version", info.version},
      {"currentVersion", info.current_version},
      {"date", info.date ? Json(*info.date) : Json(nullptr)},
      {"body", info.body ? Json(*info.body) : Json(nullptr)},
  };
}

// One step at a time for each update: a second call while one runs is refused.
Body step(Status (*run)(UpdateResource&)) {
  return [run](const CommandCall& call) -> Result<Json> {
    MODULES_TRY(rid, index_arg(call, "rid"));
    MODULES_TRY(res, resource_as<UpdateResource>(call.window, rid, "an update"));
    {
      std::lock_guard lock(res->m);
      if (res->busy) return Error{ErrorKind::Other, "this update is already being downloaded or installed"};
      res->busy = true;
    }
    Status status = run(*res);
    std::lock_guard lock(res->m);
    res->busy = false;
    MODULES_CHECK(status);
    return Json(nullptr);
  };
}

void ignore_chunk(std::size_t, std::optional<std::uint64_t>) {}
void ignore_finished() {}

Status download_and_install(UpdateResource& res) { return res.update->download_and_install(ignore_chunk, ignore_finished); }

Status download(UpdateResource& res) {
  MODULES_CHECK(res.update->download(ignore_chunk, ignore_finished));
  std::lock_guard lock(res.m);
  res.downloaded = true;
  return {};
}

Status install(UpdateResource& res) {
  {
    std::lock_guard lock(res.m);
    if (!res.downloaded)
      return Error{ErrorKind::Other, "the update has not been downloaded: call plugin:updater|download first"};
  }
  return res.update->install();
}

}  // namespace

std::vector<CommandRow> updater_commands() {
  return {
      {"plugin:updater|check", Runs::Task, check},
      {"plugin:updater|download", Runs::Task, step(download)},
      {"plugin:updater|download_and_install", Runs::Task, step(download_and_install)},
      {"plugin:updater|install", Runs::Task, step(install)},
  };
}

}  // namespace platform::modules
