// Calling R from inside a run.
//
// R leaves an API call that fails (an allocation that finds no memory, a
// .Random.seed that a handler broke) by longjmp, which must not cross the
// run's C++ objects. `call_r` runs the call under R_UnwindProtect: R's jump
// is stopped in a frame that owns nothing and goes on as an RUnwind
// exception, which unwinds the run like any other failure; the entry guard
// then lets R finish its jump (R_ContinueUnwind) once every destructor has
// run. The body must be plain R API code: it must not throw and must not
// own objects with destructors, since R's jump leaves it midway.
#ifndef SEDALITH_HOST_R_CALL_H
#define SEDALITH_HOST_R_CALL_H

#include <csetjmp>

#include <Rinternals.h>

namespace sl {

// Not a std::exception, so that no handler on the way mistakes it for an
// error with a message: it carries R's own condition, kept in the token.
struct RUnwind {};

namespace detail {
// R's continuation of the jump in progress, kept for the guard. Made on
// the first call (from the guard, before any C++ object exists).
SEXP unwind_token();
}  // namespace detail

template <class Body>
void call_r(Body&& body) {
  std::jmp_buf stopped;
  SEXP token = detail::unwind_token();
  // Only the jump that R_UnwindProtect hands to on_jump lands here, from
  // within this very call; nothing between owns anything.
  if (setjmp(stopped)) throw RUnwind{};
  R_UnwindProtect(
      [](void* data) -> SEXP {
        (*static_cast<Body*>(data))();
        return R_NilValue;
      },
      &body,
      [](void* data, Rboolean jump) {
        if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
      },
      &stopped, token);
}

}  // namespace sl

#endif
