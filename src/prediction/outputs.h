// The two output files of prediction.
#ifndef SEDALITH_PREDICTION_OUTPUTS_H
#define SEDALITH_PREDICTION_OUTPUTS_H

#include <cstdio>
#include <string>
#include <vector>

namespace sl {

// One line of the prediction file: every entry as "%lf " prints it, then "\n".
void write_prediction_row(std::FILE* out, const std::vector<double>& row);

// Header, then per determination its lab code and the share of the
// `records` records in which each outlier indicator was set.
void write_outlier_probabilities(std::FILE* out,
                                 const std::vector<std::string>& lab_code,
                                 const std::vector<long long>& count1,
                                 const std::vector<long long>& count2, int records);

}  // namespace sl

#endif
