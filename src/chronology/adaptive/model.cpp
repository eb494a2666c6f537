/*
 * Turns dates and their curves into likelihoods of calendar age, tables these for proposals, and
 * evaluates the accumulation and prior densities. Curve::at feeds DateTerm::component_mean, which
 * feeds the four-part mixture in log_likelihood; the DateTerm and NodeTerm constructors evaluate
 * that on a grid of cells and hand the values to Table, which trims and accumulates them for later
 * lookups and draws. NodeTerm keeps plain pointers to its DateTerms, and DateTerm one to its
 * curve, so those must outlive them. Impossible arguments give -Inf, while a table without a
 * finite peak throws.
 */
#include "chronology/adaptive/model.h"

#include <algorithm>
#include <cmath>

#include "host/error.h"
#include "kernels/tweedie_series.h"

#include <Rmath.h>

namespace sl {
namespace adaptive {

namespace {

constexpr double kLogTwoPi = 1.8378770664093453;

constexpr double kTwoMinusP = kTweedieTwoMinusP;
constexpr double kPMinusOne = kTweediePMinusOne;

// Taking out the largest term first makes the biggest exponential 1, so the sum can't underflow:
// {-1000, -1000} gives -1000 + ln 2. The early return avoids -Inf minus -Inf, which would be NaN.
double log_sum_exp(const double* x, int n) {
  double top = kNegInf;
  for (int i = 0; i < n; ++i) top = std::max(top, x[i]);
  if (top == kNegInf) return kNegInf;
  double s = 0;
  for (int i = 0; i < n; ++i) s += std::exp(x[i] - top);
  return top + std::log(s);
}

double log_normal(double x, double mean, double variance) {
  const double z = x - mean;
  return -0.5 * (kLogTwoPi + std::log(variance)) - 0.5 * z * z / variance;
}

}  // namespace

int Curve::row(double age) const {
  // Adding 0.5 before floor rounds to the nearest year: with first_year -5, age 0.0123 gives
  // floor(12.3 + 5 + 0.5) = 17, calendar year 12. The range test runs on the double before the
  // cast, and its negated form also turns away NaN.
  const double r = std::floor(1000 * age - first_year + 0.5);
  if (!(r >= 0) || r >= rows()) return -1;
  return static_cast<int>(r);
}

bool Curve::at(double age, double* radiocarbon_age, double* error) const {
  if (within_year() && age >= young_age.front() && age < young_age.back()) {
    // The segment [young_age[i - 1], young_age[i]) holding the age.
    const size_t i = static_cast<size_t>(
        std::upper_bound(young_age.begin(), young_age.end(), age) -
        young_age.begin());
    // The enclosing test keeps i between 1 and size - 1. upper_bound finds the first point
    // strictly older than the age, so the divisor is positive even when calendar ages repeat.
    const double f = (age - young_age[i - 1]) / (young_age[i] - young_age[i - 1]);
    *radiocarbon_age = young_radiocarbon[i - 1] +
                       f * (young_radiocarbon[i] - young_radiocarbon[i - 1]);
    *error = young_sd[i - 1] + f * (young_sd[i] - young_sd[i - 1]);
    return true;
  }
  const int r = row(age);
  if (r < 0) return false;
  *radiocarbon_age = radiocarbon[r];
  *error = sd[r];
  return true;
}

Table::Table(double lower, double width, const std::vector<double>& all)
    : Table(lower, width, 0, width, all) {}

Table::Table(double lower, double fine_width, int fine_cells, double width,
             const std::vector<double>& all)
    : width_(width), fine_width_(fine_width) {
  // The peak is taken over all cells before trimming, as both the window and the weights are
  // relative to it. An empty `all` leaves it at -Inf and throws too.
  peak_ = kNegInf;
  for (double v : all) peak_ = std::max(peak_, v);
  if (!std::isfinite(peak_)) {
    throw Error("a date has no calendar age of finite likelihood on its curve");
  }
  // Neither loop needs a bounds check, since the peak cell stops both. Only the two ends are
  // trimmed; low cells between two modes stay, which keeps the cells contiguous for index
  // arithmetic.
  int first = 0;
  int last = static_cast<int>(all.size()) - 1;
  while (all[first] < peak_ - kWindowDrop) ++first;
  while (all[last] < peak_ - kWindowDrop) --last;
  const double split = lower + fine_cells * fine_width;
  if (first < fine_cells) {
    lower_ = lower + first * fine_width;
    // The window may end inside the fine cells: with 10 of them, first = 3 and last = 6, four
    // remain. split_ then still marks the end of the untrimmed fine part, above upper_, so lookups
    // must test the window before comparing with split_.
    fine_ = static_cast<size_t>(std::min(last + 1, fine_cells) - first);
    split_ = split;
  } else {
    lower_ = split + (first - fine_cells) * width;
    split_ = lower_;
  }
  values_.assign(all.begin() + first, all.begin() + last + 1);
  cumulative_.resize(values_.size());
  // A fine cell weighs its share of a cell of `width`.
  const double share = fine_width / width;
  double running = 0;
  double sum = 0;
  double sum2 = 0;
  for (size_t c = 0; c < values_.size(); ++c) {
    double w_c;
    double centre;
    if (c < fine_) {
      w_c = std::exp(values_[c] - peak_) * share;
      centre = lower_ + (c + 0.5) * fine_width;
    } else {
      w_c = std::exp(values_[c] - peak_);
      centre = split_ + (c - fine_ + 0.5) * width;
    }
    running += w_c;
    cumulative_[c] = running;
    sum += w_c * centre;
    sum2 += w_c * centre * centre;
  }
  upper_ = values_.size() > fine_ ? split_ + (values_.size() - fine_) * width
                                  : lower_ + fine_ * fine_width;
  const double finest = fine_ ? fine_width : width;
  mean_ = sum / running;
  // The floor is the variance of a uniform law over one cell, width^2 / 12. It keeps sd_ positive
  // when a single cell remains or when rounding makes the difference negative; a 0.001 cell gives
  // about 0.00029.
  sd_ = std::sqrt(std::max(sum2 / running - mean_ * mean_, finest * finest / 12));
}

DateTerm::DateTerm(const Date& date, const Curve* curve)
    : date_(date), curve_(date.curve < 0 ? nullptr : curve) {
  const double p1 = date.prior1;
  const double p2 = date.prior2;
  // Index k encodes the indicators: 1 is the first alone, 2 the second alone, 3 both. Priors of
  // 0.05 each give 0.9025, 0.0475, 0.0475 and 0.0025. extra_variance_ and draw_outliers rely on
  // this order.
  const double w[4] = {(1 - p1) * (1 - p2), p1 * (1 - p2), (1 - p1) * p2,
                       p1 * p2};
  const double t1 = kShift1Scale * date.e;
  const double t2 = kShift2Scale * date.e;
  const double extra[4] = {0, t1 * t1, t2 * t2, t1 * t1 + t2 * t2};
  // These arrays must be filled before any table is built, because log_likelihood reads them for
  // every cell.
  for (int k = 0; k < 4; ++k) {
    log_weight_[k] = w[k] > 0 ? std::log(w[k]) : kNegInf;
    extra_variance_[k] = extra[k];
  }
  std::vector<double> all;
  double width = 0.001;
  double lower = 0;
  if (curve_ && curve_->within_year() && curve_->first_year < 0) {
    // Fine cells from the first row to kFineEnd, then the annual rows.
    lower = (curve_->first_year - 0.5) / 1000;
    // With first_year -70, lower is -0.0705 and the fine part has 0.071 / 1e-6 = 71000 cells.
    // lround absorbs a quotient that lands just below the integer. first_row is then 71, calendar
    // year 1, whose annual cell begins exactly at kFineEnd.
    const int fine = static_cast<int>(std::lround((kFineEnd - lower) / kFineWidth));
    const int first_row = static_cast<int>(1 - curve_->first_year);
    const int rows = std::max(curve_->rows() - first_row, 0);
    all.resize(static_cast<size_t>(fine + rows));
    for (int c = 0; c < fine; ++c) {
      all[c] = log_likelihood(lower + (c + 0.5) * kFineWidth);
    }
    for (int r = 0; r < rows; ++r) {
      all[fine + r] = log_likelihood((curve_->first_year + first_row + r) / 1000.0);
    }
    table_ = Table(lower, kFineWidth, fine, width, all);
    return;
  }
  if (curve_) {
    // Starting half a year before the first row centres each cell on its row's year, matching the
    // rounding in Curve::row.
    lower = (curve_->first_year - 0.5) / 1000;
    all.resize(static_cast<size_t>(curve_->rows()));
    for (int r = 0; r < curve_->rows(); ++r) {
      all[r] = log_likelihood((curve_->first_year + r) / 1000.0);
    }
  } else {
    width = std::min(0.001, date.e / 10);
    // The widest component has variance (1 + 2 + 100) e^2, a standard deviation of about 10.1
    // errors. It falls by 30 log units at sqrt(60), about 7.7 deviations or 79 errors, so 80
    // errors hold the whole window. An error of 0.002 gives cells of 0.0002 and a reach of 0.17.
    const double reach = 80 * date.e + 0.01;
    const int cells = static_cast<int>(std::ceil(2 * reach / width));
    lower = date.y - reach;
    all.resize(static_cast<size_t>(cells));
    for (int c = 0; c < cells; ++c) {
      all[c] = log_likelihood(lower + (c + 0.5) * width);
    }
  }
  table_ = Table(lower, width, all);
}

NodeTerm::NodeTerm(std::vector<const DateTerm*> members)
    : members_(std::move(members)) {
  // With one member table() returns that date's own table, and with none table_ stays empty, so a
  // common grid is needed only from two up.
  if (members_.size() < 2) return;
  // A common grid: the finest cells of the dates, over their windows.
  double lower = members_[0]->table().window_lower();
  double upper = members_[0]->table().window_upper();
  double width = members_[0]->table().width();
  bool fine = false;
  double fine_width = width;
  double fine_end = lower;
  for (const DateTerm* m : members_) {
    const Table& t = m->table();
    lower = std::min(lower, t.window_lower());
    upper = std::max(upper, t.window_upper());
    width = std::min(width, t.width());
    fine_width = std::min(fine_width, t.fine_cells() ? t.fine_width() : t.width());
    if (t.fine_cells()) {
      // Until a member with fine cells is met, fine_end holds only a placeholder, so the first one
      // replaces it instead of being compared with it.
      fine_end = fine ? std::max(fine_end, t.fine_end()) : t.fine_end();
      fine = true;
    }
  }
  if (fine) {
    // Fine cells up to the end of the dates' fine cells, then cells of
    // `width`.
    const int fine_cells = static_cast<int>(std::ceil((fine_end - lower) / fine_width));
    // The cell count is rounded up, so the grid is anchored at fine_end and any excess extends
    // below `lower`. The fine and coarse cells therefore meet without a gap.
    const double start = fine_end - fine_cells * fine_width;
    const int coarse = upper > fine_end
                           ? static_cast<int>(std::ceil((upper - fine_end) / width))
                           : 0;
    std::vector<double> all(static_cast<size_t>(fine_cells + coarse));
    for (int c = 0; c < fine_cells; ++c) {
      all[c] = log_likelihood(start + (c + 0.5) * fine_width);
    }
    for (int c = 0; c < coarse; ++c) {
      all[fine_cells + c] = log_likelihood(fine_end + (c + 0.5) * width);
    }
    table_ = Table(start, fine_width, fine_cells, width, all);
    return;
  }
  const int cells = static_cast<int>(std::ceil((upper - lower) / width));
  std::vector<double> all(static_cast<size_t>(cells));
  for (int c = 0; c < cells; ++c) all[c] = log_likelihood(lower + (c + 0.5) * width);
  table_ = Table(lower, width, all);
}

double NodeTerm::log_likelihood(double age) const {
  // Starting at 0, the log of 1, lets a depth without dates leave the total unchanged. One member
  // at -Inf rules the age out for the whole node.
  double total = 0;
  for (const DateTerm* m : members_) total += m->log_likelihood(age);
  return total;
}

double DateTerm::component_mean(double age, double* variance) const {
  if (!curve_) {
    *variance = date_.e * date_.e;
    return age;
  }
  double mean = 0;
  double s = 0;
  if (!curve_->at(age, &mean, &s)) {
    *variance = -1;
    return 0;
  }
  *variance = s * s + date_.e * date_.e;
  return mean;
}

double DateTerm::log_likelihood(double age) const {
  double v = 0;
  const double mu = component_mean(age, &v);
  if (!(v > 0)) return kNegInf;
  double terms[4];
  for (int k = 0; k < 4; ++k) {
    terms[k] = log_weight_[k] == kNegInf
                   ? kNegInf
                   : log_weight_[k] + log_normal(date_.y, mu, v + extra_variance_[k]);
  }
  return log_sum_exp(terms, 4);
}

bool Table::in_window(double age) const {
  return !values_.empty() && age >= lower_ && age < upper_;
}

double Table::log_density(double age) const {
  if (!in_window(age)) return kNegInf;
  if (age < split_) {
    // Rounding in the division can give an index one past the last fine cell for an age just below
    // split_, hence the clamp; the coarse branch does the same at the upper end.
    size_t c = static_cast<size_t>((age - lower_) / fine_width_);
    if (c >= fine_) c = fine_ - 1;
    return values_[c];
  }
  size_t c = fine_ + static_cast<size_t>((age - split_) / width_);
  if (c >= values_.size()) c = values_.size() - 1;
  return values_[c];
}

// The density is constant within a cell, so the mass grows linearly across it: at x = 2.25 the
// result is the first two cells plus a quarter of the third. Ages beyond the window are clamped to
// zero or the full mass. The table must not be empty, which mass() checks before calling.
double Table::cumulative(double age) const {
  if (age <= lower_) return 0;
  if (age >= upper_) return cumulative_.back();
  if (age < split_) {
    const double x = (age - lower_) / fine_width_;
    size_t c = static_cast<size_t>(x);
    if (c >= fine_) c = fine_ - 1;
    const double before = c ? cumulative_[c - 1] : 0;
    return before + std::exp(values_[c] - peak_) * (fine_width_ / width_) * (x - c);
  }
  const double x = (age - split_) / width_;
  size_t c = fine_ + static_cast<size_t>(x);
  if (c >= values_.size()) c = values_.size() - 1;
  const double before = c ? cumulative_[c - 1] : 0;
  return before + std::exp(values_[c] - peak_) * (x - (c - fine_));
}

double Table::mass(double lower, double upper) const {
  if (values_.empty() || !(upper > lower)) return 0;
  return cumulative(upper) - cumulative(lower);
}

// Inverts the cumulative mass: u picks a target between the masses at the two bounds, the binary
// search finds its cell, and the remainder places the age linearly inside it. The caller must
// supply a table with cells and check for NaN.
double Table::draw(double lower, double upper, double u) const {
  const double from = cumulative(lower);
  const double target = from + u * (cumulative(upper) - from);
  const auto it =
      std::lower_bound(cumulative_.begin(), cumulative_.end(), target);
  size_t c = static_cast<size_t>(it - cumulative_.begin());
  if (c >= values_.size()) c = values_.size() - 1;
  const double before = c ? cumulative_[c - 1] : 0;
  const double w_c = c < fine_
                         ? std::exp(values_[c] - peak_) * (fine_width_ / width_)
                         : std::exp(values_[c] - peak_);
  double frac = w_c > 0 ? (target - before) / w_c : 0.5;
  frac = std::min(std::max(frac, 0.0), 1.0);
  const double age = c < fine_ ? lower_ + (c + frac) * fine_width_
                               : split_ + (c - fine_ + frac) * width_;
  if (!(age > lower && age < upper)) return NAN;
  return age;
}

void DateTerm::draw_outliers(double age, int* j1, double* s1, int* j2,
                             double* s2) const {
  double v = 0;
  const double mu = component_mean(age, &v);
  const double t1 = kShift1Scale * date_.e;
  const double t2 = kShift2Scale * date_.e;
  int k = 0;
  // Outside the curve v is -1 and k stays 0, so both shifts come from their priors and no uniform
  // is consumed.
  if (v > 0) {
    double lw[4];
    for (int c = 0; c < 4; ++c) {
      lw[c] = log_weight_[c] == kNegInf
                  ? kNegInf
                  : log_weight_[c] + log_normal(date_.y, mu, v + extra_variance_[c]);
    }
    const double total = log_sum_exp(lw, 4);
    const double u = unif_rand();
    double acc = 0;
    // Walks the cumulative probabilities: with 0.7, 0.1, 0.15 and 0.05, u = 0.9 passes 0.7 and 0.8
    // and stops at k = 2. Running off the end leaves k = 3, the last component.
    for (k = 0; k < 3; ++k) {
      acc += std::exp(lw[k] - total);
      if (u < acc) break;
    }
  }
  *j1 = (k == 1 || k == 3) ? 1 : 0;
  *j2 = (k == 2 || k == 3) ? 1 : 0;
  // The residual is the active shifts plus noise of variance v. An active shift with prior
  // variance a has conditional mean a r / (v + a) and variance v a / (v + a): v = 1, a = 2 and r =
  // 3 give 2 and 2/3. An inactive shift doesn't touch the residual, so it keeps its prior.
  const double r = date_.y - mu;
  const double a1 = t1 * t1;
  const double a2 = t2 * t2;
  switch (k) {
    case 1:
      *s1 = a1 * r / (v + a1) + std::sqrt(v * a1 / (v + a1)) * norm_rand();
      *s2 = t2 * norm_rand();
      break;
    case 2:
      *s1 = t1 * norm_rand();
      *s2 = a2 * r / (v + a2) + std::sqrt(v * a2 / (v + a2)) * norm_rand();
      break;
    case 3: {
      // With both active, the first shift is drawn with the second counted as noise, then the
      // second from what is left. That order gives a joint draw; drawing each from r separately
      // would lose their dependence.
      const double rest = v + a2;
      *s1 = a1 * r / (a1 + rest) + std::sqrt(a1 * rest / (a1 + rest)) * norm_rand();
      const double left = r - *s1;
      *s2 = a2 * left / (a2 + v) + std::sqrt(a2 * v / (a2 + v)) * norm_rand();
      break;
    }
    default:
      *s1 = t1 * norm_rand();
      *s2 = t2 * norm_rand();
  }
}

double log_accumulation(double y, double h, double m, double d) {
  // h = 0 is allowed: lambda becomes 0 and only the N = 0 term, the guaranteed increment, remains.
  if (!(y > 0) || !(m > 0) || !(d > 0) || !(h >= 0)) return kNegInf;
  const double lambda = std::pow(m, kTwoMinusP) * h / (kTwoMinusP * d);
  const double gamma = kPMinusOne * d * std::pow(m, kPMinusOne);
  const double base = -lambda - y / gamma - std::log(y);
  const double Y = std::log(y / gamma);
  // g(N) = N ln(lambda) - ln N! + 4 (N + 1) Y - ln Gamma(4 N + 4)
  if (!(lambda > 0)) return base + 4 * Y - std::lgamma(4.0);
  const double L = std::log(lambda);
  const double step_const = L + 4 * Y;
  auto step = [&](double N) {  // g(N + 1) - g(N)
    // The ratio Gamma(4N + 8) / Gamma(4N + 4) is the product of four consecutive factors, so
    // moving to a neighbouring term needs no lgamma call.
    const double q = 4 * N + 4;
    return step_const - std::log(N + 1) -
           std::log(q * (q + 1) * (q + 2) * (q + 3));
  };
  // For large N the terms peak where lambda (y / gamma)^4 = 256 N^5, which is solved here for N.
  // With lambda = 100 and y / gamma = 4 it gives 100^(1/5) = 2.51, so the start is 2. An
  // approximate start is enough, as add() rescales when it meets a larger term.
  double start = std::exp((step_const - 4 * std::log(4.0)) / 5);
  if (!std::isfinite(start)) return kNegInf;
  start = std::floor(std::min(start, 1e12));
  const double g0 = start * L - std::lgamma(start + 1) + 4 * (start + 1) * Y -
                    std::lgamma(4 * start + 4);
  double top = g0;
  double sum = 1;
  // exp(-40) is about 4e-18, below the relative precision of a double. The step shrinks as N
  // grows, so the terms have a single peak and those further out are smaller still.
  constexpr double kDrop = 40;
  // Adds the term of ln value g to the sum (kept relative to its largest
  // term); false once the terms have fallen out of double precision.
  auto add = [&](double g) {
    if (g > top) {
      sum = sum * std::exp(top - g) + 1;
      top = g;
      return true;
    }
    if (g < top - kDrop) return false;
    sum += std::exp(g - top);
    return true;
  };
  double g = g0;  // upwards
  for (double N = start;; N += 1) {
    g += step(N);
    if (!add(g)) break;
  }
  // The starting term is already the initial 1 in sum, so this pass restarts from g0 and first
  // adds N = start - 1.
  g = g0;  // downwards
  for (double N = start; N >= 1; N -= 1) {
    g -= step(N - 1);
    if (!add(g)) break;
  }
  return base + top + std::log(sum);
}

double log_gamma_accumulation(double y, double h, double m, double d) {
  // Unlike log_accumulation, h = 0 is refused, since a gamma law of shape 0 has no density.
  if (!(y > 0) || !(m > 0) || !(d > 0) || !(h > 0)) return kNegInf;
  const double shape = std::pow(m, kTwoMinusP) * h / d;
  const double scale = d * std::pow(m, kPMinusOne);
  return (shape - 1) * std::log(y) - y / scale - shape * std::log(scale) -
         std::lgamma(shape);
}

double log_accumulation(AccumulationModel model, double y, double h, double m,
                        double d) {
  return model == AccumulationModel::kGamma ? log_gamma_accumulation(y, h, m, d)
                                            : log_accumulation(y, h, m, d);
}

double Prior::log_density(double x) const {
  if (!(x > 0)) return kNegInf;
  if (kind == 0) {
    // This is the density of r itself, with no Jacobian for the change from x. With a = 1, b = 100
    // and x = 0.5, r is 2 and the result is -0.02 - ln 100, about -4.63.
    const double r = 1 / x;
    return (a - 1) * std::log(r) - r / b - std::lgamma(a) - a * std::log(b);
  }
  return (a - 1) * std::log(x) - b * x + a * std::log(b) - std::lgamma(a);
}

}  // namespace adaptive
}  // namespace sl
