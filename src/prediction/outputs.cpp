#include "prediction/outputs.h"

#include <cstdio>

#include "host/fixed_format.h"

namespace sl {

void write_prediction_row(File& out, std::string& line,
                          const std::vector<double>& row) {
  line.clear();
  line.reserve(12 * row.size() + 1);
  for (double age : row) {
    append_fixed(line, age);
    line.push_back(' ');
  }
  line.push_back('\n');
  out.write(line);
}

void write_outlier_probabilities(File& out,
                                 const std::vector<std::string>& lab_code,
                                 const std::vector<long long>& count1,
                                 const std::vector<long long>& count2, int records) {
  std::string line = "Labcode Prob1 Prob2 \n";
  out.write(line);
  const double r = records;
  // Two shares of at most "%5.3lf" each, their spaces and the line end.
  char shares[128];
  for (std::size_t i = 0; i < lab_code.size(); ++i) {
    // As "%s" prints it: up to a NUL byte, should the code hold one.
    line = lab_code[i].c_str();
    line.push_back(' ');
    const int length =
        std::snprintf(shares, sizeof shares, "%5.3lf %5.3lf \n",
                      static_cast<double>(count1[i]) / r,
                      static_cast<double>(count2[i]) / r);
    if (length > 0) line.append(shares, static_cast<std::size_t>(length));
    out.write(line);
  }
}

}  // namespace sl
