// The boundary between R and the C++ core.
//
// R reports errors and interrupts with longjmp, which must never cross a
// live C++ destructor. So the core never calls Rf_error itself: it throws,
// `guarded` catches at the entry point, lets the stack unwind (closing
// files, freeing arrays), and only then raises the R error or resumes the
// interrupt from a frame that owns nothing.
#ifndef SEDALITH_HOST_ENTRY_GUARD_H
#define SEDALITH_HOST_ENTRY_GUARD_H

#include <chrono>
#include <cstddef>
#include <exception>
#include <new>

#include "host/error.h"
#include "host/files.h"
#include "host/r_call.h"

namespace sl {

namespace detail {
// Numbers are read and written with a decimal point whatever the
// session's LC_NUMERIC: strtod and printf follow the C library's locale,
// which R lets users change. While alive, this thread uses the C locale's
// numeric conventions; the previous locale is restored afterwards.
class ClassicNumbers {
 public:
  ClassicNumbers();
  ~ClassicNumbers();
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  void* locale_ = nullptr;
  void* previous_ = nullptr;
};

// What holds for the whole of a run: numbers in C conventions, and
// file-size limits met as write errors.
struct RunScope {
  ClassicNumbers numbers;
  FileSizeSignalIgnored file_size;
};

[[noreturn]] void raise_r_error(const char* message);
[[noreturn]] void continue_r_unwind();
// Stores R's generator if a run left it loaded (see load_generator).
void store_generator_if_loaded();
void settle_rng_state();
void copy_message(char* buffer, std::size_t size, const char* message);
}  // namespace detail

// Runs `body` and converts what it throws into an R error or interrupt.
template <class Body>
void guarded(Body&& body) {
  // Loading and storing the generator once before any C++ object exists
  // means a malformed .Random.seed is reported (or repaired) by R here,
  // where a longjmp is harmless, and never inside the run.
  detail::settle_rng_state();
  detail::unwind_token();
  enum class Outcome { kDone, kError, kUnwind } outcome = Outcome::kDone;
  char message[8192];
  message[0] = '\0';
  try {
    detail::RunScope scope;
    body();
  } catch (const RUnwind&) {
    outcome = Outcome::kUnwind;
  } catch (const std::bad_alloc&) {
    detail::copy_message(message, sizeof message,
                         "not enough memory for this run");
    outcome = Outcome::kError;
  } catch (const std::exception& e) {
    detail::copy_message(message, sizeof message, e.what());
    outcome = Outcome::kError;
  } catch (...) {
    detail::copy_message(message, sizeof message, "unknown internal error");
    outcome = Outcome::kError;
  }
  detail::store_generator_if_loaded();
  if (outcome == Outcome::kUnwind) detail::continue_r_unwind();
  if (outcome == Outcome::kError) detail::raise_r_error(message);
}

// The body of a .Call routine: runs `body` under guarded() and returns the
// R value it makes. `body` computes with C++ objects and ends by calling
// `give` once with a function that builds the value with R's API; that
// function runs inside call_r, so a failed allocation unwinds the run
// before R's jump goes on.
template <class Body>
SEXP guarded_value(Body&& body) {
  SEXP result = R_NilValue;
  guarded([&] {
    body([&](auto&& make) { call_r([&] { result = make(); }); });
  });
  return result;
}

// A run may keep R's generator loaded across many draws: nothing but the
// run touches it in between, so loading it once and storing it where the
// run can be left (an interrupt check, the end) gives the same stream as a
// load and a store around every draw. If the run ends by an exception, the
// guard stores it after unwinding.
void load_generator();
void store_generator();

// Polls R for a user interrupt (Ctrl-C) without letting R longjmp through
// the caller: R's jump becomes an RUnwind exception. Must be called outside a
// GetRNGstate/PutRNGstate bracket, since R may run event handlers here.
void check_interrupt();

// Checks for an interrupt at most every `period`, so that hot loops can
// ask at every step: the clock is read only every `stride` calls.
class InterruptPoller {
 public:
  explicit InterruptPoller(int stride = 1,
                           std::chrono::milliseconds period =
                               std::chrono::milliseconds(100))
      : stride_(stride),
        period_(period),
        next_(std::chrono::steady_clock::now() + period) {}

  // For a run that keeps R's generator loaded: stores it, checks, and
  // loads it again, so that an interrupt leaves it stored.
  void poll_keeping_generator();

 private:
  bool due() {
    if (++calls_ < stride_) return false;
    calls_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + period_;
    return true;
  }

  int stride_;
  int calls_ = 0;
  std::chrono::milliseconds period_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace sl

#endif
