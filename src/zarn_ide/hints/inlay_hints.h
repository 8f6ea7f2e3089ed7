// Inlay hints: inferred types shown after names and before bodies.
#pragma once

#include "zarn_db/db/snapshot.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zarn_ide {

enum class InlayHintKind : std::uint8_t {
  Variable = 0,    ///< type of a variable, after its name
  Parameter = 1,   ///< type of a parameter, after its name
  ReturnType = 2,  ///< return type, at the start of the body
};

struct InlayHint {
  /// ": " or " -> " followed by a type text.
  std::string label;
  /// Byte offset at which the hint is shown.
  std::uint32_t offset = 0;
  InlayHintKind kind = InlayHintKind::Variable;

  friend bool operator==(const InlayHint&, const InlayHint&) = default;
};

/// For debugging and tests: `12 variable ": int"`.
std::ostream& operator<<(std::ostream& os, const InlayHint& hint);

}  // namespace zarn_ide

namespace zarn_ide::hints::inlay_hints {

/// The inferred types of the file's variables and parameters (after their
/// names) and of its functions' and closures' returns (at the start of the
/// body), leaving out types that tell nothing (unknown, any, never,
/// Dynamic). Sorted by offset, then label, without repeats; empty without
/// the file's model.
std::vector<InlayHint> inlay_hints(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// `inlay_hints` read plainly, for tests that check the fast one against
/// it: each symbol's type asked of the snapshot one by one.
std::vector<InlayHint> inlay_hints_by_symbol_queries(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                     zarn_vfs::FileId file);

}  // namespace zarn_ide::hints::inlay_hints
