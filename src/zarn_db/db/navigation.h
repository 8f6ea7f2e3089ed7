// Free functions of the snapshot's navigation queries: the outer-scope
// reading of unresolved names, the type sources of values, the object-field
// hover joins, the targets of one call for the call hierarchy and the
// ranking of workspace symbol search. The queries themselves are methods of
// `DatabaseSnapshot`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "zarn_db/db/snapshot.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer {
struct InferContext;
struct FileIndex;
}

namespace zarn_db::db {

class InferenceView;

/// Per-reference lookups of one model, built once per snapshot and file.
struct ReferenceTables {
  static constexpr std::uint32_t none = UINT32_MAX;
  /// Per reference: the first member access whose name it is (position in
  /// `FileHir::member_accesses`), `none` without.
  std::vector<std::uint32_t> member_access_of_name;
  /// Per reference: the first call whose callee it names
  /// (`callee_name_reference`), `none` without.
  std::vector<std::uint32_t> call_of_callee;
  /// The references whose smallest expression at their start is a path
  /// expression (the only ones a module path can resolve), by (start, id).
  std::vector<zarn_hir::ReferenceId> path_refs_by_start;

  friend bool operator==(const ReferenceTables&, const ReferenceTables&) = default;
};

ReferenceTables build_reference_tables(const zarn_hir::FileHir& hir);

/// The reference naming what a call calls: for `value.method()` the member
/// name `method` (the call's callee reference is the first reference inside
/// the callee, there the receiver `value`), else the callee reference.
std::optional<zarn_hir::ReferenceId> callee_name_reference(const zarn_hir::FileHir& hir,
                                                           const zarn_hir::CallSite& call);
/// Whether the callee is a member access (`value.method`): its chosen local
/// callee, set from the first reference inside it, is then the receiver's.
bool callee_is_member_access(const zarn_hir::FileHir& hir, const zarn_hir::CallSite& call);

/// The given files and every file that imports one of them, directly or
/// through other imports, ascending: the only files whose module paths and
/// imported methods can reach declarations of the given files.
std::vector<FileId> files_importing(const DatabaseSnapshot& snapshot, std::vector<FileId> files);

/// The names a module path's last segment can have when the path resolves
/// to a declaration of this identity: its own name (`global::name`) and the
/// exported names of every export standing for an equal declaration.
std::vector<std::string> path_names_reaching(const DatabaseSnapshot& snapshot,
                                             const zarn_hir::FileBackedSymbolIdentity& identity);
/// The file's tables from the snapshot's cache; null without analysis.
Shared<ReferenceTables> cached_reference_tables(const DatabaseSnapshot& snapshot, FileId file);

/// The first member access whose name is the reference: from the cached
/// tables when `hir` is the file's stored model, else by a scan.
const zarn_hir::MemberAccessInfo* member_access_for_name(const DatabaseSnapshot& snapshot, FileId file,
                                                         const zarn_hir::FileHir& hir,
                                                         zarn_hir::ReferenceId reference);

}  // namespace zarn_db::db

namespace zarn_db::db::navigation::overloads {

/// One place of a file that names local functions: a plain name, or the
/// text between the quotes of `Fn("name")`.
struct FunctionUse {
  zarn_hir::TextRange range;
  /// The name's reference; none for the text of a literal.
  std::optional<zarn_hir::ReferenceId> reference;
  /// The functions of the file the use reaches after overload choice,
  /// ascending; empty for a name that resolves to nothing.
  std::vector<zarn_hir::SymbolId> reaches;
  /// The argument count the overload is chosen by, when a call chooses it
  /// (the use is its callee or the function of `call!`).
  std::optional<std::size_t> arity;
};

/// Whether the reference is a plain name that resolves to a local function.
bool names_local_function(const zarn_hir::FileHir& hir, zarn_hir::ReferenceId reference);

/// What the names of one file reach after overload choice. The model
/// resolves a name to one declaration and leaves the reference in that
/// declaration's list even when a call chooses another overload; the call's
/// inferred targets say which overloads it reaches. Navigation, rename and
/// the call hierarchy all read overloads from here, so that a rename edits
/// exactly the names that reach the renamed functions.
class FunctionReach {
 public:
  FunctionReach(const DatabaseSnapshot& snapshot, FileId file);
  ~FunctionReach();
  FunctionReach(const FunctionReach&) = delete;
  FunctionReach& operator=(const FunctionReach&) = delete;

  /// False when the file has no analysis; nothing else may be asked then.
  bool valid() const { return hir_ != nullptr; }
  const zarn_hir::FileHir& hir() const { return *hir_; }

