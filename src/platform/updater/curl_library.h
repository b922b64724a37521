// libcurl, loaded on the first transfer: linking it would map its TLS stacks into the
// process at start-up, long before the first update check needs them.
#pragma once

#include <curl/curl.h>

#include "platform/result.h"

namespace platform::updater {

// The libcurl functions the transfers call, resolved from the loaded library.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
};

// Loads and initialises libcurl once per process and keeps it loaded; every later call
// answers the same table, or the same error when it cannot be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace platform::updater
