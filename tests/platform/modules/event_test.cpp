// Events from pages reach pages and only those native listeners that asked for page events.
#include "fixture.h"

using namespace modules_test;
using platform::Json;

namespace {

TEST_F(ModulesFixture, APageCannotForgeADeepLinkForNativeListeners) {
  std::vector<platform::Event> native, page_aware;
  handle.listen(platform::kDeepLinkEvent, [&](const platform::Event& e) { native.push_back(e); });
  handle.listen(platform::kDeepLinkEvent, [&](const platform::Event& e) { page_aware.push_back(e); }, true);

  ok("plugin:event|emit", Json{{"event", platform::kDeepLinkEvent}, {"payload", {"corvelind://auth?token=x"}}});
  ok("plugin:event|emit_to",
     Json{{"target", "main"}, {"event", platform::kDeepLinkEvent}, {"payload", {"corvelind://nav?to=/x"}}},
     "gps-hud");
  backend->settle();

  EXPECT_TRUE(native.empty());
  ASSERT_EQ(page_aware.size(), 2u);
  EXPECT_TRUE(page_aware[0].from_page);
  EXPECT_EQ(page_aware[0].source_label, "main");
  EXPECT_EQ(page_aware[1].source_label, "gps-hud");

  // The service's own delivery still reaches the native listener.
  backend->deliver_deep_link({"corvelind://auth?token=real"});
  ASSERT_EQ(native.size(), 1u);
  EXPECT_FALSE(native[0].from_page);
}

TEST_F(ModulesFixture, PageEventsReachPagesOnceAndEmitToOnlyItsTarget) {
  auto listener = ok("plugin:event|listen", Json{{"event", "mdt:status"}}, "gps-hud");
  EXPECT_TRUE(listener.is_number_unsigned());

  ok("plugin:event|emit", Json{{"event", "mdt:status"}, {"payload", {{"unit", 7}}}});
  ok("plugin:event|emit_to", Json{{"target", "gps-hud"}, {"event", "mdt:only-hud"}});
  ok("plugin:event|emit_to", Json{{"target", "closed-overlay"}, {"event", "mdt:nobody"}});
  backend->settle();

  using Events = std::vector<std::pair<std::string, Json>>;
  EXPECT_EQ(backend->window("gps-hud")->page_events,
            (Events{{"mdt:status", Json{{"unit", 7}}}, {"mdt:only-hud", nullptr}}));
  EXPECT_EQ(backend->window("main")->page_events, (Events{{"mdt:status", Json{{"unit", 7}}}}));

  EXPECT_EQ(ok("plugin:event|unlisten", Json{{"event", "mdt:status"}, {"eventId", listener}}, "gps-hud"), nullptr);
  EXPECT_EQ(ok("plugin:event|unlisten", Json{{"eventId", listener}}, "gps-hud"), nullptr) << "twice is no error";
}

TEST_F(ModulesFixture, EventNamesAreChecked) {
  for (const std::string& name : {std::string(""), std::string("has space"), std::string("quote\""),
                                 std::string(513, 'e')})
    EXPECT_EQ(error("plugin:event|emit", Json{{"event", name}}),
              "invalid argument `event` for command plugin:event|emit: event names are 1 to 512 letters, digits, "
              "\"-\", \"/\", \":\" or \"_\"");
}

}  // namespace