  /// Whether overload choice decides what the reference reaches: a plain
  /// name that resolves to a local function.
  bool decides(zarn_hir::ReferenceId reference) const;
  /// The functions a deciding reference reaches, ascending and never empty:
  /// those its call chooses (as callee, or as the function of `call!`);
  /// for a name used as a value, every overload of the name visible there.
  /// The reference's own target when nothing else is reached.
  std::vector<zarn_hir::SymbolId> reference_reach(zarn_hir::ReferenceId reference) const;
  /// The functions a call reaches when its callee is a plain name of a
  /// local function or it is `call!` of such a name or of `Fn("name")`,
  /// ascending; none for every other call.
  std::optional<std::vector<zarn_hir::SymbolId>> call_reach(const zarn_hir::CallSite& call) const;
  /// Every deciding reference named `name` and the text of every
  /// `Fn("name")` literal, by start; with `unresolved`, also the plain names
  /// that resolve to nothing and the literals that reach nothing (a
  /// function given that name would take them).
  std::vector<FunctionUse> uses_named(std::string_view name, bool unresolved = false) const;
  /// The functions named `name` visible at the offset, ascending.
  std::vector<zarn_hir::SymbolId> visible_functions(std::string_view name, zarn_hir::TextSize offset) const;

 private:
  std::vector<zarn_hir::SymbolId> inferred(const zarn_hir::CallSite& call, std::string_view name) const;
  /// The argument count of the call whose callee or `call!` function the
  /// range is.
  std::optional<std::size_t> choosing_arity(zarn_hir::TextRange range, std::optional<zarn_hir::ReferenceId> callee) const;
  /// The `call!` whose first argument has exactly this range.
  const zarn_hir::CallSite* pointer_call_with_first_arg(zarn_hir::TextRange range) const;
  /// The name of `Fn("name")` when the call is one.
  std::optional<std::string_view> fn_literal_name(const zarn_hir::CallSite& call) const;

  const DatabaseSnapshot& snapshot_;
  FileId file_;
  const zarn_hir::FileHir* hir_ = nullptr;
  Shared<zarn_hir::FileHir> hold_;
  Shared<ReferenceTables> tables_;
  std::unique_ptr<InferenceView> view_;
  Shared<infer::FileIndex> index_;
  /// First-argument ranges of the file's `call!` calls, with the call, by
  /// range; built on first need.
  mutable std::optional<std::vector<std::pair<zarn_hir::TextRange, zarn_hir::CallId>>> pointer_calls_;
};

/// A use that reaches some of a rename's functions and also another one:
/// renaming it, or leaving it, would change what it reaches.
struct PartialUse {
  FileId file_id;
  zarn_hir::TextRange range;
  /// A function the use reaches that the rename leaves.
  zarn_hir::FileBackedSymbolIdentity other;
};

/// `DatabaseSnapshot::collect_project_references`; with `partial`, also the
/// uses that reach a function besides the given ones, by file and start.
std::vector<LocatedReference> collect_references(const DatabaseSnapshot& snapshot,
                                                 const std::vector<LocatedSymbolIdentity>& targets,
                                                 std::vector<PartialUse>* partial);

}  // namespace zarn_db::db::navigation::overloads

namespace zarn_db::db::navigation::outer_scope {

/// The variable, parameter or constant an unresolved name inside a function
/// would mean if functions saw the scopes around them: the newest such
/// declaration of that name, declared before the name, in the scopes
/// enclosing the innermost function. None otherwise.
std::optional<zarn_hir::SymbolId> resolve_unresolved_name_in_outer_scope(const zarn_hir::FileHir& hir,
                                                                         zarn_hir::ReferenceId reference);

}  // namespace zarn_db::db::navigation::outer_scope

