#include "zarn_db/infer/side_part.h"

#include "zarn_base/machine.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace zarn_db::infer {

unsigned usable_cores() noexcept {
#if defined(__linux__)
  // A process pinned to fewer cores than the machine has gains nothing
  // from more threads than it may run at once.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return zarn_base::machine_threads();
}

}  // namespace zarn_db::infer
