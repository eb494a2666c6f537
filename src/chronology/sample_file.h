// The sample file: one line per kept iteration holding the whole state.
#ifndef SEDALITH_CHRONOLOGY_SAMPLE_FILE_H
#define SEDALITH_CHRONOLOGY_SAMPLE_FILE_H

#include <cstdio>

#include "chronology/state.h"

namespace sl {

// Ages, indicators 1, shifts 1, indicators 2, shifts 2 (n fields each),
// then mean and dispersion; every field followed by one space.
void write_record(std::FILE* out, const Chronology& c);

}  // namespace sl

#endif
