// Planning the rename of one symbol inside its own file: the ranges the new
// name replaces (the declaration and every reference), the import and
// export aliases bound to the symbol, and the reasons against the new name
// (empty, not an identifier, a duplicate definition, or a reference that
// would resolve to another symbol).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/indexing.h"
#include "zarn_hir/model.h"

namespace zarn_hir {

enum class SymbolRenameEditKind : std::uint8_t {
  Declaration = 0,
  Reference = 1,
};

/// One range whose text the rename replaces.
struct SymbolRenameEdit {
  /// The renamed symbol (the same in every edit of a plan).
  SymbolId symbol;
  /// The declared name or the reference's name.
  TextRange range;
  SymbolRenameEditKind kind = SymbolRenameEditKind::Declaration;

  friend bool operator==(const SymbolRenameEdit&, const SymbolRenameEdit&) = default;
};

enum class LinkedAliasKind : std::uint8_t {
  /// The alias of an `import` whose module expression names the symbol.
  Import = 0,
  /// The alias of an `export` of the symbol.
  Export = 1,
};

/// An alias symbol bound to the renamed symbol.
struct LinkedAlias {
  FileBackedSymbolIdentity identity;
  LinkedAliasKind kind = LinkedAliasKind::Import;

  friend bool operator==(const LinkedAlias&, const LinkedAlias&) = default;
};

enum class RenamePreflightIssueKind : std::uint8_t {
  EmptyName = 0,
  DuplicateDefinition = 1,
  ChangedResolution = 2,
  /// The new name would not read back as one identifier (it is a keyword,
  /// a lone `_`, or has other characters).
  InvalidName = 3,
};

/// One reason against a rename.
struct RenamePreflightIssue {
  /// The text shown to the user.
  std::string message;
  /// The symbol that conflicts; none for a name that is empty or invalid.
  std::optional<FileBackedSymbolIdentity> conflicting;
  /// The symbol's declared name, or the reference whose resolution would
  /// change.
  TextRange range;
  RenamePreflightIssueKind kind = RenamePreflightIssueKind::EmptyName;

  friend bool operator==(const RenamePreflightIssue&, const RenamePreflightIssue&) = default;
};

struct FileRenamePlan {
  FileBackedSymbolIdentity identity;
  std::string new_name;
  /// The declaration and every reference, by range start (ties keep the
  /// declaration first, then the references in resolution order).
  std::vector<SymbolRenameEdit> edits;
  std::vector<LinkedAlias> linked_aliases;
  std::vector<RenamePreflightIssue> issues;

  friend bool operator==(const FileRenamePlan&, const FileRenamePlan&) = default;
};

/// Whether a text can stand as a declared name: it lexes as exactly one
/// identifier token, `[A-Za-z_][A-Za-z0-9_]*` that is neither a keyword nor
/// a lone `_`. The one rule for every new name the server writes (symbol
/// and field renames) and for the words linked editing edits together.
bool is_valid_identifier(std::string_view name);

/// The plan for renaming `symbol` to `new_name`. An id outside the model
/// gives a plan without edits.
FileRenamePlan rename_plan(const FileHir& hir, SymbolId symbol, std::string new_name);

/// The import aliases whose module expression names the symbol, then the
/// export aliases of the symbol, in directive order.
std::vector<LinkedAlias> linked_aliases_for(const FileHir& hir, SymbolId symbol);

/// An empty or invalid name gives exactly that one issue. Otherwise: a
/// duplicate definition in the declaring scope (at most one), then one
/// issue per reference that a symbol of the new name, visible nearer to it,
/// would capture.
std::vector<RenamePreflightIssue> rename_preflight_issues(const FileHir& hir, SymbolId symbol,
                                                          std::string_view new_name);

/// As above, with the uses whose resolution is checked given: the
/// references the rename edits, where they differ from the symbol's own
/// list (a call that chose another overload stays in the list of the
/// overload its name resolved to).
std::vector<RenamePreflightIssue> rename_preflight_issues(const FileHir& hir, SymbolId symbol,
                                                          std::string_view new_name,
                                                          std::span<const ReferenceId> uses);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const SymbolRenameEdit& edit);
std::ostream& operator<<(std::ostream& os, const RenamePreflightIssue& issue);

}  // namespace zarn_hir
