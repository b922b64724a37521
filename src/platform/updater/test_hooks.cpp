#include "platform/updater/test_hooks.h"

#include <cstdlib>

namespace platform::updater::test_hooks {

namespace {
std::optional<std::string> from_environment([[maybe_unused]] const char* name) {
#ifdef CORVELIND_TEST_HOOKS
  if (const char* value = std::getenv(name); value && *value) return std::string(value);
#endif
  return std::nullopt;
}
}  // namespace

std::optional<std::string> ca_file() { return from_environment("CORVELIND_TEST_CA_FILE"); }
std::optional<std::string> endpoint() { return from_environment("CORVELIND_TEST_UPDATER_ENDPOINT"); }
std::optional<std::string> public_key() { return from_environment("CORVELIND_TEST_UPDATER_PUBKEY"); }

}  // namespace platform::updater::test_hooks
