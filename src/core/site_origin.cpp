#include "core/site_origin.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "config/build_settings.h"
#include "platform/diag.h"
#include "platform/fd.h"
#include "url/text.h"

namespace core {

namespace {

// Set once during setup and never freed, so readers may keep references without a lock.
std::atomic<const url::Url*> SITE_ORIGIN{nullptr};

constexpr const char* kProductionChannel = "production";
constexpr const char* kCanaryChannel = "canary";

std::string io_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  const platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}


// Replaces the file in one step: a temporary file beside it, flushed to disk and renamed
// over it, so that a crash or a full disk leaves either the old text or the new one.
platform::Status replace_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temp = path;
  temp += "." + std::to_string(::getpid()) + ".tmp";
  auto create = [&] { return platform::Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)); };
  platform::Fd fd = create();
  if (!fd && errno == EEXIST) {
    // A leftover of an earlier process that had our pid and died mid-write.
    ::unlink(temp.c_str());
    fd = create();
  }
  if (!fd) return platform::Error{platform::ErrorKind::Io, io_error_text(errno)};
  auto fail = [&](int error) {
    fd.reset();
    ::unlink(temp.c_str());
    return platform::Error{platform::ErrorKind::Io, io_error_text(error)};
  };
  if (!platform::diag::write_all(fd.get(), text)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the directory.
  if (const platform::Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
    (void)::fsync(dir.get());
  return {};
}

url::Url parse_built_in(const std::string& address, const char* fatal_text) {
  auto parsed = url::parse(address);
  if (!std::holds_alternative<url::Url>(parsed)) platform::diag::abort_process(fatal_text);
  return std::get<url::Url>(std::move(parsed));
}

}  // namespace

const url::Url& site_origin() {
  const url::Url* origin = SITE_ORIGIN.load(std::memory_order_acquire);
  if (!origin) platform::diag::abort_process("SITE_ORIGIN not initialized");
  return *origin;
}

bool site_origin_ready() { return SITE_ORIGIN.load(std::memory_order_acquire) != nullptr; }

std::string production_site_address() {
  return std::string("https://") + config::build::kProductionDomain + "/desktop-radio";
}

std::string canary_site_address() {
  return std::string("https://") + config::build::kCanarySubdomain + "." + config::build::kProductionDomain +
         "/desktop-radio";
}

url::Url choose_site_origin(const platform::AppHandle& app) {
  if (const char* value = std::getenv(kSiteOriginEnvVar); value && url::is_valid_utf8(value)) {
    auto parsed = url::parse(value);
    if (std::holds_alternative<url::Url>(parsed)) return std::get<url::Url>(std::move(parsed));
  }
  auto channel = read_persisted_desktop_site_channel(app);
  if (!channel) return parse_built_in(production_site_address(), "parse prod site url");
  if (normalize_channel_text(*channel) == kCanaryChannel)
    return parse_built_in(canary_site_address(), "parse canary site url");
  return parse_built_in(production_site_address(), "parse production site url");
}

void prime_site_origin_cache(const platform::AppHandle& app) {
  auto origin = std::make_unique<const url::Url>(choose_site_origin(app));
  const url::Url* expected = nullptr;
  if (!SITE_ORIGIN.compare_exchange_strong(expected, origin.get(), std::memory_order_acq_rel))
    platform::diag::abort_process("SITE_ORIGIN should only initialize once during setup");
  origin.release();  // the cache's from now on
}

std::optional<std::string> normalize_channel_text(std::string_view bytes) {
  if (!url::is_valid_utf8(bytes)) return std::nullopt;
  return url::ascii_lowercase(url::trim_unicode_white_space(bytes));
}

std::optional<SiteChannel> read_persisted_desktop_site_channel(const platform::AppHandle& app) {
  auto path = desktop_site_channel_path(app);
  if (!path.ok()) return std::nullopt;
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  auto text = normalize_channel_text(*bytes);
  if (text == kCanaryChannel || text == kProductionChannel) return *text;
  return std::nullopt;
}

platform::Result<std::filesystem::path> desktop_site_channel_path(const platform::AppHandle& app) {
  auto dir = app.local_data_dir();
  if (!dir.ok()) return dir.error();
  *dir /= kSiteChannelFileName;  // in place: a path's copy copies each of its parts
  return std::move(*dir);
}

std::string get_desktop_site_channel(const platform::AppHandle& app) {
  return read_persisted_desktop_site_channel(app) == kCanaryChannel ? kCanaryChannel : kProductionChannel;
}

platform::Status set_desktop_site_channel(const platform::AppHandle& app, const std::string& channel) {
  auto value = normalize_channel_text(channel);
  if (value != kProductionChannel && value != kCanaryChannel)
    return platform::Error{platform::ErrorKind::InvalidArgument, "channel must be production or canary"};
  auto path = desktop_site_channel_path(app);
  if (!path.ok()) return path.error();
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return platform::Error{platform::ErrorKind::Io, ec.message()};
  auto written = replace_file(*path, *value + "\n");
  if (!written.ok()) return written;
  app.restart();
  return {};
}

}  // namespace core
