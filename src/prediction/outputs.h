// The two output files of prediction.
#ifndef SEDALITH_PREDICTION_OUTPUTS_H
#define SEDALITH_PREDICTION_OUTPUTS_H

#include <string>
#include <vector>

#include "host/files.h"

namespace sl {

// One line of the prediction file: every entry as "%lf " prints it, then
// "\n". `line` is the caller's buffer, so that its memory serves every row.
void write_prediction_row(File& out, std::string& line,
                          const std::vector<double>& row);

// Header, then per determination its lab code and the share of the
// `records` records in which each outlier indicator was set.
void write_outlier_probabilities(File& out,
                                 const std::vector<std::string>& lab_code,
                                 const std::vector<long long>& count1,
                                 const std::vector<long long>& count2, int records);

}  // namespace sl

#endif
