// One simulated age-depth curve of a record: the bridges between the dated
// depths, then the walks above the first and below the last, evaluated at
// the design depths. Shared by the file routine and the in-memory one, so
// that both draw the same variates in the same order.
#ifndef SEDALITH_PREDICTION_CURVE_H
#define SEDALITH_PREDICTION_CURVE_H

#include <vector>

#include "prediction/record.h"
#include "prediction/window.h"

namespace sl {

// How a curve is drawn: as predict draws it (kClassic), or as the model of
// the default sampler has it (kModel): bridges of a flat expected rate
// (flat_bridge.h), and the walk above the first dated depth drawn from its
// law given the minimum age (conditioned_walk.h) instead of redrawn until
// it keeps to it; or under the default sampler's gamma-process model
// (kGamma): its bridges and the process above and below (gamma_process.h).
enum class CurveLaw { kClassic, kModel, kGamma };

// `age` holds the record's age (kyr BP) at each of the dated depths
// (`dated`, m, with `difference` their successive differences as `diff`
// gives them). Writes into the entries of `prediction` that the windows
// reach; the caller keeps R's generator loaded. `record` (1-based) names
// the record in errors.
void simulate_curve(const double* age, const AccumulationRates& rates,
                    const std::vector<double>& dated,
                    const std::vector<double>& difference,
                    const DesignDepths& design, double minimum_age,
                    std::vector<double>& prediction, int record,
                    CurveLaw law = CurveLaw::kClassic);

// The same with accumulation rates of their own for each interval between
// dated depths (a core of several sections); the walk above the first
// dated depth takes the first interval's, the walk below the last the last
// interval's.
void simulate_curve(const double* age,
                    const std::vector<AccumulationRates>& interval_rates,
                    const std::vector<double>& dated,
                    const std::vector<double>& difference,
                    const DesignDepths& design, double minimum_age,
                    std::vector<double>& prediction, int record,
                    CurveLaw law = CurveLaw::kClassic);

// Throws Error naming the record and the first design depth whose age is
// not finite; `mean` and `dispersion` are the record's, shown in the
// message.
void check_finite_ages(const std::vector<double>& prediction,
                       const DesignDepths& design, double mean,
                       double dispersion, int record);

}  // namespace sl

#endif
