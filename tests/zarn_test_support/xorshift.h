// A small fixed pseudo-random generator for generated test inputs: the same
// state gives the same inputs on every run and every platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn_test_support {

/// A xorshift generator; `state` must not be zero.
struct Xorshift {
  std::uint64_t state;
  /// A number below `bound` (not zero).
  std::size_t below(std::size_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % bound);
  }
};

}  // namespace zarn_test_support
