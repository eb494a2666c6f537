#include "chronology/adaptive/sampler.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "host/entry_guard.h"
#include "host/error.h"
#include "kernels/tweedie_series.h"

#include <Rmath.h>

namespace sl {
namespace adaptive {

const char* const kMoveNames[kMoves] = {"age_walk",   "age_calibrated",
                                        "block_shift", "mean",
                                        "dispersion", "rescale", "ridge",
                                        "end_age", "reading", "ridge_jump"};

namespace {

// Bounds of the accumulation parameters, as in the classic sampler.
constexpr double kParameterMax = 1e7;
// Block shifts: scales by powers of two of the block length.
constexpr int kBlockClasses = 24;
constexpr int kBlockMovesPerIteration = 2;
constexpr int kReadingMovesPerIteration = 4;
// Ridge moves: the share of far steps, and their scale as a multiple of
// the adapted one.
constexpr double kRidgeFar = 0.2;
constexpr double kRidgeFarFactor = 10.0;
// Reading moves: the probability that a side shifts whole.
constexpr double kShiftSide = 0.5;
// Ridge jumps: every how many iterations they run, and the nodes of their
// grid, evenly spread over (-kJumpReach, kJumpReach) on the logit scale.
constexpr int kJumpEvery = 8;
constexpr int kJumpNodes = 17;
constexpr double kJumpReach = 8.0;
constexpr double kJumpDrop = 40.0;
constexpr double kPMinusOne = kTweediePMinusOne;

double uniform() { return unif_rand(); }
double normal() { return norm_rand(); }

// Robbins-Monro adaptation of a log proposal scale towards an acceptance
// probability `target`, with steps that shrink as attempts add up.
struct Scale {
  double log_scale = 0;
  double attempts = 0;
  double value() const { return std::exp(log_scale); }
  void adapt(double acceptance, double target) {
    attempts += 1;
    const double step = std::min(0.5, 2.0 / std::pow(attempts + 4, 0.6));
    log_scale += step * (acceptance - target);
    log_scale = std::min(std::max(log_scale, -30.0), 10.0);
  }
};

class Chain {
 public:
  Chain(const std::vector<Date>& dates, const std::vector<int>& node_of,
          const std::vector<Curve>& curves, const Structure& structure,
          const Settings& settings)
      : settings_(settings),
        structure_(structure),
        n_(static_cast<int>(dates.size())),
        k_(static_cast<int>(structure.node_depth.size())),
        sections_(structure.sections),
        node_of_(node_of) {
    dates_.reserve(dates.size());
    for (const Date& d : dates) {
      const Curve* curve = d.curve >= 0 ? &curves[static_cast<size_t>(d.curve)] : nullptr;
      dates_.emplace_back(d, curve);
    }
    std::vector<std::vector<const DateTerm*>> members(static_cast<size_t>(k_));
    for (int i = 0; i < n_; ++i) members[node_of[i]].push_back(&dates_[i]);
    nodes_.reserve(static_cast<size_t>(k_));
    for (int k = 0; k < k_; ++k) nodes_.emplace_back(members[k]);
    h_.resize(static_cast<size_t>(k_ - 1));
    mean_h_.assign(static_cast<size_t>(sections_), 0.0);
    std::vector<int> count(static_cast<size_t>(sections_), 0);
    for (int j = 0; j + 1 < k_; ++j) {
      h_[j] = structure.node_depth[j + 1] - structure.node_depth[j];
      if (section(j) >= 0) ++count[section(j)];
    }
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) >= 0) mean_h_[section(j)] += h_[j] / count[section(j)];
    }
    ages_.resize(k_);
    ll_.resize(k_);
    acc_.resize(static_cast<size_t>(k_ - 1));
    new_ll_.resize(k_);
    new_acc_.resize(static_cast<size_t>(k_ - 1));
    new_ages_.resize(k_);
    walk_.resize(k_);
    blocks_.resize(kBlockClasses);
    m_.assign(static_cast<size_t>(sections_), 1.0);
    d_.assign(static_cast<size_t>(sections_), 1.0);
    mean_scale_.resize(sections_);
    dispersion_scale_.resize(sections_);
    ridge_scale_.resize(sections_);
    stale_mean_.assign(static_cast<size_t>(sections_), 0.0);
    stale_dispersion_.assign(static_cast<size_t>(sections_), 0.0);
  }

  void set_start(const Start& start) {
    if (!start.ages.empty()) {
      ages_ = start.ages;
      m_ = start.mean;
      d_ = start.dispersion;
    } else {
      draw_start();
    }
    for (int k = 0; k < k_; ++k) {
      if (!(ages_[k] >= lower(k) && ages_[k] <= upper(k))) {
        throw Error(format(
            "the starting ages must increase with depth within the curve's "
            "range; the age of dated depth %d does not",
            k + 1));
      }
    }
    for (int k = 0; k < k_; ++k) ll_[k] = nodes_[k].log_likelihood(ages_[k]);
    for (int j = 0; j + 1 < k_; ++j) acc_[j] = interval(j, ages_[j + 1] - ages_[j]);
    for (int k = 0; k < k_; ++k) {
      const double sd = nodes_[k].has_dates() ? nodes_[k].table().sd() : 0.1;
      walk_[k].log_scale = std::log(std::max(0.5 * sd, 1e-4));
    }
    for (int c = 0; c < kBlockClasses; ++c) blocks_[c].log_scale = std::log(0.05);
    for (int s = 0; s < sections_; ++s) {
      mean_scale_[s].log_scale = std::log(0.3);
      dispersion_scale_[s].log_scale = std::log(0.3);
      ridge_scale_[s].log_scale = std::log(0.5);
      stale_mean_[s] = mean_target(s, m_[s]);
      stale_dispersion_[s] = dispersion_target(s, d_[s]);
    }
    rescale_scale_.log_scale = std::log(0.05);
  }

