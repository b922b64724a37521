// The answers a window's top-frame loads give the engine's signals: which navigations go on,
// are held back by the top frame's rule, move to a fresh view or are refused, and which
// responses of the site are its outage.
#include <gtest/gtest.h>

#include "platform/gtk/gtk_navigation.h"

namespace {

using platform::gtk::LoadAnswer;
using platform::gtk::NavigationFacts;

const char* name_of(LoadAnswer answer) {
  switch (answer) {
    case LoadAnswer::go_on:
      return "go on";
    case LoadAnswer::hold:
      return "hold";
    case LoadAnswer::move_now:
      return "move now";
    case LoadAnswer::refuse:
      return "refuse";
  }
  return "?";
}

TEST(NavigationAnswer, NoFramesRedirectTakesTheWindowAndNoneLeavesTheSitesProcessUnheld) {
  const struct {
    const char* name;
    NavigationFacts facts;  // allowed, redirect, provisional, leaving
    LoadAnswer expected;
  } cases[] = {
      {"allowed in the site", {true, false, false, false}, LoadAnswer::go_on},
      {"allowed while the window loads", {true, false, true, false}, LoadAnswer::go_on},
      {"allowed, of another origin: held until it fails on the rule", {true, false, false, true}, LoadAnswer::hold},
      {"refused: held back from the top frame alone", {false, false, false, false}, LoadAnswer::hold},
      {"refused while the window loads", {false, false, true, false}, LoadAnswer::hold},
      {"a redirect within the site while the window loads", {true, true, true, false}, LoadAnswer::go_on},
      // Whose it is, the engine tells only once it is answered: the top frame's fails on it
      // and moves with its request; a frame's is of a document that is going.
      {"a redirect out while the window loads", {true, true, true, true}, LoadAnswer::hold},
      {"a redirect refused while the window loads", {false, true, true, false}, LoadAnswer::refuse},
      // With no top-frame load on its way, every redirect is a frame's.
      {"a redirect out while the window rests", {true, true, false, true}, LoadAnswer::go_on},
      {"a redirect refused while the window rests", {false, true, false, false}, LoadAnswer::go_on},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(name_of(platform::gtk::navigation_answer(c.facts)), name_of(c.expected)) << c.name;
}

TEST(OwnRedirect, OnlyTheTopFramesOwnStoppedRedirectIsTakenUpWhenItsLoadFails) {
  const std::string out = "http://sign-in.test:8080/login?next=%2Fmdt";
  const struct {
    const char* name;
    std::string target;
    bool at_view_address;
    std::string failed;
    bool own;
  } cases[] = {
      {"the top frame's, failed on its target", out, true, out, true},
      {"the top frame's, its target with a fragment", out + "#form", true, out, true},
      // Frames were sent there while the top frame's own load was refused elsewhere.
      {"a frame's, the top frame refused elsewhere", out, false, "http://127.0.0.1:9/dashboard-case", false},
      {"a frame's, at the very address the top frame failed on", out, false, out, false},
      {"the top frame's, its load failed on a later address", out, true, "http://sign-in.test:8080/other",
       false},
      {"the top frame's, another query", out, true, "http://sign-in.test:8080/login?next=%2F", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::gtk::own_redirect(c.target, c.at_view_address, c.failed), c.own) << c.name;
}

TEST(ResponseAnswer, ARefusedDocumentNeverCommitsAndOnlyAFormsAnswerStaysInTheSitesProcess) {
  const struct {
    bool allowed, leaving, form;
    LoadAnswer expected;
  } cases[] = {
      {true, false, false, LoadAnswer::go_on},    {true, false, true, LoadAnswer::go_on},
      {true, true, false, LoadAnswer::move_now},  {true, true, true, LoadAnswer::go_on},
      {false, false, false, LoadAnswer::refuse},  {false, true, false, LoadAnswer::refuse},
      {false, true, true, LoadAnswer::refuse},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(name_of(platform::gtk::response_answer(c.allowed, c.leaving, c.form)), name_of(c.expected))
        << "allowed " << c.allowed << ", leaving " << c.leaving << ", form " << c.form;
}

TEST(SiteIsDown, AGatewaysAnswersAreTheSitesOutageAndNoOtherStatusIs) {
  for (unsigned status : {502u, 503u, 504u}) EXPECT_TRUE(platform::gtk::site_is_down(status)) << status;
  for (unsigned status : {0u, 200u, 204u, 301u, 404u, 429u, 500u, 501u, 505u, 511u})
    EXPECT_FALSE(platform::gtk::site_is_down(status)) << status;
}

}  // namespace
