// What the GTK benchmark's two phases share: order statistics and a program's own folders.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of readings off a clock that moves in steps: a reading stands for the step
// around it, and the median is placed within its step by how many readings lie below it (the
// median of grouped data). Two sides a fraction of a step apart then compare by that
// fraction, not by whether their medians fell into the same step.
inline double median_within_steps(std::vector<double> v, double step) {
  if (v.empty()) return 0;
  const double reading = std::round(median(v) / step) * step;
  double below = 0, within = 0;
  for (double t : v) {
    if (t < reading - step / 2) ++below;
    else if (t < reading + step / 2) ++within;
  }
  // Readings off no step (none near the median) are taken as they are.
  if (within == 0) return median(v);
  return reading - step / 2 + (double(v.size()) / 2 - below) / within * step;
}

// The nearest-rank percentile: with 50 samples p99 is the largest.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto rank = static_cast<std::size_t>(std::ceil(p / 100 * double(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// A home of the program's own, kept for the whole benchmark so that its caches stay warm.
inline std::map<std::string, std::string> program_env(const std::filesystem::path& home) {
  auto run = home / "run";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_RUNTIME_DIR", run.string()}};
}

}  // namespace bench
