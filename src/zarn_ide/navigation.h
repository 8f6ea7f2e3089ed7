// The navigation records the analysis facade hands out: definition targets,
// references, the outline of a file and workspace symbols.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_hir/model.h"
#include "zarn_vfs/vfs.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zarn_ide {

/// The kind byte of a target without a symbol kind (an object-map field).
inline constexpr std::uint8_t kNoSymbolKind = 6;

struct NavigationTarget {
  zarn_vfs::FileId file_id;
  /// The whole target.
  zarn_base::TextRange full_range;
  /// The name.
  zarn_base::TextRange focus_range;
  /// A `SymbolKind` value 0 to 5, or `kNoSymbolKind`.
  std::uint8_t kind = kNoSymbolKind;

  friend bool operator==(const NavigationTarget&, const NavigationTarget&) = default;
};

struct FileReference {
  zarn_vfs::FileId file_id;
  zarn_base::TextRange range;
  /// 0 declaration site, 1 use, 2 other.
  std::uint8_t kind = 0;

  friend bool operator==(const FileReference&, const FileReference&) = default;
};

struct ReferencesResult {
  std::vector<NavigationTarget> declarations;
  std::vector<FileReference> references;

  friend bool operator==(const ReferencesResult&, const ReferencesResult&) = default;
};

/// One node of a file's outline.
struct DocumentSymbol {
  std::string name;
  std::vector<DocumentSymbol> children;
  /// The declaration.
  zarn_base::TextRange full_range;
  /// The name.
  zarn_base::TextRange selection_range;
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Variable;

  friend bool operator==(const DocumentSymbol&, const DocumentSymbol&) = default;
};

struct WorkspaceSymbol {
  std::string name;
  std::optional<std::string> container_name;
  zarn_base::TextRange full_range;
  zarn_base::TextRange focus_range;
  zarn_vfs::FileId file_id;
  std::uint8_t exported = 0;
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Variable;

  friend bool operator==(const WorkspaceSymbol&, const WorkspaceSymbol&) = default;
};

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const NavigationTarget& target);
std::ostream& operator<<(std::ostream& os, const FileReference& reference);

}  // namespace zarn_ide
