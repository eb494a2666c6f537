#include "host/entry_guard.h"

#include <cstring>

#include <R.h>
#include <Rinternals.h>

// Declared by R's graphics-device header; resumes an interrupt that was
// caught, the way R's own event loop does.
extern "C" void Rf_onintr(void);

namespace sl {

namespace {
void check_interrupt_in_r(void*) { R_CheckUserInterrupt(); }
}  // namespace

namespace detail {

void raise_r_error(const char* message) { Rf_error("%s", message); }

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
  // R_ToplevelExec returns FALSE when the check jumped out, i.e. when an
  // interrupt was pending; the jump then ends inside R_ToplevelExec.
  if (!R_ToplevelExec(check_interrupt_in_r, nullptr)) throw Interrupted{};
}

}  // namespace sl
