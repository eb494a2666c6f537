/*
 * Turns the text fields of one sample record into numbers and derives the simulation's rates from
 * its last two. parse_sample_record takes tokens from the reader one at a time, so records must be
 * read in file order, each call going on where the last one stopped. A missing or malformed field
 * leaves by an exception whose message the helpers build. accumulation_rates stands apart and
 * relies on its caller having checked that both arguments are positive.
 */
#include "prediction/record.h"

#include <cmath>

#include "host/error.h"
#include "kernels/tweedie_series.h"

namespace sl {

namespace {

// Field groups of a record in file order; the last two are single fields.
enum Group { kAge, kOutlier1, kShift1, kOutlier2, kShift2, kGroups };

// Indexed by Group, so the order must follow the enum.
const char* const kGroupNames[] = {"age", "kind-1 outlier indicator",
                                   "kind-1 outlier shift",
                                   "kind-2 outlier indicator",
                                   "kind-2 outlier shift"};

std::string field_name(int group, int i) {
  return format("%s %d", kGroupNames[group], i + 1);
}

// Returns true or throws, never false, which is why the callers ignore the result. A missing first
// field means the file ended between records: with index 7 the message says that record 8 is
// missing and the file holds 7 records. With a later field the file broke off inside a record.
bool next_field(TokenReader& reader, std::string& token, int n, int index,
                int requested, const std::string& name,
                const std::string& field, bool first) {
  if (reader.next(token)) return true;
  if (first) {
    throw Error(format("%s: record %d, %s is missing: the sample file holds "
                       "%d records, %d were requested",
                       name.c_str(), index + 1, field.c_str(), index,
                       requested));
  }
  throw Error(format("%s: record %d, %s is missing: the file ends inside the "
                     "record; each record holds %d fields (5 per "
                     "determination for %d determinations, then the "
                     "accumulation mean and dispersion)",
                     name.c_str(), index + 1, field.c_str(), 5 * n + 2, n));
}

[[noreturn]] void bad_field(TokenReader& reader, int index,
                            const std::string& name, const std::string& field,
                            Conversion status, const std::string& token) {
  throw Error(format("%s: record %d (line %zu), %s %s", name.c_str(),
                     index + 1, reader.line(), field.c_str(),
                     describe(status, token).c_str()));
}

}  // namespace

void parse_sample_record(TokenReader& reader, int n, int index, int requested,
                         const std::string& name, SampleRecord& record) {
  // Resizing to the same n keeps the storage, so one SampleRecord can serve a whole file. A throw
  // further down leaves it partly overwritten.
  const std::size_t size = static_cast<std::size_t>(n);
  record.age.resize(size);
  record.outlier1.resize(size);
  record.shift1.resize(size);
  record.outlier2.resize(size);
  record.shift2.resize(size);
  // For each group exactly one of the two tables holds a pointer; a null here sends the token to
  // the integer conversion instead.
  double* reals[kGroups] = {record.age.data(), nullptr, record.shift1.data(),
                            nullptr, record.shift2.data()};
  int* indicators[kGroups] = {nullptr, record.outlier1.data(), nullptr,
                              record.outlier2.data(), nullptr};
  std::string token;
  for (int group = 0; group < kGroups; ++group) {
    for (int i = 0; i < n; ++i) {
      const std::string field = field_name(group, i);
      next_field(reader, token, n, index, requested, name, field,
                 group == 0 && i == 0);
      const Conversion status = reals[group] != nullptr
                                    ? to_double(token, reals[group][i])
                                    : to_int(token, indicators[group][i]);
      if (status != Conversion::kOk) {
        bad_field(reader, index, name, field, status, token);
      }
      // An indicator is counted into a share of records: only 0 and 1 mean
      // anything there.
      if (indicators[group] != nullptr && indicators[group][i] != 0 &&
          indicators[group][i] != 1) {
        throw Error(format("%s: record %d (line %zu), %s \"%s\" is not 0 or 1",
                           name.c_str(), index + 1, reader.line(),
                           field.c_str(), token.c_str()));
      }
    }
  }
  const char* const names[] = {"accumulation mean", "accumulation dispersion"};
  double* targets[] = {&record.mean, &record.dispersion};
  for (int j = 0; j < 2; ++j) {
    next_field(reader, token, n, index, requested, name, names[j], false);
    const Conversion status = to_double(token, *targets[j]);
    if (status != Conversion::kOk) {
      bad_field(reader, index, name, names[j], status, token);
    }
    // Outside (0, inf) the rates below leave the domain of R's generators.
    if (!(*targets[j] > 0)) {
      throw Error(format("%s: record %d (line %zu), %s %s is not a positive "
                         "number",
                         name.c_str(), index + 1, reader.line(), names[j],
                         token.c_str()));
    }
  }
}

// Mean 1 and dispersion 1 give 1.25 events per m, rate 5, scale 0.2 and shape 4, up to rounding;
// events * shape * scale gives back the mean of 1. Doubling the dispersion halves the events and
// doubles the scale, leaving that product unchanged.
AccumulationRates accumulation_rates(double mean, double dispersion) {
  // p - 1 is the double 1.2 - 1 (0.19999999999999996), not 0.2.
  const double two_minus_p = kTweedieTwoMinusP;
  const double p_minus_one = kTweediePMinusOne;
  AccumulationRates r;
  r.events = std::pow(mean, two_minus_p) / (dispersion * two_minus_p);
  r.rate = 1 / (std::pow(mean, p_minus_one) * (dispersion * p_minus_one));
  r.scale = 1 / r.rate;
  r.shape = two_minus_p / p_minus_one;
  return r;
}

}  // namespace sl
