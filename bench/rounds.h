// Helpers for benchmarks that measure two or three sides in the same run: the median of a set of
// round figures, and a round that runs the sides in turn (A B, then B A, ...; or in rotation) so
// that drift in the machine's load falls on all alike. Plain functions, any thread.
#pragma once

#include <algorithm>
#include <array>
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

// Runs a, b and c (each returning its seconds) with the round number picking who starts: a b c,
// then b c a, then c a b, so that each side runs first, second and third equally often. Returns
// {a's figure, b's figure, c's figure}.
template <class A, class B, class C>
[[nodiscard]] std::array<double, 3> InRotation(int round, A&& a, B&& b, C&& c) {
  std::array<double, 3> figures{};
  for (int step = 0; step < 3; ++step) {
    switch ((round + step) % 3) {
      case 0:
        figures[0] = a();
        break;
      case 1:
        figures[1] = b();
        break;
      default:
        figures[2] = c();
        break;
    }
  }
  return figures;
}

}  // namespace creel::bench
