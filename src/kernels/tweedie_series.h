// The index range over which the Tweedie series W is summed; shared by
// dtweedielogwsmallp and the test bindings that check the range search.
#ifndef SEDALITH_KERNELS_TWEEDIE_SERIES_H
#define SEDALITH_KERNELS_TWEEDIE_SERIES_H

namespace sl {

// Finds jlo..jhi around the largest term of W(y, phi, p). Returns false,
// leaving jlo and jhi untouched, for the arguments the series cannot take.
bool tweedie_series_range(double y, double phi, double p, int* jlo, int* jhi);

}  // namespace sl

#endif
