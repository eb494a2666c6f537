// calibrate: each determination on its own, a Metropolis random walk over
// its calendar age scored against the calibration curve.

#include <cmath>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "host/entry_guard.h"
#include "host/error.h"
#include "host/files.h"
#include "host/fixed_format.h"
#include "host/inputs.h"
#include "host/radiocarbon.h"

#include <Rmath.h>

namespace sl {
namespace {

constexpr int kIterations = 500000;
// Standard deviation of the normal proposal, equal to 100 years.
constexpr double kStep = 0.1;          // kyr
// Ages allowed (kyr BP): the curve's whole range.
constexpr double kLowestAge = kCurveFirstYear / 1000.0;
// The curve constants are in years and the chain works in kyr, hence the division.
constexpr double kHighestAge = kCurveLastYear / 1000.0;
// Raising this also makes the progress lines rarer.
constexpr int kBurnIn = 50000;         // also the progress interval
constexpr int kThinning = 5;
constexpr int kEstimateAt = 10000;
// Updates between two reads of the clock by the interrupt poller.
constexpr int kPollStride = 1024;

void check_starting_ages(const Determinations& d) {
  for (int j = 0; j < d.size(); ++j) {
    // Written as a negated conjunction so that a NaN age fails too. Ages are held in kyr and
    // multiplied by 1000 for the message.
    if (!(d.age[j] >= kLowestAge && d.age[j] <= kHighestAge)) {
      throw Error(format(
          "determination %d (%s): its radiocarbon age of %.0f years, the "
          "chain's starting calendar age, lies outside the calibration "
          "curve's range of %d to %d years BP",
          j + 1, shortened(d.lab_code[j]).c_str(), d.age[j] * 1000,
          kCurveFirstYear, kCurveLastYear));
    }
  }
}

void run_calibrate(const std::string& curve_path,
                   const std::string& determinations_path,
                   const std::string& output_path, int n) {
  if (n < 0) {
    throw Error(format("determinationCount must be 0 or more, not %d", n));
  }
  const CalibrationCurve curve =
      ReadCalibrationCurve(curve_path, kCalibrateMessages);
  const Determinations d =
      ReadDeterminations(determinations_path, n, kCalibrateMessages);
  // Runs before the output file is created, so unusable starting ages stop the run without
  // touching that file.
  check_starting_ages(d);

  const long long t0 = clock_ms();
  // The chains start at the radiocarbon ages themselves, used as if they were calendar ages.
  std::vector<double> current(d.age);
  std::vector<double> proposed(n);
  std::vector<double> loglik(n);
  std::vector<double> proposed_loglik(n);

  File output = File::create(output_path, "calibration output file");
  if (!output.is_open()) output.fail_to_open();
  print("Total number of iterations required: %i \n", kIterations);

  // An output line, with the ages as "%lf " prints them.
  std::string line;
  // The generator stays loaded for the whole run (see the poller).
  InterruptPoller poller(kPollStride);
  load_generator();
  for (int t = 0; t < kIterations; ++t) {
    // Prints at 50000, 100000 and so on up to 450000; t = 0 is excluded by the second condition.
    if (t % kBurnIn == 0 && t > 1) print("%i \n", t);
    if (t == kEstimateAt) print_estimate(kIterations, t, clock_ms() - t0);
    // Writes the state before this iteration's update. The comparison is strict, so the first
    // record is at t = 50005 and the last at 499995, which makes 89999 lines.
    if (t % kThinning == 0 && t > kBurnIn) {
      for (int j = 0; j < n; ++j) {
        append_fixed(line, current[j]);
        line.push_back(' ');
      }
      line.push_back('\n');
      output.write(line);
    } else {
      output.check();
    }
    for (int j = 0; j < n; ++j) {
      double x;
      // Redraws until the proposal lies on the curve, so the likelihood is not asked for an age
      // outside it. The number of normals used per update therefore varies.
      do {
        x = Rf_rnorm(current[j], kStep);
      } while (x < kLowestAge || x > kHighestAge);
      proposed[j] = x;
      // The starting likelihood is needed only once; later iterations carry it along with the
      // accepted value.
      if (t == 0) {
        loglik[j] = dlogradiocarbon(d.age[j], d.error[j], current[j], curve);
      }
      proposed_loglik[j] =
          dlogradiocarbon(d.age[j], d.error[j], proposed[j], curve);
      const double u = Rf_runif(0, 1);
      // Metropolis rule on the log scale: a proposal 0.7 lower in log-likelihood has a ratio of
      // about 0.497 and is taken about half the time; a higher one exceeds any u.
      if (std::exp(proposed_loglik[j] - loglik[j]) > u) current[j] = proposed[j];
      // After an acceptance the two ages are equal, and this keeps `loglik` in step with
      // `current`.
      if (current[j] == proposed[j]) loglik[j] = proposed_loglik[j];
      poller.poll_keeping_generator();
    }
    // Without determinations the inner loop does not run, so the interrupt poll has to happen
    // here.
    if (n == 0) poller.poll_keeping_generator();
  }
  store_generator();

  output.close_written();
  print_completed(clock_ms() - t0);
}

}  // namespace
}  // namespace sl

extern "C" void calibrate(char** curveFile, char** determinationsFile,
                          char** outputFile, int* determinationCount) {
  // The arguments are converted inside the guard as well, so an error from a bad path takes the
  // same way out as one from the run.
  sl::guarded([&] {
    sl::run_calibrate(sl::path_argument(curveFile, "curveFile"),
                      sl::path_argument(determinationsFile, "determinationsFile"),
                      sl::path_argument(outputFile, "outputFile"),
                      *determinationCount);
  });
}
