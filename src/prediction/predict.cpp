// predict: from every record of a sample file one simulated age-depth
// curve (bridges between the dated depths, walks beyond them), evaluated
// at the design depths; then the outlier probability of each determination.

#include <string>
#include <vector>

#include "host/console.h"
#include "host/entry_guard.h"
#include "host/error.h"
#include "host/files.h"
#include "host/inputs.h"
#include "host/token_reader.h"
#include "kernels/kernels.h"
#include "prediction/curve.h"
#include "prediction/depths.h"
#include "prediction/outputs.h"
#include "prediction/record.h"
#include "prediction/window.h"


namespace sl {
namespace {

// Progress shows the records left at every this many records.
constexpr int kProgressInterval = 100;

// Filled by position in predict(). All fields are strings, so reordering them without changing
// that initializer would still compile and silently mix up the files.
struct Paths {
  std::string samples;
  std::string determinations;
  std::string prediction;
  std::string design_depths;
  std::string outliers;
};

// Runs before anything is allocated or opened. A count of at least one determination keeps the n -
// 1 size of the difference vector from wrapping around, and at least one record keeps the outlier
// shares from dividing by zero. Zero design depths are allowed and give prediction lines without
// entries.
void check_counts(int n, int m, int records) {
  if (n < 1) {
    throw Error(format("determinationCount must be at least 1, not %d", n));
  }
  if (m < 0) {
    throw Error(format("designDepthCount must be 0 or more, not %d", m));
  }
  if (records < 1) {
    throw Error(format("recordCount must be at least 1, not %d", records));
  }
}

// Returns the depths in metres. The path goes into the name passed to the parser, so an error on a
// missing or malformed depth tells which file it came from.
std::vector<double> read_design_depths(const std::string& path, int m) {
  File file = File::open(path, "r");
  if (!file.is_open()) throw Error("Error: can't open design depths file.\n");
  print("Design depths file opened successfully.\n");
  TokenReader reader(file.get());
  std::vector<double> design =
      parse_design_depths(reader, m, "design depths file \"" + path + "\"");
  print("Design depths read successfully.\n");
  file.close();
  return design;
}

// Reads and checks the inputs, creates both outputs, then handles one record at a time: parse,
// count outliers, simulate, check, write. Only the current record and one prediction row are held,
// so memory does not grow with the number of records.
void run_predict(const Paths& paths, int n, int m, int records,
                 double minimum_age) {
  check_counts(n, m, records);
  const Determinations determinations =
      ReadDeterminations(paths.determinations, n, kPredictMessages);
  // Must come before the simulation: the bridges cast event depths to int grid values and sort
  // them, which relies on this range.
  check_dated_depths(determinations,
                     "determinations file \"" + paths.determinations + "\"");
  const DesignDepths design(read_design_depths(paths.design_depths, m));

  // Set once: entries that no window reaches keep 0 in every line.
  std::vector<double> prediction(static_cast<std::size_t>(m), 0.0);
  std::vector<long long> count1(static_cast<std::size_t>(n), 0);
  std::vector<long long> count2(static_cast<std::size_t>(n), 0);
  const std::vector<double>& dated = determinations.depth;
  // One entry per interval between dated depths, empty when n is 1.
  std::vector<double> difference(static_cast<std::size_t>(n) - 1);
  diff(dated.data(), &n, difference.data());

  // The prediction file is created before the sample file's open is
  // judged; both output files are created before any record is simulated.
  File samples = File::open(paths.samples, "r");
  File predictions = File::create(paths.prediction, "prediction file");
  if (!samples.is_open()) throw Error("Error: can't open file of parameters.\n");
  if (!predictions.is_open()) predictions.fail_to_open();
  File outliers = File::create(paths.outliers, "outlier probability file");
  if (!outliers.is_open()) outliers.fail_to_open();
  print("Parameters file opened successfully.\n");

  const std::string sample_name = "sample file \"" + paths.samples + "\"";
  TokenReader reader(samples.get());
  // The record and the line buffer live outside the loop so that each pass can reuse them.
  SampleRecord record;
  std::string line;
  InterruptPoller poller;
  // R needs its generator state loaded before the first draw and stored after the last, so the
  // whole loop sits between the two calls.
  load_generator();
  for (int r = 0; r < records; ++r) {
    parse_sample_record(reader, n, r, records, sample_name, record);
    const AccumulationRates rates =
        accumulation_rates(record.mean, record.dispersion);
    // Adds up the indicators of each determination over the records; the totals become shares at
    // the end. An indicator set in 3 of 200 records is written as 0.015.
    for (int i = 0; i < n; ++i) {
      count1[i] += record.outlier1[i];
      count2[i] += record.outlier2[i];
    }
    // Prints the records still to do, this one included: a run of 250 shows 250, 150 and 50.
    if (r % kProgressInterval == 0) print("%i \n", records - r);
    simulate_curve(record.age.data(), rates, dated, difference, design,
                   minimum_age, prediction, r + 1);
    // Comes before the write, so a row with a non-finite age stops the run without reaching the
    // file; rows of earlier records have been written by then.
    check_finite_ages(prediction, design, record.mean, record.dispersion,
                      r + 1);
    write_prediction_row(predictions, line, prediction);
    poller.poll_keeping_generator();
  }
  store_generator();

  samples.close();
  predictions.close_written();
  // The shares need the totals over every record, so this file, though created before the loop, is
  // filled only now.
  write_outlier_probabilities(outliers, determinations.lab_code, count1,
                              count2, records);
  outliers.close_written();
}

}  // namespace
}  // namespace sl

// Entry point in the style of R's .C interface, where each argument arrives as a pointer. The
// counts and the minimum age are read from the first element; the minimum age is compared with
// simulated ages and so is in kyr BP.
extern "C" void predict(char** sampleFile, char** determinationsFile,
                        char** predictionFile, int* determinationCount,
                        char** designDepthsFile, int* designDepthCount,
                        int* recordCount, double* minimumAge,
                        char** outlierFile) {
  sl::guarded([&] {
    // The order follows the fields of Paths, not the parameter list, which has the counts between
    // the paths.
    const sl::Paths paths = {
        sl::path_argument(sampleFile, "sampleFile"),
        sl::path_argument(determinationsFile, "determinationsFile"),
        sl::path_argument(predictionFile, "predictionFile"),
        sl::path_argument(designDepthsFile, "designDepthsFile"),
        sl::path_argument(outlierFile, "outlierFile")};
    sl::run_predict(paths, *determinationCount, *designDepthCount,
                    *recordCount, *minimumAge);
  });
}
