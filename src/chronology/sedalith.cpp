// sedalith: the chronology sampler (not built yet).
#include "host/entry_guard.h"
#include "host/error.h"

extern "C" void sedalith(char**, char**, char**, int*, int*, int*, int*, int*) {
  sl::guarded([] { throw sl::Error("sedalith is not available yet"); });
}
