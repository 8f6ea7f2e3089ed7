// The local functions the names of a file reach after overload choice.
#include <algorithm>
#include <utility>

#include "zarn_db/db/inference_view.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/objects.h"
#include "zarn_db/infer/visible_names.h"
#include "zarn_hir/query.h"

namespace zarn_db::db::navigation::overloads {

using zarn_hir::CallSite;
using zarn_hir::ExprKind;
using zarn_hir::ReferenceId;
using zarn_hir::ReferenceKind;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;
using zarn_hir::TextRange;
using zarn_hir::TextSize;

namespace {

// Sorting has to come first, since std::unique only drops neighbours that are equal: {7, 3, 7}
// becomes {3, 7}. The ascending, duplicate-free lists the header promises come from here.
void sort_unique(std::vector<SymbolId>& symbols) {
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
}

// Orders by start, then by end. The sort and the binary search over `pointer_calls_` must both use
// this order, or lookups miss entries.
bool range_less(const TextRange& a, const TextRange& b) {
  return std::pair(a.start, a.end) < std::pair(b.start, b.end);
}

/// `call!(...)`: the first argument is the function called.
bool is_pointer_call(const zarn_hir::FileHir& hir, const CallSite& call) {
  // The non-empty argument list checked here is what lets callers read `args.front()` and compute
  // `args.size() - 1` without underflow.
  if (!call.caller_scope || !call.callee_reference || call.args.empty()) return false;
  const zarn_hir::Reference* callee = hir.reference(*call.callee_reference);
  return callee != nullptr && callee->name == "call";
}

}  // namespace

// Without analysis the constructor stops early and `hir_` stays null, which is what `valid()`
// reports. `hold_` shares ownership of the model so that the raw `hir_` stays usable for this
// object's lifetime. Without type inference `view_` stays null, and reach then falls back on the
// targets stored in the model.
FunctionReach::FunctionReach(const DatabaseSnapshot& snapshot, FileId file) : snapshot_(snapshot), file_(file) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  if (a == nullptr) return;
  hold_ = a->hir;
  hir_ = hold_.get();
  tables_ = cached_reference_tables(snapshot, file);
  index_ = snapshot.cached_file_index(file);
  if (a->type_inference != nullptr) view_ = std::make_unique<InferenceView>(snapshot, file, false);
}

// Defined here because the header only forward-declares `InferenceView`, and the unique_ptr needs
// the complete type to delete it.
FunctionReach::~FunctionReach() = default;

bool names_local_function(const zarn_hir::FileHir& hir, ReferenceId reference) {
  const zarn_hir::Reference* ref = hir.reference(reference);
  if (ref == nullptr || ref->kind != ReferenceKind::Name || !ref->target) return false;
  const zarn_hir::Symbol* target = hir.symbol(*ref->target);
  return target != nullptr && target->kind == SymbolKind::Function;
}

bool FunctionReach::decides(ReferenceId reference) const { return names_local_function(*hir_, reference); }

// An empty result means inference has no answer, either because there is no usable view or because
// no target passed the filter. `call_reach` then falls back on the model's own choice.
std::vector<SymbolId> FunctionReach::inferred(const CallSite& call, std::string_view name) const {
  std::vector<SymbolId> out;
  if (view_ == nullptr || !view_->valid()) return out;
  for (const infer::calls::targets::CallableTarget& target :
       infer::calls::targets::callable_targets_for_call(view_->ctx(), view_->state(), call, nullptr)) {
    if (!target.symbol) continue;
    const zarn_hir::Symbol* symbol = hir_->symbol(*target.symbol);
    // Inference may offer targets other than functions of the wanted name; only overloads of
    // `name` count as reached.
    if (symbol != nullptr && symbol->kind == SymbolKind::Function && symbol->name == name) {
      out.push_back(*target.symbol);
    }
  }
  sort_unique(out);
  return out;
}

std::vector<SymbolId> FunctionReach::visible_functions(std::string_view name, TextSize offset) const {
  std::vector<SymbolId> out;
  for (SymbolId symbol : infer::visible_symbols_named(*hir_, *index_, name, offset)) {
    if (hir_->symbols[symbol].kind == SymbolKind::Function) out.push_back(symbol);
  }
  sort_unique(out);
  return out;
}