  // The chain's state, to resume it at iteration `next`; and the chain
  // put back in a state saved so (which says where it goes on from).
  void save(ChainState& state, int next) const {
    state.put("iteration", {static_cast<double>(next)});
    state.put("ages", ages_);
    state.put("mean", m_);
    state.put("dispersion", d_);
    state.put("log_likelihood", ll_);
    state.put("accumulation", acc_);
    save_scales(state, "walk", walk_);
    save_scales(state, "block", blocks_);
    save_scales(state, "mean", mean_scale_);
    save_scales(state, "dispersion", dispersion_scale_);
    save_scales(state, "ridge", ridge_scale_);
    save_scales(state, "rescale", std::vector<Scale>{rescale_scale_});
    state.put("stale_mean", stale_mean_);
    state.put("stale_dispersion", stale_dispersion_);
    state.put("accepted", std::vector<double>(summary.accepted, summary.accepted + kMoves));
    state.put("attempted",
              std::vector<double>(summary.attempted, summary.attempted + kMoves));
  }

  int restore(const ChainState& state) {
    const double next = sized(state, "iteration", 1)[0];
    if (!(next >= 0 && next <= settings_.iterations)) {
      throw Error("the state to resume lies beyond the iterations asked for");
    }
    ages_ = sized(state, "ages", k_);
    m_ = sized(state, "mean", sections_);
    d_ = sized(state, "dispersion", sections_);
    ll_ = sized(state, "log_likelihood", k_);
    acc_ = sized(state, "accumulation", k_ - 1);
    restore_scales(state, "walk", walk_);
    restore_scales(state, "block", blocks_);
    restore_scales(state, "mean", mean_scale_);
    restore_scales(state, "dispersion", dispersion_scale_);
    restore_scales(state, "ridge", ridge_scale_);
    std::vector<Scale> rescale(1);
    restore_scales(state, "rescale", rescale);
    rescale_scale_ = rescale[0];
    stale_mean_ = sized(state, "stale_mean", sections_);
    stale_dispersion_ = sized(state, "stale_dispersion", sections_);
    const std::vector<double>& accepted = sized(state, "accepted", kMoves);
    const std::vector<double>& attempted = sized(state, "attempted", kMoves);
    std::copy(accepted.begin(), accepted.end(), summary.accepted);
    std::copy(attempted.begin(), attempted.end(), summary.attempted);
    return static_cast<int>(next);
  }

  void iterate(int k) {
    adapting_ = k < settings_.burn_in;
    for (int i = 0; i < k_; ++i) walk_age(i);
    for (int i = 0; i < k_; ++i) calibrated_age(i);
    if (k_ > 1) {
      for (int b = 0; b < kBlockMovesPerIteration; ++b) block_shift();
      end_age(0);
      end_age(k_ - 1);
      for (int b = 0; b < kReadingMovesPerIteration; ++b) reading();
    }
    if (!settings_.fix_mean) {
      for (int s = 0; s < sections_; ++s) move_parameter(s, false);
    }
    if (!settings_.fix_dispersion) {
      for (int s = 0; s < sections_; ++s) move_parameter(s, true);
    }
    if (!settings_.fix_mean && !settings_.fix_dispersion) {
      rescale();
      for (int s = 0; s < sections_; ++s) ridge(s);
      // The jump crosses between the Tweedie model's modes of many small
      // and of about one large increment per interval; the gamma process
      // has no such modes.
      if (k % kJumpEvery == 0 && settings_.model != AccumulationModel::kGamma) {
        for (int s = 0; s < sections_; ++s) ridge_jump(s);
      }
    }
  }

  void record(Records& out, int r) const {
    const size_t rows = static_cast<size_t>(out.records);
    double total = 0;
    for (int k = 0; k < k_; ++k) {
      out.ages[r + rows * k] = ages_[k];
      total += ll_[k];
    }
    for (int i = 0; i < n_; ++i) {
      const size_t at = r + rows * i;
      dates_[i].draw_outliers(ages_[node_of_[i]], &out.outlier1[at],
                              &out.shift1[at], &out.outlier2[at],
                              &out.shift2[at]);
    }
    for (double a : acc_) total += a;
    for (int s = 0; s < sections_; ++s) {
      total += settings_.prior_mean[s].log_density(m_[s]) +
               settings_.prior_dispersion[s].log_density(d_[s]);
      out.mean[r + rows * s] = m_[s];
      out.dispersion[r + rows * s] = d_[s];
    }
    out.log_density[r] = total;
  }

  Summary summary;

 private:
  int section(int j) const { return structure_.section[j]; }
  double lower(int k) const { return k == 0 ? settings_.age_lower : ages_[k - 1]; }
  double upper(int k) const {
    return k == k_ - 1 ? settings_.age_upper : ages_[k + 1];
  }

  // ln density of the accumulation model of the run (settings_.model): every
  // move of the chain scores age differences through it.
  double log_accumulation(double y, double h, double m, double d) const {
    return adaptive::log_accumulation(settings_.model, y, h, m, d);
  }

  // ln density of the age difference `y` over interval j, with the
  // accumulation parameters of its section (or `m`, `d` for it).
  double interval(int j, double y) const {
    const int s = section(j);
    if (s < 0) return interval_gap(j, y);
    return log_accumulation(y, h_[j], m_[s], d_[s]);
  }
  double interval_gap(int j, double y) const {
    const double most = structure_.gap_max[j];
    return (y > 0 && y < most) ? -std::log(most) : kNegInf;
  }

