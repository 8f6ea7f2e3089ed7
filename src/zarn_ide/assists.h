// Code actions over a range of a file. Every assist here concerns imports:
// importing or qualifying an unresolved name, removing an import that a
// diagnostic reports or that nothing uses, and organising the import block.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_ide/change.h"

namespace zarn_ide::assists {

enum class AssistKind : std::uint8_t {
  QuickFix = 0,
  Refactor = 1,
  Source = 2,
};

/// One code action: what it is called, what it changes and where it applies.
struct Assist {
  std::string title;
  SourceChange source_change;
  /// "Import" for every assist here.
  std::optional<std::string> group;
  /// "import.auto", "import.remove_broken", "import.remove_unused" or
  /// "import.organize"; always one of the constants below.
  std::string_view id;
  zarn_base::TextRange target;
  AssistKind kind = AssistKind::QuickFix;

  friend bool operator==(const Assist&, const Assist&) = default;
};

inline constexpr std::string_view kImportGroup = "Import";
inline constexpr std::string_view kAutoImportId = "import.auto";
inline constexpr std::string_view kRemoveBrokenImportId = "import.remove_broken";
inline constexpr std::string_view kRemoveUnusedImportId = "import.remove_unused";
inline constexpr std::string_view kOrganizeImportsId = "import.organize";

/// Sorts (stable) by id, title, target start and end, then keeps the first
/// of each run of assists equal in id, kind, title, target and change (the
/// group is not compared).
void sort_and_dedupe_assists(std::vector<Assist>& assists);

/// For debugging and tests: `import.organize "Organize imports" 0..20`.
std::ostream& operator<<(std::ostream& os, const Assist& assist);

}  // namespace zarn_ide::assists
