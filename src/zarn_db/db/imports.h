// What a file reaches through its imports: the members of imported modules
// with their inferred types and the typed methods imported modules export
// (both inputs of type inference), the members that `zarn: module` and
// `zarn: extern` directives declare for host-only modules, and the reading
// of a static import's module name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/db/analysis.h"
#include "zarn_db/workspace.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {

/// Where the import readers find a file's analysis: the database's map, or
/// during a parallel re-inference a mix of results from before and during
/// it. Null for a file without analysis.
using AnalysisLookup = std::function<const CachedFileAnalysis*(FileId)>;

/// A lookup into `analyses`.
AnalysisLookup lookup_in(const AnalysisMap& analyses);

/// The text between the delimiters of a static module literal: a
/// double-quoted or back-tick literal, or a raw string with k >= 0 hashes
/// written `#"…"#` or `r#"…"#`. No escape is processed; none for anything
/// else or a literal without its closing delimiter.
std::optional<std::string> parse_static_import_module_name(std::string_view text);

/// The typed methods that the file's linked imports export: for each link
/// and each of its target's export edges of kind Function whose declaration
/// has a receiver type and a function annotation.
std::vector<infer::ImportedMethodSignature> imported_method_signatures(const LinkedImportList* links,
                                                                       const AnalysisLookup& analyses);

/// The members reachable through the file's aliased imports (linked
/// members first, then those declared by its module directives).
///
/// Every export of a directly imported module is listed under its alias.
/// Nested modules (`alias::nested::name`) are walked only along the nested
/// module paths the file itself writes: a workspace whose files import each
/// other transitively would otherwise list its whole import closure, along
/// every path of it, for every file. Inference looks members up only by the
/// paths the file writes, so its results are the same. Import cycles are cut
/// by the files on the walked path; a module reached along two written
/// alias paths contributes under both.
/// `reads`, when given, receives every file whose analysis the walk read.
std::vector<infer::ImportedModuleMember> imported_module_members(FileId file, const AnalysisLookup& analyses,
                                                                 const LinkedImportMap& links,
                                                                 std::vector<FileId>* reads = nullptr);

/// The nested module paths a file writes: every prefix of at least two names
/// of a qualified path, without its last name. Kept as a tree of the written
/// paths over interned names, so that its size is linear in the names the
/// file writes (a path of n names has n - 2 such prefixes, together of
/// quadratic length).
class UsedModulePaths {
 public:
  /// A node of the tree: the path of names from the root to it.
  using Node = std::uint32_t;
  static constexpr Node root = 0;

  /// Enters every prefix of `path` (a written path without its last name).
  void add(std::span<const std::string> path);
  /// The node of `node`'s path extended by `name`; none when no written
  /// path has that prefix.
  std::optional<Node> child(Node node, std::string_view name) const;
  /// The number of names on `node`'s path.
  std::size_t depth(Node node) const { return depths_[node]; }
  /// Whether `path` is one of the nested module paths.
  bool contains(std::span<const std::string> path) const;
  /// The most names a nested module path has; 0 without any.
  std::size_t longest() const { return longest_; }
  /// The number of nested module paths.
  std::size_t count() const { return count_; }
  /// The number of nodes, the root included.
  std::size_t size() const { return depths_.size(); }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  static std::uint64_t edge_key(Node node, std::uint32_t name) {
    return (static_cast<std::uint64_t>(node) << 32) | name;
  }

  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> names_;
  std::unordered_map<std::uint64_t, Node> edges_;
  std::vector<std::uint32_t> depths_{0};
  std::size_t longest_ = 0;
  std::size_t count_ = 0;
};

/// The nested module paths `hir` writes. A chain of paths over
/// parenthesised bases (`((a::b)::c)::d`) is read once, from its outermost
/// path: each inner path writes a prefix of it.
UsedModulePaths used_nested_module_paths(const zarn_hir::FileHir& hir);

/// The members a module directive declares: every extern name under
/// "`module_name`::" with the pieces between "::" extending `path`.
void collect_inline_imported_module_members(const FileCommentDirectives& directives, std::string_view module_name,
                                            const std::vector<std::string>& path,
                                            std::vector<infer::ImportedModuleMember>& out);

/// One member of an imported or host module as module completion offers it.
struct ImportedModuleCompletion {
  std::string name;
  /// Where it comes from: the module name, or "`prefix`::`module`".
  std::string detail;
  std::optional<zarn_hir::TypeRef> ty;
  std::optional<std::string> docs;
  /// The declaring file and symbol; none for host members.
  std::optional<FileId> file_id;
  std::optional<zarn_hir::SymbolId> symbol;
  /// A `SymbolKind` value: 3 for a function, 2 for a constant.
  std::uint8_t kind = 0;

  friend bool operator==(const ImportedModuleCompletion&, const ImportedModuleCompletion&) = default;
};

/// Enters the functions and then the constants of the first host module
/// named `module_name` into `out`, keeping any entry already there under the
/// same name. A function has a type when exactly one overload has a
/// signature; its docs are the overloads' docs, trimmed, sorted, without
/// duplicates and joined by a blank line.
void collect_host_module_members(std::span<const HostModule> modules, std::string_view module_name,
                                 std::optional<std::string_view> prefix,
                                 std::unordered_map<std::string, ImportedModuleCompletion>& out);

/// A file's import statements and links as the path and alias queries look
/// them up, built once per snapshot and file instead of walking the
/// statements or the links on every question.
struct FileImportLookup {
  static constexpr std::uint32_t none = 0xFFFF'FFFFu;
  /// Per statement position: the position of its link in the file's link
  /// list, or `none`.
  std::vector<std::uint32_t> link_of_import;
  /// Per alias name: the first link in list order whose statement's alias
  /// has that name.
  std::unordered_map<std::string, std::uint32_t> link_by_alias;
  /// The alias names of all statements, linked or not.
  std::set<std::string, std::less<>> alias_names;
  /// The statements' module expressions, for the first statement whose
  /// module expression holds an offset.
  zarn_hir::FirstContainingIndex module_ranges;
  /// Statement position of each entry of `module_ranges`.
  std::vector<std::uint32_t> module_range_imports;
  /// The file-level constants by name, in id order (`global::NAME`).
  std::unordered_map<std::string, std::vector<zarn_hir::SymbolId>> file_constants;
};

/// The lookup of `analysis`'s file, whose links are `links` (null for none).
FileImportLookup build_file_import_lookup(const CachedFileAnalysis& analysis, const LinkedImportList* links);

/// The alias name of the file's import statement at `import_index`; null
/// when the statement has no alias (or there is no such statement).
const zarn_hir::Name* import_alias_name(const CachedFileAnalysis& analysis, std::size_t import_index);

/// The identity an export edge stands for: its alias, else its target.
const zarn_hir::FileBackedSymbolIdentity* export_identity(const zarn_hir::ModuleExportEdge& edge);

}  // namespace zarn_db::db
