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
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/db/snapshot.h"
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

/// The assists for the range [start, end) of the file: auto-imports of the
/// unresolved names it touches, the cleanups of the import diagnostics it
/// touches, and, when it touches the import block, "Remove unused imports"
/// and "Organize imports". Sorted and without repeats.
std::vector<Assist> assists_for_range(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                      zarn_base::TextSize start, zarn_base::TextSize end);

/// "Import `module`" or "Qualify with `alias`" for each auto-import
/// candidate of each unresolved name or path segment the range touches.
std::vector<Assist> auto_import_assists(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                        zarn_base::TextSize start, zarn_base::TextSize end);

/// Removal of the import statement a diagnostic concerns: only when its
/// related range is exactly an import statement of the file (the related
/// range of other diagnostics is a name, an export or a place in another
/// file), never for syntax errors. Zero or one assist.
std::vector<Assist> import_cleanup_assists_for_diagnostic(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                          zarn_vfs::FileId file,
                                                          zarn_db::db::ProjectDiagnosticKind kind,
                                                          zarn_base::TextSize start, zarn_base::TextSize end,
                                                          std::optional<zarn_base::TextRange> related);

/// The fixes attached to a diagnostic: none for syntax errors; for a
/// semantic one the auto-imports, unused-import removal and import cleanup
/// over its range, sorted and without repeats; for a broken or ambiguous
/// linked import its cleanup alone.
std::vector<Assist> fixes_for_diagnostic(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                         const zarn_db::db::ProjectDiagnostic& diagnostic);

/// For debugging and tests: `import.organize "Organize imports" 0..20`.
std::ostream& operator<<(std::ostream& os, const Assist& assist);

}  // namespace zarn_ide::assists
