// Images a page holds as resources; menus take them as icons.
#pragma once

#include "platform/modules/resources.h"
#include "platform/window.h"

namespace platform::modules {

struct ImageResource : Resource {
  explicit ImageResource(Image i) : image(std::move(i)) {}
  Image image;
};

}  // namespace platform::modules
