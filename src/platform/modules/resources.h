// Resources a page holds by id (images, menus, updates), kept per calling window and
// released with it or by "plugin:resources|close".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/window.h"

namespace platform::modules {

struct Resource {
  virtual ~Resource() = default;
};

Result<std::uint64_t> add_resource(const WebviewWindow& owner, std::shared_ptr<Resource> resource);
Result<std::shared_ptr<Resource>> find_resource(const WebviewWindow& owner, std::uint64_t rid);
Status close_resource(const WebviewWindow& owner, std::uint64_t rid);

// The resource as its kind; what names the kind in the error ("an image").
template <class R>
Result<std::shared_ptr<R>> resource_as(const WebviewWindow& owner, std::uint64_t rid, const char* what) {
  auto found = find_resource(owner, rid);
  if (!found.ok()) return found.error();
  auto typed = std::dynamic_pointer_cast<R>(found.value());
  if (!typed) return Error{ErrorKind::InvalidArgument, "resource " + std::to_string(rid) + " is not " + what};
  return typed;
}

}  // namespace platform::modules
