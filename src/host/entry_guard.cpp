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

// R's interrupt state, as its graphics-device header declares it for code
// that must not be interrupted halfway.
extern "C" {
LibExtern Rboolean R_interrupts_suspended;
LibExtern int R_interrupts_pending;
void Rf_onintr(void);
}

namespace sl {

namespace {
void check_interrupt_in_r(void*) { R_CheckUserInterrupt(); }
// Runs are not re-entrant (R calls the core from its one thread).
bool generator_loaded = false;
}  // namespace

namespace detail {

SuspendInterrupts::SuspendInterrupts() : previous_(R_interrupts_suspended) {
  R_interrupts_suspended = TRUE;
}

SuspendInterrupts::~SuspendInterrupts() {
  R_interrupts_suspended = static_cast<Rboolean>(previous_);
}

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

void raise_r_error(const char* message) { Rf_error("%s", message); }

SEXP unwind_token() {
  static SEXP token = [] {
    SEXP made = R_MakeUnwindCont();
    R_PreserveObject(made);
    return made;
  }();
  return token;
}

void continue_r_unwind() { R_ContinueUnwind(unwind_token()); }

void resume_r_interrupt() {
  Rf_onintr();
  // Not reached: Rf_onintr jumps back to R's top level.
  Rf_error("interrupted");
}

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
  // R_CheckUserInterrupt also lets a GUI front end notice a Ctrl-C, so it
  // is called with interrupts allowed for that moment. R_ToplevelExec
  // returns FALSE when the check jumped out; the jump then ends inside it.
  const Rboolean suspended = R_interrupts_suspended;
  R_interrupts_suspended = FALSE;
  const Rboolean completed = R_ToplevelExec(check_interrupt_in_r, nullptr);
  R_interrupts_suspended = suspended;
  if (!completed) throw Interrupted{};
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
