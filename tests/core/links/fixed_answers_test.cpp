#include "core/fixed_answers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixture.h"

namespace links_test {
namespace {

using platform::Json;

struct PayloadCase {
  const char* name;
  std::string json;
  std::optional<std::string> refusal;  // none: accepted
};

class ActivityPayloads : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(ActivityPayloads, AreReadByTheRecordsRules) {
  const auto& c = GetParam();
  auto decoded = core::decode_activity_payload(Json::parse(c.json));
  if (c.refusal) {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().display(), *c.refusal);
  } else {
    EXPECT_TRUE(decoded.ok()) << decoded.error().display();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActivityPayloads,
    ::testing::Values(
        PayloadCase{"empty_object", "{}", std::nullopt},
        PayloadCase{"five_nulls", "[null,null,null,null,null]", std::nullopt},
        PayloadCase{"negative_time", R"({"started_at_unix":-5})", std::nullopt},
        PayloadCase{"largest_time", R"({"started_at_unix":9223372036854775807})", std::nullopt},
        PayloadCase{"smallest_time", R"({"started_at_unix":-9223372036854775808})", std::nullopt},
        PayloadCase{"null_time", R"({"started_at_unix":null})", std::nullopt},
        PayloadCase{"other_case_key_skipped", R"({"Details":5,"extra":[1,{}]})", std::nullopt},
        PayloadCase{"empty_array", "[]", "invalid length 0, expected struct ActivityPayload with 5 elements"},
        PayloadCase{"four_elements", R"(["a","b",1,"c"])",
                    "invalid length 4, expected struct ActivityPayload with 5 elements"},
        PayloadCase{"six_elements", R"(["a","b",1,"c","d","e"])", "invalid length 6, expected fewer elements in array"},
        PayloadCase{"short_array_with_a_bad_element", R"(["a",5])", "invalid type: integer `5`, expected a string"},
        PayloadCase{"whole_float_time", R"({"started_at_unix":1.0})", "invalid type: floating point `1.0`, expected i64"},
        PayloadCase{"exponent_time", R"({"started_at_unix":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        PayloadCase{"time_past_64_bits", R"({"started_at_unix":9223372036854775808})",
                    "invalid value: integer `9223372036854775808`, expected i64"},
        PayloadCase{"text_time", R"({"started_at_unix":"5"})", "invalid type: string \"5\", expected i64"},
        PayloadCase{"number_details", R"({"details":5})", "invalid type: integer `5`, expected a string"},
        PayloadCase{"boolean_key", R"([null,null,null,null,true])", "invalid type: boolean `true`, expected a string"},
        PayloadCase{"text", R"("hello")", "invalid type: string \"hello\", expected struct ActivityPayload"},
        PayloadCase{"number", "7", "invalid type: integer `7`, expected struct ActivityPayload"},
        PayloadCase{"boolean", "false", "invalid type: boolean `false`, expected struct ActivityPayload"},
        PayloadCase{"null", "null", "invalid type: null, expected struct ActivityPayload"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ActivityPayloadFields, ObjectAndArrayFormsFillTheSameFields) {
  for (const char* text : {R"({"large_image_key":"k","details":"d","state":"s","started_at_unix":1700000000,
                               "large_image_text":"t"})",
                           R"(["d","s",1700000000,"t","k"])"}) {
    auto decoded = core::decode_activity_payload(Json::parse(text));
    ASSERT_TRUE(decoded.ok()) << text;
    EXPECT_EQ(decoded->details, "d");
    EXPECT_EQ(decoded->state, "s");
    EXPECT_EQ(decoded->started_at_unix, 1700000000);
    EXPECT_EQ(decoded->large_image_text, "t");
    EXPECT_EQ(decoded->large_image_key, "k");
  }
}

// What the pages receive, byte for byte, through the dispatcher.
struct AnswerCase {
  const char* name;
  const char* command;
  platform::CommandArgs args;
  bool ok;
  std::string answer;  // the value as JSON text, or the refusal's text
};

class FixedAnswers : public LinksTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FixedAnswers, AnswerTheirFixedValues) {
  const auto& c = GetParam();
  start();
  stand_in_main();
  auto answer = backend->page_call_wait("main", kSiteOrigin, c.command, c.args);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->ok, c.ok);
  EXPECT_EQ(c.ok ? answer->value.dump() : answer->value.get<std::string>(), c.answer);
  EXPECT_TRUE(backend->journal_with("stderr ").empty());
}

const platform::CommandArgs kRaw = platform::RawBody{0xFF, 0x00, 0x7B};

INSTANTIATE_TEST_SUITE_P(
    Table, FixedAnswers,
    ::testing::Values(
        AnswerCase{"vehicle_hud", "detect_vehicle_hud_ui", Json::object(), true,
                   R"({"available":false,"detected":false,"confidence":0.0})"},
        AnswerCase{"vehicle_hud_raw_body", "detect_vehicle_hud_ui", kRaw, true,
                   R"({"available":false,"detected":false,"confidence":0.0})"},
        AnswerCase{"game_in_front", "is_roblox_foreground", Json{{"anything", 1}}, true, "true"},
        AnswerCase{"game_in_front_raw_body", "is_roblox_foreground", kRaw, true, "true"},
        AnswerCase{"clear_activity", "clear_discord_activity", kRaw, true, "null"},
        AnswerCase{"set_activity", "set_discord_activity", Json{{"payload", {{"details", "On patrol"}}}}, true, "null"},
        AnswerCase{"toggle_keys", "sync_overlay_toggle_keys",
                   Json{{"mdtKey", ""}, {"radioKey", "F9"}, {"phoneKey", "\u00e9"}}, true, "null"}),
    [](const auto& row) { return std::string(row.param.name); });

// The refusal is the dispatcher's; it names the argument and the command.
TEST_F(LinksTest, MalformedFixedAnswerCallsAreRefused) {
  start();
  stand_in_main();
  struct {
    const char* command;
    Json args;
    const char* key;
  } refused[] = {
      {"set_discord_activity", Json{{"payload", Json::array()}}, "payload"},
      {"set_discord_activity", Json{{"payload", nullptr}}, "payload"},
      {"set_discord_activity", Json::object(), "payload"},
      {"sync_overlay_toggle_keys", Json{{"mdtKey", "a"}, {"phoneKey", "c"}}, "radioKey"},
      {"sync_overlay_toggle_keys", Json{{"mdtKey", 5}}, "mdtKey"},
  };
  for (const auto& r : refused) {
    auto answer = backend->page_call_wait("main", kSiteOrigin, r.command, r.args);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok) << r.command << " " << r.args.dump();
    const auto text = answer->value.get<std::string>();
    EXPECT_NE(text.find(r.command), std::string::npos) << text;
    EXPECT_NE(text.find(r.key), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace links_test
