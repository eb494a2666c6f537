/*
 * Draws one age curve per record from arrays the caller owns and hands each finished row to a
 * callback. Depths, ages, accumulation parameters and section numbers are all checked before the
 * generator is loaded, so bad input throws before a draw is made, and the loop can index without
 * further tests. Each record then goes through the same path: copy its ages, derive its rates,
 * simulate, check the row, pass it on. The buffers and R's generator state are shared by all
 * records, so results depend on the records being taken in order.
 */
#include "prediction/predict_memory.h"

#include <cmath>

#include "host/console.h"
#include "host/entry_guard.h"
#include "host/error.h"
#include "kernels/kernels.h"
#include "prediction/curve.h"
#include "prediction/depths.h"
#include "prediction/record.h"
#include "prediction/window.h"


namespace sl {

namespace {

// As predict: the records left, at every this many records.
constexpr int kProgressInterval = 100;

void check_depths(const std::vector<double>& dated,
                  const std::vector<double>& design) {
  if (dated.empty()) {
    throw Error("there must be at least one dated depth");
  }
  for (std::size_t i = 0; i < dated.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    // Negating the comparison makes not-a-number fail here too, since it compares false with
    // everything.
    if (!(std::fabs(dated[i]) <= kMaxDatedDepth)) {
      throw Error(format("dated depth %d (%g cm) lies beyond the supported "
                         "range of -%.0f to %.0f cm",
                         row, dated[i] * 100, kMaxDatedDepth * 100,
                         kMaxDatedDepth * 100));
    }
    // Equal neighbouring depths pass; only a step back up is refused. Depths are held in m and
    // reported in cm, hence the factor 100.
    if (i > 0 && dated[i] < dated[i - 1]) {
      throw Error(format("dated depth %d (%g cm) is shallower than dated "
                         "depth %d (%g cm): dated depths must come in order "
                         "of depth, shallowest first",
                         row, dated[i] * 100, row - 1, dated[i - 1] * 100));
    }
  }
  // The window search compares depths: each must be a number.
  for (std::size_t k = 0; k < design.size(); ++k) {
    if (std::isnan(design[k])) {
      throw Error(format("design depth %d is not a number",
                         static_cast<int>(k) + 1));
    }
    if (!std::isfinite(design[k])) {
      throw Error(format("design depth %d is %g, not a finite depth",
                         static_cast<int>(k) + 1, design[k]));
    }
  }
}

// What the sample file reader refuses: ages that are not finite, and
// accumulation parameters that are not positive (outside the domain of
// R's generators).
void check_records(const MemoryRecords& in) {
  for (int r = 0; r < in.records; ++r) {
    for (int i = 0; i < in.n; ++i) {
      // Column-major lookup: with 3 records, record 1 at depth 2 (both 0-based) is element 1 + 2 *
      // 3 = 7. The cast comes before the product, so a large matrix does not overflow int.
      const double a = in.age[r + static_cast<std::size_t>(i) * in.records];
      if (std::isnan(a)) {
        throw Error(format("record %d, age %d is not a number", r + 1, i + 1));
      }
      if (!std::isfinite(a)) {
        throw Error(format("record %d, age %d is %g, not a finite number",
                           r + 1, i + 1, a));
      }
    }
    const char* const names[] = {"accumulation mean",
                                 "accumulation dispersion"};
    for (int s = 0; s < in.sections; ++s) {
      const std::size_t at = r + static_cast<std::size_t>(s) * in.records;
      const double values[] = {in.mean[at], in.dispersion[at]};
      for (int j = 0; j < 2; ++j) {
        if (std::isnan(values[j])) {
          throw Error(format("record %d, %s is not a number", r + 1, names[j]));
        }
        // Zero, negative and infinite values end up here; not-a-number has already had its own
        // message.
        if (!(values[j] > 0 && std::isfinite(values[j]))) {
          throw Error(format("record %d, %s %g is not a positive number",
                             r + 1, names[j], values[j]));
        }
      }
    }
  }
}

}  // namespace

void predict_in_memory(const MemoryRecords& in,
                       const std::vector<double>& dated_depths,
                       const std::vector<double>& design_depths,
                       double minimum_age, bool progress,
                       const PredictionSink& sink,
                       const ProgressReport& report, int report_every) {
  // This match and the refusal of an empty depth list in check_depths together ensure n >= 1,
  // which the n - 1 sizes below rely on: as unsigned values they would wrap at n = 0.
  if (static_cast<std::size_t>(in.n) != dated_depths.size()) {
    throw Error(format("the records must hold one age per dated depth (%d), "
                       "not %d",
                       static_cast<int>(dated_depths.size()), in.n));
  }
  check_depths(dated_depths, design_depths);
  check_records(in);
  if (in.sections > 1) {
    // Adding 1 on the left avoids an unsigned subtraction. With a single section the vector is not
    // consulted at all.
    if (in.interval_section.size() + 1 != dated_depths.size()) {
      throw Error("the records need the section of every interval");
    }
    for (int s : in.interval_section) {
      // These values index section_rates for every record, so the range is settled once here.
      if (s < 0 || s >= in.sections) {
        throw Error("an interval's section is not among the records'");
      }
    }
  }
  const DesignDepths design(design_depths);
  const int n = in.n;
  const int m = static_cast<int>(design.depth.size());

  // As in predict: set once, entries that no window reaches keep 0.
  std::vector<double> prediction(static_cast<std::size_t>(m), 0.0);
  std::vector<double> difference(static_cast<std::size_t>(n) - 1);
  diff(dated_depths.data(), &n, difference.data());
  std::vector<double> age(static_cast<std::size_t>(n));
  std::vector<AccumulationRates> section_rates(static_cast<std::size_t>(in.sections));
  std::vector<AccumulationRates> interval_rates(static_cast<std::size_t>(n) - 1);

  InterruptPoller poller;
  load_generator();
  for (int r = 0; r < in.records; ++r) {
    for (int i = 0; i < n; ++i) {
      age[i] = in.age[r + static_cast<std::size_t>(i) * in.records];
    }
    // With 250 records this prints 250, 150 and 50.
    if (progress && r % kProgressInterval == 0) {
      print("%i \n", in.records - r);
    }
    if (in.sections == 1) {
      const AccumulationRates rates =
          accumulation_rates(in.mean[r], in.dispersion[r]);
      simulate_curve(age.data(), rates, dated_depths, difference, design,
                     minimum_age, prediction, r + 1, in.law);
    } else {
      for (int s = 0; s < in.sections; ++s) {
        const std::size_t at = r + static_cast<std::size_t>(s) * in.records;
        section_rates[s] = accumulation_rates(in.mean[at], in.dispersion[at]);
      }
      // n dated depths bound n - 1 intervals; interval k lies between depths k and k + 1.
      for (int k = 0; k + 1 < n; ++k) {
        interval_rates[k] = section_rates[in.interval_section[k]];
      }
      simulate_curve(age.data(), interval_rates, dated_depths, difference,
                     design, minimum_age, prediction, r + 1, in.law);
    }
    check_finite_ages(prediction, design, in.mean[r], in.dispersion[r],
                      r + 1);
    // The same vector is refilled for the next record, so a sink that keeps the row must copy it.
    // Unlike the report, the sink runs while the generator is still loaded.
    sink(r, prediction);
    // With 250 records and report_every 100, reports come at 100, 200 and 250. report_every is a
    // divisor, so it must not be 0 when a report is set.
    if (report && ((r + 1) % report_every == 0 || r + 1 == in.records)) {
      store_generator();
      report(r + 1);
      // The report may have used R's generator, so its state is loaded afresh before the next
      // draw.
      load_generator();
    }
    poller.poll_keeping_generator();
  }
  store_generator();
}

}  // namespace sl
