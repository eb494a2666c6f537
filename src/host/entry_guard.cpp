#include "host/entry_guard.h"

#include <clocale>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#define SEDALITH_THREAD_LOCALE 1
#endif

#include <R.h>
#include <Rinternals.h>

namespace sl {

namespace {
// Runs are not re-entrant (R calls the core from its one thread).
bool generator_loaded = false;
}  // namespace

namespace detail {

ClassicNumbers::ClassicNumbers() {
#ifdef SEDALITH_THREAD_LOCALE
  const std::lconv* conventions = std::localeconv();
  if (conventions != nullptr && std::strcmp(conventions->decimal_point, ".") == 0) {
    return;  // the usual case: nothing to change
  }
  locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
  if (base == static_cast<locale_t>(0)) return;
  locale_t numbers = newlocale(LC_NUMERIC_MASK, "C", base);
  if (numbers == static_cast<locale_t>(0)) {
    freelocale(base);
    return;
  }
  locale_ = numbers;
  previous_ = uselocale(numbers);
#endif
}

ClassicNumbers::~ClassicNumbers() {
#ifdef SEDALITH_THREAD_LOCALE
  if (locale_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(locale_));
#endif
}

void store_generator_if_loaded() {
  // Called by the guard after unwinding, where R may jump freely.
  if (!generator_loaded) return;
  PutRNGstate();
  generator_loaded = false;
}

// Without the call: users see the message, not the internal routine.
void raise_r_error(const char* message) {
  Rf_errorcall(R_NilValue, "%s", message);
}

SEXP unwind_token() {
  static SEXP token = [] {
    SEXP made = R_MakeUnwindCont();
    R_PreserveObject(made);
    return made;
  }();
  return token;
}

void continue_r_unwind() { R_ContinueUnwind(unwind_token()); }

void settle_rng_state() {
  // Errors raised by R here (a malformed .Random.seed under
  // options(warn = 2), say) are R errors of the call, with nothing to unwind.
  GetRNGstate();
  PutRNGstate();
}

void copy_message(char* buffer, std::size_t size, const char* message) {
  std::strncpy(buffer, message, size - 1);
  buffer[size - 1] = '\0';
}

}  // namespace detail

void check_interrupt() {
  // R takes a pending Ctrl-C here with a jump, which call_r turns into an
  // RUnwind: the run unwinds, and the guard lets R's jump go on to the top
  // level once every destructor has run.
  call_r([] { R_CheckUserInterrupt(); });
}

void load_generator() {
  call_r([] { GetRNGstate(); });
  generator_loaded = true;
}

void store_generator() {
  // PutRNGstate allocates the new .Random.seed.
  call_r([] { PutRNGstate(); });
  generator_loaded = false;
}

void InterruptPoller::poll_keeping_generator() {
  if (!due()) return;
  store_generator();
  check_interrupt();
  load_generator();
}

}  // namespace sl
