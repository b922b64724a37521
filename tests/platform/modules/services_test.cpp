// Application information, the deep-link service's current links and the update service.
#include "fixture.h"

using namespace modules_test;
using platform::Json;

namespace {

TEST_F(ModulesFixture, ApplicationInformationComesFromTheContext) {
  EXPECT_EQ(ok("plugin:app|name"), "Corvelind");
  EXPECT_EQ(ok("plugin:app|version"), "1.2.3");
  EXPECT_EQ(ok("plugin:app|identifier"), "app.corvelind.test");
  EXPECT_EQ(ok("plugin:app|supports_multiple_windows"), true);
  EXPECT_TRUE(ok("plugin:app|framework_version").is_string());
}

TEST_F(ModulesFixture, CurrentDeepLinks) {
  EXPECT_EQ(ok("plugin:deep-link|get_current"), nullptr);
  backend->set_current_deep_links(std::vector<std::string>{"corvelind://nav?to=/mdt"});
  EXPECT_EQ(ok("plugin:deep-link|get_current"), Json({"corvelind://nav?to=/mdt"}));
}

struct UpdaterFixture : ModulesFixture {
  std::shared_ptr<platform::headless::ScriptedUpdate> update = std::make_shared<platform::headless::ScriptedUpdate>();

  void SetUp() override {
    ModulesFixture::SetUp();
    update->update_info.version = "1.3.0";
    update->update_info.current_version = "1.2.3";
    update->update_info.body = "Fixes";
    update->chunks = {100, 200};
    backend->script_update_check([this]() -> platform::Result<std::shared_ptr<platform::Update>> {
      return std::shared_ptr<platform::Update>(update);
    });
  }
};

TEST_F(ModulesFixture, CheckWithoutAnUpdateAnswersNull) {
  EXPECT_EQ(ok("plugin:updater|check"), nullptr);
  backend->script_update_check([]() -> platform::Result<std::shared_ptr<platform::Update>> {
    return platform::Error{platform::ErrorKind::Io, "endpoint unreachable"};
  });
  EXPECT_EQ(error("plugin:updater|check"), "endpoint unreachable");
}

TEST_F(UpdaterFixture, CheckThenDownloadAndInstall) {
  auto found = ok("plugin:updater|check");
  EXPECT_EQ(found["version"], "1.3.0");
  EXPECT_EQ(found["currentVersion"], "1.2.3");
  EXPECT_EQ(found["date"], nullptr);
  EXPECT_EQ(found["body"], "Fixes");
  EXPECT_EQ(ok("plugin:updater|download_and_install", Json{{"rid", found["rid"]}}), nullptr);

  update->result = platform::Error{platform::ErrorKind::Other, "signature does not verify"};
  EXPECT_EQ(error("plugin:updater|download_and_install", Json{{"rid", found["rid"]}}), "signature does not verify");
}

TEST_F(UpdaterFixture, InstallNeedsADownloadFirst) {
  auto rid = ok("plugin:updater|check")["rid"];
  EXPECT_EQ(error("plugin:updater|install", Json{{"rid", rid}}),
            "the update has not been downloaded: call plugin:updater|download first");

  update->download_result = platform::Error{platform::ErrorKind::Io, "connection reset"};
  EXPECT_EQ(error("plugin:updater|download", Json{{"rid", rid}}), "connection reset");
  EXPECT_FALSE(call("plugin:updater|install", Json{{"rid", rid}}).ok) << "a failed download installs nothing";

  update->download_result = {};
  EXPECT_EQ(ok("plugin:updater|download", Json{{"rid", rid}}), nullptr);
  EXPECT_EQ(ok("plugin:updater|install", Json{{"rid", rid}}), nullptr);
}

}  // namespace
