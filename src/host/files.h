// Owned C files: closed by the destructor on every path; files that are
// written are checked as they go.
#ifndef SEDALITH_HOST_FILES_H
#define SEDALITH_HOST_FILES_H

#include <chrono>
#include <csignal>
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
  File(File&& other) noexcept
      : file_(other.file_),
        path_(std::move(other.path_)),
        what_(other.what_),
        open_errno_(other.open_errno_),
        device_(other.device_),
        inode_(other.inode_),
        identity_known_(other.identity_known_),
        next_check_(other.next_check_) {
    other.file_ = nullptr;
  }
  ~File() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Opens `path` for reading; the result is not open (is_open() false)
  // when the system refused.
  static File open(const std::string& path, const char* mode);

  // Creates (or empties) `path` for writing. `what` names the file in
  // messages ("sample file"). The result is not open when the system
  // refused; fail_to_open() then says why.
  static File create(const std::string& path, const char* what);

  bool is_open() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }
  const std::string& path() const { return path_; }

  // Throws "Error: can't open <what> "<path>": <reason>." for a file that
  // create() could not open.
  [[noreturn]] void fail_to_open() const;

  // Writes the buffered text to a created file and empties the buffer.
  // Throws Error naming the file and the reason as soon as the system
  // refuses a write (a full disk, a file-size limit), or when the path no
  // longer leads to the file (its folder was removed during the run).
  void write(std::string& buffer);

  // The check of write() without writing: cheap enough for every
  // iteration of a run (the path is looked up at most twice a second).
  void check();

  // Flushes and closes a created file; throws Error naming the file and
  // the reason when anything written to it may be lost.
  void close_written();
  // Closes a file that was read.
  void close();

 private:
  [[noreturn]] void fail(int error_number) const;

  std::FILE* file_ = nullptr;
  std::string path_;
  const char* what_ = "file";
  int open_errno_ = 0;
  // The file the path led to when it was created.
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
  bool identity_known_ = false;
  std::chrono::steady_clock::time_point next_check_;
};

// While alive, a file-size limit (ulimit -f) makes a write fail with an
// error instead of ending the process with SIGXFSZ; the previous handling
// is restored afterwards.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
#ifdef SIGXFSZ
  struct sigaction previous_;
  bool restore_ = false;
#endif
};

}  // namespace sl

#endif
