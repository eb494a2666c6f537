// The R console, for the messages the entry points print. The core
// reaches R's console only through here.
#ifndef SEDALITH_HOST_CONSOLE_H
#define SEDALITH_HOST_CONSOLE_H

namespace sl {

// printf-style text on the R console; each message carries its own line
// ends.
void print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace sl

#endif
