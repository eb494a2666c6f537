#include "chronology/adaptive_sampler.h"

#include <algorithm>
#include <cmath>

#include "host/entry_guard.h"
#include "host/error.h"
#include "kernels/tweedie_series.h"

#include <Rmath.h>

namespace sl {
namespace adaptive {

const char* const kMoveNames[kMoves] = {"age_walk",   "age_calibrated",
                                        "block_shift", "mean",
                                        "dispersion", "rescale", "ridge",
                                        "end_age"};

namespace {

// Bounds of the accumulation parameters, as in the classic sampler.
constexpr double kParameterMax = 1e7;
// Block shifts: scales by powers of two of the block length.
constexpr int kBlockClasses = 24;
constexpr int kBlockMovesPerIteration = 2;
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

class Sampler {
 public:
  Sampler(const std::vector<Date>& dates, const std::vector<Curve>& curves,
          const Settings& settings)
      : settings_(settings), n_(static_cast<int>(dates.size())) {
    terms_.reserve(dates.size());
    for (const Date& d : dates) {
      const Curve* curve = d.curve >= 0 ? &curves[static_cast<size_t>(d.curve)] : nullptr;
      terms_.emplace_back(d, curve);
    }
    h_.resize(static_cast<size_t>(n_ - 1));
    for (int j = 0; j + 1 < n_; ++j) {
      h_[j] = dates[j + 1].depth - dates[j].depth;
      mean_h_ += h_[j] / (n_ - 1);
    }
    ages_.resize(n_);
    ll_.resize(n_);
    acc_.resize(static_cast<size_t>(n_ - 1));
    new_ll_.resize(n_);
    new_acc_.resize(static_cast<size_t>(n_ - 1));
    new_ages_.resize(n_);
    walk_.resize(n_);
    calibrated_.resize(n_);
    blocks_.resize(kBlockClasses);
  }

  void set_start(const Start& start, const std::vector<Date>& dates) {
    if (!start.ages.empty()) {
      ages_ = start.ages;
      m_ = start.mean;
      d_ = start.dispersion;
    } else {
      draw_start(dates);
    }
    for (int i = 0; i < n_; ++i) {
      if (!(ages_[i] >= lower(i) && ages_[i] <= upper(i))) {
        throw Error(format(
            "the starting ages must increase with depth within the curve's "
            "range; the age of date %d does not",
            i + 1));
      }
    }
    for (int i = 0; i < n_; ++i) ll_[i] = terms_[i].log_likelihood(ages_[i]);
    refresh_accumulation();
    for (int i = 0; i < n_; ++i) {
      walk_[i].log_scale = std::log(std::max(0.5 * terms_[i].sd(), 1e-4));
    }
    for (int c = 0; c < kBlockClasses; ++c) blocks_[c].log_scale = std::log(0.05);
    mean_scale_.log_scale = std::log(0.3);
    dispersion_scale_.log_scale = std::log(0.3);
    rescale_scale_.log_scale = std::log(0.05);
    ridge_scale_.log_scale = std::log(0.5);
    stale_mean_ = mean_target(m_);
    stale_dispersion_ = dispersion_target(d_);
  }

  void iterate(int k) {
    adapting_ = k < settings_.burn_in;
    for (int i = 0; i < n_; ++i) walk_age(i);
    for (int i = 0; i < n_; ++i) calibrated_age(i);
    if (n_ > 1) {
      for (int b = 0; b < kBlockMovesPerIteration; ++b) block_shift();
      end_age(0);
      end_age(n_ - 1);
    }
    if (!settings_.fix_mean) move_mean();
    if (!settings_.fix_dispersion) move_dispersion();
    if (!settings_.fix_mean && !settings_.fix_dispersion) {
      rescale();
      ridge();
    }
  }

  void record(Records& out, int r) const {
    const size_t rows = static_cast<size_t>(out.records);
    double total = 0;
    for (int i = 0; i < n_; ++i) {
      const size_t at = r + rows * i;
      out.ages[at] = ages_[i];
      terms_[i].draw_outliers(ages_[i], &out.outlier1[at], &out.shift1[at],
                              &out.outlier2[at], &out.shift2[at]);
      total += ll_[i];
    }
    for (double a : acc_) total += a;
    total += settings_.prior_mean.log_density(m_) +
             settings_.prior_dispersion.log_density(d_);
    out.mean[r] = m_;
    out.dispersion[r] = d_;
    out.log_density[r] = total;
  }

