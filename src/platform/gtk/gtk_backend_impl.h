// The GTK backend: what the machinery asks of a backend, served by the loop (gtk_loop.cpp),
// the display (gtk_display.cpp), the paths (gtk_paths.cpp) and the processes
// (gtk_processes.cpp). Its windows see only the parts it lends them (gtk_window_host.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/gtk_paths.h"
#include "platform/gtk/gtk_recovery_list.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/machinery/backend.h"
#include "platform/machinery/single_instance_socket.h"

namespace platform::gtk {

class GtkBackend : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  std::string name() const override { return "gtk"; }
  bool is_main_thread() override;
  bool enqueue(std::function<void()> task) override;
  Status run_loop(std::function<Status()> on_ready) override;
  void quit(int code) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const NewWindow& window) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::filesystem::path> local_data_dir(const std::string& identifier) override;
  Result<std::filesystem::path> executable_path() override;
  Status start_service(const ServiceSpec& spec, const AppHandle& app) override;
  Result<std::shared_ptr<Opener>> opener(const AppHandle& app) override;
  Result<std::shared_ptr<DeepLink>> deep_link(const AppHandle& app) override;
  void restart(const AppHandle& app) override;
  void shutdown_services() override;
  Result<PhysicalPosition> cursor_position() override;
  void on_monitors_changed(std::function<void()> changed) override;

 private:
  [[noreturn]] void restart_now(const AppHandle& app);

  std::atomic<std::thread::id> main_id_;
  TaskQueue queue_;
  PrimaryMonitor monitor_;
  HeapTrim icon_trim_;
  ProgramPaths paths_;

  std::mutex services_mutex_;
  std::unique_ptr<SingleInstanceSocket> instance_;

  WebContext web_{paths_};
  SiteProcesses sites_;
  RecoveryList recoveries_;
};

}  // namespace platform::gtk
