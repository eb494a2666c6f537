// Owned C files: closed by the destructor on every path, errors checked
// on the normal one.
#ifndef SEDALITH_HOST_FILES_H
#define SEDALITH_HOST_FILES_H

#include <cstdio>
#include <string>

namespace sl {

// The one path in a character argument of an entry point. .C passes a null
// array for a zero-length character vector; that is an error naming
// `argument`, not a read through a null pointer.
std::string path_argument(char** value, const char* argument);

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : file_(other.file_), path_(std::move(other.path_)) {
    other.file_ = nullptr;
  }
  ~File() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Opens `path` with `mode` ("r" or "w"); the result is not open
  // (is_open() false) when the system refused.
  static File open(const std::string& path, const char* mode);

  bool is_open() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }
  const std::string& path() const { return path_; }

  // Closes a file that was written, and throws Error with `what_failed`
  // when anything written to it may be lost (a full disk, say).
  void close_written(const char* what_failed);
  // Closes a file that was read.
  void close();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
};

}  // namespace sl

#endif
