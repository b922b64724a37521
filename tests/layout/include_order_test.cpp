// Includes run one way, down the list of rooms in the README's Layout. Every include line
// under src/ is read and judged by the rooms below; a file lands in a room by its path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Room {
  std::string_view name;
  // Higher rooms have lower numbers; a file includes its own room or one with a higher
  // number. Two rooms of one number stay apart.
  int tier;
  // Folders end in "/"; a name ending in "." takes a header and its source; else one file.
  std::vector<std::string_view> paths;
  bool shell = false;     // sees of the platform only its public face
  bool platform = false;  // part of the web view framework
  bool face = false;      // the platform's public face
  bool tests_only = false;  // built with the tests alone: no room of the program includes it
};

// The README's Layout shows this table row by row: the room, its tier, what it may include.
const std::vector<Room>& rooms() {
  static const std::vector<Room> table = {
      {"the program", 0, {"main.cpp"}},
      {"lib", 1, {"lib/"}, true},
      {"input", 2, {"input/"}, true},
      {"overlays", 3, {"overlays/"}, true},
      {"macos_ptt", 3, {"macos_ptt/"}, true},
      {"core", 4, {"core/"}, true},
      {"config", 5, {"config/"}, true},
      {"the gtk backend", 6, {"platform/gtk/"}, false, true},
      {"the headless backend", 6, {"platform/headless/"}, false, true, false, true},
      // What the tests reach beyond the public face.
      {"the test seams", 7, {"platform/testing/"}, false, true, false, true},
      // Where the platform's own commands join the application.
      {"the handles and builder", 7, {"platform/app.cpp", "platform/window.cpp"}, false, true},
      {"the platform's modules", 8, {"platform/modules/"}, false, true},
      {"the platform's machinery", 9, {"platform/machinery/"}, false, true},
      {"the update service", 9, {"platform/updater/"}, false, true},
      // The configuration checks its version and update key by the service's own rules.
      {"the platform's public face", 10,
       {"platform/app.h", "platform/window.h", "platform/command.", "platform/services.", "platform/json.",
        "platform/result.", "platform/runtime.h", "platform/diag.h", "platform/macos.", "platform/macos_keys.h", "platform/png.",
        "platform/fd.h", "platform/updater/version.", "platform/updater/minisign."},
       false, true, true},
      {"url", 11, {"url/"}},
      // Built as its own module for the web process: it reaches nothing of the UI process.
      {"the web extension", 11, {"platform/gtk/web_extension/"}, false, true},
  };
  return table;
}

bool in(std::string_view path, std::string_view member) {
  if (member.ends_with('/') || member.ends_with('.')) return path.starts_with(member);
  return path == member;
}

// The room of the longest path that takes the file, so a file named in a room wins over its folder.
const Room* room_of(std::string_view path) {
  const Room* best = nullptr;
  std::size_t best_length = 0;
  for (const auto& room : rooms())
    for (auto member : room.paths)
      if (in(path, member) && member.size() > best_length) {
        best = &room;
        best_length = member.size();
      }
  return best;
}

struct Include {
  int line;
  std::string target;
  bool quoted;  // "..." rather than <...>
};

struct SourceFile {
  std::string path;  // below src/
  std::vector<Include> includes;
};

// Each arrow the order refuses, as "file:line includes target: why".
std::vector<std::string> violations(const std::vector<SourceFile>& files) {
  std::vector<std::string> found;
  for (const auto& file : files) {
    const Room* from = room_of(file.path);
    if (!from) {
      found.push_back(file.path + " lies in no room of the layout");
      continue;
    }
    for (const auto& include : file.includes) {
      const Room* to = room_of(include.target);
      // A bracketed name outside every room is a system or library header.
      if (!to && !include.quoted) continue;
      auto refuse = [&](const std::string& why) {
        found.push_back(file.path + ":" + std::to_string(include.line) + " includes " + include.target + ": " + why);
      };
      if (!to) {
        refuse("names no room of the layout");
      } else if (to == from) {
        continue;
      } else if (to->tier <= from->tier) {
        refuse(std::string(from->name) + " sits below " + std::string(to->name) +
               (to->tier == from->tier ? " or beside it" : ""));
      } else if (from->shell && to->platform && !to->face) {
        refuse("the shell sees only the platform's public face, not " + std::string(to->name));
      } else if (to->tests_only && !from->tests_only) {
        refuse(std::string(to->name) + " is built with the tests alone, not into " + std::string(from->name));
      }
    }
  }
  return found;
}

std::vector<Include> read_includes(const std::filesystem::path& file) {
  static const std::regex directive(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
  std::vector<Include> includes;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch m;
    if (std::regex_search(text, m, directive)) includes.push_back({line, m[2].str(), m[1].str() == "\""});
  }
  return includes;
}

std::vector<SourceFile> source_tree() {
  const std::filesystem::path root = std::filesystem::path(CORVELIND_SOURCE_DIR) / "src";
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    files.push_back({entry.path().lexically_relative(root).generic_string(), read_includes(entry.path())});
  }
  return files;
}

