// What the machine offers the process.
#pragma once

namespace zarn_base {

/// The machine's hardware threads, at least 1. Asked of the system once
/// (the answer is read from the system's files each time it is asked).
unsigned machine_threads() noexcept;

}  // namespace zarn_base
