// The chronology model as the adaptive sampler evaluates it: the same
// model as the classic sampler (dates scored against their curve with two
// kinds of outlier, age differences from the at-least-one-increment
// Tweedie accumulation model of power 1.2), written for exact, repeated
// evaluation rather than for a fixed stream of updates.
//
// A run may take a gamma process in depth for the accumulation instead
// (AccumulationModel below); everything else is the same.
//
// Two things differ in form, not in the model:
// - the outlier shifts are normal given their indicator, and enter the
//   date's radiocarbon term additively, so they integrate out: a date's
//   likelihood given its age is a four-part normal mixture over the two
//   indicators. The sampler moves ages and accumulation parameters under
//   that marginal and draws indicators and shifts from their exact
//   conditional distribution for each kept record.
// - the accumulation density is summed exactly over the number of gamma
//   increments, instead of through a difference quotient of the ordinary
//   Tweedie density.
#ifndef SEDALITH_CHRONOLOGY_ADAPTIVE_MODEL_H
#define SEDALITH_CHRONOLOGY_ADAPTIVE_MODEL_H

#include <cstddef>
#include <limits>
#include <vector>

namespace sl {
namespace adaptive {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// One calibration curve on an annual grid: row r is calendar year
// `first_year + r` BP; radiocarbon age and error in kyr. A post-bomb curve
// also holds the points of its part younger than 0 BP (calendar age,
// radiocarbon age and error, kyr, increasing in age, the last at or before
// 0 BP): there the radiocarbon age changes by up to thousands of years
// within one calendar year, so the curve is read linearly between these
// points; everywhere else it is read on the nearest annual row.
struct Curve {
  double first_year = 0;
  std::vector<double> radiocarbon;
  std::vector<double> sd;
  std::vector<double> young_age;
  std::vector<double> young_radiocarbon;
  std::vector<double> young_sd;
  int rows() const { return static_cast<int>(sd.size()); }
  // Row of a calendar age in kyr BP: the nearest year; -1 outside.
  int row(double age) const;
  // Whether the curve is read between its young points somewhere.
  bool within_year() const { return young_age.size() >= 2; }
  // Radiocarbon age and error at calendar age `age` (kyr BP), as the
  // model reads the curve; false outside the curve.
  bool at(double age, double* radiocarbon_age, double* error) const;
};

// The tables of a date on a curve read within the year have cells of a
// thousandth of a year (kFineWidth, kyr) from half a year before the
// curve's first row up to half a year after 0 BP (kFineEnd), where cells
// of the curve's annual rows take over.
constexpr double kFineWidth = 1e-6;
constexpr double kFineEnd = 0.0005;

// A dated depth. `curve` indexes the curves of the run; -1 marks a
// calendar date, whose `y` and `e` are a calendar age and its error (kyr).
struct Date {
  double y = 0;      // radiocarbon age, kyr
  double e = 0;      // its error, kyr
  double depth = 0;  // m
  double prior1 = 0;
  double prior2 = 0;
  int curve = 0;
};

// Standard deviations of the outlier shifts, as multiples of the error.
constexpr double kShift1Scale = 1.4142135623730951;
constexpr double kShift2Scale = 10.0;

// A calibrated density tabled on cells of equal width: ln of an
// (unnormalised) likelihood per cell, within kWindowDrop of its largest
// value. It is the support and the density of an independence proposal.
class Table {
 public:
  Table() = default;
  // From the values `all` of cells of `width` starting at `lower` (kyr),
  // trimmed to the window. Throws when no value is finite.
  Table(double lower, double width, const std::vector<double>& all);
  // The same with the first `fine_cells` cells of `fine_width` and the
  // others of `width` after them.
  Table(double lower, double fine_width, int fine_cells, double width,
        const std::vector<double>& all);

  bool empty() const { return values_.empty(); }
  // Whether `age` is inside the window.
  bool in_window(double age) const;
  // ln of the proposal's unnormalised density at `age`: the tabled value
  // of its cell, -Inf outside the window.
  double log_density(double age) const;
  // The mass over (lower, upper), in units of exp(value - peak) times a
  // cell of `width()` (a fine cell weighs its share of one), and a draw
  // from the density restricted there given a uniform u in (0, 1) (NaN if
  // it falls outside through rounding).
  double mass(double lower, double upper) const;
  double draw(double lower, double upper, double u) const;
  double window_lower() const { return lower_; }
  double window_upper() const { return upper_; }
  int cells() const { return static_cast<int>(values_.size()); }
  double width() const { return width_; }
  // The fine cells at the start of the window (none for most tables), and
  // where they end.
  int fine_cells() const { return static_cast<int>(fine_); }
  double fine_width() const { return fine_width_; }
  double fine_end() const { return split_; }
  double peak() const { return peak_; }
  double mean() const { return mean_; }
  double sd() const { return sd_; }

