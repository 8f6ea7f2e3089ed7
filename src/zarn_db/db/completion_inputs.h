// The database side of code completion at a cursor: the symbols visible
// there, the exported symbols of the workspace, and after a `.` the members
// of the receiver (object-literal fields, members known from inference,
// host-type methods, the universal methods and the `tag` property).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zarn_db/db/analysis.h"
#include "zarn_db/workspace.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer {
struct FileIndex;
}

namespace zarn_db::db {

class DatabaseSnapshot;

struct CompletionInputs {
  /// Innermost scope first, newest declaration first within a scope.
  std::vector<zarn_hir::CompletionSymbol> visible_symbols;
  /// Exported workspace symbols whose names no visible symbol has, in the
  /// order of the snapshot's symbol list.
  std::vector<LocatedWorkspaceSymbol> workspace_symbols;
  /// One per name, in name order.
  std::vector<zarn_hir::MemberCompletion> member_completions;
  FileId file_id;
  std::uint32_t offset = 0;

  friend bool operator==(const CompletionInputs&, const CompletionInputs&) = default;
};

/// Members by name; the first stored under a name stays unless merged.
using MemberCompletionMap = std::map<std::string, zarn_hir::MemberCompletion, std::less<>>;

/// None when the file has no analysis. Without `with_workspace_symbols`
/// the workspace part stays empty: a caller that walks `snapshot.symbols()`
/// itself, skipping what `shown_as_workspace_completion` rejects, avoids
/// copying every workspace symbol per request.
std::optional<CompletionInputs> completion_inputs(const DatabaseSnapshot& snapshot, FileId file, std::uint32_t offset,
                                                  bool with_workspace_symbols = true);

/// Whether a workspace symbol joins the completion inputs: exported, and no
/// visible symbol has its name. `visible_names` holds the visible names.
inline bool shown_as_workspace_completion(const LocatedWorkspaceSymbol& symbol,
                                          const std::unordered_set<std::string_view>& visible_names) {
  return symbol.symbol.exported && !visible_names.contains(symbol.symbol.name);
}

/// The names of the visible symbols, viewing into `symbols`.
std::unordered_set<std::string_view> visible_symbol_names(const std::vector<zarn_hir::CompletionSymbol>& symbols);

/// The members after the `.` at the offset, by name: the receiver is the
/// member access at the offset, else the visible symbol named before the
/// dot, else the expression ending at the dot.
std::vector<zarn_hir::MemberCompletion> cached_member_completion_at(const DatabaseSnapshot& snapshot, FileId file,
                                                                    const CachedFileAnalysis& analysis,
                                                                    std::uint32_t offset);

/// Inserts a new name; for a present one joins the types, adds new
/// overloads, and appends a description it does not yet hold.
/// What `zarn_hir::member_completions_for_expr` lists for the expression,
/// read from the model's lookup tables (`index` built from `hir`): the
/// fields of the object and of the literals written to a named symbol come
/// from the per-object and per-symbol lists instead of a scan of every
/// field and write of the file.
std::vector<zarn_hir::MemberCompletion> indexed_member_completions(const zarn_hir::FileHir& hir,
                                                                   const infer::FileIndex& index, zarn_hir::ExprId expr);

void merge_member_completion(MemberCompletionMap& map, zarn_hir::MemberCompletion member);

/// The function type one or several overloads stand for; none without.
std::optional<zarn_hir::TypeRef> completion_annotation_for_overloads(
    const std::vector<zarn_hir::FunctionTypeRef>& overloads);

/// The fields of an object type, as types of present members or as new
/// fields.
void enrich_member_completions_with_type(MemberCompletionMap& map, const zarn_hir::TypeRef& type);

/// Host-type methods of the type, then the `tag` property, then the
/// universal methods; present names stay.
void collect_host_type_member_completions(MemberCompletionMap& map, std::span<const HostType> host_types,
                                          const zarn_hir::TypeRef& type);

}  // namespace zarn_db::db
