// The run-time clock: monotonic wall time in whole milliseconds.
#ifndef SEDALITH_HOST_CLOCK_H
#define SEDALITH_HOST_CLOCK_H

#include <chrono>

namespace sl {

inline long long clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "Estimated time to finish ..." for a run of `total` iterations that took
// `elapsed_ms` for its first `done` (the whole run's projected duration).
void print_estimate(int total, int done, long long elapsed_ms);
// "Completed!" and the three elapsed-time lines.
void print_completed(long long elapsed_ms);

}  // namespace sl

#endif
