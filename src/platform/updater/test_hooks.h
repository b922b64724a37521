// Settings that only a build with CORVELIND_TEST_HOOKS honours: a release build ignores
// the environment here and trusts only the system's certificate authorities.
#pragma once

#include <optional>
#include <string>

namespace platform::updater::test_hooks {

// CORVELIND_TEST_CA_FILE: the certificate authority of a loopback test server.
std::optional<std::string> ca_file();
// CORVELIND_TEST_UPDATER_ENDPOINT and CORVELIND_TEST_UPDATER_PUBKEY: the manifest address
// and the verification key, in place of the built-in ones.
std::optional<std::string> endpoint();
std::optional<std::string> public_key();

}  // namespace platform::updater::test_hooks
