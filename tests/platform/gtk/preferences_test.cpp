// A web view's preferences by their WebKit names: each lands on the engine's setting, and one
// set to the value it has already leaves the settings untouched, so the views of those settings
// hear nothing of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_owned.h"
#include "platform/gtk/gtk_preferences.h"

namespace platform::gtk {
namespace {

// What the settings told whoever listens (a web view made with them listens to every change).
struct Heard {
  std::vector<std::string> names;
  static void on_notify(GObject*, GParamSpec* spec, gpointer data) {
    static_cast<Heard*>(data)->names.emplace_back(g_param_spec_get_name(spec));
  }
};

WebKitFeature* feature_named(const char* identifier) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  WebKitFeature* found = nullptr;
  for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i)
    if (g_strcmp0(webkit_feature_get_identifier(webkit_feature_list_get(all, i)), identifier) == 0)
      found = webkit_feature_list_get(all, i);
  if (found) webkit_feature_ref(found);
  webkit_feature_list_unref(all);
  return found;
}

// The engine's settings read GTK's, which need a display.
class GtkPreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
};

TEST_F(GtkPreferences, ASettingIsWrittenOnlyWhenItsValueChanges) {
  GOwned<WebKitSettings> settings(webkit_settings_new());
  Heard heard;
  g_signal_connect(settings.get(), "notify", G_CALLBACK(Heard::on_notify), &heard);
  const bool webrtc = webkit_settings_get_enable_webrtc(settings.get());

  // The value it has: nothing is written.
  ASSERT_TRUE(set_webkit_preference(settings.get(), "peerConnectionEnabled", webrtc).ok());
  EXPECT_TRUE(heard.names.empty());

  // A new value is written once, and asking for it again writes nothing more.
  for (int ask = 0; ask < 2; ++ask) ASSERT_TRUE(set_webkit_preference(settings.get(), "peerConnectionEnabled", !webrtc).ok());
  EXPECT_EQ(bool(webkit_settings_get_enable_webrtc(settings.get())), !webrtc);
  EXPECT_EQ(heard.names, std::vector<std::string>{"enable-webrtc"});
}

TEST_F(GtkPreferences, AFeatureTakesTheValueAskedForEitherWay) {
  WebKitFeature* recorder = feature_named("MediaRecorder");
  if (!recorder) GTEST_SKIP() << "this engine has no MediaRecorder feature";
  GOwned<WebKitSettings> settings(webkit_settings_new());
  const bool was = webkit_settings_get_feature_enabled(settings.get(), recorder);
  for (bool value : {was, !was, !was, was}) {
    ASSERT_TRUE(set_webkit_preference(settings.get(), "mediaRecorderEnabled", value).ok());
    EXPECT_EQ(bool(webkit_settings_get_feature_enabled(settings.get(), recorder)), value);
  }
  webkit_feature_unref(recorder);
  EXPECT_FALSE(set_webkit_preference(settings.get(), "noSuchThingEnabled", true).ok());
}

}  // namespace
}  // namespace platform::gtk
