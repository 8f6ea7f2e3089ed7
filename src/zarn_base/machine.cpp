/*
 * Keeps the thread count in a static set on the first call.
 */
#include "zarn_base/machine.h"

#include <algorithm>
#include <thread>

namespace zarn_base {

unsigned machine_threads() noexcept {
  // 0 means unknown, so 1 replaces it.
  static const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  return threads;
}

}  // namespace zarn_base