  // Dispersed starting state: the age of each dated depth drawn from its
  // dates' calibrated density, sorted into depth order, the depths without
  // dates placed between by depth; each section's mean about the slope of
  // these ages over depth and its dispersion about 1, with random factors.
  void draw_start() {
    const double lo = settings_.age_lower;
    const double hi = settings_.age_upper;
    std::vector<double> drawn;
    for (int k = 0; k < k_; ++k) {
      if (!nodes_[k].has_dates()) continue;
      const Table& t = nodes_[k].table();
      const double a = t.draw(std::max(lo, t.window_lower()),
                              std::min(hi, t.window_upper()), uniform());
      drawn.push_back(std::isfinite(a) ? a : std::min(std::max(t.mean(), lo), hi));
    }
    std::sort(drawn.begin(), drawn.end());
    size_t next = 0;
    for (int k = 0; k < k_; ++k) {
      if (nodes_[k].has_dates()) ages_[k] = drawn[next++];
    }
    const std::vector<double>& depth = structure_.node_depth;
    for (int k = 0; k < k_; ++k) {
      if (nodes_[k].has_dates()) continue;
      int before = k - 1;
      while (before >= 0 && !nodes_[before].has_dates()) --before;
      int after = k + 1;
      while (after < k_ && !nodes_[after].has_dates()) ++after;
      if (before < 0 || after >= k_) {
        throw Error("the first and the last dated depth of a core need dates");
      }
      const double span = depth[after] - depth[before];
      const double f = span > 0 ? (depth[k] - depth[before]) / span : 0.5;
      ages_[k] = ages_[before] + f * (ages_[after] - ages_[before]);
    }
    const double gap = std::min(1e-4, (hi - lo) / (4.0 * k_));
    for (int k = 0; k < k_; ++k) {
      const double floor_k = lo + (k + 1) * gap;
      const double ceil_k = hi - (k_ - k) * gap;
      if (k > 0) ages_[k] = std::max(ages_[k], ages_[k - 1] + gap);
      ages_[k] = std::min(std::max(ages_[k], floor_k), ceil_k);
    }
    const double span = depth.back() - depth.front();
    double slope = span > 0 ? (ages_.back() - ages_.front()) / span : 1;
    if (!(slope > 1e-3)) slope = 1e-3;
    for (int s = 0; s < sections_; ++s) {
      m_[s] = std::min(slope * std::exp(0.5 * normal()), kParameterMax / 10);
    }
    for (int s = 0; s < sections_; ++s) d_[s] = std::exp(0.7 * normal());
    if (settings_.fix_mean || settings_.fix_dispersion) {
      throw Error("fixed accumulation parameters need a given starting state");
    }
  }

