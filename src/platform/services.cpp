#include "platform/services.h"

namespace platform {
namespace single_instance {
ServiceSpec init(SecondLaunchCallback callback) { return {ServiceKind::SingleInstance, std::move(callback)}; }
}  // namespace single_instance
namespace global_shortcut {
ServiceSpec init() { return {ServiceKind::GlobalShortcut, nullptr}; }
}  // namespace global_shortcut
namespace updater {
ServiceSpec init() { return {ServiceKind::Updater, nullptr}; }
}  // namespace updater
namespace opener {
ServiceSpec init() { return {ServiceKind::Opener, nullptr}; }
}  // namespace opener
namespace deep_link {
ServiceSpec init() { return {ServiceKind::DeepLink, nullptr}; }
}  // namespace deep_link
}  // namespace platform
