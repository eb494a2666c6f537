#include "host/files.h"

#include "host/error.h"

namespace sl {

std::string path_argument(char** value, const char* argument) {
  if (value == nullptr || value[0] == nullptr) {
    throw Error(format("%s must be one file path, not an empty character "
                       "vector", argument));
  }
  return value[0];
}

File File::open(const std::string& path, const char* mode) {
  File f;
  f.path_ = path;
  f.file_ = std::fopen(path.c_str(), mode);
  return f;
}

void File::close_written(const char* what_failed) {
  if (file_ == nullptr) return;
  const bool write_failed = std::ferror(file_) != 0;
  const bool close_failed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (write_failed || close_failed) {
    throw Error(format("%s \"%s\" (is the disk full?)", what_failed,
                       path_.c_str()));
  }
}

void File::close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace sl
