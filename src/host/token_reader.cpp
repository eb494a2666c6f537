/*
 * Splits a file or a block of bytes into white-space separated tokens and converts tokens to
 * checked numbers. Both sources share the window from cursor_ to end_: get() takes bytes from it
 * and, once it is empty, asks refill() for the next chunk. next() and skip_line() read through
 * get() alone, which keeps the line count in step with the bytes consumed.
 */
#include "host/token_reader.h"

#include "host/error.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace sl {

namespace {
constexpr std::size_t kChunk = 1 << 16;

// The white space of the C locale, as scanf skips it.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}
}  // namespace

TokenReader::TokenReader(std::FILE* file) : file_(file), buffer_(kChunk) {
  // An empty window makes the first get() read from the file.
  cursor_ = end_ = buffer_.data();
}

TokenReader::TokenReader(const char* data, std::size_t size)
    : cursor_(data), end_(data + size) {}

void TokenReader::refill() {
  // Bytes in memory have no further chunk: the window stays empty, which get() reports as EOF.
  if (file_ == nullptr) return;
  const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  cursor_ = buffer_.data();
  end_ = cursor_ + got;
}

int TokenReader::get() {
  if (cursor_ == end_) {
    refill();
    if (cursor_ == end_) return EOF;
  }
  // Without the unsigned step, byte 0xFF would equal EOF where char is signed.
  const int c = static_cast<unsigned char>(*cursor_++);
  if (c == '\n') ++line_;
  return c;
}

void TokenReader::skip_line() {
  int c;
  do {
    c = get();
  } while (c != EOF && c != '\n');
}

bool TokenReader::next(std::string& out) {
  out.clear();
  int c;
  do {
    c = get();
  } while (c != EOF && is_space(c));
  if (c == EOF) return false;
  token_line_ = line_;
  while (c != EOF && !is_space(c)) {
    out.push_back(static_cast<char>(c));
    c = get();
  }
  return true;
}

Conversion to_double(const std::string& token, double& value) {
  if (token.empty()) return Conversion::kMissing;
  const char* begin = token.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // A NUL byte inside the token would end the conversion early.
  if (end == begin || end != begin + token.size()) {
    return Conversion::kNotANumber;
  }
  // Catches "inf" and "nan", which strtod accepts, and overflow such as "1e999"; `value` has been
  // overwritten by then.
  if (!std::isfinite(value)) return Conversion::kNotFinite;
  return Conversion::kOk;
}

Conversion to_int(const std::string& token, int& value) {
  if (token.empty()) return Conversion::kMissing;
  const char* begin = token.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good token.
  errno = 0;
  const long long parsed = std::strtoll(begin, &end, 0);
  if (end == begin || end != begin + token.size()) {
    return Conversion::kNotANumber;
  }
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
    return Conversion::kOutOfRange;
  }
  value = static_cast<int>(parsed);
  return Conversion::kOk;
}

std::string shortened(const std::string& text) {
  // Counts input bytes; escapes can make the result longer, up to four characters for each.
  constexpr std::size_t kShown = 40;
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) {
      shown += "\\0";
    } else if (c < 0x20 || c >= 0x7f) {
      // Control characters and bytes that may not be valid text in R.
      shown += format("\\x%02x", c);
    } else {
      shown.push_back(text[i]);
    }
  }
  if (text.size() > kShown) shown += "...";
  return shown;
}

std::string describe(Conversion conversion, const std::string& token) {
  const std::string shown = shortened(token);
  switch (conversion) {
    case Conversion::kOk:
      return "is valid";
    case Conversion::kMissing:
      return "is missing";
    case Conversion::kNotANumber:
      return "\"" + shown + "\" is not a number";
    case Conversion::kNotFinite:
      return "\"" + shown + "\" is not a finite number";
    case Conversion::kOutOfRange:
      return "\"" + shown + "\" is not a 32-bit integer";
  }
  return "is invalid";
}

}  // namespace sl