const CallSite* FunctionReach::pointer_call_with_first_arg(TextRange range) const {
  // The list is emplaced before it is filled, so a file without `call!` keeps an empty list and is
  // not scanned again.
  if (!pointer_calls_) {
    // Built on first need: most questions are about callees.
    pointer_calls_.emplace();
    for (std::size_t i = 0; i < hir_->calls.size(); ++i) {
      const zarn_hir::CallId id = zarn_hir::CallId::from_index(i);
      const CallSite& call = hir_->calls[id];
      if (!is_pointer_call(*hir_, call)) continue;
      if (const zarn_hir::ExprInfo* first = hir_->expr(call.args.front())) pointer_calls_->emplace_back(first->range, id);
    }
    // Being stable, the sort keeps calls with equal ranges in file-model order, and the
    // lower_bound below then finds the earliest of them.
    std::stable_sort(pointer_calls_->begin(), pointer_calls_->end(),
                     [](const auto& a, const auto& b) { return range_less(a.first, b.first); });
  }
  auto at = std::lower_bound(pointer_calls_->begin(), pointer_calls_->end(), range,
                             [](const auto& entry, const TextRange& r) { return range_less(entry.first, r); });
  // lower_bound gives the first range not less than the wanted one, which may be a different
  // range, so equality is still checked.
  if (at == pointer_calls_->end() || !(at->first == range)) return nullptr;
  return &hir_->calls[at->second];
}

std::optional<std::string_view> FunctionReach::fn_literal_name(const CallSite& call) const {
  if (!call.callee_reference || call.args.empty() || call.caller_scope) return std::nullopt;
  const zarn_hir::Reference* callee = hir_->reference(*call.callee_reference);
  // A callee that resolves to a target is a declaration of that name in the model, so its string
  // argument is not read as a function name.
  if (callee == nullptr || callee->name != "Fn" || callee->target) return std::nullopt;
  std::optional<std::string_view> name = infer::objects::string_literal_value(*hir_, call.args.front());
  if (!name || name->empty()) return std::nullopt;
  return name;
}

// No value means overload choice does not apply to this call. An empty list means it applies, but
// neither inference nor the model named a function.
std::optional<std::vector<SymbolId>> FunctionReach::call_reach(const CallSite& call) const {
  // Inferred targets win; the model's single choice is used only when there are none, and only if
  // it is a function.
  const auto fallback = [&](std::vector<SymbolId> found, std::optional<SymbolId> chosen) {
    if (found.empty() && chosen) {
      const zarn_hir::Symbol* symbol = hir_->symbol(*chosen);
      if (symbol != nullptr && symbol->kind == SymbolKind::Function) found.push_back(*chosen);
    }
    return found;
  };
  if (is_pointer_call(*hir_, call)) {
    const zarn_hir::ExprInfo* first = hir_->expr(call.args.front());
    if (first == nullptr) return std::nullopt;
    if (first->kind == ExprKind::Name) {
      std::optional<ReferenceId> name = zarn_hir::reference_at(*hir_, first->range);
      if (!name || !decides(*name)) return std::nullopt;
      return fallback(inferred(call, hir_->references[*name].name), call.callee_symbol);
    }
    const CallSite* pointer = zarn_hir::call_site(*hir_, call.args.front());
    std::optional<std::string_view> named = pointer != nullptr ? fn_literal_name(*pointer) : std::nullopt;
    if (!named) return std::nullopt;
    return fallback(inferred(call, *named), call.callee_symbol);
  }
  // For `value.method()` the callee reference is the receiver `value`, so deciding by it would
  // report the wrong name's functions.
  if (!call.callee_reference || callee_is_member_access(*hir_, call) || !decides(*call.callee_reference)) {
    return std::nullopt;
  }
  const zarn_hir::Reference& callee = hir_->references[*call.callee_reference];
  return fallback(inferred(call, callee.name), callee.target);
}

