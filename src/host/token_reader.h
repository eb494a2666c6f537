// White-space separated tokens from a file or from bytes in memory.
//
// The text formats of the core are read token by token, the way scanf's
// "%s", "%lf" and "%i" see them, but every conversion is checked. The
// reader does not touch R, so the parsers built on it can be driven from a
// fuzzer or a unit test with plain bytes.
#ifndef SEDALITH_HOST_TOKEN_READER_H
#define SEDALITH_HOST_TOKEN_READER_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace sl {

class TokenReader {
 public:
  // Reads from an open file; the reader does not own or close it.
  explicit TokenReader(std::FILE* file);
  // Reads from `size` bytes at `data`, which must outlive the reader.
  TokenReader(const char* data, std::size_t size);

  // Discards everything up to and including the next line end.
  void skip_line();
  // Next token into `out`; false at the end of the input.
  bool next(std::string& out);
  // Line (1-based) on which the last token returned by next() started.
  std::size_t line() const { return token_line_; }

 private:
  int get();
  void refill();

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  std::size_t line_ = 1;
  std::size_t token_line_ = 0;
};

// Most elements a parser reserves room for ahead of reading them. Counts
// come from the caller and may be far larger than the input; beyond this
// the vectors grow as the values arrive.
constexpr std::size_t kReserveLimit = 1 << 16;

// Outcome of converting one token.
enum class Conversion { kOk, kMissing, kNotANumber, kNotFinite, kOutOfRange };

// "%lf": the whole token must be a number, and a finite one.
Conversion to_double(const std::string& token, double& value);
// "%i": decimal, or octal/hexadecimal with a 0 / 0x prefix, fitting in 32 bits.
Conversion to_int(const std::string& token, int& value);

// `text` as error messages show a field or a lab code: cut after 40
// characters so that a runaway field cannot flood the console or push the
// rest of the message out; NUL bytes are written as \0, other control
// characters and bytes beyond ASCII as \xNN.
std::string shortened(const std::string& text);

// Text that describes a failed conversion of `token`, for error messages.
std::string describe(Conversion conversion, const std::string& token);

}  // namespace sl

#endif
