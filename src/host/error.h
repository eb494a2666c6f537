// Errors of the core. Every failure is a C++ exception; only the entry
// guard turns it into an R error, once every destructor has run.
#ifndef SEDALITH_HOST_ERROR_H
#define SEDALITH_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace sl {

// A failure with a message meant for the user, shown verbatim as the R error.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};


// printf-style formatting into a std::string, for error messages.
std::string format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace sl

#endif
