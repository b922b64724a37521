#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/window.h"

namespace platform {

Result<Image> decode_png(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    return Error{ErrorKind::Image, "invalid icon: not a PNG image"};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return Error{ErrorKind::Image, std::string("invalid icon: ") + image.message};
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return Error{ErrorKind::Image, "invalid icon: " + message};
  }
  return out;
}

}  // namespace platform
