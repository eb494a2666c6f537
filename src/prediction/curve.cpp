/*
 * Fills one record's ages at the design depths piece by piece: a bridge over each interval between
 * dated depths, then the stretch above the first dated depth, then the one below the last. The
 * curve law picks the sampler of each piece, and all pieces write into the same prediction vector.
 * They draw random numbers in that order, so reordering them changes the ages a given seed yields.
 * A separate check reads a filled vector and throws at the first age that is not finite.
 */
#include "prediction/curve.h"

#include <cmath>

#include "host/error.h"
#include "prediction/bridge.h"
#include "prediction/conditioned_walk.h"
#include "prediction/flat_bridge.h"
#include "prediction/gamma_process.h"
#include "prediction/extrapolation.h"

namespace sl {

namespace {

// The curve with the rates of interval k given by rates_of(k).
template <class Rates>
void simulate(const double* age, const Rates& rates_of,
              const std::vector<double>& dated,
              const std::vector<double>& difference,
              const DesignDepths& design, double minimum_age,
              std::vector<double>& prediction, int record, CurveLaw law) {
  // At least one dated depth is required, since the first and last are read unconditionally. With
  // n = 1 no bridge is drawn and only the two open ends are simulated.
  const int n = static_cast<int>(dated.size());
  if (law == CurveLaw::kGamma) {
    for (int k = 0; k + 1 < n; ++k) {
      const Interval interval = {k,          dated[k], dated[k + 1],
                                 difference[k], age[k], age[k + 1]};
      gamma_bridge_interval(interval, gamma_process(rates_of(k)), design,
                            prediction);
    }
    gamma_above(dated[0], age[0], gamma_process(rates_of(0)), design,
                minimum_age, prediction);
    // n dated depths bound n - 1 intervals, so the stretch below takes the rates of the last one,
    // n - 2: with 4 dated depths, interval 2. A single dated depth has no interval and uses index
    // 0.
    gamma_below(dated[n - 1], age[n - 1],
                gamma_process(rates_of(n > 1 ? n - 2 : 0)), design, prediction);
    return;
  }
  for (int k = 0; k + 1 < n; ++k) {
    const Interval interval = {k,          dated[k], dated[k + 1],
                               difference[k], age[k], age[k + 1]};
    if (law == CurveLaw::kModel) {
      flat_bridge_interval(interval, rates_of(k), design, prediction, record);
    } else {
      bridge_interval(interval, rates_of(k), design, prediction, record);
    }
  }
  if (law == CurveLaw::kModel) {
    extrapolate_above_conditioned(dated[0], age[0], rates_of(0), design,
                                  minimum_age, prediction);
  } else {
    extrapolate_above(dated[0], age[0], rates_of(0), design, minimum_age,
                      prediction);
  }
  if (law == CurveLaw::kModel) {
    extrapolate_below_reaching(dated[n - 1], age[n - 1],
                               rates_of(n > 1 ? n - 2 : 0), design, prediction);
  } else {
    extrapolate_below(dated[n - 1], age[n - 1], rates_of(n > 1 ? n - 2 : 0),
                      design, prediction);
  }
}

}  // namespace

void simulate_curve(const double* age, const AccumulationRates& rates,
                    const std::vector<double>& dated,
                    const std::vector<double>& difference,
                    const DesignDepths& design, double minimum_age,
                    std::vector<double>& prediction, int record,
                    CurveLaw law) {
  // The same rates serve every interval, so the index is ignored. The explicit reference return
  // type avoids copying them at each call.
  simulate(age, [&](int) -> const AccumulationRates& { return rates; }, dated,
           difference, design, minimum_age, prediction, record, law);
}

// `interval_rates` is indexed by interval and must hold max(1, n - 1) entries for n dated depths:
// 5 dated depths need 4, and a single one still needs 1.
void simulate_curve(const double* age,
                    const std::vector<AccumulationRates>& interval_rates,
                    const std::vector<double>& dated,
                    const std::vector<double>& difference,
                    const DesignDepths& design, double minimum_age,
                    std::vector<double>& prediction, int record,
                    CurveLaw law) {
  simulate(age,
           [&](int k) -> const AccumulationRates& { return interval_rates[k]; },
           dated, difference, design, minimum_age, prediction, record, law);
}

// An age that is not a number would be written as "nan" or "inf" and pass
// unnoticed. Only accumulation parameters (or ages) far beyond anything a
// chain gives lead there, so the run stops at the record.
void check_finite_ages(const std::vector<double>& prediction,
                       const DesignDepths& design, double mean,
                       double dispersion, int record) {
  // The marker -999 is finite and passes. The message counts design depths from 1 and turns metres
  // into centimetres, so 1.25 m at k = 0 reads as design depth 1 (125 cm).
  for (std::size_t k = 0; k < prediction.size(); ++k) {
    if (std::isfinite(prediction[k])) continue;
    throw Error(format(
        "record %d, design depth %d (%g cm): the simulated age is %s; the "
        "record's accumulation mean %g and dispersion %g "
        "(or its ages) are too extreme to simulate",
        record, static_cast<int>(k) + 1, design.depth[k] * 100,
        std::isnan(prediction[k]) ? "not a number" : "infinite", mean,
        dispersion));
  }
}

}  // namespace sl
