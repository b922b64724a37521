// URL parsing cost: typical site addresses, and the whole conformance input set.
#include <benchmark/benchmark.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"
#include "url/urltestdata.h"

namespace {

const char* const kTypical[] = {
    "https://corvelind.app/select-department?return=/mdt&shell=desktop",
    "https://corvelind.app/",
    "https://canary.corvelind.app/mdt/units?filter=active#top",
    "https://cdn.corvelind.net/assets/app.3f2a9c.js",
    "corvelind://auth?token=eyJhbGciOiJIUzI1NiJ9.e30.sig",
    "about:blank",
};

void BM_ParseTypical(benchmark::State& state) {
  const std::string input = kTypical[state.range(0)];
  state.SetLabel(input);
  for (auto _ : state) {
    auto result = url::parse(input);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ParseTypical)->DenseRange(0, std::size(kTypical) - 1);

void BM_ParseAndHref(benchmark::State& state) {
  const std::string input = kTypical[0];
  for (auto _ : state) {
    auto parsed = url::parse_opt(input);
    std::string href = parsed->href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_ParseAndHref);

void BM_ParseRelative(benchmark::State& state) {
  const auto base = url::parse_opt("https://corvelind.app/mdt/units/42?tab=log");
  for (auto _ : state) {
    auto result = url::parse("../reports?since=2024-01-01", &*base);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ParseRelative);

struct DataCase {
  std::string input;
  std::optional<std::string> base;
};

std::vector<DataCase> load_test_data() {
  std::vector<DataCase> cases;
  nlohmann::json json;
  try {
    json = url_testdata::load(CORVELIND_TEST_DATA_DIR);
  } catch (const std::exception&) {
    return cases;
  }
  for (const auto& entry : json) {
    if (!entry.is_object()) continue;
    DataCase c;
    c.input = entry.at("input").get<std::string>();
    if (entry.at("base").is_string()) c.base = entry.at("base").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

void BM_ParseTestData(benchmark::State& state) {
  const std::vector<DataCase> cases = load_test_data();
  if (cases.empty()) {
    state.SkipWithError("urltestdata.json not readable");
    return;
  }
  // Bases are parsed once up front: the timed part is parsing the inputs.
  std::vector<std::optional<url::Url>> bases;
  for (const auto& c : cases) bases.push_back(c.base ? url::parse_opt(*c.base) : std::nullopt);
  for (auto _ : state) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto result = url::parse(cases[i].input, bases[i] ? &*bases[i] : nullptr);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases.size()));
  state.counters["ns_per_parse"] =
      benchmark::Counter(static_cast<double>(state.iterations() * cases.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseTestData);

}  // namespace

BENCHMARK_MAIN();
