// predict: ages at chosen depths from a sample file (not built yet).
#include "host/entry_guard.h"
#include "host/error.h"

extern "C" void predict(char**, char**, char**, int*, char**, int*, int*, double*,
                        char**) {
  sl::guarded([] { throw sl::Error("predict is not available yet"); });
}
