#include "prediction/outputs.h"

#include "host/fixed_format.h"

namespace sl {

void write_prediction_row(std::FILE* out, const std::vector<double>& row) {
  std::string line;
  line.reserve(12 * row.size() + 1);
  for (double age : row) {
    append_fixed(line, age);
    line.push_back(' ');
  }
  line.push_back('\n');
  flush_to(line, out);
}

void write_outlier_probabilities(std::FILE* out,
                                 const std::vector<std::string>& lab_code,
                                 const std::vector<long long>& count1,
                                 const std::vector<long long>& count2, int records) {
  std::fputs("Labcode Prob1 Prob2 \n", out);
  const double r = records;
  for (std::size_t i = 0; i < lab_code.size(); ++i) {
    std::fprintf(out, "%s ", lab_code[i].c_str());
    std::fprintf(out, "%5.3lf %5.3lf \n", static_cast<double>(count1[i]) / r,
                 static_cast<double>(count2[i]) / r);
  }
}

}  // namespace sl
