#include "platform/updater/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/diag.h"
#include "platform/fd.h"
#include "platform/updater/curl_library.h"
#include "platform/updater/test_hooks.h"
#include "url/url.h"

namespace platform::updater {

namespace {

// Takes each part of the body with the announced total; false ends the transfer.
using Sink = std::function<bool(const char*, std::size_t, std::optional<std::uint64_t>)>;

struct Transfer {
  const CurlLibrary* lib = nullptr;
  CURL* curl = nullptr;
  const FetchLimits* limits = nullptr;
  std::uint64_t received = 0;
  bool too_large = false;
  Sink sink;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->received + n > t->limits->max_bytes) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  t->received += n;
  curl_off_t announced = -1;
  std::optional<std::uint64_t> total;
  if (t->lib->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
    total = static_cast<std::uint64_t>(announced);
  return t->sink(data, n, total) ? n : 0;
}

Status transfer(const std::string& url, const FetchLimits& limits, Sink sink,
                const std::string& write_failure) {
  if (auto https = require_https(url, limits.what); !https.ok()) return https;
  auto loaded = curl_library();
  if (!loaded.ok()) return loaded.error();
  const CurlLibrary& lib = **loaded;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.easy_init(), lib.easy_cleanup);
  if (!curl) return Error{ErrorKind::Runtime, "cannot start a transfer"};

  Transfer t;
  t.lib = &lib;
  t.curl = curl.get();
  t.limits = &limits;
  t.sink = std::move(sink);
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  lib.easy_setopt(c, CURLOPT_URL, url.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto ca = test_hooks::ca_file()) lib.easy_setopt(c, CURLOPT_CAINFO, ca->c_str());
  lib.easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limits.timeout.count()));
  lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  lib.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  lib.easy_setopt(c, CURLOPT_USERAGENT, "Corvelind updater");
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = lib.easy_perform(c);
  const std::string what = limits.what;
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return Error{ErrorKind::Io, what + " is larger than " + std::to_string(limits.max_bytes) + " bytes"};
  if (rc == CURLE_WRITE_ERROR) return Error{ErrorKind::Io, write_failure};
  if (rc == CURLE_UNSUPPORTED_PROTOCOL)
    return Error{ErrorKind::Io, "cannot fetch " + what + " from " + url + ": it redirects to an address that is not https"};
  if (rc != CURLE_OK) {
    std::string detail = error_text[0] ? error_text : lib.easy_strerror(rc);
    return Error{ErrorKind::Io, "cannot fetch " + what + " from " + url + ": " + detail};
  }
  long status = 0;
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200)
    return Error{ErrorKind::Io, "cannot fetch " + what + " from " + url + ": HTTP status " + std::to_string(status)};
  return {};
}

}  // namespace

Status require_https(const std::string& url, const char* what) {
  auto parsed = url::parse_opt(url);
  if (!parsed || parsed->scheme() != "https")
    return Error{ErrorKind::InvalidArgument,
                 std::string("refusing ") + what + " at `" + url + "`: only https addresses are fetched"};
  return {};
}

Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits) {
  std::string body;
  auto done = transfer(
      url, limits,
      [&body](const char* data, std::size_t n, std::optional<std::uint64_t>) {
        body.append(data, n);
        return true;
      },
      "cannot keep " + std::string(limits.what));
  if (!done.ok()) return done.error();
  return body;
}

Status download_file(const std::string& url, const std::filesystem::path& to, const FetchLimits& limits,
                     const ChunkSink& on_chunk) {
  if (auto https = require_https(url, limits.what); !https.ok()) return https;
  const Fd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Error{ErrorKind::Io, "cannot create " + to.string() + ": " + std::strerror(errno)};
  std::string write_error;
  auto done = transfer(
      url, limits,
      [&](const char* data, std::size_t n, std::optional<std::uint64_t> total) {
        if (!diag::write_all(fd.get(), std::string_view(data, n))) {
          write_error = std::strerror(errno);
          return false;
        }
        if (on_chunk) on_chunk(n, total);
        return true;
      },
      "cannot write " + to.string());
  // The file is checked and unpacked later: it must be on disk whole.
  const bool synced = ::fsync(fd.get()) == 0;
  const std::string sync_error = synced ? "" : std::strerror(errno);
  if (!done.ok()) {
    if (!write_error.empty()) return Error{ErrorKind::Io, done.error().display() + ": " + write_error};
    return done;
  }
  if (!synced) return Error{ErrorKind::Io, "cannot write " + to.string() + ": " + sync_error};
  return {};
}

}  // namespace platform::updater
