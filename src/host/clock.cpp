/*
 * Prints the timing messages of a run: a projected duration and the closing elapsed times. Both
 * functions take milliseconds and only convert and print them.
 */
#include "host/clock.h"
#include "host/console.h"


namespace sl {

void print_estimate(int total, int done, long long elapsed_ms) {
  const long long projected = static_cast<long long>(total / done) * elapsed_ms;
  print("Estimated time to finish is %5.2f minutes or %5.2f seconds \n",
          projected / 60000.0, projected / 1000.0);
  print("Iterations so far ... \n");
}

// For example, 5400000 ms prints as 5400.00 seconds, 90.00 minutes and 1.50 hours.
void print_completed(long long elapsed_ms) {
  print("Completed!\n");
  print("Elapsed time in sec: %5.2f\n", elapsed_ms / 1000.0);
  print("Elapsed time in minutes: %5.2f\n", elapsed_ms / 60000.0);
  print("Elapsed time in hours: %5.2f\n", elapsed_ms / 3600000.0);
}

}  // namespace sl
