// The rules a window's page comes back by: which failed loads are tried again, how long the
// tries wait, how often a page whose process keeps ending is reloaded, and what it reloads.
#include <gtest/gtest.h>

#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/gtk_recovery_list.h"

using namespace std::chrono_literals;
using platform::gtk::LoadFailure;

namespace {

struct FailureCase {
  const char* name;
  GQuark domain;
  int code;
  LoadFailure expected;
};

TEST(LoadFailures, NetworkReasonsAreTriedAgainAndNothingElseIs) {
  // The first five are what the engine reports, as seen: a closed port, a name that does not
  // resolve, a reset connection, a certificate it refuses, a load stopped on its way.
  const FailureCase cases[] = {
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::Network},
      {"name not resolved", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::Network},
      {"reset", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, LoadFailure::Network},
      {"certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::Certificate},
      {"stopped", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailure::Stopped},
      {"name server unreachable", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::Network},
      {"resolver broken", G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, LoadFailure::Other},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::Network},
      {"no route to the host", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::Network},
      {"no network", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::Network},
      {"transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFailure::Network},
      {"stopped in the stream", G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadFailure::Stopped},
      {"policy", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadFailure::Refused},
      {"no TLS at the other end", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, LoadFailure::Certificate},
      {"an application page that is not there", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, LoadFailure::Other},
      {"no such file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, LoadFailure::Other},
      {"a malformed response", g_quark_from_static_string("soup-session-error-quark"), 0, LoadFailure::Other},
      // The engine's own error for a load whose network process ended under it.
      {"network process ended", g_quark_from_static_string("WebKitErrorDomain"), 300, LoadFailure::Network},
      {"another error of the engine's", g_quark_from_static_string("WebKitErrorDomain"), 301, LoadFailure::Other},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.name);
    EXPECT_EQ(platform::gtk::classify_load_failure(*error), c.expected) << c.name;
    g_error_free(error);
  }
}

TEST(LoadRetries, TheWaitDoublesFromOneSecondAndStopsGrowingAtThirty) {
  const std::pair<int, std::chrono::milliseconds> cases[] = {
      {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 30s}, {7, 30s}, {100000, 30s},
  };
  for (auto [failures, wait] : cases) EXPECT_EQ(platform::gtk::retry_delay(failures), wait) << failures;
}

TEST(LoadRetries, TheWaitTheSiteAsksForMayLengthenTheBackOffButNeverShortenIt) {
  const struct {
    int failures;
    std::chrono::seconds asked;
    std::chrono::milliseconds wait;
  } cases[] = {
      // No wait, or a date already past: the back-off's own.
      {1, 0s, 1s}, {3, 0s, 4s}, {5, 0s, 16s}, {6, 0s, 30s},
      {1, 1s, 1s}, {5, 1s, 16s},
      {1, 7s, 7s}, {4, 7s, 8s}, {5, 7s, 16s},
      // Up to the back-off's longest wait, never past it.
      {1, 30s, 30s}, {5, 30s, 30s}, {1, 31s, 30s}, {5, 999999s, 30s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::gtk::retry_delay(c.failures, c.asked), c.wait) << c.failures << " " << c.asked.count();
}

TEST(LoadRetries, RetryAfterIsSecondsOrAnHttpDate) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const std::int64_t now = 784111777;
  const struct {
    const char* value;
    std::optional<std::chrono::seconds> expected;
  } cases[] = {
      {"120", 120s},
      {" 5 ", 5s},
      {"0", 0s},
      {"99999999999999999999", 999999s},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30s},
      {"Sunday, 06-Nov-94 08:49:47 GMT", 10s},
      {"Sun Nov  6 08:49:57 1994", 20s},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0s},  // past
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::gtk::retry_after(c.value, now), c.expected) << c.value;
}

struct BudgetCase {
  const char* name;
  std::vector<std::pair<std::chrono::seconds, char>> events;  // 'e' an end (its answer checked), 'l' a launch
  std::vector<bool> reloaded;                                 // the answers to the ends, in order
};

