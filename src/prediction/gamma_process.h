// The curves of a record under the gamma-process accumulation model of the
// default sampler (accumulation_model = "gamma"): the age accumulated over
// a depth difference h is gamma of shape kappa h and scale theta, and the
// increments over disjoint depth ranges are independent. Between two dated
// depths the ages follow the bridge of that process, above the first and
// below the last the process itself; the design depths are its knots, so
// the ages there have exactly the process's law whatever other depths are
// asked for.
#ifndef SEDALITH_PREDICTION_GAMMA_PROCESS_H
#define SEDALITH_PREDICTION_GAMMA_PROCESS_H

#include <vector>

#include "prediction/bridge.h"
#include "prediction/record.h"
#include "prediction/window.h"

namespace sl {

// The gamma process of the same mean and variance per metre as the
// Poisson-gamma rates (its events' increments summed): kappa = lambda
// alpha / (alpha + 1) per m, theta = (alpha + 1) / beta kyr. For the
// record's mean m and dispersion d, kappa = m^0.8 / d and theta = d m^0.2,
// as the sampler's gamma density has them.
struct GammaProcess {
  double shape_per_metre;  // kappa
  double scale;            // theta, kyr
};
GammaProcess gamma_process(const AccumulationRates& rates);

// The design depths of the interval given its two dated ages: the shares
// of the age difference between consecutive design depths are Dirichlet,
// of parameters kappa times their depth differences, so the expected age
// is linear in depth (the expected rate flat) and the law that of the
// process given its two ends.
void gamma_bridge_interval(const Interval& interval, const GammaProcess& process,
                           const DesignDepths& design,
                           std::vector<double>& prediction);

// Design depths from the surface (0) to `top`: the process up from the
// first dated depth, given that the shallowest of them is not younger than
// `minimum_age` (a condition on the age lost up to there alone, drawn by
// inversion of its truncated gamma law; unconditioned for a minimum age at
// or below -999 kyr). A record whose top age is not older than the minimum
// age has the minimum age above.
void gamma_above(double top, double top_age, const GammaProcess& process,
                 const DesignDepths& design, double minimum_age,
                 std::vector<double>& prediction);

// Design depths below `bottom` (the last dated depth): the process down
// from it, reaching every depth.
void gamma_below(double bottom, double bottom_age, const GammaProcess& process,
                 const DesignDepths& design, std::vector<double>& prediction);

}  // namespace sl

#endif
