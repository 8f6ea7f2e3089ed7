/*
 * Answers position queries on a snapshot: where a name is defined, where its value's type comes
 * from, and where it is used. An offset becomes a reference or a declared symbol, then identities
 * located across files, and finally source ranges. Reference search works the other way round: it
 * picks candidate uses by name in the files that can reach a declaration, resolves each one
 * forward, and keeps those that land on a target. Tables cached by the snapshot fit only its
 * stored model, so several helpers compare the model's address before using them and otherwise
 * compute from the model given.
 */
#include "zarn_db/db/navigation.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <variant>

#include "zarn_db/db/imports.h"
#include "zarn_db/db/inference_view.h"
#include "zarn_db/db/query_support.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/objects.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {

using zarn_hir::ExprId;
using zarn_hir::ExprKind;
using zarn_hir::FileHir;
using zarn_hir::ReferenceId;
using zarn_hir::ReferenceKind;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;
using zarn_hir::TextRange;
using zarn_hir::TextSize;
using zarn_hir::TypeRef;

// --- Per-file reference tables ---------------------------------------------

bool callee_is_member_access(const FileHir& hir, const zarn_hir::CallSite& call) {
  // False both for a call without a callee expression and for a callee that is not a member
  // access.
  return call.callee && zarn_hir::member_access(hir, *call.callee) != nullptr;
}

// For a call written as a.b(), this is the reference of b. When the member access names a
// reference the model lacks, the answer is empty; the call's own callee reference is not used
// instead.
std::optional<ReferenceId> callee_name_reference(const FileHir& hir, const zarn_hir::CallSite& call) {
  if (call.callee) {
    if (const zarn_hir::MemberAccessInfo* access = zarn_hir::member_access(hir, *call.callee)) {
      if (hir.reference(access->name) != nullptr) return access->name;
      return std::nullopt;
    }
  }
  return call.callee_reference;
}

// Turns model records into arrays indexed by reference, so that later lookups need no scan. A slot
// holds the index of a member access or call, or `none`. Where several records name one reference,
// the first stays, and references beyond the model's table are left out.
ReferenceTables build_reference_tables(const FileHir& hir) {
  ReferenceTables out;
  const std::size_t n = hir.references.size();
  out.member_access_of_name.assign(n, ReferenceTables::none);
  out.call_of_callee.assign(n, ReferenceTables::none);
  for (std::size_t i = 0; i < hir.member_accesses.size(); ++i) {
    const std::size_t r = hir.member_accesses[i].name.index();
    if (r < n && out.member_access_of_name[r] == ReferenceTables::none) {
      out.member_access_of_name[r] = static_cast<std::uint32_t>(i);
    }
  }
  for (std::size_t i = 0; i < hir.calls.size(); ++i) {
    std::optional<ReferenceId> callee = callee_name_reference(hir, hir.calls[zarn_hir::CallId::from_index(i)]);
    if (!callee) continue;
    const std::size_t r = callee->index();
    if (r < n && out.call_of_callee[r] == ReferenceTables::none) out.call_of_callee[r] = static_cast<std::uint32_t>(i);
  }
  // A reference stands in a path expression only as one of its segments:
  // walk the path records instead of asking every reference's position.
  for (const zarn_hir::PathExprInfo& path : hir.paths) {
    const zarn_hir::ExprInfo* info = hir.expr(path.expr);
    if (info == nullptr || info->kind != ExprKind::Path) continue;
    for (ReferenceId segment : path.segments) {
      const zarn_hir::Reference* ref = hir.reference(segment);
      // A segment is listed only if the expression found at its start is this very path, so the
      // table agrees with what a lookup by position would give.
      if (ref != nullptr && zarn_hir::expr_at_offset(hir, ref->range.start) == path.expr) {
        out.path_refs_by_start.push_back(segment);
      }
    }
  }
  // Sorting by id brings repeated segments together, since std::unique removes only neighbours.
  // The stable sort by start that follows keeps id order among equal starts: ids 7, 2, 7, all
  // starting at 40, end up as 2, 7.
  std::sort(out.path_refs_by_start.begin(), out.path_refs_by_start.end());
  out.path_refs_by_start.erase(std::unique(out.path_refs_by_start.begin(), out.path_refs_by_start.end()),
                               out.path_refs_by_start.end());
  std::stable_sort(out.path_refs_by_start.begin(), out.path_refs_by_start.end(),
                   [&](ReferenceId a, ReferenceId b) {
                     return hir.references[a].range.start < hir.references[b].range.start;
                   });
  return out;
}

// Null when the file has no analysis. The caller shares ownership, so the tables outlive their
// removal from the bounded cache; two threads may build them at once, and the first stored is
// returned to both.
Shared<ReferenceTables> cached_reference_tables(const DatabaseSnapshot& snapshot, FileId file) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  if (a == nullptr) return nullptr;
  SnapshotQueryCache& cache = snapshot.query_cache();
  return kept_or_built(cache, cache.reference_tables, file, [&] {
    return std::make_shared<const ReferenceTables>(build_reference_tables(*a->hir));
  });
}

const zarn_hir::MemberAccessInfo* member_access_for_name(const DatabaseSnapshot& snapshot, FileId file,
                                                         const FileHir& hir, ReferenceId reference) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  // The cached tables hold indexes into the stored model and would point at wrong records in
  // another one. For any other model the scan below gives the same answer, the first access with
  // this name reference.
  if (a != nullptr && a->hir.get() == &hir) {
    Shared<ReferenceTables> tables = cached_reference_tables(snapshot, file);
    if (reference.index() >= tables->member_access_of_name.size()) return nullptr;
    const std::uint32_t at = tables->member_access_of_name[reference.index()];
    return at == ReferenceTables::none ? nullptr : &hir.member_accesses[at];
  }
  for (const zarn_hir::MemberAccessInfo& access : hir.member_accesses) {
    if (access.name == reference) return &access;
  }
  return nullptr;
}