TEST(IncludeOrder, EveryIncludeOfTheSourcesRunsDownTheLayout) {
  const auto files = source_tree();
  // A wrong root would pass with nothing read.
  ASSERT_NE(std::find_if(files.begin(), files.end(), [](const SourceFile& f) { return f.path == "lib/app.cpp"; }),
            files.end());
  const auto found = violations(files);
  std::string listed;
  for (const auto& v : found) listed += "\n  " + v;
  EXPECT_TRUE(found.empty()) << "includes against the layout:" << listed;
}

struct Arrow {
  const char* name;
  const char* file;
  const char* target;
  bool admitted;
  bool quoted = true;
};

const Arrow kArrows[] = {
    {"core_reaching_up_to_overlays", "core/dispatcher.cpp", "overlays/overlays.h", false},
    {"core_reaching_up_to_input", "core/startup.cpp", "input/poll.h", false},
    {"push_to_talk_reaching_up_to_the_entry", "macos_ptt/binding.cpp", "lib/push_to_talk.h", false},
    {"overlays_beside_push_to_talk", "overlays/scales.cpp", "macos_ptt/ptt.h", false},
    {"config_reaching_up_to_core", "config/context.cpp", "core/site_origin.h", false},
    {"the_entry_down_to_every_room", "lib/app.cpp", "input/poll.h", true},
    {"input_down_to_overlays", "input/poll.cpp", "overlays/overlays.h", true},
    {"overlays_down_to_core", "overlays/overlays.h", "core/command_row.h", true},
    {"push_to_talk_down_to_core", "macos_ptt/binding.cpp", "core/window_recipe.h", true},
    {"a_generated_header_of_its_room", "core/window_recipe.cpp", "core/window_icon.h", true},
    {"config_down_to_the_public_face", "config/context.h", "platform/app.h", true},
    {"config_to_the_update_services_key_rule", "config/plugin_settings.cpp", "platform/updater/minisign.h", true},
    {"shell_into_the_machinery", "core/startup.cpp", "platform/machinery/core.h", false},
    {"shell_into_a_backend", "lib/app.cpp", "platform/headless/headless.h", false},
    {"shell_into_the_gtk_backend_by_brackets", "core/main_window.cpp", "platform/gtk/gtk_backend.h", false, false},
    {"shell_into_the_update_service", "input/poll.cpp", "platform/updater/service.h", false},
    {"shell_into_the_modules", "overlays/guards.cpp", "platform/modules/module.h", false},
    {"shell_into_the_test_seams", "core/updates.cpp", "platform/testing/testing.h", false},
    {"shell_into_the_process_edge", "input/poll.cpp", "platform/machinery/process_edge.h", false},
    {"the_headless_backend_down_to_the_test_seams", "platform/headless/headless_loop.cpp",
     "platform/testing/testing.h", true},
    {"the_gtk_backend_beside_the_test_seams", "platform/gtk/gtk_backend.cpp", "platform/testing/testing.h", false},
    {"the_machinery_up_to_the_test_seams", "platform/machinery/core.cpp", "platform/testing/testing.h", false},
    {"the_test_seams_down_to_the_process_edge", "platform/testing/testing.cpp", "platform/machinery/process_edge.h",
     true},
    {"the_program_picks_a_backend", "main.cpp", "platform/gtk/gtk_backend.h", true},
    {"the_program_into_the_test_backend", "main.cpp", "platform/headless/headless.h", false},
    {"machinery_reaching_up_to_the_modules", "platform/machinery/core.cpp", "platform/modules/modules.h", false},
    {"the_builder_down_to_the_modules", "platform/app.cpp", "platform/modules/modules.h", true},
    {"the_public_face_into_the_machinery", "platform/json.h", "platform/machinery/core.h", false},
    {"a_backend_down_to_the_machinery", "platform/gtk/gtk_backend_impl.h", "platform/machinery/core.h", true},
    {"the_platform_down_to_url", "platform/services.cpp", "url/text.h", true},
    {"url_reaching_up_to_the_platform", "url/url.cpp", "platform/result.h", false},
    {"the_web_extension_into_its_backend", "platform/gtk/web_extension/extension.cpp", "platform/gtk/gtk_backend_impl.h",
     false},
    {"the_backend_down_to_the_web_extension", "platform/gtk/gtk_addresses.cpp", "platform/gtk/web_extension/protocol.h",
     true},
    {"a_path_outside_every_room", "core/startup.cpp", "../overlays/overlays.h", false},
    {"a_system_header", "core/startup.cpp", "string_view", true, false},
    {"a_file_in_no_room", "sandbox/probe.cpp", "platform/result.h", false},
};

class IncludeArrows : public ::testing::TestWithParam<Arrow> {};

std::string arrow_name(const ::testing::TestParamInfo<Arrow>& arrow) { return arrow.param.name; }

TEST_P(IncludeArrows, AreJudgedByTheirRooms) {
  const auto& arrow = GetParam();
  const auto found = violations({{arrow.file, {{1, arrow.target, arrow.quoted}}}});
  EXPECT_EQ(found.empty(), arrow.admitted) << (found.empty() ? "admitted" : found.front());
}

INSTANTIATE_TEST_SUITE_P(Layout, IncludeArrows, ::testing::ValuesIn(kArrows), arrow_name);

}  // namespace
