// The link schemes read from the plugin settings, and the restart arguments that drop them.
#include <gtest/gtest.h>

#include "platform/services.h"

namespace {

using platform::Json;
namespace deep_link = platform::deep_link;

TEST(DeepLinkSchemes, ReadFromEitherSettingsFormWithTheShellsOwnAsDefault) {
  struct Case {
    const char* settings;
    std::vector<std::string> schemes;
  };
  const Case cases[] = {
      {R"({"deep-link":{"desktop":{"schemes":["Corvelind","dispatch"]}}})", {"corvelind", "dispatch"}},
      {R"({"deep-link":{"desktop":[{"schemes":["one"]},{"schemes":["TWO"]}]}})", {"one", "two"}},
      {R"({"deep-link":{"desktop":{"schemes":["",7,"kept"]}}})", {"kept"}},
      {R"({"deep-link":{"desktop":{"schemes":[""]}}})", {"corvelind"}},
      {R"({"deep-link":"not an object"})", {"corvelind"}},
      {R"({})", {"corvelind"}},
      {R"([])", {"corvelind"}},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_link::schemes(Json::parse(c.settings)), c.schemes) << c.settings;
}

TEST(DeepLinkSchemes, RestartArgumentsDropLinksOfThoseSchemesOnly) {
  const auto settings = Json::parse(R"({"deep-link":{"desktop":[{"schemes":["dispatch"]}]}})");
  const std::vector<std::string> args{"corvelind-bin", "--verbose", " DISPATCH://nav", "corvelind://x", ""};
  EXPECT_EQ(deep_link::restart_arguments(args, settings),
            (std::vector<std::string>{"corvelind-bin", "--verbose", "corvelind://x", ""}));
  // The program's own name stays even when it looks like a link.
  EXPECT_EQ(deep_link::restart_arguments({"corvelind://a", "corvelind://b"}, Json::object()),
            (std::vector<std::string>{"corvelind://a"}));
}

}  // namespace