namespace {

const zarn_hir::MemberAccessInfo* member_access_named_by(const FileHir& hir, const ReferenceTables& tables,
                                                         ReferenceId reference) {
  if (reference.index() >= tables.member_access_of_name.size()) return nullptr;
  const std::uint32_t at = tables.member_access_of_name[reference.index()];
  return at == ReferenceTables::none ? nullptr : &hir.member_accesses[at];
}

LocatedNavigationTarget target_of(FileId file, const CachedNavigationTarget& t) {
  return LocatedNavigationTarget{file, t.symbol, t.full_range, t.focus_range, t.kind};
}

// Equal entries share file and symbol, so the sort brings them together for std::unique, which
// compares neighbours only.
void sort_and_merge_by_symbol(std::vector<LocatedSymbolIdentity>& out) {
  std::stable_sort(out.begin(), out.end(), [](const LocatedSymbolIdentity& a, const LocatedSymbolIdentity& b) {
    if (a.file_id != b.file_id) return a.file_id < b.file_id;
    return a.identity.symbol < b.identity.symbol;
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

// --- Outer scope -------------------------------------------------------------

namespace navigation::outer_scope {

// Finds what an unresolved plain name would mean outside its enclosing function. The first loop
// climbs to the nearest function scope, and the second searches from that function's parent
// outwards. With file scope 0, function scope 1 and block scope 2, a name in scope 2 visits 2 and
// 1, then searches 0. A name outside any function, one that already has a target, or a reference
// of another kind gives no result.
std::optional<SymbolId> resolve_unresolved_name_in_outer_scope(const FileHir& hir, ReferenceId reference) {
  const zarn_hir::Reference* ref = hir.reference(reference);
  if (ref == nullptr || ref->kind != ReferenceKind::Name || ref->target) return std::nullopt;
  // Parents always have lower ids than their children, but broken input
  // must not loop: a walk takes at most one step per scope.
  const std::size_t limit = hir.scopes.size();
  std::optional<zarn_hir::ScopeId> at = ref->scope;
  std::size_t steps = 0;
  while (at && steps++ <= limit) {
    const zarn_hir::Scope* scope = hir.scope(*at);
    if (scope == nullptr) return std::nullopt;
    if (scope->kind == zarn_hir::ScopeKind::Function) break;
    if (!scope->parent) return std::nullopt;
    at = scope->parent;
  }
  // A chain without a loop visits each scope at most once, so more steps than there are scopes
  // means the parents run in a circle.
  if (!at || steps > limit) return std::nullopt;
  at = hir.scope(*at)->parent;
  while (at && steps++ <= 2 * limit + 1) {
    const zarn_hir::Scope* scope = hir.scope(*at);
    if (scope == nullptr) return std::nullopt;
    // Scanning backwards finds the latest declaration that does not start after the reference.
    // With x declared at 10 and 50 and the reference at 30, the one at 10 is taken.
    for (auto it = scope->symbols.rbegin(); it != scope->symbols.rend(); ++it) {
      const zarn_hir::Symbol* symbol = hir.symbol(*it);
      if (symbol == nullptr || symbol->name != ref->name || symbol->range.start > ref->range.start) continue;
      if (symbol->kind == SymbolKind::Variable || symbol->kind == SymbolKind::Parameter ||
          symbol->kind == SymbolKind::Constant) {
        return *it;
      }
      // A nearer symbol of another kind, such as a function, hides the outer ones: the search ends
      // here instead of going on to the parent.
      return std::nullopt;
    }
    at = scope->parent;
  }
  return std::nullopt;
}

}  // namespace navigation::outer_scope

using navigation::outer_scope::resolve_unresolved_name_in_outer_scope;

// --- Type sources ------------------------------------------------------------

namespace navigation::type_sources {

namespace {

std::vector<ExprId> sorted_unique(std::vector<ExprId> out) {
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

/// One step of the walk: an expression to look at, or a symbol whose
/// writes to follow.
using WalkItem = std::variant<ExprId, SymbolId>;

// Follows values back to the array, object and closure literals they can come from, and appends
// those to `out`. Names lead to their symbol, symbols to what is written to them, and branches,
// blocks and parentheses to their inner values; expressions of other kinds end their trail. For x
// written with an if whose blocks end in [1] and y, the walk collects [1], then follows y. The
// visited sets make it end when two variables are assigned to each other.
void walk(const infer::InferContext& ctx, std::vector<WalkItem> work, std::set<ExprId>& visited_exprs,
          std::set<SymbolId>& visited_symbols, std::vector<ExprId>& out) {
  const FileHir& hir = ctx.hir;
  while (!work.empty()) {
    WalkItem item = work.back();
    work.pop_back();
    if (const SymbolId* symbol = std::get_if<SymbolId>(&item)) {
      if (!visited_symbols.insert(*symbol).second) continue;
      // Pushed in reverse so that writes are looked at before mutations, in
      // table order (the output is sorted anyway).
      std::vector<WalkItem> next;
      for (std::uint32_t w : ctx.index.flow.writes_of(*symbol)) next.emplace_back(hir.writes[w].expr);
      for (std::uint32_t m : ctx.index.flow.mutations_of(*symbol)) {
        // A mutation that carries segments is passed over; only one with an empty segment list
        // hands its expression on.
        if (hir.mutations[m].segments.empty()) next.emplace_back(hir.mutations[m].expr);
      }
      work.insert(work.end(), next.rbegin(), next.rend());
      continue;
    }
    const ExprId expr = std::get<ExprId>(item);
    const zarn_hir::ExprInfo* info = hir.expr(expr);
    if (info == nullptr || !visited_exprs.insert(expr).second) continue;
    const ExprKind kind = info->kind;
    if (kind == ExprKind::Array || kind == ExprKind::Object || kind == ExprKind::Closure) {
      out.push_back(expr);
    } else if (kind == ExprKind::Name) {
      // A name without a resolved target contributes nothing; the outer-scope lookup is not tried
      // here.
      std::optional<ReferenceId> ref = zarn_hir::reference_at(hir, info->range);
      if (ref && hir.references[*ref].target) work.emplace_back(*hir.references[*ref].target);
    } else if (kind == ExprKind::If) {
      if (const zarn_hir::IfExprInfo* branch = zarn_hir::if_expr(hir, expr)) {
        // The stack takes the last item pushed first, so the else branch goes in before the then
        // branch to be looked at after it. The switch arms and field values are pushed backwards
        // for the same reason.
        if (branch->else_branch) work.emplace_back(*branch->else_branch);
        if (branch->then_branch) work.emplace_back(*branch->then_branch);
      }
    } else if (kind == ExprKind::Switch) {
      if (const zarn_hir::SwitchExprInfo* arms = zarn_hir::switch_expr(hir, expr)) {
        for (auto it = arms->arm_values.rbegin(); it != arms->arm_values.rend(); ++it) {
          if (*it) work.emplace_back(**it);
        }
      }
    } else if (kind == ExprKind::Paren) {
      if (std::optional<ExprId> inner = zarn_hir::largest_inner_expr(hir, expr)) work.emplace_back(*inner);
    } else if (kind == ExprKind::Field) {
      const zarn_hir::MemberAccessInfo* access = zarn_hir::member_access(hir, expr);
      const zarn_hir::Reference* name = access != nullptr ? hir.reference(access->name) : nullptr;
      if (name != nullptr) {
        // The receiver may itself need tracing, which the helper does with the same context; each
        // value it returns is then followed like any other expression.
        std::vector<ExprId> values = infer::objects::field_value_exprs_from_expr(ctx, access->receiver, name->name);
        for (auto it = values.rbegin(); it != values.rend(); ++it) work.emplace_back(*it);
      }
    } else if (kind == ExprKind::Block) {
      const zarn_hir::BlockExprInfo* block = zarn_hir::block_expr(hir, expr);
      const zarn_hir::Body* body = block != nullptr ? hir.body(block->body) : nullptr;
      if (body != nullptr && body->tail) work.emplace_back(*body->tail);
    }
  }
}

}  // namespace

// The visited sets belong to the caller and carry over between calls. Passing the same sets again
// skips what was already walked, so a start visited earlier adds nothing to `out`.
void collect_type_source_exprs_from_expr(const infer::InferContext& ctx, ExprId expr, std::set<ExprId>& visited_exprs,
                                         std::set<SymbolId>& visited_symbols, std::vector<ExprId>& out) {
  walk(ctx, {expr}, visited_exprs, visited_symbols, out);
}

void collect_type_source_exprs_from_symbol(const infer::InferContext& ctx, SymbolId symbol,
                                           std::set<ExprId>& visited_exprs, std::set<SymbolId>& visited_symbols,
                                           std::vector<ExprId>& out) {
  walk(ctx, {symbol}, visited_exprs, visited_symbols, out);
}

// Starts with fresh sets, so the answer depends only on the context and the expression; the result
// is in id order without repeats.
std::vector<ExprId> type_source_exprs_from_expr(const infer::InferContext& ctx, ExprId expr) {
  std::set<ExprId> exprs;
  std::set<SymbolId> symbols;
  std::vector<ExprId> out;
  collect_type_source_exprs_from_expr(ctx, expr, exprs, symbols, out);
  return sorted_unique(std::move(out));
}

std::vector<ExprId> type_source_exprs_from_symbol(const infer::InferContext& ctx, SymbolId symbol) {
  std::set<ExprId> exprs;
  std::set<SymbolId> symbols;
  std::vector<ExprId> out;
  collect_type_source_exprs_from_symbol(ctx, symbol, exprs, symbols, out);
  return sorted_unique(std::move(out));
}

// Builds the file's whole index for one question. Callers that hold the snapshot's stored model
// use its cached index and the overload taking a context instead.
std::vector<ExprId> type_source_exprs_from_expr(const FileHir& hir, ExprId expr) {
  const infer::FileIndex index = infer::build_file_index(hir);
  return type_source_exprs_from_expr(model_only_context(hir, index), expr);
}

std::vector<ExprId> type_source_exprs_from_symbol(const FileHir& hir, SymbolId symbol) {
  const infer::FileIndex index = infer::build_file_index(hir);
  return type_source_exprs_from_symbol(model_only_context(hir, index), symbol);
}

// An expression may be recorded for several symbols; the lowest id wins, whether it comes from a
// write or a mutation. If that id has no symbol in the model the answer is empty, and the next
// higher one is not tried.
std::optional<SymbolId> owner_symbol_for_expr(const FileHir& hir, ExprId expr) {
  std::optional<SymbolId> best;
  auto consider = [&](SymbolId symbol) {
    if (!best || symbol < *best) best = symbol;
  };
  for (const zarn_hir::SymbolWrite& write : hir.writes) {
    if (write.expr == expr) consider(write.symbol);
  }
  for (const zarn_hir::SymbolRead& mutation : hir.mutations) {
    if (mutation.expr == expr) consider(mutation.symbol);
  }
  if (best && hir.symbol(*best) == nullptr) return std::nullopt;
  return best;
}

// Gives the same answers as owner_symbol_for_expr for a whole list, with one pass over the writes
// and mutations instead of one per expression. The result runs parallel to `exprs`: if expression
// 5 is recorded for symbols 9 and 4, its position holds symbol 4, and an expression without an
// owner holds an empty value.
std::vector<std::optional<SymbolId>> owner_symbols_for_exprs(const FileHir& hir, const std::vector<ExprId>& exprs) {
  std::unordered_map<std::uint32_t, SymbolId> best;
  auto consider = [&](SymbolId symbol, ExprId expr) {
    auto [at, inserted] = best.try_emplace(static_cast<std::uint32_t>(expr.index()), symbol);
    if (!inserted && symbol < at->second) at->second = symbol;
  };
  for (const zarn_hir::SymbolWrite& write : hir.writes) consider(write.symbol, write.expr);
  for (const zarn_hir::SymbolRead& mutation : hir.mutations) consider(mutation.symbol, mutation.expr);
  std::vector<std::optional<SymbolId>> out;
  out.reserve(exprs.size());
  for (ExprId expr : exprs) {
    auto found = best.find(static_cast<std::uint32_t>(expr.index()));
    if (found != best.end() && hir.symbol(found->second) != nullptr) {
      out.emplace_back(found->second);
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

}  // namespace navigation::type_sources

namespace ts = navigation::type_sources;

// --- Symbols at a position -------------------------------------------------

std::vector<LocatedSymbolIdentity> DatabaseSnapshot::symbol_locations_for_file_symbol(FileId file, const FileHir& hir,
                                                                                      SymbolId symbol) const {
  // One symbol's identity alone costs a walk over the file; the stored
  // model's identities are built once per snapshot.
  zarn_hir::FileBackedSymbolIdentity identity;
  const CachedFileAnalysis* a = analysis(file);
  // The cached identities are indexed by symbol and belong to the stored model, hence the checks
  // on the model's address and on the index.
  if (a != nullptr && a->hir.get() == &hir && symbol.index() < hir.symbols.size()) {
    identity = (*cached_symbol_identities(file))[symbol.index()];
  } else {
    identity = zarn_hir::file_backed_symbol_identity(hir, symbol);
  }
  std::vector<LocatedSymbolIdentity> located = locate_symbol(identity);
  // Locating by identity can return several files with an equal declaration. When it finds none,
  // the symbol itself is returned, so callers get at least one location.
  if (!located.empty()) return located;
  return {LocatedSymbolIdentity{std::move(identity), file}};
}

// Yields one target at most, and nothing when the location's file has no analysis.
std::vector<LocatedNavigationTarget> DatabaseSnapshot::navigation_targets_for_location(
    const LocatedSymbolIdentity& location) const {
  const CachedFileAnalysis* a = analysis(location.file_id);
  if (a == nullptr) return {};
  return {target_of(location.file_id, cached_navigation_target(*a, location.identity.symbol))};
}

// Resolves the name at an offset to declarations, trying the most specific reading first:
// overloads of a local function, possible callees of a call, module paths, the recorded target,
// outer scopes, and last the type of a member's receiver. The order matters, because a reading
// that finds something ends the search. For the name of a local function the reach decides alone,
// even when it is empty.
std::vector<LocatedSymbolIdentity> DatabaseSnapshot::project_targets_at(FileId file, TextSize offset) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return {};
  const FileHir& hir = *a->hir;
  std::optional<ReferenceId> ref_id = zarn_hir::reference_at_offset(hir, offset);
  // Without a reference at the offset, the cursor may stand on a declaration, which then is its
  // own target.
  if (!ref_id) {
    std::optional<SymbolId> declared = zarn_hir::symbol_at_offset(hir, offset);
    if (!declared) return {};
    return symbol_locations_for_file_symbol(file, hir, *declared);
  }
  const zarn_hir::Reference& ref = hir.references[*ref_id];
  Shared<ReferenceTables> tables = cached_reference_tables(*this, file);

  // A name of a local function: the overloads it reaches.
  if (navigation::overloads::names_local_function(hir, *ref_id)) {
    const navigation::overloads::FunctionReach reach(*this, file);
    std::vector<LocatedSymbolIdentity> out;
    for (SymbolId symbol : reach.reference_reach(*ref_id)) {
      for (LocatedSymbolIdentity& located : symbol_locations_for_file_symbol(file, hir, symbol)) {
        out.push_back(std::move(located));
      }
    }
    // Overloads with equal declarations can locate the same places, so the lists are merged before
    // they are returned.
    sort_and_merge_by_symbol(out);
    return out;
  }

  // Calls: the local functions among the call's possible callees.
  const std::uint32_t call_at = tables->call_of_callee[ref_id->index()];
  if (call_at != ReferenceTables::none && a->type_inference != nullptr) {
    // The imported methods are left out of this view. The loop below keeps only targets that are
    // functions of this file's model, so a call to something else yields an empty list here and
    // falls through to the steps that follow.
    InferenceView view(*this, file, false);
    const zarn_hir::CallSite& call = hir.calls[zarn_hir::CallId(call_at)];
    std::vector<LocatedSymbolIdentity> out;
    for (const infer::calls::targets::CallableTarget& target :
         infer::calls::targets::callable_targets_for_call(view.ctx(), view.state(), call, nullptr)) {
      if (!target.symbol) continue;
      const zarn_hir::Symbol* symbol = hir.symbol(*target.symbol);
      if (symbol == nullptr || symbol->kind != SymbolKind::Function) continue;
      for (LocatedSymbolIdentity& located : symbol_locations_for_file_symbol(file, hir, *target.symbol)) {
        out.push_back(std::move(located));
      }
    }
    sort_and_merge_by_symbol(out);
    if (!out.empty()) return out;
  }

  // Asked before the recorded target, so that a path which resolves through a link leads to the
  // linked declaration and not to what the segment itself resolved to in this file.
  std::vector<LocatedSymbolIdentity> paths = linked_import_targets_for_path_reference(file, hir, *ref_id);
  if (!paths.empty()) return paths;

  if (ref.target) return symbol_locations_for_file_symbol(file, hir, *ref.target);

  if (std::optional<SymbolId> outer = resolve_unresolved_name_in_outer_scope(hir, *ref_id)) {
    return symbol_locations_for_file_symbol(file, hir, *outer);
  }

  // A member name that nothing above resolved can still be a method for its receiver. This needs
  // the receiver's inferred type; without one the result is empty.
  if (ref.kind == ReferenceKind::Field && a->type_inference != nullptr) {
    const zarn_hir::MemberAccessInfo* access = member_access_named_by(hir, *tables, *ref_id);
    const zarn_hir::ExprInfo* receiver = access != nullptr ? hir.expr(access->receiver) : nullptr;
    const TypeRef* type = receiver != nullptr ? a->type_inference->expr_types.get(zarn_hir::type_slot_of(access->receiver)) : nullptr;
    if (type != nullptr) return imported_global_method_symbols(file, *type, ref.name);
  }
  return {};
}

// --- Definitions -------------------------------------------------------------

std::vector<LocatedNavigationTarget> DatabaseSnapshot::goto_definition(FileId file, TextSize offset) const {
  // Three readings are tried in turn: the module expression of an import, an object field, and
  // then any other name. An import whose link, target analysis or target symbols are missing does
  // not end the query; it falls through to the next reading.
  const CachedFileAnalysis* a = analysis(file);
  if (a != nullptr) {
    // The first statement whose module expression holds the offset.
    if (const std::optional<std::size_t> i = import_at_module_offset(file, offset)) {
      std::optional<LinkedModuleImport> link = linked_import(file, *i);
      const CachedFileAnalysis* target = link ? analysis(link->target_file_id) : nullptr;
      if (target != nullptr) {
        const std::vector<zarn_hir::DocumentSymbol>& outline = document_symbols(link->target_file_id);
        // The linked file is entered at the first item of its outline. If the outline is empty but
        // the model has symbols, symbol 0 is the place to go.
        if (!outline.empty()) {
          const zarn_hir::DocumentSymbol& first = outline.front();
          return {LocatedNavigationTarget{link->target_file_id, first.symbol, first.range, first.selection_range,
                                          first.key.kind}};
        }
        if (!target->hir->symbols.empty()) {
          return {target_of(link->target_file_id, cached_navigation_target(*target, SymbolId(0)))};
        }
      }
    }
  }
  if (std::optional<std::vector<LocatedNavigationTarget>> fields = object_field_goto_targets(file, offset)) {
    // An empty list means the same as no list here: the general name lookup still gets its turn.
    if (!fields->empty()) return std::move(*fields);
  }
  std::vector<LocatedNavigationTarget> out;
  for (const LocatedSymbolIdentity& located : project_targets_at(file, offset)) {
    for (LocatedNavigationTarget& target : navigation_targets_for_location(located)) out.push_back(target);
  }
  return out;
}

// --- Type definitions --------------------------------------------------------

std::vector<LocatedNavigationTarget> DatabaseSnapshot::navigation_targets_for_type_source_exprs(
    FileId file, const FileHir& hir, const std::vector<ExprId>& exprs, std::optional<SymbolId> owner) const {
  std::vector<LocatedNavigationTarget> out;
  std::vector<std::optional<SymbolId>> owners;
  // A given owner applies to all expressions. Without one, the owners are found for the whole list
  // at once, and owners[i] belongs to exprs[i].
  if (!owner) owners = ts::owner_symbols_for_exprs(hir, exprs);
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    const ExprId expr = exprs[i];
    const zarn_hir::ExprInfo* info = hir.expr(expr);
    if (info == nullptr) continue;
    std::optional<SymbolId> symbol = owner ? owner : owners[i];
    const zarn_hir::Symbol* record = symbol ? hir.symbol(*symbol) : nullptr;
    // A literal that no symbol owns still gets a target at its own range. Symbol 0 and the kind
    // Variable then only fill the fields, so callers cannot take them as proof of an owner.
    out.push_back(LocatedNavigationTarget{file, record != nullptr ? *symbol : SymbolId(0), info->range, info->range,
                                          record != nullptr ? record->kind : SymbolKind::Variable});
  }
  std::stable_sort(out.begin(), out.end(), [](const LocatedNavigationTarget& a, const LocatedNavigationTarget& b) {
    if (a.file_id != b.file_id) return a.file_id < b.file_id;
    return a.full_range.start < b.full_range.start;
  });
  // Exact duplicates need not be neighbours after a sort on two keys: keep
  // the first of each.
  std::set<std::tuple<FileId, std::uint32_t, TextSize, TextSize, TextSize, TextSize, std::uint8_t>> seen;
  std::vector<LocatedNavigationTarget> unique;
  for (LocatedNavigationTarget& target : out) {
    if (seen.emplace(target.file_id, static_cast<std::uint32_t>(target.symbol.index()), target.full_range.start,
                     target.full_range.end, target.focus_range.start, target.focus_range.end,
                     static_cast<std::uint8_t>(target.kind))
            .second) {
      unique.push_back(target);
    }
  }
  return unique;
}

std::vector<LocatedNavigationTarget> DatabaseSnapshot::type_source_targets_for_symbol(FileId file, const FileHir& hir,
                                                                                      SymbolId symbol) const {
  const CachedFileAnalysis* a = analysis(file);
  std::vector<ExprId> exprs;
  // As elsewhere, the cached index is valid only for the stored model. Another model gets an index
  // of its own, built for this call.
  if (a != nullptr && a->hir.get() == &hir) {
    Shared<infer::FileIndex> index = cached_file_index(file);
    exprs = ts::type_source_exprs_from_symbol(model_only_context(hir, *index), symbol);
  } else {
    exprs = ts::type_source_exprs_from_symbol(hir, symbol);
  }
  std::vector<LocatedNavigationTarget> out = navigation_targets_for_type_source_exprs(file, hir, exprs, symbol);
  if (!out.empty()) return out;
  const zarn_hir::Symbol* record = hir.symbol(symbol);
  // With no literal to show, an annotated symbol with a doc block leads to that block. A symbol
  // lacking either one gives an empty result.
  if (record != nullptr && record->annotation && record->docs) {
    if (const zarn_hir::DocBlock* block = hir.doc_block(*record->docs)) {
      return {LocatedNavigationTarget{file, symbol, block->range, block->range, record->kind}};
    }
  }
  return {};
}

// Tries an object field, the symbol behind the reference, a symbol declared at the offset, and
// last the expression there. A step that yields no targets passes on to the next, so an offset on
// a variable without known sources can still be answered from its expression.
std::vector<LocatedNavigationTarget> DatabaseSnapshot::goto_type_definition(FileId file, TextSize offset) const {
  if (std::optional<std::vector<LocatedNavigationTarget>> fields = object_field_goto_targets(file, offset)) {
    if (!fields->empty()) return std::move(*fields);
  }
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return {};
  const FileHir& hir = *a->hir;
  if (std::optional<ReferenceId> ref = zarn_hir::reference_at_offset(hir, offset)) {
    std::optional<SymbolId> symbol = hir.references[*ref].target;
    // A name left unresolved inside a function is looked up in the scopes around that function, as
    // in project_targets_at.
    if (!symbol) symbol = resolve_unresolved_name_in_outer_scope(hir, *ref);
    if (symbol) {
      std::vector<LocatedNavigationTarget> out = type_source_targets_for_symbol(file, hir, *symbol);
      if (!out.empty()) return out;
    }
  }
  if (std::optional<SymbolId> declared = zarn_hir::symbol_at_offset(hir, offset)) {
    std::vector<LocatedNavigationTarget> out = type_source_targets_for_symbol(file, hir, *declared);
    if (!out.empty()) return out;
  }
  std::optional<ExprId> expr = zarn_hir::expr_at_offset(hir, offset);
  if (!expr) return {};
  Shared<infer::FileIndex> index = cached_file_index(file);
  // No owner is passed, so each source literal is reported under the symbol it is written to.
  return navigation_targets_for_type_source_exprs(
      file, hir, ts::type_source_exprs_from_expr(model_only_context(hir, *index), *expr), std::nullopt);
}

// --- References --------------------------------------------------------------

std::vector<FileId> files_importing(const DatabaseSnapshot& snapshot, std::vector<FileId> files) {
  // Collects the given files and whatever imports them, directly or through other files. If B
  // imports A and C imports B, starting from A gives A, B and C. The `seen` set lets import cycles
  // end and keeps each file in the list once.
  std::unordered_set<FileId> seen;
  std::vector<FileId> work;
  for (FileId file : files) {
    if (seen.insert(file).second) work.push_back(file);
  }
  const FileListMap& dependents = *snapshot.dependency_graph().dependents;
  // The list is queue and result in one and grows while it is read, so the loop goes by index;
  // iterators could become invalid on push_back.
  for (std::size_t i = 0; i < work.size(); ++i) {
    auto found = dependents.find(work[i]);
    if (found == dependents.end()) continue;
    for (FileId importer : *found->second) {
      if (seen.insert(importer).second) work.push_back(importer);
    }
  }
  std::sort(work.begin(), work.end());
  return work;
}

/// The last segment names under which a path can reach the identity: its
/// own name (`global::name`) and every exported name of an export standing
/// for an equal declaration. A path whose last segment has none of these
/// names cannot resolve to it.
std::vector<std::string> path_names_reaching(const DatabaseSnapshot& snapshot,
                                             const zarn_hir::FileBackedSymbolIdentity& identity) {
  // A function f that is also exported as g gives {"f", "g"}. Callers use the list as a cheap
  // filter before resolving paths, so a name missing from it would lose uses.
  std::vector<std::string> names{identity.name};
  for (const LocatedModuleExport& e : snapshot.exports()) {
    const zarn_hir::FileBackedSymbolIdentity* exported = export_identity(e.edge);
    if (exported == nullptr || !e.edge.exported_name) continue;
    // The identity group key (stable key, range, exported flag), cheapest
    // parts first.
    if (exported->range == identity.range && exported->exported == identity.exported &&
        exported->key == identity.key &&
        std::find(names.begin(), names.end(), *e.edge.exported_name) == names.end()) {
      names.push_back(*e.edge.exported_name);
    }
  }
  return names;
}

namespace {

// Kind 0 marks a declaration and kind 1 a use, so at the same start the declaration comes first.
// Equal entries are merged because several targets can report the same use.
void sort_and_merge_references(std::vector<LocatedReference>& out) {
  std::stable_sort(out.begin(), out.end(), [](const LocatedReference& a, const LocatedReference& b) {
    if (a.file_id != b.file_id) return a.file_id < b.file_id;
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.kind < b.kind;
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool name_in(const std::string& name, const std::vector<std::string>& names) {
  for (const std::string& candidate : names) {
    if (candidate.size() == name.size() && candidate == name) return true;
  }
  return false;
}

}  // namespace

std::vector<LocatedReference> DatabaseSnapshot::collect_project_references(
    const std::vector<LocatedSymbolIdentity>& targets) const {
  // The null pointer says that uses shared with functions outside the targets need not be
  // reported.
  return navigation::overloads::collect_references(*this, targets, nullptr);
}

namespace navigation::overloads {

namespace {

// The list must be in ascending id order, or the binary search can miss a symbol that is present.
bool contains(const std::vector<SymbolId>& sorted, SymbolId symbol) {
  return std::binary_search(sorted.begin(), sorted.end(), symbol);
}

/// The function uses of each (file, name) asked, computed once per request.
class UseCache {
 public:
  explicit UseCache(const DatabaseSnapshot& snapshot) : snapshot_(snapshot) {}

  // The references handed out stay valid as long as the cache lives, even when later calls add
  // files, since std::map does not move its elements and nothing is erased here.
  const FunctionReach& reach(FileId file) {
    auto found = reaches_.find(file);
    if (found == reaches_.end()) found = reaches_.emplace(file, std::make_unique<FunctionReach>(snapshot_, file)).first;
    return *found->second;
  }
  const std::vector<FunctionUse>& uses(FileId file, const std::string& name) {
    auto key = std::make_pair(file, name);
    auto found = uses_.find(key);
    if (found == uses_.end()) found = uses_.emplace(std::move(key), reach(file).uses_named(name)).first;
    return found->second;
  }

 private:
  const DatabaseSnapshot& snapshot_;
  std::map<FileId, std::unique_ptr<FunctionReach>> reaches_;
  std::map<std::pair<FileId, std::string>, std::vector<FunctionUse>> uses_;
};

}  // namespace

// Gathers declarations and uses of the targets in all files. Within a target's own file it
// combines overload uses, recorded references and unresolved names that resolve outwards; in other
// files, and in that one too, it checks module paths. If `partial` is given, it also receives the
// uses that reach a function outside the targets as well, each with one such function. Targets may
// report the same use, which the merge at the end removes.
std::vector<LocatedReference> collect_references(const DatabaseSnapshot& snapshot,
                                                 const std::vector<LocatedSymbolIdentity>& targets,
                                                 std::vector<PartialUse>* partial) {
  std::vector<LocatedReference> out;
  UseCache cache(snapshot);
  // The renamed functions of each file, for telling uses that also reach
  // another function.
  std::map<FileId, std::vector<SymbolId>> functions_by_file;
  for (const LocatedSymbolIdentity& target : targets) {
    if (target.identity.kind == SymbolKind::Function) functions_by_file[target.file_id].push_back(target.identity.symbol);
  }
  for (auto& [file, symbols] : functions_by_file) {
    std::sort(symbols.begin(), symbols.end());
    // Sorted and without repeats, as the binary search in `contains` requires.
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  }
  for (const LocatedSymbolIdentity& target : targets) {
    const CachedFileAnalysis* a = snapshot.analysis(target.file_id);
    if (a == nullptr) continue;
    const FileHir& hir = *a->hir;
    out.push_back(LocatedReference{target.file_id, target.identity.range, 0});
    const zarn_hir::Symbol* symbol = hir.symbol(target.identity.symbol);
    if (symbol != nullptr) {
      if (symbol->kind == SymbolKind::Function) {
        // The names of local functions count where overload choice leads
        // them, not in the list of the overload the name resolved to.
        const FunctionReach& reach = cache.reach(target.file_id);
        const std::vector<SymbolId>& renamed = functions_by_file[target.file_id];
        // A use can reach several overloads. With overloads 3 and 5 and only 3 among the targets,
        // a use reaching both is reported as a reference and also goes into `partial` with the
        // identity of 5. One outside overload per use is enough, so the loop stops at the first.
        for (const FunctionUse& use : cache.uses(target.file_id, symbol->name)) {
          if (!contains(use.reaches, target.identity.symbol)) continue;
          out.push_back(LocatedReference{target.file_id, use.range, 1});
          if (partial == nullptr) continue;
          for (SymbolId other : use.reaches) {
            if (contains(renamed, other)) continue;
            partial->push_back(PartialUse{target.file_id, use.range, zarn_hir::file_backed_symbol_identity(hir, other)});
            break;
          }
        }
        for (ReferenceId r : symbol->references) {
          const zarn_hir::Reference* ref = hir.reference(r);
          // References under the function's own name that overload reach decides were handled by
          // the loop above; adding them here would bring back uses that reach a different
          // overload. The other recorded references are taken as they stand.
          if (ref == nullptr || (ref->name == symbol->name && reach.decides(r))) continue;
          out.push_back(LocatedReference{target.file_id, ref->range, 1});
        }
      } else {
        for (ReferenceId r : symbol->references) {
          if (const zarn_hir::Reference* ref = hir.reference(r)) {
            out.push_back(LocatedReference{target.file_id, ref->range, 1});
          }
        }
      }
      for (std::size_t i = 0; i < hir.references.size(); ++i) {
        const ReferenceId r = ReferenceId::from_index(i);
        const zarn_hir::Reference& ref = hir.references[r];
        // Comparing kind, target and name first spares most references the climb through the
        // scopes. The resolver must then return exactly this symbol, since another declaration of
        // the same name may lie nearer.
        if (ref.kind != ReferenceKind::Name || ref.target || ref.name != symbol->name) continue;
        if (resolve_unresolved_name_in_outer_scope(hir, r) == target.identity.symbol) {
          out.push_back(LocatedReference{target.file_id, ref.range, 1});
        }
      }
    }
    // Uses through module paths anywhere. A reference resolves as the path
    // expression around it (which needs a path record), to the declarations
    // the path's last segment names; only paths whose last segment has a
    // name the identity is reachable under can name it. Each such path is
    // resolved once for all of its segments.
    const std::vector<std::string> names = path_names_reaching(snapshot, target.identity);
    // Paths only follow links, to files declaring an equal declaration.
    std::vector<FileId> declaring{target.file_id};
    for (const LocatedSymbolIdentity& located : snapshot.locate_symbol(target.identity)) {
      declaring.push_back(located.file_id);
    }
    // The result contains the declaring files themselves, so paths written there are checked as
    // well.
    for (FileId file : files_importing(snapshot, std::move(declaring))) {
      const CachedFileAnalysis* other = snapshot.analysis(file);
      if (other == nullptr) continue;
      const FileHir& other_hir = *other->hir;
      std::vector<ExprId> paths;
      for (const zarn_hir::PathExprInfo& path : other_hir.paths) {
        if (path.segments.empty()) continue;
        const zarn_hir::Reference* last = other_hir.reference(path.segments.back());
        // The record must be the one that lookup by expression returns. The loop below fetches it
        // again by expression, and a second record for the same expression would otherwise be
        // handled twice.
        if (last != nullptr && name_in(last->name, names) && zarn_hir::path_expr(other_hir, path.expr) == &path) {
          paths.push_back(path.expr);
        }
      }
      for (ExprId path_expr : paths) {
        const zarn_hir::PathExprInfo* path = zarn_hir::path_expr(other_hir, path_expr);
        std::vector<ReferenceId> segments;
        for (ReferenceId r : path->segments) {
          const zarn_hir::Reference* ref = other_hir.reference(r);
          // Segments whose position belongs to another expression are left out, as they would not
          // resolve as part of this path.
          if (ref != nullptr && zarn_hir::expr_at_offset(other_hir, ref->range.start) == path_expr) segments.push_back(r);
        }
        if (segments.empty()) continue;
        std::vector<LocatedSymbolIdentity> found =
            snapshot.linked_import_targets_for_path_reference(file, other_hir, segments[0]);
        // Only the identity is compared, not the file, so a path leading to an equal declaration
        // in another file counts as a use of this target.
        if (std::none_of(found.begin(), found.end(),
                         [&](const LocatedSymbolIdentity& f) { return f.identity == target.identity; })) {
          continue;
        }
        // The whole path counts: for a::f leading to the target, the ranges of both a and f are
        // reported.
        for (ReferenceId r : segments) out.push_back(LocatedReference{file, other_hir.references[r].range, 1});
        if (partial == nullptr) continue;
        // A path names every overload exported under its name.
        for (const LocatedSymbolIdentity& f : found) {
          // Only functions missing from the targets make a use partial, again with the first one
          // found. It is recorded at the path's last kept segment, not at its qualifiers.
          if (f.identity.kind != SymbolKind::Function ||
              std::any_of(targets.begin(), targets.end(),
                          [&](const LocatedSymbolIdentity& t) { return t.identity == f.identity; })) {
            continue;
          }
          partial->push_back(PartialUse{file, other_hir.references[segments.back()].range, f.identity});
          break;
        }
      }
    }
  }
  sort_and_merge_references(out);
  if (partial != nullptr) {
    // One entry per range remains. The sort is stable, so among several entries for a range the
    // one recorded first survives.
    std::stable_sort(partial->begin(), partial->end(), [](const PartialUse& a, const PartialUse& b) {
      return std::tie(a.file_id, a.range.start, a.range.end) < std::tie(b.file_id, b.range.start, b.range.end);
    });
    partial->erase(std::unique(partial->begin(), partial->end(),
                               [](const PartialUse& a, const PartialUse& b) {
                                 return a.file_id == b.file_id && a.range == b.range;
                               }),
                   partial->end());
  }
  return out;
}

}  // namespace navigation::overloads

// Works in two ways. If the offset stands on an object field with known declarations, field
// accesses are resolved and matched against those declarations; otherwise the symbols at the
// offset are looked up and their references collected. The result is empty only if neither way
// finds a target.
std::optional<ProjectReferences> DatabaseSnapshot::find_references(FileId file, TextSize offset) const {
  std::optional<std::vector<ObjectFieldDecl>> fields = object_field_declarations_at(file, offset);
  if (fields && !fields->empty()) {
    ProjectReferences result;
    // A declaration is recognised by file, start and end. The set of names serves as a filter, so
    // that only accesses with a fitting name need the costlier resolution.
    std::set<std::tuple<FileId, TextSize, TextSize>> wanted;
    std::unordered_set<std::string> names;
    for (const ObjectFieldDecl& decl : *fields) {
      result.references.push_back(LocatedReference{decl.file_id, decl.range, 0});
      wanted.emplace(decl.file_id, decl.range.start, decl.range.end);
      names.insert(decl.name);
    }
    // Field accesses reach the literals of their own file and of linked
    // modules only.
    // A module path reaches the literals of every file declaring an equal
    // owner (equal stable key, range and exported flag).
    std::vector<FileId> declaring;
    std::map<FileId, std::vector<SymbolId>> owners;
    for (const ObjectFieldDecl& decl : *fields) {
      declaring.push_back(decl.file_id);
      if (decl.owner) owners[decl.file_id].push_back(*decl.owner);
    }
    for (auto& [owner_file, symbols] : owners) {
      const CachedFileAnalysis* owner_analysis = analysis(owner_file);
      if (owner_analysis == nullptr) continue;
      std::sort(symbols.begin(), symbols.end());
      symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
      // Equal owners can be declared in further files, and importers of those files can reach the
      // field too, so these files join the starting points for the search.
      for (const zarn_hir::FileBackedSymbolIdentity& identity :
           zarn_hir::file_backed_symbol_identities(*owner_analysis->hir, symbols)) {
        for (const LocatedSymbolIdentity& located : locate_symbol(identity)) declaring.push_back(located.file_id);
      }
    }
    for (FileId other_file : files_importing(*this, std::move(declaring))) {
      const CachedFileAnalysis* other = analysis(other_file);
      if (other == nullptr) continue;
      const FileHir& other_hir = *other->hir;
      for (std::size_t i = 0; i < other_hir.references.size(); ++i) {
        const ReferenceId r = ReferenceId::from_index(i);
        const zarn_hir::Reference& ref = other_hir.references[r];
        // Declarations of a reference carry its name.
        if (ref.kind != ReferenceKind::Field || names.count(ref.name) == 0) continue;
        // An access may resolve to several declarations. One match among the wanted ones makes it
        // a use, and stopping there avoids adding it twice.
        for (const ObjectFieldDecl& decl : object_field_declarations_for_reference(other_file, other_hir, r)) {
          if (wanted.count({decl.file_id, decl.range.start, decl.range.end}) != 0) {
            result.references.push_back(LocatedReference{other_file, ref.range, 1});
            break;
          }
        }
      }
    }
    // All compared parts of a reference take part in the order here, including the end of the
    // range, so that equal ones are neighbours for the removal below.
    std::sort(result.references.begin(), result.references.end(),
              [](const LocatedReference& a, const LocatedReference& b) {
                return std::tie(a.file_id, a.range.start, a.range.end, a.kind) <
                       std::tie(b.file_id, b.range.start, b.range.end, b.kind);
              });
    result.references.erase(std::unique(result.references.begin(), result.references.end()),
                            result.references.end());
    for (const ObjectFieldDecl& decl : *fields) {
      const CachedFileAnalysis* owner_file = analysis(decl.file_id);
      // A field without an owning symbol adds no declaration, though its range was already put
      // among the references above.
      if (!decl.owner || owner_file == nullptr) continue;
      for (LocatedSymbolIdentity& located : symbol_locations_for_file_symbol(decl.file_id, *owner_file->hir, *decl.owner)) {
        result.declarations.push_back(std::move(located));
      }
    }
    // Sorted by file, position and name, so that owners shared by several fields come together and
    // are listed once.
    std::stable_sort(result.declarations.begin(), result.declarations.end(),
                     [](const LocatedSymbolIdentity& a, const LocatedSymbolIdentity& b) {
                       if (a.file_id != b.file_id) return a.file_id < b.file_id;
                       if (a.identity.range.start != b.identity.range.start) {
                         return a.identity.range.start < b.identity.range.start;
                       }
                       return a.identity.name < b.identity.name;
                     });
    result.declarations.erase(std::unique(result.declarations.begin(), result.declarations.end()),
                              result.declarations.end());
    return result;
  }
  // No field was found, so the name is treated as a symbol. Having no target is reported as an
  // empty optional, which callers can tell apart from a symbol that is declared but not used.
  std::vector<LocatedSymbolIdentity> targets = project_targets_at(file, offset);
  if (targets.empty()) return std::nullopt;
  ProjectReferences result;
  // The references are collected before the targets are moved into the result; the other order
  // would search with an emptied list.
  result.references = collect_project_references(targets);
  result.declarations = std::move(targets);
  return result;
}

}  // namespace zarn_db::db