TEST(ReloadBudget, ThreeReloadsAMinuteThenNoneUntilTheNextLaunch) {
  const BudgetCase cases[] = {
      {"three at once", {{0s, 'e'}, {0s, 'e'}, {0s, 'e'}}, {true, true, true}},
      {"the fourth in a minute", {{0s, 'e'}, {10s, 'e'}, {20s, 'e'}, {59s, 'e'}}, {true, true, true, false}},
      {"a minute after the first", {{0s, 'e'}, {10s, 'e'}, {20s, 'e'}, {60s, 'e'}}, {true, true, true, true}},
      {"spent stays spent", {{0s, 'e'}, {1s, 'e'}, {2s, 'e'}, {3s, 'e'}, {3600s, 'e'}}, {true, true, true, false, false}},
      {"a launch renews it",
       {{0s, 'e'}, {1s, 'e'}, {2s, 'e'}, {3s, 'e'}, {4s, 'l'}, {5s, 'e'}, {6s, 'e'}, {7s, 'e'}, {8s, 'e'}},
       {true, true, true, false, true, true, true, false}},
      {"ends far apart never run out",
       {{0s, 'e'}, {40s, 'e'}, {80s, 'e'}, {120s, 'e'}, {160s, 'e'}, {200s, 'e'}},
       {true, true, true, true, true, true}},
  };
  const auto start = platform::gtk::RecoveryClock::time_point{} + 1000h;
  for (const auto& c : cases) {
    platform::gtk::ReloadBudget budget;
    std::vector<bool> answers;
    for (auto [at, what] : c.events) {
      if (what == 'l')
        budget.renew();
      else
        answers.push_back(budget.take(start + at));
    }
    EXPECT_EQ(answers, c.reloaded) << c.name;
  }
}

struct NetworkCase {
  const char* name;
  bool at_start;
  std::vector<bool> reports;  // the monitor's, in order
  std::vector<bool> back;     // whether each was the network's return
};

TEST(NetworkAvailability, OnlyAReportAfterAnUnavailableOneIsTheNetworksReturn) {
  const NetworkCase cases[] = {
      {"changes while it stays up", true, {true, true, true}, {false, false, false}},
      {"down and up again", true, {false, true, true}, {false, true, false}},
      {"down when watched from", false, {true, true}, {true, false}},
      {"down twice", true, {false, false, true}, {false, false, true}},
      {"flapping", false, {true, false, true, false}, {true, false, true, false}},
  };
  for (const auto& c : cases) {
    platform::gtk::NetworkAvailability network(c.at_start);
    std::vector<bool> back;
    for (bool available : c.reports) back.push_back(network.came_back(available));
    EXPECT_EQ(back, c.back) << c.name;
  }
}

TEST(ReloadAddress, TheShownAddressWhenOfTheWindowsOwnOriginAndNoFormsAnswerElseItsOwnPage) {
  const std::string own = "https://site.example/select-department?return=/mdt";
  const struct {
    std::string shown;
    bool form;
    std::string expected;
  } cases[] = {
      {"https://site.example/mdt/calls?id=4#top", false, "https://site.example/mdt/calls?id=4#top"},
      {"https://SITE.example:443/mdt", false, "https://SITE.example:443/mdt"},
      {"https://site.example/mdt/calls?id=4", true, own},  // asked for again it would be a GET
      {"https://other.example/mdt", false, own},
      {"https://site.example:8443/mdt", false, own},
      {"https://site.example:0/mdt", false, own},  // port 0 is a port of its own, not the default
      {"blob:https://site.example/6f1c", false, own},  // of the origin, but gone with the process
      {"http://site.example/mdt", false, own},
      {"about:blank", false, own},
      {"", false, own},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::gtk::reload_address(c.shown, own, c.form), c.expected) << c.shown << (c.form ? " (form)" : "");
}

}  // namespace
