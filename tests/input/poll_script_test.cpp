// The poll script against a stand-in of a page's storage, run by node: what it reads and
// what it answers for every kind of stored value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "input/poll.h"
#include "platform/json.h"

namespace {

using platform::Json;

constexpr const char* kNode = "/usr/bin/node";

const char* const kHarness = R"JS(
const vm = require('vm');
const fs = require('fs');
const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = input.cases.map((c) => {
  const page = { localStorage: { getItem(k) {
    if (c.throws) throw new Error('SecurityError');
    return Object.prototype.hasOwnProperty.call(c.items, k) ? c.items[k] : null;
  } } };
  vm.createContext(page);
  return vm.runInContext(input.script, page);
});
process.stdout.write(JSON.stringify(out));
)JS";

std::string result(const std::string& ptt, const std::string& keys, const std::string& scales) {
  return "{\"ptt\":\"" + ptt + "\"," + keys + "," + scales + "}";
}
const std::string kDefaultKeys = R"("mdtKey":"f5","radioKey":"f6","phoneKey":"f7")";
const std::string kDefaultScales = R"("mdtScale":1,"radioScale":1,"phoneScale":1)";

TEST(PollScript, ReadsTheStoredKeyAndPreferencesWithTheirDefaults) {
  if (::access(kNode, X_OK) != 0) GTEST_SKIP() << "node is not installed";
  const struct {
    const char* name;
    Json items;
    bool throws;
    std::string answer;
  } cases[] = {
      {"nothing stored", Json::object(), false, result("`", kDefaultKeys, kDefaultScales)},
      {"empty key", {{"radio_ptt_key", ""}}, false, result("`", kDefaultKeys, kDefaultScales)},
      {"key with blanks", {{"radio_ptt_key", " F5 "}}, false, result(" F5 ", kDefaultKeys, kDefaultScales)},
      {"storage throws", {{"radio_ptt_key", "F5"}}, true, result("`", kDefaultKeys, kDefaultScales)},
      {"preferences not JSON", {{"radio_ptt_key", "F6"}, {"mdt_overlay_prefs_v1", "{oops"}}, false,
       result("F6", kDefaultKeys, kDefaultScales)},
      {"preferences null", {{"mdt_overlay_prefs_v1", "null"}}, false, result("`", kDefaultKeys, kDefaultScales)},
      {"preferences a number", {{"mdt_overlay_prefs_v1", "3"}}, false, result("`", kDefaultKeys, kDefaultScales)},
      {"preferences a string", {{"mdt_overlay_prefs_v1", "\"x\""}}, false,
       result("`", kDefaultKeys, kDefaultScales)},
      {"toggle keys", {{"mdt_overlay_prefs_v1", R"({"mdtToggleKey":"","radioToggleKey":0,"phoneToggleKey":7})"}},
       false, result("`", R"("mdtKey":"f5","radioKey":"f6","phoneKey":"7")", kDefaultScales)},
      {"falsy keys", {{"mdt_overlay_prefs_v1", R"({"mdtToggleKey":false,"radioToggleKey":null,"phoneToggleKey":"F9"})"}},
       false, result("`", R"("mdtKey":"f5","radioKey":"f6","phoneKey":"F9")", kDefaultScales)},
      {"scales",
       {{"mdt_overlay_prefs_v1", R"({"mdtOverlayScale":0,"radioOverlayScale":"1.25","phoneOverlayScale":null})"}},
       false, result("`", kDefaultKeys, R"("mdtScale":0,"radioScale":1.25,"phoneScale":1)")},
      {"odd scales", {{"mdt_overlay_prefs_v1", R"({"mdtOverlayScale":"","radioOverlayScale":true,"phoneOverlayScale":"abc"})"}},
       false, result("`", kDefaultKeys, R"("mdtScale":0,"radioScale":1,"phoneScale":null)")},
  };

  Json input = {{"script", input::hotkey_poll_script()}, {"cases", Json::array()}};
  for (const auto& c : cases) input["cases"].push_back({{"items", c.items}, {"throws", c.throws}});
  const auto dir = std::filesystem::temp_directory_path() / ("corvelind-poll-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "harness.js") << kHarness;
  std::ofstream(dir / "input.json") << input.dump();
  const std::string command = std::string(kNode) + " '" + (dir / "harness.js").string() + "' '" +
                              (dir / "input.json").string() + "' 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  Json answers = Json::parse(output, nullptr, false);
  ASSERT_TRUE(answers.is_array()) << output;
  ASSERT_EQ(answers.size(), std::size(cases)) << output;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers[i], Json(cases[i].answer)) << cases[i].name;
    // And the shell reads every one of them.
    EXPECT_TRUE(input::read_poll_result(Json(cases[i].answer).dump()).has_value()) << cases[i].name;
  }
}

}  // namespace
