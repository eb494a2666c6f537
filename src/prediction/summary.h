// Statistics of the predicted ages at one depth, as R computes them with
// na.rm = TRUE: median() and quantile() of type 7. A column of the age
// matrix at a time, so that a prediction at many depths is summarised
// without R's per-column calls.
#ifndef SEDALITH_PREDICTION_SUMMARY_H
#define SEDALITH_PREDICTION_SUMMARY_H

#include <cstddef>
#include <vector>

namespace sl {

// The `rows` values from `x`, not-a-number entries (R's NA) left out:
// their median into `median` and their quantiles at `probs` (each in
// [0, 1]) into `quantiles[0 .. probs.size() - 1]`, all equal to the
// doubles R gives. A column with no numbers gets `missing` throughout.
// `buffer` is working space, reused between columns.
void summarise_column(const double* x, std::size_t rows,
                      const std::vector<double>& probs, double missing,
                      std::vector<double>& buffer, double& median,
                      double* quantiles);

}  // namespace sl

#endif
