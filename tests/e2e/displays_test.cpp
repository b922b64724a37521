// The tests' own X servers: ctest starts many tests at once, and each must have a display
// that no other test's programs share.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

TEST(TestDisplays, ServersStartedAtOnceEachHaveADisplayOfTheirOwn) {
  e2e::TempDir dir;
  // Started from one process, they all try the same numbers first: the closest race there is.
  constexpr std::size_t kAtOnce = 6;
  std::vector<std::unique_ptr<e2e::XServer>> servers(kAtOnce);
  {
    std::vector<std::jthread> starts;
    for (std::size_t i = 0; i < kAtOnce; ++i)
      starts.emplace_back([&, i] {
        servers[i] = std::make_unique<e2e::XServer>(dir.path / ("xvfb-" + std::to_string(i) + ".log"), 64, 64);
      });
  }
  std::set<std::string> displays;
  for (const auto& server : servers) {
    ASSERT_FALSE(server->display().empty());
    displays.insert(server->display());
  }
  EXPECT_EQ(displays.size(), kAtOnce);
}

}  // namespace