// Expects a deciding reference. Tries the call it is the callee of, then the `call!` it is the
// first argument of, then every visible overload.
std::vector<SymbolId> FunctionReach::reference_reach(ReferenceId reference) const {
  const zarn_hir::Reference& ref = hir_->references[reference];
  std::optional<std::vector<SymbolId>> reach;
  const std::uint32_t call_at = reference.index() < tables_->call_of_callee.size()
                                    ? tables_->call_of_callee[reference.index()]
                                    : ReferenceTables::none;
  if (call_at != ReferenceTables::none) {
    const CallSite& call = hir_->calls[zarn_hir::CallId(call_at)];
    // The table is keyed by the name that is called, which for `value.method()` is `method`, while
    // the call's callee reference is `value`. The comparison leaves such calls out.
    if (call.callee_reference == reference) reach = call_reach(call);
  }
  if (!reach) {
    if (const CallSite* pointer = pointer_call_with_first_arg(ref.range)) reach = call_reach(*pointer);
  }
  // A function used as a value is called later through the value, with
  // any of the overloads it names.
  if (!reach) reach = visible_functions(ref.name, ref.range.start);
  // Dereferencing the target is sound because a deciding reference has one. This keeps the result
  // from being empty.
  if (reach->empty()) reach->push_back(*ref.target);
  return std::move(*reach);
}

std::optional<std::size_t> FunctionReach::choosing_arity(TextRange range, std::optional<ReferenceId> callee) const {
  if (callee) {
    const std::uint32_t call_at = callee->index() < tables_->call_of_callee.size()
                                      ? tables_->call_of_callee[callee->index()]
                                      : ReferenceTables::none;
    if (call_at != ReferenceTables::none) {
      const CallSite& call = hir_->calls[zarn_hir::CallId(call_at)];
      if (call.callee_reference == callee && !callee_is_member_access(*hir_, call)) return call.args.size();
    }
  }
  // The function itself is the first argument and is not passed on: `call!(f, 1, 2)` has three
  // arguments and chooses an overload of two.
  if (const CallSite* pointer = pointer_call_with_first_arg(range)) return pointer->args.size() - 1;
  return std::nullopt;
}

std::vector<FunctionUse> FunctionReach::uses_named(std::string_view name, bool unresolved) const {
  std::vector<FunctionUse> out;
  for (std::size_t i = 0; i < hir_->references.size(); ++i) {
    const ReferenceId r = ReferenceId::from_index(i);
    const zarn_hir::Reference& ref = hir_->references[r];
    if (ref.name != name) continue;
    if (decides(r)) {
      out.push_back(FunctionUse{ref.range, r, reference_reach(r), choosing_arity(ref.range, r)});
    } else if (unresolved && ref.kind == ReferenceKind::Name && !ref.target) {
      out.push_back(FunctionUse{ref.range, r, {}, choosing_arity(ref.range, r)});
    }
  }
  // Names inside `Fn("name")` are string text, not references, so they need a pass of their own
  // over the calls.
  for (const CallSite& call : hir_->calls) {
    std::optional<std::string_view> named = fn_literal_name(call);
    if (!named || *named != name) continue;
    const zarn_hir::ExprInfo* literal = hir_->expr(call.args.front());
    // The literal must be exactly the name plus two quotes: `"foo"` spans 5 for a name of 3. A
    // spelling with escapes has another length, and its inner range would not be the name's text.
    if (literal == nullptr || literal->range.end - literal->range.start != name.size() + 2) continue;
    std::vector<SymbolId> reach;
    std::optional<std::size_t> arity;
    // In `call!(Fn("foo"), 1)` the whole `Fn` call is the first argument, so its range finds the
    // outer call, and the arity is 1.
    if (const CallSite* pointer = pointer_call_with_first_arg(call.range)) {
      if (std::optional<std::vector<SymbolId>> found = call_reach(*pointer)) reach = std::move(*found);
      arity = pointer->args.size() - 1;
    } else {
      reach = visible_functions(name, call.range.start);
    }
    if (reach.empty() && !unresolved) continue;
    // Leaves out the quotes, so a literal at 10 to 15 yields 11 to 14 and an edit replaces just
    // the name.
    out.push_back(FunctionUse{TextRange{literal->range.start + 1, literal->range.end - 1}, std::nullopt,
                              std::move(reach), arity});
  }
  // The two passes append separately, so their results are merged into source order here.
  std::stable_sort(out.begin(), out.end(),
                   [](const FunctionUse& a, const FunctionUse& b) { return range_less(a.range, b.range); });
  return out;
}

}  // namespace zarn_db::db::navigation::overloads
