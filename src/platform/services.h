// The platform services the shell registers and calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace platform {

class AppHandle;

using SecondLaunchCallback =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

enum class ServiceKind { SingleInstance, GlobalShortcut, Updater, Opener, DeepLink };

// A service as the builder registers it; the backend supplies the implementation.
struct ServiceSpec {
  ServiceKind kind;
  SecondLaunchCallback on_second_launch;  // single instance only
};

namespace single_instance { ServiceSpec init(SecondLaunchCallback callback); }
namespace global_shortcut { ServiceSpec init(); }
namespace updater { ServiceSpec init(); }
namespace opener { ServiceSpec init(); }
namespace deep_link {
ServiceSpec init();
// The application's own link schemes, lower case, from the "deep-link" plugin settings (one
// entry or an array of them); the shell's own scheme when they name none.
std::vector<std::string> schemes(const Json& plugin_settings);
// The arguments a restarted instance gets: these, less every link of the application's
// own schemes (the "deep-link" plugin settings), so that a link is acted on only once.
std::vector<std::string> restart_arguments(const std::vector<std::string>& args, const Json& plugin_settings);
}  // namespace deep_link

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string download_url;
  std::string signature;
};

using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
using FinishedCallback = std::function<void()>;

class Update {
 public:
  virtual ~Update() = default;
  virtual const UpdateInfo& info() const = 0;
  // Downloads, verifies the signature with the configured key, and installs.
  virtual Status download_and_install(ChunkCallback on_chunk, FinishedCallback on_finished) = 0;
  // The same in two steps: download and verify, then install what was downloaded.
  virtual Status download(ChunkCallback on_chunk, FinishedCallback on_finished) {
    (void)on_chunk;
    (void)on_finished;
    return Error{ErrorKind::Unsupported, "this update service downloads and installs in one step"};
  }
  virtual Status install() {
    return Error{ErrorKind::Unsupported, "this update service downloads and installs in one step"};
  }
};

class Updater {
 public:
  virtual ~Updater() = default;
  // No update: nullptr.
  virtual Result<std::shared_ptr<Update>> check() = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the address in the default browser without waiting for it.
  virtual Status open_url(const std::string& url, const std::optional<std::string>& with) = 0;
};

class DeepLink {
 public:
  virtual ~DeepLink() = default;
  // The links the application was opened with, if any.
  virtual Result<std::optional<std::vector<std::string>>> get_current() = 0;
};

}  // namespace platform