  // Targets of the accumulation parameters of section s on the log scale
  // (the density in log m or log d, Jacobian included), over the current
  // ages.
  double mean_target(int s, double m) const {
    if (!(m < kParameterMax)) return kNegInf;
    double t = settings_.prior_mean[s].log_density(m) + std::log(m);
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) == s) {
        t += log_accumulation(ages_[j + 1] - ages_[j], h_[j], m, d_[s]);
      }
    }
    return t;
  }
  double dispersion_target(int s, double d) const {
    if (!(d < kParameterMax)) return kNegInf;
    double t = settings_.prior_dispersion[s].log_density(d) + std::log(d);
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) == s) {
        t += log_accumulation(ages_[j + 1] - ages_[j], h_[j], m_[s], d);
      }
    }
    return t;
  }

  bool accept(double log_ratio, Move move, Scale* scale, double target) {
    const double a = log_ratio >= 0 ? 1.0
                     : std::isnan(log_ratio) ? 0.0
                                             : std::exp(log_ratio);
    const bool taken = uniform() < a;
    if (adapting_) {
      if (scale) scale->adapt(a, target);
    } else {
      summary.attempted[move] += 1;
      if (taken) summary.accepted[move] += 1;
    }
    return taken;
  }

  // The age of node k by a normal random walk; a step past a neighbour is
  // refused (its target is zero), so the proposal is symmetric.
  void walk_age(int k) {
    const double proposed = ages_[k] + walk_[k].value() * normal();
    if (!(proposed > lower(k) && proposed < upper(k))) {
      accept(kNegInf, kAgeWalk, &walk_[k], 0.44);
      return;
    }
    try_age(k, proposed, 0.0, kAgeWalk, &walk_[k]);
  }

  // The age of node k drawn from its dates' own calibrated density between
  // its neighbours (an independence proposal, which jumps between the
  // modes of the calibration).
  void calibrated_age(int k) {
    if (!nodes_[k].has_dates()) return;
    const Table& t = nodes_[k].table();
    const double lo = lower(k);
    const double hi = upper(k);
    if (!(t.mass(lo, hi) > 0)) return;
    const double proposed = t.draw(lo, hi, uniform());
    if (!std::isfinite(proposed)) {
      accept(kNegInf, kAgeCalibrated, nullptr, 0);
      return;
    }
    // Target over proposal at the new and the current age.
    const double correction = t.log_density(ages_[k]) - t.log_density(proposed);
    try_age(k, proposed, correction, kAgeCalibrated, nullptr);
  }

  // The age of the first or last node from an even mixture of two
  // independence proposals: its dates' calibrated density between its
  // bounds, and the accumulation model's interval from its one neighbour.
  // The second reaches the ages where an end date is an outlier and the
  // accumulation alone places it; the mixture lets the chain jump between
  // those ages and the date's own calibrated ages in both directions.
  void end_age(int k) {
    const int j = k == 0 ? 0 : k_ - 2;  // the interval
    const int s = section(j);
    if (s < 0 || !nodes_[k].has_dates()) return;
    const double neighbour = k == 0 ? ages_[1] : ages_[k_ - 2];
    const double lo = lower(k);
    const double hi = upper(k);
    const Table& t = nodes_[k].table();
    const double mass = t.mass(lo, hi);
    double proposed;
    if (mass > 0 && uniform() < 0.5) {
      proposed = t.draw(lo, hi, uniform());
    } else if (settings_.model == AccumulationModel::kGamma) {
      const double shape = std::pow(m_[s], kTweedieTwoMinusP) * h_[j] / d_[s];
      const double step = Rf_rgamma(shape, d_[s] * std::pow(m_[s], kPMinusOne));
      proposed = k == 0 ? neighbour - step : neighbour + step;
    } else {
      const double lambda =
          std::pow(m_[s], kTweedieTwoMinusP) * h_[j] / (kTweedieTwoMinusP * d_[s]);
      const double gamma = kPMinusOne * d_[s] * std::pow(m_[s], kPMinusOne);
      const double events = 1 + Rf_rpois(lambda);
      const double step = Rf_rgamma(4 * events, gamma);
      proposed = k == 0 ? neighbour - step : neighbour + step;
    }
    if (!(proposed > lo && proposed < hi)) {
      accept(kNegInf, kEndAge, nullptr, 0);
      return;
    }
    // ln of the mixture's density at an age.
    auto log_q = [&](double age, double acc) {
      const double c = mass > 0 ? t.log_density(age) - t.peak() -
                                      std::log(mass * t.width())
                                : kNegInf;
      const double top = std::max(c, acc);
      if (top == kNegInf) return kNegInf;
      return top + std::log(0.5 * std::exp(c - top) + 0.5 * std::exp(acc - top));
    };
    const double step = k == 0 ? neighbour - proposed : proposed - neighbour;
    const double acc = log_accumulation(step, h_[j], m_[s], d_[s]);
    const double ll = nodes_[k].log_likelihood(proposed);
    const double log_ratio = (ll + acc) - (ll_[k] + acc_[j]) +
                             log_q(ages_[k], acc_[j]) - log_q(proposed, acc);
    if (accept(log_ratio, kEndAge, nullptr, 0)) {
      ages_[k] = proposed;
      ll_[k] = ll;
      acc_[j] = acc;
    }
  }

  void try_age(int k, double proposed, double log_hastings, Move move,
               Scale* scale) {
    const double ll = nodes_[k].log_likelihood(proposed);
    double before = ll_[k];
    double after = ll;
    double up = 0;
    double down = 0;
    if (k > 0) {
      up = interval(k - 1, proposed - ages_[k - 1]);
      before += acc_[k - 1];
      after += up;
    }
    if (k + 1 < k_) {
      down = interval(k, ages_[k + 1] - proposed);
      before += acc_[k];
      after += down;
    }
    if (accept(after - before + log_hastings, move, scale, 0.44)) {
      ages_[k] = proposed;
      ll_[k] = ll;
      if (k > 0) acc_[k - 1] = up;
      if (k + 1 < k_) acc_[k] = down;
    }
  }

  // A run of consecutive ages shifted together: only the two intervals at
  // its ends change.
  void block_shift() {
    const int i = static_cast<int>(uniform() * k_);
    const int j = i + static_cast<int>(uniform() * (k_ - i));
    const int length = j - i + 1;
    int c = 0;
    while ((2 << c) <= length && c + 1 < kBlockClasses) ++c;
    const double delta = blocks_[c].value() * normal();
    const double top = ages_[i] + delta;
    const double bottom = ages_[j] + delta;
    if (!(top > lower(i) && bottom < upper(j))) {
      accept(kNegInf, kBlockShift, &blocks_[c], 0.3);
      return;
    }
    double log_ratio = 0;
    for (int k = i; k <= j; ++k) {
      new_ll_[k] = nodes_[k].log_likelihood(ages_[k] + delta);
      log_ratio += new_ll_[k] - ll_[k];
    }
    double up = 0;
    double down = 0;
    if (i > 0) {
      up = interval(i - 1, top - ages_[i - 1]);
      log_ratio += up - acc_[i - 1];
    }
    if (j + 1 < k_) {
      down = interval(j, ages_[j + 1] - bottom);
      log_ratio += down - acc_[j];
    }
    if (accept(log_ratio, kBlockShift, &blocks_[c], 0.3)) {
      for (int k = i; k <= j; ++k) {
        ages_[k] += delta;
        ll_[k] = new_ll_[k];
      }
      if (i > 0) acc_[i - 1] = up;
      if (j + 1 < k_) acc_[j] = down;
    }
  }

  // The number of nodes on one side of a reading move that move with its
  // node, of the `most` there: all of them (the side shifts) with
  // probability kShiftSide, else log-uniform between 0 and `most`.
  int side_length(int most) {
    const double u = uniform();
    if (u < kShiftSide) return most;
    const double v = (u - kShiftSide) / (1 - kShiftSide);
    const int n = static_cast<int>(std::exp(v * std::log(most + 2.0))) - 1;
    return std::min(std::max(n, 0), most);
  }

  // A jump between readings of the dates: the age of dated node k drawn
  // afresh, between two anchor nodes a < k < b that stay, and the ages
  // between the anchors and k stretched (linearly in age) to follow it;
  // an anchor beyond an end of the core (a = -1 or b = k_) shifts every
  // age on that side with node k instead. The new age comes from an even
  // mixture of two proposals that depend only on what the move keeps (the
  // anchors, the accumulation mean): the dates' own calibrated density
  // between the anchors, which reaches the reading in which these dates
  // are right, and a normal about the age the accumulation alone gives the
  // depth (interpolated between the anchors, or one anchor's age plus the
  // mean times the depth between), which reaches the reading in which
  // they are the outliers. Conflicting dates make these readings modes
  // far apart, each with its own block of ages; single-age moves cannot
  // cross between them. The numbers of nodes that move on each side are
  // drawn by side_length(), whatever the state, so the choice of anchors
  // is symmetric; the Jacobian of each stretch is its factor to the power
  // of the ages it scales. A whole-core shift (both sides shift) moves
  // every age with one date, as when each depth holds two dates that
  // disagree by about the same offset and either series may be the
  // outliers. Nothing of the move adapts: it keeps no state of its own.
  void reading() {
    const int k = static_cast<int>(uniform() * k_);
    const int above = side_length(k);
    const int below = side_length(k_ - 1 - k);
    if (!nodes_[k].has_dates()) return;
    const int a = k - 1 - above;
    const int b = k + 1 + below;
    const double lo = a >= 0 ? ages_[a] : settings_.age_lower;
    const double hi = b < k_ ? ages_[b] : settings_.age_upper;
    const Table& t = nodes_[k].table();
    const double mass = t.mass(lo, hi);
    // The accumulation's age for the depth of node k.
    const std::vector<double>& depth = structure_.node_depth;
    double centre = 0;
    double spread = 0;
    bool bridge = false;
    if (a >= 0 && b < k_) {
      const double f = (depth[k] - depth[a]) / (depth[b] - depth[a]);
      centre = lo + f * (hi - lo);
      spread = 0.25 * (hi - lo);
      bridge = true;
    } else if (a >= 0 || b < k_) {
      const int j = a >= 0 ? k - 1 : k;  // the interval next to node k
      const int s = section(j);
      if (s >= 0) {
        const double span = a >= 0 ? depth[k] - depth[a] : depth[b] - depth[k];
        const double step = m_[s] * span;
        centre = a >= 0 ? lo + step : hi - step;
        spread = 0.5 * step + 0.01;
        bridge = true;
      }
    }
    double z_lo = 0;
    double z = 0;
    if (bridge) {
      z_lo = Rf_pnorm5(lo, centre, spread, 1, 0);
      z = Rf_pnorm5(hi, centre, spread, 1, 0) - z_lo;
      bridge = z > 1e-300;
    }
    const double w_table = mass > 0 ? (bridge ? 0.5 : 1.0) : 0.0;
    const double w_bridge = bridge ? 1.0 - w_table : 0.0;
    if (w_table == 0 && w_bridge == 0) return;
    double proposed;
    if (uniform() < w_table) {
      proposed = t.draw(lo, hi, uniform());
    } else {
      proposed = Rf_qnorm5(z_lo + uniform() * z, centre, spread, 1, 0);
    }
    if (!(proposed > lo && proposed < hi)) {
      accept(kNegInf, kReading, nullptr, 0);
      return;
    }
    auto log_q = [&](double age) {
      const double c = w_table > 0 ? std::log(w_table) + t.log_density(age) -
                                         t.peak() - std::log(mass * t.width())
                                   : kNegInf;
      const double n = w_bridge > 0 ? std::log(w_bridge) +
                                          Rf_dnorm4(age, centre, spread, 1) -
                                          std::log(z)
                                    : kNegInf;
      const double top = std::max(c, n);
      if (top == kNegInf) return kNegInf;
      return top + std::log(std::exp(c - top) + std::exp(n - top));
    };
    const double current = ages_[k];
    const double delta = proposed - current;
    const int first = a + 1;
    const int last = b - 1;
    double log_ratio = log_q(current) - log_q(proposed);
    if (a >= 0) {
      const double r = (proposed - lo) / (current - lo);
      for (int i = first; i < k; ++i) new_ages_[i] = lo + (ages_[i] - lo) * r;
      log_ratio += (k - first) * std::log(r);
    } else {
      for (int i = first; i < k; ++i) new_ages_[i] = ages_[i] + delta;
    }
    new_ages_[k] = proposed;
    if (b < k_) {
      const double r = (hi - proposed) / (hi - current);
      for (int i = k + 1; i <= last; ++i) new_ages_[i] = hi - (hi - ages_[i]) * r;
      log_ratio += (last - k) * std::log(r);
    } else {
      for (int i = k + 1; i <= last; ++i) new_ages_[i] = ages_[i] + delta;
    }
    if (!(new_ages_[first] > (a >= 0 ? lo : settings_.age_lower) &&
          new_ages_[last] < (b < k_ ? hi : settings_.age_upper))) {
      accept(kNegInf, kReading, nullptr, 0);
      return;
    }
    for (int i = first; i <= last; ++i) {
      new_ll_[i] = nodes_[i].log_likelihood(new_ages_[i]);
      log_ratio += new_ll_[i] - ll_[i];
    }
    // Intervals that change: those from an anchor to node k. A side that
    // shifts with node k keeps its differences, and so does the interval
    // from it to node k.
    const int j_first = a >= 0 ? a : k;
    const int j_last = b < k_ ? b - 1 : k - 1;
    for (int j = j_first; j <= j_last; ++j) {
      const double older = j + 1 <= last ? new_ages_[j + 1] : ages_[j + 1];
      const double younger = j >= first ? new_ages_[j] : ages_[j];
      new_acc_[j] = interval(j, older - younger);
      log_ratio += new_acc_[j] - acc_[j];
    }
    if (accept(log_ratio, kReading, nullptr, 0)) {
      for (int i = first; i <= last; ++i) {
        ages_[i] = new_ages_[i];
        ll_[i] = new_ll_[i];
      }
      for (int j = j_first; j <= j_last; ++j) acc_[j] = new_acc_[j];
    }
  }

  double section_sum(int s) const {
    double total = 0;
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) == s) total += acc_[j];
    }
    return total;
  }

  // Takes the new interval values of section s.
  void take_section(int s) {
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) == s) acc_[j] = new_acc_[j];
    }
  }

  // The mean (`dispersion` false) or the dispersion of section s by a
  // random walk on the log scale.
  void move_parameter(int s, bool dispersion) {
    std::vector<double>& values = dispersion ? d_ : m_;
    Scale& scale = dispersion ? dispersion_scale_[s] : mean_scale_[s];
    double& stale = dispersion ? stale_dispersion_[s] : stale_mean_[s];
    const Prior& prior = dispersion ? settings_.prior_dispersion[s]
                                    : settings_.prior_mean[s];
    const double x = values[s];
    const double proposed = x * std::exp(scale.value() * normal());
    const double current = settings_.stale_target
                               ? stale
                               : prior.log_density(x) + std::log(x) + section_sum(s);
    double t = kNegInf;
    if (proposed < kParameterMax) {
      const double m = dispersion ? m_[s] : proposed;
      const double d = dispersion ? proposed : d_[s];
      t = prior.log_density(proposed) + std::log(proposed);
      for (int j = 0; j + 1 < k_; ++j) {
        if (section(j) != s) continue;
        new_acc_[j] = log_accumulation(ages_[j + 1] - ages_[j], h_[j], m, d);
        t += new_acc_[j];
      }
    }
    if (accept(t - current, dispersion ? kDispersion : kMean, &scale, 0.44)) {
      values[s] = proposed;
      take_section(s);
      stale = t;
    }
  }

  // The ages stretched about one of them by a factor c, with every
  // section's mean scaled by c and dispersion by c^0.8: this keeps the
  // number of accumulation increments per interval and scales their size,
  // the direction in which ages and accumulation parameters move together.
  void rescale() {
    const int pivot = static_cast<int>(uniform() * k_);
    const double epsilon = rescale_scale_.value() * normal();
    const double c = std::exp(epsilon);
    const double c_d = std::exp(0.8 * epsilon);
    const double centre = ages_[pivot];
    for (int k = 0; k < k_; ++k) new_ages_[k] = centre + (ages_[k] - centre) * c;
    new_ages_[pivot] = centre;
    bool inside = new_ages_[0] >= settings_.age_lower &&
                  new_ages_[k_ - 1] <= settings_.age_upper;
    for (int s = 0; s < sections_; ++s) {
      inside = inside && m_[s] * c < kParameterMax && d_[s] * c_d < kParameterMax;
    }
    if (!inside) {
      accept(kNegInf, kRescale, &rescale_scale_, 0.3);
      return;
    }
    double log_ratio = (k_ - 1) * epsilon;
    for (int s = 0; s < sections_; ++s) {
      const double m = m_[s] * c;
      const double d = d_[s] * c_d;
      log_ratio += std::log(m / m_[s]);
      log_ratio += std::log(d / d_[s]);
      log_ratio += settings_.prior_mean[s].log_density(m);
      log_ratio -= settings_.prior_mean[s].log_density(m_[s]);
      log_ratio += settings_.prior_dispersion[s].log_density(d);
      log_ratio -= settings_.prior_dispersion[s].log_density(d_[s]);
    }
    for (int k = 0; k < k_; ++k) {
      new_ll_[k] = nodes_[k].log_likelihood(new_ages_[k]);
      log_ratio += new_ll_[k] - ll_[k];
    }
    for (int j = 0; j + 1 < k_; ++j) {
      const int s = section(j);
      const double y = new_ages_[j + 1] - new_ages_[j];
      new_acc_[j] = s < 0 ? interval_gap(j, y)
                          : log_accumulation(y, h_[j], m_[s] * c, d_[s] * c_d);
      log_ratio += new_acc_[j] - acc_[j];
    }
    if (accept(log_ratio, kRescale, &rescale_scale_, 0.3)) {
      ages_.swap(new_ages_);
      ll_.swap(new_ll_);
      acc_.swap(new_acc_);
      for (int s = 0; s < sections_; ++s) {
        m_[s] *= c;
        d_[s] *= c_d;
      }
      for (int s = 0; s < sections_; ++s) {
        stale_mean_[s] = mean_target(s, m_[s]);
        stale_dispersion_[s] = dispersion_target(s, d_[s]);
      }
    }
  }

  // The mean and dispersion of section s moved together so that the
  // expected age difference over an interval of the section's mean depth
  // difference stays: that mean is m h + k gamma (the Poisson increments
  // and the one every interval has), and the posterior of (m, d) lies
  // along it. A deterministic map for each log step of m, whose inverse is
  // the step back; its Jacobian enters the ratio. A share of the steps are
  // ten times as long (and leave the adaptation alone): on long cores the
  // ridge holds two modes, many small increments per interval and about
  // one large one, which give age differences of nearly the same mean and
  // spread, with a valley of too widely spread differences between them.
  // Under the gamma model the expected age difference is m h alone: the
  // move keeps m, steps the dispersion on the log scale and scales the
  // ages inside the section about the straight line between its two end
  // ages (which stay) by the square root of the step, as the spread of
  // the process about that line scales: given the ages the dispersion
  // is narrow on a core of many dates, and moves little alone (gamma_ridge).
  void ridge(int s) {
    if (settings_.model == AccumulationModel::kGamma) {
      gamma_ridge(s);
      return;
    }
    const bool far = uniform() < kRidgeFar;
    Scale* scale = far ? nullptr : &ridge_scale_[s];
    const double epsilon =
        ridge_scale_[s].value() * (far ? kRidgeFarFactor : 1.0) * normal();
    const double m_old = m_[s];
    const double d_old = d_[s];
    const double m = m_old * std::exp(epsilon);
    const double kg = 4 * kPMinusOne * std::pow(m_old, kPMinusOne);
    const double kg_new = 4 * kPMinusOne * std::pow(m, kPMinusOne);
    const double target_mean = m_old * mean_h_[s] + kg * d_old;
    const double d = (target_mean - m * mean_h_[s]) / kg_new;
    if (!(d > 0 && d < kParameterMax && m < kParameterMax)) {
      accept(kNegInf, kRidge, scale, 0.3);
      return;
    }
    const Prior& pm = settings_.prior_mean[s];
    const Prior& pd = settings_.prior_dispersion[s];
    double log_ratio = pm.log_density(m) + std::log(m) + pd.log_density(d) +
                       std::log(d) - pm.log_density(m_old) - std::log(m_old) -
                       pd.log_density(d_old) - std::log(d_old) +
                       std::log(kg * d_old) - std::log(kg_new * d);
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) != s) continue;
      new_acc_[j] = log_accumulation(ages_[j + 1] - ages_[j], h_[j], m, d);
      log_ratio += new_acc_[j] - acc_[j];
    }
    if (accept(log_ratio, kRidge, scale, 0.3)) {
      take_section(s);
      m_[s] = m;
      d_[s] = d;
      stale_mean_[s] = mean_target(s, m);
      stale_dispersion_[s] = dispersion_target(s, d);
    }
  }

  // ln of the target of section s at the point x of its ridge of expected
  // age difference `mu` (over an interval of the section's mean depth
  // difference), as a density in x with `mu` held: x is the logit of the
  // share u of `mu` that the increment every interval has brings, so that
  // m h = (1 - u) mu and k gamma d = u mu; the map from (mu, x) to (m, d)
  // has the Jacobian mu u (1 - u) / (h k gamma). Puts m and d in `m`, `d`
  // and the section's interval values in new_acc_.
  double ridge_point(int s, double mu, double x, double* m, double* d) {
    const double u = 1 / (1 + std::exp(-x));
    *m = mu / (1 + std::exp(x)) / mean_h_[s];
    const double kg = 4 * kPMinusOne * std::pow(*m, kPMinusOne);
    *d = mu * u / kg;
    if (!(*m > 0 && *m < kParameterMax && *d > 0 && *d < kParameterMax)) {
      return kNegInf;
    }
    double t = settings_.prior_mean[s].log_density(*m) +
               settings_.prior_dispersion[s].log_density(*d) -
               std::log1p(std::exp(-x)) - std::log1p(std::exp(x)) - std::log(kg);
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) != s) continue;
      new_acc_[j] = log_accumulation(ages_[j + 1] - ages_[j], h_[j], *m, *d);
      t += new_acc_[j];
    }
    return t;
  }

  // ln((e^a - 1) / a), the mean of e^(a t) over t in (0, 1).
  static double log_mean_rise(double a) {
    if (std::fabs(a) < 1e-8) return 0.5 * a;
    if (a > 0) return a + std::log(-std::expm1(-a)) - std::log(a);
    return std::log(-std::expm1(a)) - std::log(-a);
  }

  // The mean and dispersion of section s drawn along their ridge (the
  // expected age difference held, as in ridge()) from an approximation of
  // their posterior there given the ages: the target is evaluated exactly
  // at kJumpNodes points of the ridge, and the proposal's ln density is
  // linear between them. On long cores the posterior of (m, d) has two
  // modes along the ridge, many small increments per interval and about
  // one large one, with a valley between that steps along the ridge cross
  // rarely; this move draws from both at once. The grid depends only on
  // what the move keeps (the ages and the expected age difference), so an
  // independence Metropolis-Hastings step with the proposal densities is
  // exact; it adapts nothing. A state outside the grid's reach has no
  // proposal density and stays.
  void ridge_jump(int s) {
    if (!(mean_h_[s] > 0)) return;
    const double m_old = m_[s];
    const double d_old = d_[s];
    const double kg_old = 4 * kPMinusOne * std::pow(m_old, kPMinusOne);
    const double mu = m_old * mean_h_[s] + kg_old * d_old;
    const double x_old = std::log(kg_old * d_old) - std::log(m_old * mean_h_[s]);
    const double width = 2 * kJumpReach / (kJumpNodes - 1);
    double m = 0;
    double d = 0;
    // The nodes from the end of few, large increments, where the target is
    // cheap to evaluate, towards many small ones, where the sum over the
    // increments grows long: once a node lies kJumpDrop below the largest
    // so far and below its neighbour, those beyond it are left out (their
    // density is zero). The nodes taken depend on the target alone.
    double f[kJumpNodes];
    double best = kNegInf;
    for (int i = kJumpNodes - 1; i >= 0; --i) {
      f[i] = ridge_point(s, mu, -kJumpReach + i * width, &m, &d);
      best = std::max(best, f[i]);
      if (i + 1 < kJumpNodes && f[i] < best - kJumpDrop && f[i] < f[i + 1]) {
        for (int c = i - 1; c >= 0; --c) f[c] = kNegInf;
        break;
      }
    }
    // ln of each segment's mass (zero where an end has no density).
    double lw[kJumpNodes - 1];
    double top = kNegInf;
    for (int i = 0; i + 1 < kJumpNodes; ++i) {
      lw[i] = std::isfinite(f[i]) && std::isfinite(f[i + 1])
                  ? f[i] + std::log(width) + log_mean_rise(f[i + 1] - f[i])
                  : kNegInf;
      top = std::max(top, lw[i]);
    }
    if (top == kNegInf) return;
    double total = 0;
    for (int i = 0; i + 1 < kJumpNodes; ++i) total += std::exp(lw[i] - top);
    const double log_total = top + std::log(total);
    auto log_q = [&](double x) {
      const double z = (x + kJumpReach) / width;
      if (!(z >= 0 && z < kJumpNodes - 1)) return kNegInf;
      const int i = std::min(static_cast<int>(z), kJumpNodes - 2);
      if (lw[i] == kNegInf) return kNegInf;
      return f[i] + (f[i + 1] - f[i]) * (z - i) - log_total;
    };
    const double q_old = log_q(x_old);
    if (q_old == kNegInf) {
      accept(kNegInf, kRidgeJump, nullptr, 0);
      return;
    }
    // The segment, then the point within it.
    const double pick = uniform() * total;
    int i = -1;
    double running = 0;
    for (int c = 0; c + 1 < kJumpNodes; ++c) {
      if (lw[c] == kNegInf) continue;
      i = c;
      running += std::exp(lw[c] - top);
      if (pick < running) break;
    }
    const double a = f[i + 1] - f[i];
    const double v = uniform();
    double t = v;
    if (std::fabs(a) >= 1e-8) {
      t = a > 0 ? 1 + std::log(v + (1 - v) * std::exp(-a)) / a
                : std::log1p(v * std::expm1(a)) / a;
    }
    const double x = -kJumpReach + (i + std::min(std::max(t, 0.0), 1.0)) * width;
    const double q_new = log_q(x);
    const double target_new = ridge_point(s, mu, x, &m, &d);
    const double target_old =
        settings_.prior_mean[s].log_density(m_old) +
        settings_.prior_dispersion[s].log_density(d_old) + section_sum(s) -
        std::log1p(std::exp(-x_old)) - std::log1p(std::exp(x_old)) -
        std::log(kg_old);
    if (q_new == kNegInf || target_new == kNegInf) {
      accept(kNegInf, kRidgeJump, nullptr, 0);
      return;
    }
    if (accept(target_new - target_old + q_old - q_new, kRidgeJump, nullptr, 0)) {
      take_section(s);
      m_[s] = m;
      d_[s] = d;
      stale_mean_[s] = mean_target(s, m);
      stale_dispersion_[s] = dispersion_target(s, d);
    }
  }

  // The gamma model's ridge move of section s (see ridge()): d times e^eps,
  // the ages of the section's inner nodes a_i -> l_i + r (a_i - l_i), r =
  // e^(eps / 2), l_i the straight line through the end ages in depth. A
  // deterministic map for each eps, whose inverse is the step back; the
  // Jacobian r^(inner nodes) d' / d enters the ratio.
  void gamma_ridge(int s) {
    const bool far = uniform() < kRidgeFar;
    Scale* scale = far ? nullptr : &ridge_scale_[s];
    const double epsilon =
        ridge_scale_[s].value() * (far ? kRidgeFarFactor : 1.0) * normal();
    const double d_old = d_[s];
    const double d = d_old * std::exp(epsilon);
    const double r = std::exp(0.5 * epsilon);
    int first = -1;
    int last = -1;
    for (int j = 0; j + 1 < k_; ++j) {
      if (section(j) != s) continue;
      if (first < 0) first = j;
      last = j + 1;
    }
    if (!(d < kParameterMax) || first < 0) {
      accept(kNegInf, kRidge, scale, 0.3);
      return;
    }
    const std::vector<double>& depth = structure_.node_depth;
    const double span = depth[last] - depth[first];
    const double slope = span > 0 ? (ages_[last] - ages_[first]) / span : 0;
    for (int i = first + 1; i < last; ++i) {
      const double line = ages_[first] + slope * (depth[i] - depth[first]);
      new_ages_[i] = line + r * (ages_[i] - line);
    }
    new_ages_[first] = ages_[first];
    new_ages_[last] = ages_[last];
    for (int i = first; i < last; ++i) {
      if (!(new_ages_[i + 1] > new_ages_[i])) {
        accept(kNegInf, kRidge, scale, 0.3);
        return;
      }
    }
    const Prior& pd = settings_.prior_dispersion[s];
    double log_ratio = pd.log_density(d) + std::log(d) - pd.log_density(d_old) -
                       std::log(d_old) + (last - first - 1) * 0.5 * epsilon;
    for (int i = first + 1; i < last; ++i) {
      new_ll_[i] = nodes_[i].log_likelihood(new_ages_[i]);
      log_ratio += new_ll_[i] - ll_[i];
    }
    for (int j = first; j < last; ++j) {
      new_acc_[j] = log_accumulation(new_ages_[j + 1] - new_ages_[j], h_[j], m_[s], d);
      log_ratio += new_acc_[j] - acc_[j];
    }
    if (accept(log_ratio, kRidge, scale, 0.3)) {
      for (int i = first + 1; i < last; ++i) {
        ages_[i] = new_ages_[i];
        ll_[i] = new_ll_[i];
      }
      for (int j = first; j < last; ++j) acc_[j] = new_acc_[j];
      d_[s] = d;
      stale_mean_[s] = mean_target(s, m_[s]);
      stale_dispersion_[s] = dispersion_target(s, d);
    }
  }

  static void save_scales(ChainState& state, const std::string& name,
                          const std::vector<Scale>& scales) {
    std::vector<double> log_scale;
    std::vector<double> attempts;
    for (const Scale& scale : scales) {
      log_scale.push_back(scale.log_scale);
      attempts.push_back(scale.attempts);
    }
    state.put(name + "_log_scale", log_scale);
    state.put(name + "_attempts", attempts);
  }
  static void restore_scales(const ChainState& state, const std::string& name,
                             std::vector<Scale>& scales) {
    const int n = static_cast<int>(scales.size());
    const std::vector<double>& log_scale = sized(state, name + "_log_scale", n);
    const std::vector<double>& attempts = sized(state, name + "_attempts", n);
    for (int i = 0; i < n; ++i) {
      scales[i].log_scale = log_scale[i];
      scales[i].attempts = attempts[i];
    }
  }
  static const std::vector<double>& sized(const ChainState& state,
                                          const std::string& name, int n) {
    const std::vector<double>& value = state.get(name);
    if (static_cast<int>(value.size()) != n) {
      throw Error(format("the state to resume does not fit the core: `%s` "
                         "holds %d values, not %d",
                         name.c_str(), static_cast<int>(value.size()), n));
    }
    return value;
  }

  Settings settings_;
  Structure structure_;
  int n_;         // dates
  int k_;         // nodes
  int sections_;
  std::vector<int> node_of_;
  std::vector<DateTerm> dates_;
  std::vector<NodeTerm> nodes_;
  std::vector<double> h_;
  std::vector<double> mean_h_;
  std::vector<double> ages_;
  std::vector<double> m_;
  std::vector<double> d_;
  std::vector<double> ll_;
  std::vector<double> acc_;
  std::vector<double> new_ll_;
  std::vector<double> new_acc_;
  std::vector<double> new_ages_;
  std::vector<Scale> walk_;
  std::vector<Scale> blocks_;
  std::vector<Scale> mean_scale_;
  std::vector<Scale> dispersion_scale_;
  std::vector<Scale> ridge_scale_;
  Scale rescale_scale_;
  std::vector<double> stale_mean_;
  std::vector<double> stale_dispersion_;
  bool adapting_ = true;
};

}  // namespace