  Summary summary;

 private:
  double lower(int i) const { return i == 0 ? settings_.age_lower : ages_[i - 1]; }
  double upper(int i) const {
    return i == n_ - 1 ? settings_.age_upper : ages_[i + 1];
  }

  void refresh_accumulation() {
    for (int j = 0; j + 1 < n_; ++j) {
      acc_[j] = log_accumulation(ages_[j + 1] - ages_[j], h_[j], m_, d_);
    }
  }

  // Dispersed starting state: each age drawn from its date's calibrated
  // density, sorted into depth order; the mean about the slope of these
  // ages over depth, the dispersion about 1, both with random factors.
  void draw_start(const std::vector<Date>& dates) {
    const double lo = settings_.age_lower;
    const double hi = settings_.age_upper;
    for (int i = 0; i < n_; ++i) {
      const double a = terms_[i].draw(std::max(lo, terms_[i].window_lower()),
                                      std::min(hi, terms_[i].window_upper()),
                                      uniform());
      ages_[i] = std::isfinite(a) ? a : std::min(std::max(terms_[i].mean(), lo), hi);
    }
    std::sort(ages_.begin(), ages_.end());
    const double gap = std::min(1e-4, (hi - lo) / (4.0 * n_));
    for (int i = 0; i < n_; ++i) {
      const double floor_i = lo + (i + 1) * gap;
      const double ceil_i = hi - (n_ - i) * gap;
      if (i > 0) ages_[i] = std::max(ages_[i], ages_[i - 1] + gap);
      ages_[i] = std::min(std::max(ages_[i], floor_i), ceil_i);
    }
    const double span = dates.back().depth - dates.front().depth;
    double slope = span > 0 ? (ages_.back() - ages_.front()) / span : 1;
    if (!(slope > 1e-3)) slope = 1e-3;
    m_ = std::min(slope * std::exp(0.5 * normal()), kParameterMax / 10);
    d_ = std::exp(0.7 * normal());
    if (settings_.fix_mean || settings_.fix_dispersion) {
      throw Error("fixed accumulation parameters need a given starting state");
    }
  }

