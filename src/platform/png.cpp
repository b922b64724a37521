#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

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
  // What the reader still holds goes on every way out, a thrown one included; once the
  // reader has freed it itself, freeing it again does nothing.
  const std::unique_ptr<png_image, decltype(&png_image_free)> reading(&image, png_image_free);
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    return Error{ErrorKind::Image, std::string("invalid icon: ") + image.message};
  return out;
}

}  // namespace platform