namespace zarn_db::db::navigation::type_sources {

/// The array and object literals and closures whose values flow into the
/// expression, ascending without duplicates.
std::vector<zarn_hir::ExprId> type_source_exprs_from_expr(const zarn_hir::FileHir& hir, zarn_hir::ExprId expr);
/// The same for every whole value written to the symbol.
std::vector<zarn_hir::ExprId> type_source_exprs_from_symbol(const zarn_hir::FileHir& hir, zarn_hir::SymbolId symbol);
/// The same with the context's lookup tables.
std::vector<zarn_hir::ExprId> type_source_exprs_from_expr(const infer::InferContext& ctx, zarn_hir::ExprId expr);
std::vector<zarn_hir::ExprId> type_source_exprs_from_symbol(const infer::InferContext& ctx,
                                                            zarn_hir::SymbolId symbol);

/// The workers: walk from an expression (or a symbol's writes) through
/// names, branches, parentheses, blocks and fields, appending the sources
/// to `out`. Iterative; each expression and symbol is visited once.
void collect_type_source_exprs_from_expr(const infer::InferContext& ctx, zarn_hir::ExprId expr,
                                         std::set<zarn_hir::ExprId>& visited_exprs,
                                         std::set<zarn_hir::SymbolId>& visited_symbols,
                                         std::vector<zarn_hir::ExprId>& out);
void collect_type_source_exprs_from_symbol(const infer::InferContext& ctx, zarn_hir::SymbolId symbol,
                                           std::set<zarn_hir::ExprId>& visited_exprs,
                                           std::set<zarn_hir::SymbolId>& visited_symbols,
                                           std::vector<zarn_hir::ExprId>& out);

/// The first symbol, by id, that has the expression as a whole written
/// value or as a nested mutation's value.
std::optional<zarn_hir::SymbolId> owner_symbol_for_expr(const zarn_hir::FileHir& hir, zarn_hir::ExprId expr);
/// `owner_symbol_for_expr` of every expression, in one pass over the writes
/// and mutations.
std::vector<std::optional<zarn_hir::SymbolId>> owner_symbols_for_exprs(const zarn_hir::FileHir& hir,
                                                                      const std::vector<zarn_hir::ExprId>& exprs);

}  // namespace zarn_db::db::navigation::type_sources

namespace zarn_db::db::navigation::object_fields {

/// The type shown for a field declared in several places.
zarn_hir::TypeRef join_hover_types(const zarn_hir::TypeRef& a, const zarn_hir::TypeRef& b);
/// Appends `t` (a union's or ambiguous type's members, flattened) unless an
/// equal type is listed.
void push_hover_union_member(std::vector<zarn_hir::TypeRef>& members, const zarn_hir::TypeRef& t);

/// The owner of a literal field: the first symbol, by id, with a whole
/// write or nested mutation whose value's range holds the field's range.
std::optional<zarn_hir::SymbolId> object_field_owner(const zarn_hir::FileHir& hir, zarn_hir::TextRange field);
/// `object_field_owner` of every range, in one sweep over the writes and
/// mutations instead of one scan per range.
std::vector<std::optional<zarn_hir::SymbolId>> object_field_owners(const zarn_hir::FileHir& hir,
                                                                   const std::vector<zarn_hir::TextRange>& fields);

}  // namespace zarn_db::db::navigation::object_fields

namespace zarn_db::db::navigation::call_hierarchy {

/// The functions one call can reach, as items, by (file, start, name)
/// without duplicates.
std::vector<LocatedCallHierarchyItem> call_target_items(const DatabaseSnapshot& snapshot, FileId file,
                                                        const zarn_hir::FileHir& hir,
                                                        const zarn_hir::CallSite& call);

/// The identities of a model's functions, computed together (one symbol's
/// identity alone costs a walk over the file).
class FunctionIdentities {
 public:
  explicit FunctionIdentities(const zarn_hir::FileHir& hir);
  /// Null for a symbol that is not a function of the model.
  const zarn_hir::FileBackedSymbolIdentity* find(zarn_hir::SymbolId symbol) const;

 private:
  std::vector<zarn_hir::SymbolId> symbols_;
  std::vector<zarn_hir::FileBackedSymbolIdentity> identities_;
};

/// `call_target_items` with the functions' identities looked up in
/// `functions` (of the same model).
std::vector<LocatedCallHierarchyItem> call_target_items(const DatabaseSnapshot& snapshot, FileId file,
                                                        const zarn_hir::FileHir& hir,
                                                        const zarn_hir::CallSite& call,
                                                        const FunctionIdentities& functions);

/// The same with the overloads calls reach read from `reach` (of the same
/// file).
std::vector<LocatedCallHierarchyItem> call_target_items(const DatabaseSnapshot& snapshot, FileId file,
                                                        const zarn_hir::FileHir& hir,
                                                        const zarn_hir::CallSite& call,
                                                        const FunctionIdentities& functions,
                                                        const navigation::overloads::FunctionReach& reach);

/// The call's range as the hierarchy reports it: its callee, else the
/// whole call.
zarn_hir::TextRange call_range(const zarn_hir::CallSite& call);

}  // namespace zarn_db::db::navigation::call_hierarchy

namespace zarn_db::db::navigation::workspace {

/// Rank (0 exact or empty query, 1 prefix, 2 substring, 3 in the enclosing
/// functions' path, 4 none), not-exported flag, lower-cased name. `query`
/// is already lower-cased.
std::tuple<std::uint8_t, std::uint8_t, std::string> workspace_symbol_match_rank(const LocatedWorkspaceSymbol& symbol,
                                                                                std::string_view query);

}  // namespace zarn_db::db::navigation::workspace