  // Targets of the accumulation parameters on the log scale (the density
  // in log m or log d, Jacobian included), over the current ages.
  double mean_target(double m) const {
    if (!(m < kParameterMax)) return kNegInf;
    double t = settings_.prior_mean.log_density(m) + std::log(m);
    for (int j = 0; j + 1 < n_; ++j) {
      t += log_accumulation(ages_[j + 1] - ages_[j], h_[j], m, d_);
    }
    return t;
  }
  double dispersion_target(double d) const {
    if (!(d < kParameterMax)) return kNegInf;
    double t = settings_.prior_dispersion.log_density(d) + std::log(d);
    for (int j = 0; j + 1 < n_; ++j) {
      t += log_accumulation(ages_[j + 1] - ages_[j], h_[j], m_, d);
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

  // The age of date i by a normal random walk; a step past a neighbour is
  // refused (its target is zero), so the proposal is symmetric.
  void walk_age(int i) {
    const double proposed = ages_[i] + walk_[i].value() * normal();
    if (!(proposed > lower(i) && proposed < upper(i))) {
      accept(kNegInf, kAgeWalk, &walk_[i], 0.44);
      return;
    }
    try_age(i, proposed, 0.0, kAgeWalk, &walk_[i]);
  }

  // The age of date i drawn from the date's own calibrated density between
  // its neighbours (an independence proposal, which jumps between the
  // modes of the calibration).
  void calibrated_age(int i) {
    const DateTerm& t = terms_[i];
    const double lo = lower(i);
    const double hi = upper(i);
    if (!(t.mass(lo, hi) > 0)) return;
    const double proposed = t.draw(lo, hi, uniform());
    if (!std::isfinite(proposed)) {
      accept(kNegInf, kAgeCalibrated, nullptr, 0);
      return;
    }
    // Target over proposal at the new and the current age.
    const double correction =
        t.proposal_log_density(ages_[i]) - t.proposal_log_density(proposed);
    try_age(i, proposed, correction, kAgeCalibrated, nullptr);
  }

  // The age of the first or last date from an even mixture of two
  // independence proposals: the date's calibrated density between its
  // bounds, and the accumulation model's interval from its one neighbour.
  // The second reaches the ages where an end date is an outlier and the
  // accumulation alone places it; the mixture lets the chain jump between
  // those ages and the date's own calibrated ages in both directions.
  void end_age(int i) {
    const int j = i == 0 ? 0 : n_ - 2;  // the interval
    const double neighbour = i == 0 ? ages_[1] : ages_[n_ - 2];
    const double lo = lower(i);
    const double hi = upper(i);
    const DateTerm& t = terms_[i];
    const double mass = t.mass(lo, hi);
    const double width = (t.window_upper() - t.window_lower()) / t.cells();
    double proposed;
    if (mass > 0 && uniform() < 0.5) {
      proposed = t.draw(lo, hi, uniform());
    } else {
      const double lambda =
          std::pow(m_, kTweedieTwoMinusP) * h_[j] / (kTweedieTwoMinusP * d_);
      const double gamma = kPMinusOne * d_ * std::pow(m_, kPMinusOne);
      const double events = 1 + Rf_rpois(lambda);
      const double step = Rf_rgamma(4 * events, gamma);
      proposed = i == 0 ? neighbour - step : neighbour + step;
    }
    if (!(proposed > lo && proposed < hi)) {
      accept(kNegInf, kEndAge, nullptr, 0);
      return;
    }
    // ln of the mixture's density at an age.
    auto log_q = [&](double age, double acc) {
      const double c = mass > 0 ? t.proposal_log_density(age) - t.peak() -
                                      std::log(mass * width)
                                : kNegInf;
      const double hi_part = std::max(c, acc);
      if (hi_part == kNegInf) return kNegInf;
      return hi_part + std::log(0.5 * std::exp(c - hi_part) +
                                0.5 * std::exp(acc - hi_part));
    };
    const double step = i == 0 ? neighbour - proposed : proposed - neighbour;
    const double acc = log_accumulation(step, h_[j], m_, d_);
    const double ll = t.log_likelihood(proposed);
    const double log_ratio = (ll + acc) - (ll_[i] + acc_[j]) +
                             log_q(ages_[i], acc_[j]) - log_q(proposed, acc);
    if (accept(log_ratio, kEndAge, nullptr, 0)) {
      ages_[i] = proposed;
      ll_[i] = ll;
      acc_[j] = acc;
    }
  }

  void try_age(int i, double proposed, double log_hastings, Move move,
               Scale* scale) {
    const double ll = terms_[i].log_likelihood(proposed);
    double before = ll_[i];
    double after = ll;
    double up = 0;
    double down = 0;
    if (i > 0) {
      up = log_accumulation(proposed - ages_[i - 1], h_[i - 1], m_, d_);
      before += acc_[i - 1];
      after += up;
    }
    if (i + 1 < n_) {
      down = log_accumulation(ages_[i + 1] - proposed, h_[i], m_, d_);
      before += acc_[i];
      after += down;
    }
    if (accept(after - before + log_hastings, move, scale, 0.44)) {
      ages_[i] = proposed;
      ll_[i] = ll;
      if (i > 0) acc_[i - 1] = up;
      if (i + 1 < n_) acc_[i] = down;
    }
  }

  // A run of consecutive ages shifted together: only the two intervals at
  // its ends change.
  void block_shift() {
    const int i = static_cast<int>(uniform() * n_);
    const int j = i + static_cast<int>(uniform() * (n_ - i));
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
      new_ll_[k] = terms_[k].log_likelihood(ages_[k] + delta);
      log_ratio += new_ll_[k] - ll_[k];
    }
    double up = 0;
    double down = 0;
    if (i > 0) {
      up = log_accumulation(top - ages_[i - 1], h_[i - 1], m_, d_);
      log_ratio += up - acc_[i - 1];
    }
    if (j + 1 < n_) {
      down = log_accumulation(ages_[j + 1] - bottom, h_[j], m_, d_);
      log_ratio += down - acc_[j];
    }
    if (accept(log_ratio, kBlockShift, &blocks_[c], 0.3)) {
      for (int k = i; k <= j; ++k) {
        ages_[k] += delta;
        ll_[k] = new_ll_[k];
      }
      if (i > 0) acc_[i - 1] = up;
      if (j + 1 < n_) acc_[j] = down;
    }
  }

  double accumulation_sum() const {
    double s = 0;
    for (double a : acc_) s += a;
    return s;
  }

  void move_mean() {
    const double proposed = m_ * std::exp(mean_scale_.value() * normal());
    const double current = settings_.stale_target
                               ? stale_mean_
                               : settings_.prior_mean.log_density(m_) +
                                     std::log(m_) + accumulation_sum();
    double t = kNegInf;
    if (proposed < kParameterMax) {
      t = settings_.prior_mean.log_density(proposed) + std::log(proposed);
      for (int j = 0; j + 1 < n_; ++j) {
        new_acc_[j] = log_accumulation(ages_[j + 1] - ages_[j], h_[j], proposed, d_);
        t += new_acc_[j];
      }
    }
    if (accept(t - current, kMean, &mean_scale_, 0.44)) {
      m_ = proposed;
      acc_.swap(new_acc_);
      stale_mean_ = t;
    }
  }

  void move_dispersion() {
    const double proposed = d_ * std::exp(dispersion_scale_.value() * normal());
    const double current = settings_.stale_target
                               ? stale_dispersion_
                               : settings_.prior_dispersion.log_density(d_) +
                                     std::log(d_) + accumulation_sum();
    double t = kNegInf;
    if (proposed < kParameterMax) {
      t = settings_.prior_dispersion.log_density(proposed) + std::log(proposed);
      for (int j = 0; j + 1 < n_; ++j) {
        new_acc_[j] = log_accumulation(ages_[j + 1] - ages_[j], h_[j], m_, proposed);
        t += new_acc_[j];
      }
    }
    if (accept(t - current, kDispersion, &dispersion_scale_, 0.44)) {
      d_ = proposed;
      acc_.swap(new_acc_);
      stale_dispersion_ = t;
    }
  }

  // The ages stretched about one of them by a factor c, with the mean
  // scaled by c and the dispersion by c^0.8: this keeps the number of
  // accumulation increments per interval and scales their size, the
  // direction in which ages and accumulation parameters move together.
  void rescale() {
    const int pivot = static_cast<int>(uniform() * n_);
    const double epsilon = rescale_scale_.value() * normal();
    const double c = std::exp(epsilon);
    const double m = m_ * c;
    const double d = d_ * std::exp(0.8 * epsilon);
    const double centre = ages_[pivot];
    for (int i = 0; i < n_; ++i) new_ages_[i] = centre + (ages_[i] - centre) * c;
    new_ages_[pivot] = centre;
    if (!(new_ages_[0] >= settings_.age_lower &&
          new_ages_[n_ - 1] <= settings_.age_upper && m < kParameterMax &&
          d < kParameterMax)) {
      accept(kNegInf, kRescale, &rescale_scale_, 0.3);
      return;
    }
    double log_ratio = (n_ - 1) * epsilon + std::log(m / m_) + std::log(d / d_) +
                       settings_.prior_mean.log_density(m) -
                       settings_.prior_mean.log_density(m_) +
                       settings_.prior_dispersion.log_density(d) -
                       settings_.prior_dispersion.log_density(d_);
    for (int i = 0; i < n_; ++i) {
      new_ll_[i] = terms_[i].log_likelihood(new_ages_[i]);
      log_ratio += new_ll_[i] - ll_[i];
    }
    for (int j = 0; j + 1 < n_; ++j) {
      new_acc_[j] = log_accumulation(new_ages_[j + 1] - new_ages_[j], h_[j], m, d);
      log_ratio += new_acc_[j] - acc_[j];
    }
    if (accept(log_ratio, kRescale, &rescale_scale_, 0.3)) {
      ages_.swap(new_ages_);
      ll_.swap(new_ll_);
      acc_.swap(new_acc_);
      m_ = m;
      d_ = d;
      stale_mean_ = mean_target(m_);
      stale_dispersion_ = dispersion_target(d_);
    }
  }

  // The mean and dispersion moved together so that the expected age
  // difference over an interval of the mean depth difference stays: that
  // mean is m h + k gamma (the Poisson increments and the one every
  // interval has), and the posterior of (m, d) lies along it. A
  // deterministic map for each log step of m, whose inverse is the step
  // back; its Jacobian enters the ratio.
  void ridge() {
    const double epsilon = ridge_scale_.value() * normal();
    const double m = m_ * std::exp(epsilon);
    const double kg = 4 * kPMinusOne * std::pow(m_, kPMinusOne);
    const double kg_new = 4 * kPMinusOne * std::pow(m, kPMinusOne);
    const double target_mean = m_ * mean_h_ + kg * d_;
    const double d = (target_mean - m * mean_h_) / kg_new;
    if (!(d > 0 && d < kParameterMax && m < kParameterMax)) {
      accept(kNegInf, kRidge, &ridge_scale_, 0.3);
      return;
    }
    double log_ratio = settings_.prior_mean.log_density(m) + std::log(m) +
                       settings_.prior_dispersion.log_density(d) + std::log(d) -
                       settings_.prior_mean.log_density(m_) - std::log(m_) -
                       settings_.prior_dispersion.log_density(d_) - std::log(d_) +
                       std::log(kg * d_) - std::log(kg_new * d);
    for (int j = 0; j + 1 < n_; ++j) {
      new_acc_[j] = log_accumulation(ages_[j + 1] - ages_[j], h_[j], m, d);
      log_ratio += new_acc_[j] - acc_[j];
    }
    if (accept(log_ratio, kRidge, &ridge_scale_, 0.3)) {
      acc_.swap(new_acc_);
      m_ = m;
      d_ = d;
      stale_mean_ = mean_target(m_);
      stale_dispersion_ = dispersion_target(d_);
    }
  }

  Settings settings_;
  int n_;
  std::vector<DateTerm> terms_;
  std::vector<double> h_;
  std::vector<double> ages_;
  double m_ = 1;
  double d_ = 1;
  std::vector<double> ll_;
  std::vector<double> acc_;
  std::vector<double> new_ll_;
  std::vector<double> new_acc_;
  std::vector<double> new_ages_;
  std::vector<Scale> walk_;
  std::vector<Scale> calibrated_;
  std::vector<Scale> blocks_;
  Scale mean_scale_;
  Scale dispersion_scale_;
  Scale rescale_scale_;
  Scale ridge_scale_;
  double mean_h_ = 0;
  double stale_mean_ = 0;
  double stale_dispersion_ = 0;
  bool adapting_ = true;
};

}  // namespace

Summary run(const std::vector<Date>& dates, const std::vector<Curve>& curves,
            const Settings& settings, const Start& start, Records& out) {
  const int n = static_cast<int>(dates.size());
  if (n < 1) throw Error("a chronology needs at least one date");
  for (const Date& d : dates) {
    if (d.curve >= static_cast<int>(curves.size())) {
      throw Error("a date refers to a curve that was not given");
    }
  }
  // Terms are tabled before the generator is loaded: this is the slow part
  // of the set-up and may be interrupted.
  check_interrupt();
  Sampler s(dates, curves, settings);
  check_interrupt();

  InterruptPoller poller;
  load_generator();
  s.set_start(start, dates);
  int r = 0;
  for (int k = 0; k < settings.iterations; ++k) {
    s.iterate(k);
    if (k > settings.burn_in && k % settings.thinning == 0) {
      if (r >= out.records) throw Error("more records than room for them");
      s.record(out, r++);
    }
    poller.poll_keeping_generator();
  }
  store_generator();
  if (r != out.records) throw Error("fewer records than expected");
  return s.summary;
}

}  // namespace adaptive
}  // namespace sl