 private:
  double cumulative(double age) const;

  double lower_ = 0;
  double upper_ = 0;
  double width_ = 0.001;
  // Cells [0, fine_) are of fine_width_ from lower_ to split_, the others
  // of width_ from split_ (split_ == lower_ without fine cells).
  size_t fine_ = 0;
  double fine_width_ = 0.001;
  double split_ = 0;
  std::vector<double> values_;
  std::vector<double> cumulative_;
  double peak_ = 0;
  double mean_ = 0;
  double sd_ = 0;
};

// The likelihood of one date as a function of its calendar age, with the
// outlier indicators and shifts integrated out, and its table over the
// curve rows where it matters (cells of kFineWidth over the part of a
// curve read within the year; for a calendar date, cells of a tenth of
// its error, at most a year).
class DateTerm {
 public:
  DateTerm(const Date& date, const Curve* curve);

  // ln of the marginal likelihood at calendar age `age` (kyr BP).
  double log_likelihood(double age) const;
  const Table& table() const { return table_; }

  // Draws the indicators and shifts of the date at calendar age `age` from
  // their conditional distribution; uses R's generator (loaded).
  void draw_outliers(double age, int* j1, double* s1, int* j2,
                     double* s2) const;

 private:
  double component_mean(double age, double* variance) const;

  Date date_;
  const Curve* curve_;  // nullptr for a calendar date
  double log_weight_[4];
  double extra_variance_[4];
  Table table_;
};

// A dated depth of the model: the dates that share its calendar age (none
// for a depth that only marks a hiatus or a change of accumulation, one
// or more otherwise). Its likelihood is the product of theirs; its table
// that of its one date, or the sum of its dates' on a common grid.
class NodeTerm {
 public:
  explicit NodeTerm(std::vector<const DateTerm*> members);
  bool has_dates() const { return !members_.empty(); }
  double log_likelihood(double age) const;
  // The proposal table; empty for a depth without dates.
  const Table& table() const {
    return members_.size() == 1 ? members_[0]->table() : table_;
  }

 private:
  std::vector<const DateTerm*> members_;
  Table table_;
};

// Cells more than this far below the peak (natural log units) lie outside
// a date's proposal window.
constexpr double kWindowDrop = 30.0;

// ln of the at-least-one-increment Tweedie density of an age difference y
// (kyr) over a depth difference h (m), with accumulation mean m (kyr per m)
// and dispersion d: 1 + N gamma increments of shape 4 and scale
// 0.2 d m^0.2, N Poisson of mean m^0.8 h / (0.8 d). The sum over N is
// taken exactly (to double precision) around its largest term.
double log_accumulation(double y, double h, double m, double d);

// The accumulation models of the sampler. kTweedie is the model above
// (and the classic sampler's). kGamma is a gamma process in depth: the age
// difference over h has the gamma law of shape m^0.8 h / d and scale
// d m^0.2 kyr, the same mean m h and variance d m^1.2 h per depth as the
// Tweedie accumulation without its extra increment, so that m and d mean
// what they mean there (the CV over h is sqrt(d / (m^0.8 h)) in both).
// Its shape is proportional to the depth difference: the laws over the two
// halves of an interval convolve to the law over the whole, and a depth
// added without a date changes nothing.
enum class AccumulationModel { kTweedie = 0, kGamma = 1 };

// ln of the gamma-process density of an age difference y (kyr) over a
// depth difference h > 0 (m); -Inf for y <= 0 or h <= 0.
double log_gamma_accumulation(double y, double h, double m, double d);

// The density of `model`: log_accumulation() or log_gamma_accumulation().
double log_accumulation(AccumulationModel model, double y, double h, double m,
                        double d);

// Priors of the accumulation mean and dispersion. kind 0: the gamma density
// (shape a, scale b) of the parameter's reciprocal, evaluated at 1 / x
// (the classic sampler's vague prior); kind 1: a gamma density of shape a
// and rate b on x itself.
struct Prior {
  int kind = 0;
  double a = 0.01;
  double b = 100;
  double log_density(double x) const;
};

}  // namespace adaptive
}  // namespace sl

#endif
