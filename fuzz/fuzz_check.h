// What the fuzz targets use to report a broken property: a message on
// standard error and an abort, which the fuzzer records as a crash with the
// input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zarn_fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace zarn_fuzz
