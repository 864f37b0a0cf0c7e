// One line of the summary table that bench/run prints at the end (the format is at the top of
// bench/run), from the native benchmarks.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

struct Result {
  std::string measure;
  double value = 0;
  std::string unit;
  std::optional<double> floor;
  std::string goal;
  std::optional<bool> met;
};

inline void result(const Result& row) {
  nlohmann::ordered_json line = {{"measure", row.measure}, {"value", row.value}};
  if (!row.unit.empty()) line["unit"] = row.unit;
  if (row.floor) line["floor"] = *row.floor;
  if (!row.goal.empty()) line["goal"] = row.goal;
  if (row.met) line["met"] = *row.met;
  std::printf("@result %s\n", line.dump().c_str());
  std::fflush(stdout);
}

}  // namespace bench
