#include "platform/updater/curl_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace platform::updater {

namespace {

Result<const CurlLibrary*> load() {
  // Never closed: handles made from it may live until the process ends.
  void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Error{ErrorKind::Runtime, std::string("cannot load libcurl: ") + ::dlerror()};

  static CurlLibrary lib;
  std::string missing;
  auto resolve = [&](auto& fn, const char* name) {
    ::dlerror();
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
    if (!fn && missing.empty()) {
      const char* why = ::dlerror();
      missing = why ? why : std::string(name) + " is missing";
    }
  };
  decltype(&::curl_global_init) global_init = nullptr;
  resolve(global_init, "curl_global_init");
  resolve(lib.easy_init, "curl_easy_init");
  resolve(lib.easy_cleanup, "curl_easy_cleanup");
  resolve(lib.easy_setopt, "curl_easy_setopt");
  resolve(lib.easy_perform, "curl_easy_perform");
  resolve(lib.easy_getinfo, "curl_easy_getinfo");
  resolve(lib.easy_strerror, "curl_easy_strerror");
  if (!missing.empty()) return Error{ErrorKind::Runtime, "cannot load libcurl: " + missing};

  if (const CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return Error{ErrorKind::Runtime, std::string("cannot start libcurl: ") + lib.easy_strerror(rc)};
  return &lib;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

}  // namespace platform::updater
