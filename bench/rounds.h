// Helpers for benchmarks that measure two sides in the same run: the median of a set of round
// figures, and a round that runs both sides in turn (A B, then B A, ...) so that drift in the
// machine's load falls on both alike. Plain functions, any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace creel::bench {

[[nodiscard]] inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs a and b (each returning its seconds) in the order the round number gives: a first in even
// rounds, b first in odd ones. Returns {a's figure, b's figure}.
template <class A, class B>
[[nodiscard]] std::pair<double, double> InTurn(int round, A&& a, B&& b) {
  if (round % 2 == 0) {
    const double first = a();
    return {first, b()};
  }
  const double first = b();
  return {a(), first};
}

}  // namespace creel::bench
