/*
 * Prints a failed check's message and place to stderr, then aborts.
 */
#include "zarn_base/assert.h"

#include <cstdio>
#include <cstdlib>

namespace zarn_base {

void internal_error(std::string_view message, const char* file, int line) {
  // The precision bounds the print, as a view may lack a terminating null.
  std::fprintf(stderr, "internal error: %.*s (%s:%d)\n", static_cast<int>(message.size()),
               message.data(), file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zarn_base
