// Numbers as the output files write them, "%f" (six decimals) and "%i",
// byte for byte what printf prints, without printf's per-call cost: the
// samplers write millions of fields.
#ifndef SEDALITH_HOST_FIXED_FORMAT_H
#define SEDALITH_HOST_FIXED_FORMAT_H

#include <string>

namespace sl {

// Appends `x` as printf("%f") prints it.
void append_fixed(std::string& out, double x);
// Appends `v` as printf("%i") prints it.
void append_int(std::string& out, int v);

}  // namespace sl

#endif
