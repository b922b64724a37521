// WebKit preferences by their macOS names, mapped onto WebKitGTK's settings.
#include <cstring>

#include "platform/gtk/gtk_preferences.h"

namespace platform::gtk {

namespace {

enum class Target {
  Property,  // a WebKitSettings property
  Feature,   // a WebKitFeature, by identifier
  Engine,    // decided by the engine itself (where capture runs): taken, nothing to set
};

struct Mapping {
  const char* key;
  Target target;
  const char* name;
};

// Where capture runs is the engine's choice here: it has no GPU process, and forcing the
// macOS layout on it would break capture rather than enable it.
constexpr Mapping kMappings[] = {
    {"mediaDevicesEnabled", Target::Property, "enable-media-stream"},
    {"mediaCaptureRequiresSecureConnection", Target::Feature, "MediaCaptureRequiresSecureConnection"},
    {"mediaSourceEnabled", Target::Property, "enable-mediasource"},
    {"screenCaptureEnabled", Target::Feature, "ScreenCapture"},
    {"displayCaptureEnabled", Target::Feature, "ScreenCapture"},
    {"captureVideoInUIProcessEnabled", Target::Engine, nullptr},
    {"captureVideoInGPUProcessEnabled", Target::Engine, nullptr},
    {"captureAudioInUIProcessEnabled", Target::Engine, nullptr},
    {"captureAudioInGPUProcessEnabled", Target::Engine, nullptr},
    {"peerConnectionEnabled", Target::Property, "enable-webrtc"},
    {"mediaRecorderEnabled", Target::Feature, "MediaRecorder"},
};

WebKitFeature* find_feature(const std::string& identifier) {
  static WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* f = webkit_feature_list_get(all, i);
    if (identifier == webkit_feature_get_identifier(f)) return f;
  }
  return nullptr;
}

// "fooBarEnabled" names the feature "FooBar".
std::string feature_identifier(const std::string& key) {
  std::string id = key;
  const std::string suffix = "Enabled";
  if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
    id.erase(id.size() - suffix.size());
  if (!id.empty()) id[0] = g_ascii_toupper(id[0]);
  return id;
}

Status set_feature(WebKitSettings* settings, const std::string& key, const std::string& identifier, bool value) {
  WebKitFeature* feature = find_feature(identifier);
  if (!feature) return Error{ErrorKind::Other, "unknown WebKit preference '" + key + "'"};
  if (bool(webkit_settings_get_feature_enabled(settings, feature)) != value)
    webkit_settings_set_feature_enabled(settings, feature, value);
  return {};
}

void set_property(WebKitSettings* settings, const char* name, bool value) {
  gboolean now = FALSE;
  g_object_get(settings, name, &now, nullptr);
  if (bool(now) != value) g_object_set(settings, name, gboolean(value), nullptr);
}

}  // namespace

// Only a value that changes is set: every set, to the value the setting has or not, has the
// engine update the views of these settings, on the main loop while a new window's page
// loads (every window asks for its media-capture preferences then, some twice).
Status set_webkit_preference(WebKitSettings* settings, const std::string& key, bool value) {
  for (const auto& m : kMappings) {
    if (key != m.key) continue;
    switch (m.target) {
      case Target::Property:
        set_property(settings, m.name, value);
        return {};
      case Target::Feature:
        return set_feature(settings, key, m.name, value);
      case Target::Engine:
        return {};
    }
  }
  // Any other name is taken when the engine has a feature of that name.
  return set_feature(settings, key, feature_identifier(key), value);
}

bool apply_browser_argument(WebKitSettings* settings, const std::string& argument) {
  if (argument == "--autoplay-policy=no-user-gesture-required") {
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    return true;
  }
  return false;
}

}  // namespace platform::gtk
