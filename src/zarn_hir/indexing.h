// Per-file symbol indexes: the outline of a file, the flat symbol list for
// workspace search, identities of symbols that survive edits elsewhere in
// the file, and the file's module graph facts (its imports and exports).
// Everything is computed from one immutable `FileHir` in time linear in its
// tables.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zarn_hir/model.h"

namespace zarn_hir {

/// The identity of a symbol that survives edits elsewhere in its file: its
/// name, the names of its enclosing functions, its kind, and how many
/// earlier symbols share all three.
struct StableSymbolKey {
  std::string name;
  /// Names of the enclosing functions, outermost first.
  std::vector<std::string> container_path;
  /// The number of symbols with a lower id and equal name, kind and
  /// container path.
  std::uint32_t ordinal = 0;
  SymbolKind kind = SymbolKind::Variable;

  friend bool operator==(const StableSymbolKey&, const StableSymbolKey&) = default;
};

/// The cross-file identity of a symbol.
struct FileBackedSymbolIdentity {
  StableSymbolKey key;
  std::string name;
  std::vector<std::string> container_path;
  /// The declared name.
  TextRange range;
  SymbolId symbol;
  bool exported = false;
  SymbolKind kind = SymbolKind::Variable;

  friend bool operator==(const FileBackedSymbolIdentity&, const FileBackedSymbolIdentity&) = default;
};

/// A symbol worth listing outside its function: constants, functions and
/// aliases wherever declared, variables and parameters at file level.
struct IndexableSymbol {
  std::string name;
  /// The nearest enclosing function.
  std::optional<SymbolId> container;
  TextRange range;
  SymbolId symbol;
  SymbolKind kind = SymbolKind::Variable;
  bool exported = false;

  friend bool operator==(const IndexableSymbol&, const IndexableSymbol&) = default;
};

struct FileSymbolIndexEntry {
  StableSymbolKey key;
  std::string name;
  /// The nearest enclosing function's name; none at file level.
  std::optional<std::string> container_name;
  /// The declared name (also `selection_range`).
  TextRange range;
  TextRange selection_range;
  /// 0-based position in the entry list.
  std::uint32_t position = 0;
  SymbolId symbol;
  SymbolKind kind = SymbolKind::Variable;
  bool exported = false;

  friend bool operator==(const FileSymbolIndexEntry&, const FileSymbolIndexEntry&) = default;
};

/// One entry per indexable symbol, in id order.
struct FileSymbolIndex {
  std::vector<FileSymbolIndexEntry> entries;

  friend bool operator==(const FileSymbolIndex&, const FileSymbolIndex&) = default;
};

/// A symbol as workspace symbol search lists it; the fields of
/// `FileSymbolIndexEntry`.
struct WorkspaceSymbol {
  StableSymbolKey key;
  std::string name;
  std::optional<std::string> container_name;
  TextRange range;
  TextRange selection_range;
  std::uint32_t position = 0;
  SymbolId symbol;
  SymbolKind kind = SymbolKind::Variable;
  bool exported = false;

  friend bool operator==(const WorkspaceSymbol&, const WorkspaceSymbol&) = default;
};

/// One node of a file's outline. Children are the indexable symbols whose
/// nearest enclosing function is this symbol, by position.
struct DocumentSymbol {
  /// Its `kind` is the node's kind.
  StableSymbolKey key;
  std::string name;
  std::vector<DocumentSymbol> children;
  TextRange range;
  TextRange selection_range;
  SymbolId symbol;
  bool exported = false;

  friend bool operator==(const DocumentSymbol&, const DocumentSymbol&) = default;
};

/// How an import edge names its module.
struct ModuleSpecifier {
  /// The module expression's text as written (a string literal, quotes
  /// included).
  struct Path {
    std::string text;
    friend bool operator==(const Path&, const Path&) = default;
  };
  /// The symbol the module expression names.
  struct Symbol {
    FileBackedSymbolIdentity identity;
    friend bool operator==(const Symbol&, const Symbol&) = default;
  };

  std::variant<Path, Symbol> value;

