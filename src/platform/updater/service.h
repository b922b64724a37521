// The update service both backends carry: the manifest named by the "updater" settings,
// fetched over HTTPS; a newer version downloaded into a private staging folder, checked
// against the built-in minisign key, and swapped in for the install tree.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/updater/minisign.h"

namespace platform {
class AppHandle;
}

namespace platform::updater {

struct ServiceSettings {
  std::string endpoint;  // the manifest's address
  PublicKey key;
};

// The "updater" entry of the plugin settings: {"endpoints": [url], "pubkey": base64, ...}.
Result<ServiceSettings> read_settings(const Json& plugin_settings);

struct ServicePlaces {
  std::filesystem::path executable;  // the running program; its folder is the install tree
  std::filesystem::path staging;     // made private (0700) on first use
};

std::shared_ptr<Updater> make_update_service(ServiceSettings settings, ServicePlaces places,
                                             std::string current_version);

// The service for the application: its settings and version, its program and data folder.
Result<std::shared_ptr<Updater>> update_service_for(const AppHandle& app);

// Removes the download and staging folders a killed process left, with one log line when
// there were any. Called when the service starts, after the single-instance check, so
// that no running instance's folders are taken for leftovers.
void remove_leftovers_for(const AppHandle& app);

}  // namespace platform::updater
