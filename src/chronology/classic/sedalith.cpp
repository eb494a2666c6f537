// sedalith: a Metropolis-Hastings sampler over the calendar ages of all
// dated depths of a core, a two-kind outlier model and the two parameters
// of the sedimentation model. Every kept iteration is one sample record.

#include <string>

#include "chronology/classic/blocks.h"
#include "chronology/classic/sample_file.h"
#include "chronology/classic/state.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/entry_guard.h"
#include "host/error.h"
#include "host/files.h"
#include "host/inputs.h"


namespace sl {
namespace {

// Counts are checked before any file is touched: the age bounds need a
// neighbour, and the report interval and thinning are divisors.
void check_counts(int n, int report_interval, int thinning) {
  if (n < 2) {
    throw Error(format(
        "determinationCount must be at least 2 (a chronology needs two dated "
        "depths), not %d",
        n));
  }
  if (report_interval < 1) {
    throw Error(format("reportInterval must be at least 1, not %d",
                       report_interval));
  }
  if (thinning < 1) {
    throw Error(format("thinning must be at least 1, not %d", thinning));
  }
}

void iterate(Sampler& s, int k) {
  update_ages(s, k);
  update_outlier1(s, k);
  update_shift1(s, k);
  update_outlier2(s, k);
  update_shift2(s, k);
  update_accumulation_mean(s, k);
  update_accumulation_dispersion(s, k);
}

void run_sedalith(const std::string& curve_path,
                  const std::string& determinations_path,
                  const std::string& sample_path, int n, int iteration_count,
                  int burn_in, int report_interval, int thinning) {
  check_counts(n, report_interval, thinning);
  const CalibrationCurve curve =
      ReadCalibrationCurve(curve_path, kSedalithMessages);
  const Determinations dets =
      ReadDeterminations(determinations_path, n, kSedalithMessages);
  check_determinations(dets);

  Sampler s(curve, dets);

  File sample = File::create(sample_path, "sample file");
  if (!sample.is_open()) sample.fail_to_open();
  std::string line;

  print("Total number of iterations required: %i \n", iteration_count);
  print("Burn in: %i \n", burn_in);
  const long long t0 = clock_ms();

  // The generator stays loaded for the whole run (see the poller).
  InterruptPoller poller;
  load_generator();
  for (int k = 0; k < iteration_count; ++k) {
    if (k > 0 && k % report_interval == 0) print("%i \n", k);
    if (k == report_interval) {
      print_estimate(iteration_count, k, clock_ms() - t0);
    }
    if (k % thinning == 0 && k > burn_in) {
      write_record(sample, line, s.state);
    } else {
      sample.check();
    }
    iterate(s, k);
    poller.poll_keeping_generator();
  }
  store_generator();

  sample.close_written();
  print_completed(clock_ms() - t0);
}

}  // namespace
}  // namespace sl

extern "C" void sedalith(char** curveFile, char** determinationsFile,
                         char** sampleFile, int* determinationCount,
                         int* iterationCount, int* burnIn, int* reportInterval,
                         int* thinning) {
  sl::guarded([&] {
    sl::run_sedalith(sl::path_argument(curveFile, "curveFile"),
                     sl::path_argument(determinationsFile, "determinationsFile"),
                     sl::path_argument(sampleFile, "sampleFile"),
                     *determinationCount, *iterationCount, *burnIn,
                     *reportInterval, *thinning);
  });
}
