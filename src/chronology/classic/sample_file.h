// The sample file: one line per kept iteration holding the whole state.
#ifndef SEDALITH_CHRONOLOGY_SAMPLE_FILE_H
#define SEDALITH_CHRONOLOGY_SAMPLE_FILE_H

#include "chronology/classic/state.h"
#include "host/files.h"

namespace sl {

// Ages, indicators 1, shifts 1, indicators 2, shifts 2 (n fields each),
// then mean and dispersion; every field followed by one space. `line` is
// the caller's buffer, so that its memory serves every record.
void write_record(File& out, std::string& line, const Chronology& c);

}  // namespace sl

#endif