  const Path* as_path() const { return std::get_if<Path>(&value); }
  const Symbol* as_symbol() const { return std::get_if<Symbol>(&value); }

  friend bool operator==(const ModuleSpecifier&, const ModuleSpecifier&) = default;
};

/// One `import` statement.
struct ModuleImportEdge {
  std::optional<FileBackedSymbolIdentity> alias;
  /// None for a dynamic module expression, or when its text or target is
  /// missing.
  std::optional<ModuleSpecifier> module;
  ImportId import;
  bool at_file_level = false;
  bool has_alias = false;
  ImportModuleKind module_kind = ImportModuleKind::Dynamic;

  friend bool operator==(const ModuleImportEdge&, const ModuleImportEdge&) = default;
};

/// One exported symbol.
struct ModuleExportEdge {
  /// Always present in edges built here.
  std::optional<FileBackedSymbolIdentity> target;
  /// The name other files see; always present in edges built here.
  std::optional<std::string> exported_name;
  /// The `export ... as` alias.
  std::optional<FileBackedSymbolIdentity> alias;
  /// Explicit exports: the directive's index in `FileHir::exports`; implicit
  /// function exports: the number of directives plus the symbol id, above
  /// every explicit value.
  std::uint64_t order = 0;

  friend bool operator==(const ModuleExportEdge&, const ModuleExportEdge&) = default;
};

struct ModuleGraphIndex {
  std::vector<ModuleImportEdge> imports;
  /// Explicit exports in directive order, then the implicit function exports.
  std::vector<ModuleExportEdge> exports;

  friend bool operator==(const ModuleGraphIndex&, const ModuleGraphIndex&) = default;
};

/// The nearest enclosing function of a symbol: the owner of the first body
/// of its scope or of the nearest enclosing scope that has an owned first
/// body (the symbol itself excluded). Closure and block scopes are passed
/// through; none at file level or for an id outside the model.
std::optional<SymbolId> nearest_enclosing_function(const FileHir& hir, SymbolId symbol);

/// Names of the enclosing functions, outermost first.
std::vector<std::string> container_path_of(const FileHir& hir, SymbolId symbol);

/// The key of one symbol. An id outside the model gives an empty key.
StableSymbolKey stable_symbol_key(const FileHir& hir, SymbolId symbol);

/// The identity of one symbol. An id outside the model gives an empty
/// identity carrying the id.
FileBackedSymbolIdentity file_backed_symbol_identity(const FileHir& hir, SymbolId symbol);

/// The identities of several symbols, equal to `file_backed_symbol_identity`
/// of each, with the file walked once for all of them instead of once per
/// symbol.
std::vector<FileBackedSymbolIdentity> file_backed_symbol_identities(
    const FileHir& hir, std::span<const SymbolId> symbols);

/// The first import statement whose alias is `alias`.
std::optional<ImportId> import_of_alias(const FileHir& hir, SymbolId alias);

/// A non-private fn at file level, or a symbol that an export directive
/// names as its alias or as its explicit target.
bool is_exported_symbol(const FileHir& hir, SymbolId symbol);

/// The file-level variable or constant an export directive exports; none
/// for any other target (functions are exported implicitly).
std::optional<SymbolId> explicit_export_target_symbol(const FileHir& hir,
                                                      const ExportDirective& directive);

/// The indexable symbols, in id order.
std::vector<IndexableSymbol> indexable_symbols(const FileHir& hir);

FileSymbolIndex file_symbol_index(const FileHir& hir);
std::vector<WorkspaceSymbol> workspace_symbols(const FileHir& hir);
/// The outline's root nodes (the file-level symbols), by range start.
std::vector<DocumentSymbol> document_symbols(const FileHir& hir);
ModuleGraphIndex module_graph_index(const FileHir& hir);

// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const StableSymbolKey& key);
std::ostream& operator<<(std::ostream& os, const FileBackedSymbolIdentity& identity);
std::ostream& operator<<(std::ostream& os, const FileSymbolIndexEntry& entry);
std::ostream& operator<<(std::ostream& os, const ModuleSpecifier& specifier);

}  // namespace zarn_hir
