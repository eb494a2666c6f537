#include <cmath>

#include "chronology/classic/blocks.h"

#include <Rmath.h>

namespace sl {

namespace {
// Iterations 0 .. kLastOrderedIteration visit every determination in order.
constexpr int kLastOrderedIteration = 10;
}  // namespace

int visited_determination(int k, int v, int n) {
  if (k <= kLastOrderedIteration) return v;
  return static_cast<int>(std::floor(Rf_runif(0, n)));
}

}  // namespace sl
