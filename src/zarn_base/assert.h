// Checks of the system's own invariants. Never used on input: malformed
// source, odd JSON or a bad position are data or an Error, not a failed
// assertion.
#pragma once

#include <string_view>

namespace zarn_base {

/// Reports a broken internal invariant and aborts the process.
[[noreturn]] void internal_error(std::string_view message, const char* file, int line);

}  // namespace zarn_base

#define ZARN_ASSERT(cond, message)                                    \
  do {                                                                \
    if (!(cond)) ::zarn_base::internal_error((message), __FILE__, __LINE__); \
  } while (0)

#ifdef NDEBUG
#define ZARN_DEBUG_ASSERT(cond, message) \
  do {                                   \
  } while (0)
#else
#define ZARN_DEBUG_ASSERT(cond, message) ZARN_ASSERT(cond, message)
#endif
