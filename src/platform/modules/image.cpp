// Images from encoded bytes, from a file among the application's resources, or from pixels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/fd.h"
#include "platform/modules/image.h"
#include "platform/modules/module.h"
#include "platform/modules/resource_path.h"

namespace platform::modules {

namespace {

// Bounds that keep one page's image, and its pixels as a JSON answer, a modest size.
constexpr std::uint64_t kMaxSide = 8192;
constexpr std::uint64_t kMaxPixels = 4096ull * 1024;
constexpr std::uintmax_t kMaxFileBytes = 32ull * 1024 * 1024;

Status check_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return Error{ErrorKind::Image, "image of " + std::to_string(width) + "x" + std::to_string(height) +
                                       " pixels refused: at most 8192 pixels a side and 4194304 in all"};
  return {};
}

// The size a PNG announces in its header, checked before the decoder allocates for it.
Status check_png_header(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()) ||
      !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR"))
    return Error{ErrorKind::Image, "invalid image: not a PNG image"};
  auto be32 = [&](std::size_t at) {
    return std::uint64_t(bytes[at]) << 24 | std::uint64_t(bytes[at + 1]) << 16 | std::uint64_t(bytes[at + 2]) << 8 |
           std::uint64_t(bytes[at + 3]);
  };
  return check_dimensions(be32(16), be32(20));
}

Result<Image> decode(const std::vector<std::uint8_t>& bytes) {
  MODULES_CHECK(check_png_header(bytes));
  auto image = decode_png(bytes);
  if (!image.ok()) {
    std::string text = image.error().display();
    const std::string icon = "invalid icon: ";
    if (text.rfind(icon, 0) == 0) text = "invalid image: " + text.substr(icon.size());
    return Error{ErrorKind::Image, text};
  }
  return image;
}

Result<Json> add(const CommandCall& call, Image image) {
  MODULES_TRY(rid, add_resource(call.window, std::make_shared<ImageResource>(std::move(image))));
  return Json(rid);
}

Result<Json> from_bytes(const CommandCall& call) {
  MODULES_TRY(bytes, byte_list_arg(call, "bytes"));
  MODULES_TRY(image, decode(bytes));
  return add(call, std::move(image));
}

// Read through the descriptor that was checked, so the file cannot change under the check.
Result<std::vector<std::uint8_t>> read_small_file(const std::filesystem::path& path, const std::string& shown) {
  // Non-blocking, so that a pipe among the resources cannot stall the loop before the check.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return Error{ErrorKind::Io, "cannot read " + shown};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Error{ErrorKind::Io, shown + " is not a file"};
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes)
    return Error{ErrorKind::Io, shown + " is larger than 32 MiB"};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Result<Json> from_path(const CommandCall& call) {
  MODULES_TRY(path, text_arg(call, "path"));
  MODULES_TRY(file, confined_resource_path(call.window.app_handle().context().resource_dir, path));
  MODULES_TRY(bytes, read_small_file(file, backticked(path)));
  MODULES_TRY(image, decode(bytes));
  return add(call, std::move(image));
}

Result<Json> new_image(const CommandCall& call) {
  MODULES_TRY(rgba, byte_list_arg(call, "rgba"));
  MODULES_TRY(width, index_arg(call, "width"));
  MODULES_TRY(height, index_arg(call, "height"));
  MODULES_CHECK(check_dimensions(width, height));
  if (rgba.size() != width * height * 4)
    return invalid_argument(call, "rgba",
                            "expected " + std::to_string(width * height * 4) + " bytes (4 for each of " +
                                std::to_string(width) + "x" + std::to_string(height) + " pixels), found " +
                                std::to_string(rgba.size()));
  return add(call, Image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)});
}

Result<std::shared_ptr<ImageResource>> image_of(const CommandCall& call) {
  MODULES_TRY(rid, index_arg(call, "rid"));
  return resource_as<ImageResource>(call.window, rid, "an image");
}

}  // namespace

std::vector<CommandRow> image_commands() {
  return {
      {"plugin:image|from_bytes", Runs::Main, from_bytes},
      {"plugin:image|from_path", Runs::Main, from_path},
      {"plugin:image|new", Runs::Main, new_image},
      {"plugin:image|rgba", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(image, image_of(call));
         return Json(image->image.rgba);
       }},
      {"plugin:image|size", Runs::Main,
       [](const CommandCall& call) -> Result<Json> {
         MODULES_TRY(image, image_of(call));
         return Json{{"width", image->image.width}, {"height", image->image.height}};
       }},
  };
}

}  // namespace platform::modules
