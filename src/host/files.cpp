/*
 * Wraps C files so that failures surface as Error with the path and the system's reason. Opening
 * does not throw but records errno for fail_to_open(). A created file also remembers its device
 * and inode, which write() and check() compare with what the path leads to now. close_written()
 * must end a successful write, because the destructor closes without reporting errors.
 */
#include "host/files.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>

#include "host/error.h"

namespace sl {

namespace {

// How often write() and check() ask whether the path still leads to the
// file being written.
constexpr std::chrono::milliseconds kIdentityPeriod(500);

// Zero is handled apart because strerror(0) would describe a success inside a failure message.
std::string reason(int error_number) {
  if (error_number == 0) return "the system gave no reason";
  return std::strerror(error_number);
}

}  // namespace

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
  // Cleared first, so that a failure that sets no errno is not explained by a stale value.
  errno = 0;
  f.file_ = std::fopen(path.c_str(), mode);
  if (f.file_ == nullptr) f.open_errno_ = errno;
  return f;
}

File File::create(const std::string& path, const char* what) {
  File f = open(path, "w");
  // Only the pointer is kept, so the text must outlive the File; a string literal does.
  f.what_ = what;
  if (f.file_ == nullptr) return f;
#ifndef _WIN32
  struct stat info;
  // Asks the open stream rather than the path, so the identity is that of the file really opened.
  // If this fails, identity_known_ stays false and check() does nothing.
  if (fstat(fileno(f.file_), &info) == 0) {
    f.device_ = static_cast<unsigned long long>(info.st_dev);
    f.inode_ = static_cast<unsigned long long>(info.st_ino);
    f.identity_known_ = true;
  }
#endif
  f.next_check_ = std::chrono::steady_clock::now() + kIdentityPeriod;
  return f;
}

void File::fail_to_open() const {
  throw Error(format("Error: can't open %s \"%s\": %s.", what_, path_.c_str(),
                     reason(open_errno_).c_str()));
}

void File::fail(int error_number) const {
  throw Error(format("Error: can't write %s \"%s\": %s.", what_,
                     path_.c_str(), reason(error_number).c_str()));
}

void File::write(std::string& buffer) {
  errno = 0;
  const std::size_t written =
      std::fwrite(buffer.data(), 1, buffer.size(), file_);
  // Success here may only mean that the text reached the stdio buffer; a later refusal shows up in
  // a following write or in close_written().
  if (written != buffer.size() || std::ferror(file_) != 0) fail(errno);
  buffer.clear();
  check();
}

void File::check() {
  if (!identity_known_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_check_) return;
  next_check_ = now + kIdentityPeriod;
#ifndef _WIN32
  // Writes to a file whose folder was removed go on without error, into a
  // file that nobody can read afterwards.
  struct stat info;
  errno = 0;
  if (stat(path_.c_str(), &info) != 0) {
    throw Error(format("Error: can't write %s \"%s\": the file is gone "
                       "(%s); was its folder removed during the run?",
                       what_, path_.c_str(), reason(errno).c_str()));
  }
  // Both numbers are compared because an inode number is unique only within one device.
  if (static_cast<unsigned long long>(info.st_dev) != device_ ||
      static_cast<unsigned long long>(info.st_ino) != inode_) {
    throw Error(format("Error: can't write %s \"%s\": another file took its "
                       "place during the run.", what_, path_.c_str()));
  }
#endif
}

void File::close_written() {
  if (file_ == nullptr) return;
  errno = 0;
  int error_number = 0;
  // ferror also catches a failure from an earlier write that this flush would not repeat.
  const bool write_failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
  if (write_failed) error_number = errno;
  errno = 0;
  const bool close_failed = std::fclose(file_) != 0;
  // The first error is kept, since it is nearer the cause than one from closing.
  if (close_failed && error_number == 0) error_number = errno;
  // Cleared before fail() throws; otherwise the destructor would close the same stream a second
  // time.
  file_ = nullptr;
  if (write_failed || close_failed) fail(error_number);
}

void File::close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

#ifdef SIGXFSZ
FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // previous_ is filled only if this call succeeds, so the destructor restores it only then.
  restore_ = sigaction(SIGXFSZ, &ignore, &previous_) == 0;
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  if (restore_) sigaction(SIGXFSZ, &previous_, nullptr);
}
#else
FileSizeSignalIgnored::FileSizeSignalIgnored() {}
FileSizeSignalIgnored::~FileSizeSignalIgnored() {}
#endif

}  // namespace sl