void ChainState::put(const std::string& name, std::vector<double> value) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      values[i] = std::move(value);
      return;
    }
  }
  names.push_back(name);
  values.push_back(std::move(value));
}

const std::vector<double>& ChainState::get(const std::string& name) const {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return values[i];
  }
  throw Error(format("the state to resume has no `%s`", name.c_str()));
}

Summary run(const std::vector<Date>& dates, const std::vector<int>& node_of,
            const std::vector<Curve>& curves, const Structure& structure,
            const Settings& settings, const Start& start, Records& out) {
  const int n = static_cast<int>(dates.size());
  const int k = static_cast<int>(structure.node_depth.size());
  if (n < 1 || k < 2) throw Error("a chronology needs at least two dated depths");
  if (static_cast<int>(node_of.size()) != n ||
      static_cast<int>(structure.section.size()) != k - 1 ||
      static_cast<int>(structure.gap_max.size()) != k - 1 ||
      structure.sections < 1 ||
      static_cast<int>(settings.prior_mean.size()) != structure.sections ||
      static_cast<int>(settings.prior_dispersion.size()) != structure.sections) {
    throw Error("the structure of the core does not fit its dates");
  }
  for (int i = 0; i < n; ++i) {
    if (dates[i].curve >= static_cast<int>(curves.size())) {
      throw Error("a date refers to a curve that was not given");
    }
    if (node_of[i] < 0 || node_of[i] >= k) {
      throw Error("a date refers to a dated depth that does not exist");
    }
  }
  for (int j = 0; j + 1 < k; ++j) {
    if (structure.section[j] >= structure.sections ||
        (structure.section[j] < 0 && !(structure.gap_max[j] > 0))) {
      throw Error("an interval of the core has no section or no largest gap");
    }
  }
  if (!start.ages.empty() &&
      (static_cast<int>(start.ages.size()) != k ||
       static_cast<int>(start.mean.size()) != structure.sections ||
       static_cast<int>(start.dispersion.size()) != structure.sections)) {
    throw Error("the starting state does not fit the core");
  }
  // Terms are tabled before the generator is loaded: this is the slow part
  // of the set-up and may be interrupted.
  check_interrupt();
  Chain s(dates, node_of, curves, structure, settings);
  check_interrupt();

  // A resumed chain draws no starting state: it goes on from the state
  // with the generator where the caller left it.
  const int first = start.resume.empty() ? 0 : s.restore(start.resume);
  InterruptPoller poller;
  load_generator();
  if (start.resume.empty()) s.set_start(start);
  int r = 0;
  for (int it = first; it < settings.iterations; ++it) {
    s.iterate(it);
    if (it > settings.burn_in && it % settings.thinning == 0) {
      if (r >= out.records) throw Error("more records than room for them");
      s.record(out, r++);
    }
    if (settings.report && ((it + 1) % settings.report_every == 0 ||
                            it + 1 == settings.iterations)) {
      store_generator();
      settings.report(it + 1);
      load_generator();
    }
    poller.poll_keeping_generator();
  }
  store_generator();
  if (r != out.records) throw Error("fewer records than expected");
  Summary summary = s.summary;
  s.save(summary.state, settings.iterations);
  return summary;
}

}  // namespace adaptive
}  // namespace sl
