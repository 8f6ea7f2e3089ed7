#include "zarn_db/infer/calls/targets.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "zarn_base/mapped_table.h"
#include "zarn_base/memory.h"
#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/infer/calls/receivers.h"
#include "zarn_db/infer/calls/selection.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/objects.h"
#include "zarn_db/infer/visible_names.h"
#include "zarn_db/overload.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer::calls::targets {

namespace {

using selection::dedup_callable_targets;
using selection::select_best_callable_targets;
using signatures::signature_from_type;
using zarn_hir::ExprKind;
using zarn_hir::SymbolKind;
using zarn_hir::TextSize;
using zarn_hir::TypeKind;

/// Expansion depth: every level of the recursion below goes through a
/// symbol pushed on the visiting stack, so bounding the stack bounds the
/// native stack too. A chain deeper than this contributes nothing more.
constexpr std::size_t max_visiting_depth = 256;

bool is_vague_receiver(const TypeRef& type) {
  const TypeKind kind = type.kind();
  return kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
         kind == TypeKind::Dynamic || kind == TypeKind::Union || kind == TypeKind::Ambiguous;
}

/// One step of the hashes over argument types: an argument's type, or a
/// blank for one whose type is not known.
std::size_t fold_arg_type(std::size_t h, const std::optional<TypeRef>& arg) noexcept {
  return (h ^ (arg ? arg->hash() : std::size_t{0x5bd1e995})) * 0x100000001B3ull;
}

thread_local std::uint64_t listed_target_count = 0;

/// The targets of an overload that has none for the arguments, one list
/// for all of them.
const std::vector<CallableTarget>& no_targets() {
  static const std::vector<CallableTarget> none;
  return none;
}

/// A list of targets to share.
SharedTargets share(std::vector<CallableTarget> targets) {
  listed_target_count += targets.size();
  auto list = std::make_shared<TargetList>();
  list->targets = std::move(targets);
  return list;
}

/// `share` for a resolution of the state's memo: no targets give the
/// memo's one empty list.
SharedTargets share_in(const WorkingState& state, std::vector<CallableTarget> targets) {
  if (targets.empty()) return state.call_memo().empty_list;
  return share(std::move(targets));
}

thread_local std::uint64_t overload_visit_count = 0;
thread_local std::uint64_t signature_build_count = 0;
thread_local std::uint64_t specialisation_reuse_count = 0;
thread_local std::uint64_t bindings_reuse_count = 0;
thread_local std::uint64_t overload_set_visit_count = 0;
thread_local std::uint64_t overload_read_visit_count = 0;
thread_local std::uint64_t bound_merge_count = 0;
thread_local std::uint64_t named_symbol_visit_count = 0;
thread_local std::uint64_t host_named_build_count = 0;
thread_local std::uint64_t shared_overload_walk_count = 0;
thread_local std::uint64_t group_member_step_count = 0;
thread_local std::uint64_t group_setup_step_count = 0;
thread_local std::uint64_t call_resolution_count = 0;

/// Whether the state reads each overload list of the file index as one
/// entry (`WorkingState::use_symbol_groups`): its group changes whenever
/// one of its functions' types does. Set up by the first question asked.
bool lists_read_as_groups(const InferContext& ctx, const WorkingState& state) {
  const FileIndex& index = ctx.index;
  const std::size_t symbols = ctx.hir.symbols.size();
  if (index.overload_list_begin.empty() || index.symbol_list_begin.size() != symbols + 1) {
    return false;
  }
  const std::size_t lists = index.overload_list_begin.size() - 1;
  if (symbols + 2 * lists >= WorkingState::symbol_bit) return false;
  return state.use_symbol_groups(&index, static_cast<std::uint32_t>(symbols),
                                 index.symbol_list_begin, index.symbol_list_ids);
}

/// The entries to read for the types of the overloads of `list`: its group
/// alone, else each overload.
WorkingState::ReadSet list_type_reads(const InferContext& ctx, const WorkingState& state,
                                      std::uint32_t list, std::span<const SymbolId> overloads) {
  if (lists_read_as_groups(ctx, state)) return {state.group_read(list)};
  WorkingState::ReadSet reads;
  reads.reserve(overloads.size());
  for (SymbolId overload : overloads) reads.push_back(WorkingState::symbol_read(overload));
  return reads;
}


/// Notes in a memo entry the argument types it was worked out for (none
/// for a use without a call).
template <class Entry>
void keep_args(Entry& entry, const ArgTypeList* args) {
  entry.has_args = args != nullptr;
  if (args != nullptr) {
    entry.args = *args;
  } else {
    entry.args.clear();
  }
}

class Resolver {
 public:
  Resolver(const InferContext& ctx, const WorkingState& state, VisitingStack& visiting,
           std::span<const ImportedMethodSignature> imported)
      : ctx_(ctx), state_(state), visiting_(visiting), imported_(imported) {}

  std::vector<CallableTarget> for_expr(ExprId expr, TextSize offset, const ArgTypeList* args) {
    const FileHir& hir = ctx_.hir;
    // Parentheses nest as deep as the parser allows: step through them here.
    for (std::size_t guard = 0; guard <= hir.exprs.size(); ++guard) {
      const zarn_hir::ExprInfo* info = hir.expr(expr);
      if (info == nullptr || info->kind != ExprKind::Paren) break;
      auto inner = ctx_.index.link_of(expr);
      if (!inner || *inner == expr.value) return {};
      expr = ExprId(*inner);
    }
    const zarn_hir::ExprInfo* info = hir.expr(expr);
    if (info == nullptr) return {};
    const ExprKind kind = info->kind;
    if (kind == ExprKind::Name) {
      auto link = ctx_.index.link_of(expr);
      if (!link) return {};
      const ReferenceId reference(*link);
      const zarn_hir::Reference* ref = hir.reference(reference);
      if (ref == nullptr || !ref->target) return {};
      const zarn_hir::Symbol* target = hir.symbol(*ref->target);
      if (target == nullptr) return {};
      if (target->kind == SymbolKind::Function) {
        return local_function_targets(ctx_.index.overloads_of(expr),
                                      ctx_.index.overload_list_of(expr), reference, offset, args);
      }
      return for_symbol_use(*ref->target, offset, args);
    }
    if (kind == ExprKind::Paren) return {};
    if (kind == ExprKind::Call) {
      auto link = ctx_.index.link_of(expr);
      if (!link) return {};
      const zarn_hir::CallSite& site = hir.calls[zarn_hir::CallId(*link)];
      const zarn_hir::Reference* callee =
          site.callee_reference ? hir.reference(*site.callee_reference) : nullptr;
      if (callee == nullptr || callee->name != "Fn" || site.args.empty()) return {};
      auto name = objects::string_literal_value(ctx_, site.args.front());
      if (!name) return {};
      return named(*name, offset, args);
    }
    if (kind == ExprKind::Field) return for_member_call(expr, offset, args);
    const TypeRef* type = state_.expr_type(hir, expr);
    if (type == nullptr) return {};
    auto signature = signature_from_type(*type, args, ctx_.host_types);
    if (!signature) return {};
    return {CallableTarget{std::move(*signature), std::nullopt}};
  }

  std::vector<CallableTarget> for_symbol_use(SymbolId symbol, TextSize offset,
                                             const ArgTypeList* args) {
    const FileHir& hir = ctx_.hir;
    const zarn_hir::Symbol* info = hir.symbol(symbol);
    if (info == nullptr) return {};
    if (std::find(visiting_.begin(), visiting_.end(), symbol) != visiting_.end()) return {};
    if (visiting_.size() >= max_visiting_depth) return {};
    visiting_.push_back(symbol);

    std::vector<CallableTarget> direct;
    if (auto target = direct_target(symbol, *info, args)) direct.push_back(std::move(*target));
    const bool is_function = info->kind == SymbolKind::Function;

    std::vector<CallableTarget> flow;
    for (std::uint32_t w : ctx_.index.writes_of(symbol)) {
      const zarn_hir::SymbolWrite& write = hir.writes[w];
      if (write.range.start >= offset) continue;
      auto found = for_expr(write.expr, offset, args);
      std::move(found.begin(), found.end(), std::back_inserter(flow));
    }
    visiting_.pop_back();

    if (is_function) {
      std::move(flow.begin(), flow.end(), std::back_inserter(direct));
      return dedup_callable_targets(std::move(direct));
    }
    if (!flow.empty()) return dedup_callable_targets(std::move(flow));
    return direct;
  }

  /// The target a use of the symbol has by its own type (inferred, else
  /// annotated, else the external signature of its name), none without.
  std::optional<CallableTarget> direct_target(SymbolId symbol, const zarn_hir::Symbol& info,
                                              const ArgTypeList* args) {
    const TypeRef* type = state_.symbol_type(symbol);
    if (type == nullptr && info.annotation) type = &*info.annotation;
    if (type == nullptr) type = ctx_.external.get(info.name);
    if (type == nullptr) return std::nullopt;
    const bool is_function = info.kind == SymbolKind::Function;
    auto signature =
        is_function ? function_signature(symbol, *type, args) : built_signature(*type, args);
    if (!signature) return std::nullopt;
    return CallableTarget{std::move(*signature),
                          is_function ? std::optional(symbol) : std::nullopt};
  }

  /// The overloads of a plain name resolving to a local function. The
  /// visiting stack is carried through, so a function written from a use of
  /// itself ends instead of expanding again.
  /// `list` is the overloads' number in the file index, none when they
  /// are not from it.
  std::vector<CallableTarget> local_function_targets(std::span<const SymbolId> overloads,
                                                     std::optional<std::uint32_t> list,
                                                     ReferenceId reference, TextSize offset,
                                                     const ArgTypeList* args) {
    auto found = local_function_target_list(overloads, list, reference, offset, args);
    if (found == nullptr) return {};
    return found->targets;
  }

  /// `local_function_targets` without copying shared targets; null for
  /// none.
  SharedTargets local_function_target_list(std::span<const SymbolId> overloads,
                                           std::optional<std::uint32_t> list,
                                           ReferenceId reference, TextSize offset,
                                           const ArgTypeList* args) {
    const zarn_hir::Reference* ref = ctx_.hir.reference(reference);
    if (ref == nullptr || ref->kind != zarn_hir::ReferenceKind::Name || !ref->target) return {};
    const zarn_hir::Symbol* target = ctx_.hir.symbol(*ref->target);
    if (target == nullptr || target->kind != SymbolKind::Function) return {};
    std::vector<SymbolId> scanned;
    if (overloads.empty()) {
      scanned = zarn_hir::visible_function_overloads_for_reference(ctx_.hir, reference);
      overloads = scanned;
      list.reset();
    }
    if (list && state_.use_memos && shares_targets(*list, overloads)) {
      auto targets = shared_overload_targets(*list, overloads, offset, args);
      shared_list_ = *list;
      return targets;
    }
    // Uses of other names on the way may have taken shared targets.
    auto targets = overload_targets(overloads, offset, args);
    shared_list_.reset();
    return share_in(state_, std::move(targets));
  }

  /// The overload list whose shared targets the last `local_function_targets`
  /// to return gave, none when they were worked out otherwise.
  std::optional<std::uint32_t> shared_list_;
  /// When set, the next `shared_overload_targets` notes there the records
  /// it takes the targets from (and, with `reuse_nodes_`, takes those
  /// already noted instead of looking them up).
  CallMemo::SharedNodes* nodes_ = nullptr;
  bool reuse_nodes_ = false;

  /// The targets of a call of an index overload list whose last resolution
  /// took them from the list's shared records, for the argument types it
  /// had then (`args`): the records noted in `nodes` are brought up to date
  /// and taken as they were. Null when the list's targets are not shared
  /// here.
  SharedTargets shared_list_targets_again(std::uint32_t list, std::span<const SymbolId> overloads,
                                          TextSize offset, const ArgTypeList& args,
                                          CallMemo::SharedNodes& nodes) {
    if (overloads.empty() || !state_.use_memos || !shares_targets(list, overloads)) return {};
    nodes_ = &nodes;
    reuse_nodes_ = true;
    return shared_overload_targets(list, overloads, offset, &args);
  }

  /// `none_visible`, when given, remembers whether symbols of the name are
  /// visible at the offset (`CallMemo::Entry::callee_visible`): they are
  /// looked for only while that is not known, or some are. `host_list`,
  /// when given, is set to the remembered host targets as a shared list
  /// when they are the answer (and nothing is returned then).
  std::vector<CallableTarget> named(std::string_view name, TextSize offset,
                                    const ArgTypeList* args, std::uint8_t* none_visible = nullptr,
                                    SharedTargets* host_list = nullptr) {
    // Only the symbols of this name are walked, not every visible one.
    std::vector<SymbolId> visible;
    if (none_visible == nullptr || *none_visible != 1) {
      visible = visible_symbols_named(ctx_.hir, ctx_.index, name, offset);
      if (none_visible != nullptr) *none_visible = visible.empty() ? 1 : 2;
    }
    if (!visible.empty()) {
      // Symbols being expanded around here, which would contribute
      // nothing, are not shared: then neither is the answer.
      if (state_.use_memos &&
          std::all_of(visible.begin(), visible.end(),
                      [&](SymbolId symbol) { return shares_symbol_targets(symbol); })) {
        return shared_named_targets(visible, offset, args);
      }
      return visible_targets(visible, offset, args);
    }
    if (!state_.use_memos) return host_named_targets(name, args);
    CallMemo::HostNamed& entry = host_named_entry(name, args);
    if (host_list == nullptr) return entry.targets;
    if (entry.list == nullptr) entry.list = share(entry.targets);
    *host_list = entry.list;
    return {};
  }

  /// The targets of a name no visible symbol declares: the host functions
  /// and the external signature of that name. They depend on the name and
  /// the argument types alone.
  std::vector<CallableTarget> host_named_targets(std::string_view name, const ArgTypeList* args) {
    ++host_named_build_count;
    std::vector<CallableTarget> targets;
    if (args != nullptr) {
      for (auto& signature :
           signatures::global_signatures_for_call(ctx_.host_functions, name, *args, ctx_.host_types)) {
        targets.push_back(CallableTarget{std::move(signature), std::nullopt});
      }
    } else {
      for (const HostFunction& function : ctx_.host_functions) {
        if (function.name != name) continue;
        std::vector<FunctionTypeRef> overloads;
        for (const HostFunctionOverload& overload : function.overloads) {
          if (overload.signature) overloads.push_back(*overload.signature);
        }
        if (auto merged = signatures::merge_function_candidate_signatures(std::move(overloads),
                                                                          std::nullopt)) {
          targets.push_back(CallableTarget{std::move(*merged), std::nullopt});
        }
        break;
      }
    }
    if (const TypeRef* external = ctx_.external.get(name)) {
      if (auto signature = signature_from_type(*external, args, ctx_.host_types)) {
        targets.push_back(CallableTarget{std::move(*signature), std::nullopt});
      }
    }
    return dedup_callable_targets(std::move(targets));
  }

  /// `host_named_targets` remembered by the name and the argument types,
  /// for every use of them.
  CallMemo::HostNamed& host_named_entry(std::string_view name, const ArgTypeList* args) {
    CallMemo& memo = state_.call_memo();
    std::size_t h = std::hash<std::string_view>{}(name) ^ (args != nullptr ? args->size() + 1 : 0);
    if (args != nullptr) {
      for (const std::optional<TypeRef>& arg : *args) h = fold_arg_type(h, arg);
    }
    // Entries of arguments no call has any more stay behind: drop them all
    // once they outnumber what the calls of the file could be using.
    if (memo.host_named.size() > 2 * memo.entries.size() + 1024) memo.host_named.clear();
    CallMemo::HostNamed& entry = memo.host_named[h];
    if (entry.valid && entry.name == name && entry.has_args == (args != nullptr) &&
        (args == nullptr || entry.args == *args)) {
      return entry;
    }
    entry.targets = host_named_targets(name, args);
    entry.list.reset();
    entry.valid = true;
    entry.name.assign(name);
    keep_args(entry, args);
    return entry;
  }

  /// The type of `Fn("name")`: the merged signature of `named` without
  /// argument types, kept beside shared targets of the name while they
  /// stand.
  std::optional<FunctionTypeRef> named_signature(std::string_view name, TextSize offset) {
    auto visible = visible_symbols_named(ctx_.hir, ctx_.index, name, offset);
    if (shares_named(visible)) return shared_named_signature(visible, offset);
    return signatures::merge_target_signatures(state_, named(name, offset, nullptr), std::nullopt);
  }

  /// Whether `named` of these visible symbols takes its answer from
  /// `shared_named_entry`.
  bool shares_named(std::span<const SymbolId> visible) const {
    return !visible.empty() && state_.use_memos &&
           std::all_of(visible.begin(), visible.end(),
                       [&](SymbolId symbol) { return shares_symbol_targets(symbol); });
  }

  /// `named_signature` of visible symbols that `shares_named`.
  const std::optional<FunctionTypeRef>& shared_named_signature(std::span<const SymbolId> visible,
                                                               TextSize offset) {
    CallMemo::Named& entry = shared_named_entry(visible, offset, nullptr);
    if (!entry.merged_valid) {
      entry.merged = signatures::merge_target_signatures(state_, entry.targets, std::nullopt);
      entry.merged_valid = true;
    }
    return entry.merged;
  }

 private:
  /// The targets of the visible symbols of a name, those the arguments
  /// select.
  std::vector<CallableTarget> visible_targets(std::span<const SymbolId> visible, TextSize offset,
                                              const ArgTypeList* args) {
    std::vector<CallableTarget> targets;
    const auto saved = imported_;
    imported_ = {};
    for (SymbolId symbol : visible) {
      ++named_symbol_visit_count;
      if (shares_symbol_targets(symbol)) {
        const auto& found = shared_symbol_targets(symbol, offset, args);
        targets.insert(targets.end(), found.begin(), found.end());
        continue;
      }
      auto found = for_symbol_use(symbol, offset, args);
      std::move(found.begin(), found.end(), std::back_inserter(targets));
    }
    imported_ = saved;
    return select_best_callable_targets(dedup_callable_targets(std::move(targets)), args);
  }

  /// `visible_targets` of symbols that are all never assigned, remembered
  /// for every use of the name seeing the same symbols with the same
  /// argument types while none of their types changed.
  std::vector<CallableTarget> shared_named_targets(std::span<const SymbolId> visible,
                                                   TextSize offset, const ArgTypeList* args) {
    return shared_named_entry(visible, offset, args).targets;
  }

  /// The entry `shared_named_targets` answers from, brought up to date.
  CallMemo::Named& shared_named_entry(std::span<const SymbolId> visible, TextSize offset,
                                      const ArgTypeList* args) {
    CallMemo& memo = state_.call_memo();
    std::size_t h = args != nullptr ? args->size() + 1 : 0;
    for (SymbolId symbol : visible) h = (h ^ symbol.value) * 0x100000001B3ull;
    if (args != nullptr) {
      for (const std::optional<TypeRef>& arg : *args) h = fold_arg_type(h, arg);
    }
    // Entries of symbols or arguments no use sees any more stay behind:
    // drop them all once they outnumber what the calls of the file could
    // be using.
    if (memo.named.size() > 2 * memo.entries.size() + 1024) memo.named.clear();
    CallMemo::Named& entry = memo.named[h];
    const bool same =
        entry.valid && entry.has_args == (args != nullptr) &&
        std::equal(entry.symbols.begin(), entry.symbols.end(), visible.begin(), visible.end()) &&
        (args == nullptr || entry.args == *args);
    if (same && (entry.stamp == state_.changes() || state_.reads_unchanged(entry.reads, entry.stamp))) {
      entry.stamp = state_.changes();
      state_.add_reads(entry.reads);
      return entry;
    }
    // Each symbol's targets read its type and nothing else of the state
    // (it is never assigned: no flows).
    auto targets = visible_targets(visible, offset, args);
    if (!entry.valid || !same || targets != entry.targets) {
      entry.targets = std::move(targets);
      entry.merged_valid = false;
    }
    entry.valid = true;
    entry.stamp = state_.changes();
    if (!same) {
      entry.reads.clear();
      for (SymbolId symbol : visible) entry.reads.push_back(WorkingState::symbol_read(symbol));
    }
    entry.symbols.assign(visible.begin(), visible.end());
    keep_args(entry, args);
    return entry;
  }

  std::optional<FunctionTypeRef> built_signature(const TypeRef& type, const ArgTypeList* args) {
    ++signature_build_count;
    return signature_from_type(type, args, ctx_.host_types);
  }

  /// `signature_from_type` of a function symbol's type: a function type
  /// without type parameters is taken as it stands (what specialising it
  /// gives), found so once per type the symbol holds.
  std::optional<FunctionTypeRef> function_signature(SymbolId symbol, const TypeRef& type,
                                                    const ArgTypeList* args) {
    if (!state_.use_memos || type.kind() != zarn_hir::TypeKind::Function ||
        symbol.index() >= ctx_.hir.symbols.size()) {
      return built_signature(type, args);
    }
    const FunctionTypeRef& signature = type.signature();
    if (is_generic_function(symbol, type)) {
      if (args != nullptr) {
        if (args->size() != signature.params.size()) return std::nullopt;
        const CallMemo::SignatureOf& known =
            state_.call_memo().signature_of(symbol, ctx_.hir.symbols.size());
        if (binds_some_parameter(known, *args)) return specialised(signature, known, *args);
      }
      // Without argument types at positions mentioning type parameters
      // nothing binds: specialising gives the signature as it stands, each
      // part within the size bound.
      ++signature_build_count;
      FunctionTypeRef out = signature;
      for (TypeRef& param : out.params) param = helpers::bounded_type(std::move(param));
      out.ret = helpers::bounded_type(std::move(out.ret));
      return out;
    }
    if (args != nullptr && args->size() != signature.params.size()) return std::nullopt;
    return signature;
  }

  /// `specialize_signature_with_names` of a generic function's signature
  /// for `args` (one per parameter), its generic parts taken from
  /// `CallMemo::specialised` when they were specialised before.
  FunctionTypeRef specialised(const FunctionTypeRef& signature,
                              const CallMemo::SignatureOf& known, const ArgTypeList& args) {
    using Specialised = CallMemo::Specialised;
    const std::size_t n = signature.params.size();
    std::uint32_t generic = 0;
    std::size_t generic_count = 0;
    std::size_t h = n * 0x9E3779B97F4A7C15ull + (known.generic_ret ? 1 : 0);
    for (std::size_t i = 0; i < n && i < 32; ++i) {
      if (known.generic_params[i] == 0) continue;
      generic |= std::uint32_t{1} << i;
      ++generic_count;
      h = fold_arg_type((h ^ i) * 0x100000001B3ull, signature.params[i]);
      h = fold_arg_type(h, args[i]);
    }
    if (n > 32 || generic_count > Specialised::positions) {
      ++signature_build_count;
      return generics::specialize_signature_with_names(signature, known.names, nullptr, {}, &args,
                                                       ctx_.host_types);
    }
    if (known.generic_ret) h = fold_arg_type(h, signature.ret);
    CallMemo& memo = state_.call_memo();
    // Entries of signatures no call asks for any more stay behind: drop
    // them all once they outnumber what the calls of the file could use.
    if (memo.specialised.size() > 2 * memo.entries.size() + 4096) memo.specialised.clear();
    Specialised& entry = memo.specialised[h];
    bool same = entry.count == n && entry.generic == generic && generic != 0 &&
                entry.generic_ret == known.generic_ret &&
                (!known.generic_ret || entry.ret == signature.ret);
    for (std::size_t i = 0, g = 0; same && i < n; ++i) {
      if (known.generic_params[i] == 0) continue;
      same = entry.params[g] == signature.params[i] && entry.args[g] == args[i];
      ++g;
    }
    if (same) {
      ++specialisation_reuse_count;
      FunctionTypeRef out;
      out.params.reserve(n);
      for (std::size_t i = 0, g = 0; i < n; ++i) {
        out.params.push_back(known.generic_params[i] != 0
                                 ? entry.out_params[g++]
                                 : helpers::bounded_type(signature.params[i]));
      }
      out.ret = known.generic_ret ? entry.out_ret : helpers::bounded_type(signature.ret);
      return out;
    }
    ++signature_build_count;
    FunctionTypeRef out = generics::apply_slot_bindings(
        signature, known.names, bindings_for(signature, known, args), ctx_.host_types);
    entry.count = static_cast<std::uint32_t>(n);
    entry.generic = generic;
    entry.generic_ret = known.generic_ret;
    for (std::size_t i = 0, g = 0; i < n; ++i) {
      if (known.generic_params[i] == 0) continue;
      entry.params[g] = signature.params[i];
      entry.args[g] = args[i];
      entry.out_params[g] = out.params[i];
      ++g;
    }
    entry.ret = known.generic_ret ? signature.ret : TypeRef();
    entry.out_ret = known.generic_ret ? out.ret : TypeRef();
    return out;
  }

  /// `generics::bind_arg_types` of a generic function's signature for
  /// `args` (one per parameter), taken from `CallMemo::bound_parts` when
  /// the same parts were bound from the same arguments before. Only the
  /// parameters mentioning a type parameter bind anything, and of those
  /// only their binding parts are read. The reference holds until the next
  /// call.
  const std::vector<std::optional<TypeRef>>& bindings_for(const FunctionTypeRef& signature,
                                                          const CallMemo::SignatureOf& known,
                                                          const ArgTypeList& args) {
    const std::size_t n = signature.params.size();
    // The key is hashed, and compared with the entry's, where it is: no
    // list of parts is built unless the entry is replaced.
    std::size_t h = known.names.size() * 0x9E3779B97F4A7C15ull;
    for (const std::string& name : known.names) {
      h = (h ^ std::hash<std::string>{}(name)) * 0x100000001B3ull;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (known.generic_params[i] == 0) continue;
      std::uint32_t count = 0;
      generics::for_each_binding_part(signature.params[i], [&](const TypeRef& part) {
        h = (h ^ part.hash()) * 0x100000001B3ull;
        ++count;
      });
      h = (h ^ (count + 1)) * 0x100000001B3ull;
      h = fold_arg_type(h, args[i]);
    }
    CallMemo& memo = state_.call_memo();
    if (memo.bound_parts.size() > 2 * memo.entries.size() + 4096) memo.bound_parts.clear();
    CallMemo::BoundParts& entry = memo.bound_parts[h];
    bool same = entry.valid && entry.names == known.names;
    std::size_t at = 0;
    std::size_t g = 0;
    for (std::size_t i = 0; same && i < n; ++i) {
      if (known.generic_params[i] == 0) continue;
      std::uint32_t count = 0;
      generics::for_each_binding_part(signature.params[i], [&](const TypeRef& part) {
        same = same && at < entry.parts.size() && entry.parts[at] == part;
        ++at;
        ++count;
      });
      same = same && g < entry.counts.size() && entry.counts[g] == count &&
             entry.args[g] == args[i];
      ++g;
    }
    if (same && g == entry.counts.size() && at == entry.parts.size()) {
      ++bindings_reuse_count;
      return entry.bindings;
    }
    entry.bindings = generics::bind_arg_types(signature, known.names, args, ctx_.host_types);
    entry.valid = true;
    entry.names = known.names;
    entry.counts.clear();
    entry.parts.clear();
    entry.args.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (known.generic_params[i] == 0) continue;
      const std::size_t before = entry.parts.size();
      generics::append_binding_parts(signature.params[i], entry.parts);
      entry.counts.push_back(static_cast<std::uint32_t>(entry.parts.size() - before));
      entry.args.push_back(args[i]);
    }
    return entry.bindings;
  }

  /// Whether some argument has a type at a position whose parameter
  /// mentions a type parameter: only those bind anything.
  static bool binds_some_parameter(const CallMemo::SignatureOf& known, const ArgTypeList& args) {
    if (known.generic_params.size() != args.size()) return true;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (known.generic_params[i] != 0 && args[i]) return true;
    }
    return false;
  }

  /// Whether the function type the symbol holds mentions type parameters,
  /// found once per type the symbol holds. Needs the memos and a function
  /// type.
  bool is_generic_function(SymbolId symbol, const TypeRef& type) {
    CallMemo::SignatureOf& known = state_.call_memo().signature_of(symbol, ctx_.hir.symbols.size());
    if (!known.known || !(known.type == type)) {
      const FunctionTypeRef& signature = type.signature();
      // Each part's own names, walked once, then those not met before
      // appended in their order: what collecting every part into one list
      // gives. The record's lists are filled in place, and the flags
      // compared with the last ones as they are written over.
      generics::GenericNames& names = known.names;
      names.clear();
      thread_local generics::GenericNames own;
      auto collect_part = [&](const TypeRef& part) {
        own.clear();
        generics::collect_type_generic_names(part, ctx_.host_types, own);
        for (std::string& name : own) {
          if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
          }
        }
        return !own.empty();
      };
      const std::size_t n = signature.params.size();
      bool flags_changed = !known.known || known.generic_params.size() != n;
      known.generic_params.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t flag = collect_part(signature.params[i]) ? 1 : 0;
        flags_changed |= known.generic_params[i] != flag;
        known.generic_params[i] = flag;
      }
      known.generic_ret = collect_part(signature.ret);
      if (flags_changed) ++known.params_epoch;
      known.known = true;
      known.generic = !known.names.empty();
      known.type = type;
    }
    return known.generic;
  }

  /// The part of the argument types `for_symbol_use` of an overload that
  /// is never assigned depends on: their count alone, but for a function
  /// type with type parameters also the arguments whose parameters mention
  /// one (the others bind nothing), and all of them for other types.
  struct Projection {
    /// No targets for that many arguments: no type, or a function type of
    /// another arity.
    bool none = false;
    /// The count alone.
    bool by_count = false;
    /// All the arguments.
    bool whole = false;
    /// Otherwise: per argument, whether it is kept (the others are taken
    /// as empty); the symbol's `CallMemo::SignatureOf::generic_params`.
    const std::vector<std::uint8_t>* kept = nullptr;
    /// Which of these, and for `kept` which arguments: equal shapes give
    /// equal keys for the same arguments.
    std::uint64_t shape = 0;
  };
  Projection project_args(SymbolId symbol, const ArgTypeList& args) {
    Projection out;
    const zarn_hir::Symbol* info = ctx_.hir.symbol(symbol);
    if (info == nullptr) {
      out.none = true;
      return out;
    }
    const TypeRef* type = state_.symbol_type(symbol);
    if (type == nullptr && info->annotation) type = &*info->annotation;
    if (type == nullptr) type = ctx_.external.get(info->name);
    if (type == nullptr) {
      out.none = true;
      return out;
    }
    if (info->kind != SymbolKind::Function || type->kind() != zarn_hir::TypeKind::Function ||
        symbol.index() >= ctx_.hir.symbols.size()) {
      out.whole = true;
      out.shape = 2;
      return out;
    }
    if (type->signature().params.size() != args.size()) {
      out.none = true;
      return out;
    }
    if (!is_generic_function(symbol, *type)) {
      out.by_count = true;
      out.shape = 1;
      return out;
    }
    const CallMemo::SignatureOf& known =
        state_.call_memo().signature_of(symbol, ctx_.hir.symbols.size());
    const auto& flags = known.generic_params;
    if (flags.size() != args.size()) {
      out.whole = true;
      out.shape = 2;
      return out;
    }
    out.shape = 3 + (known.params_epoch << 2);
    out.kept = &flags;
    return out;
  }

  /// `for_symbol_use` of an overload that is never assigned and not being
  /// expanded, remembered per symbol and the part of the arguments it
  /// depends on until the symbol's type changes: every list and call the
  /// overload is part of shares it. `record` is set to the memo's record
  /// (none without targets for the arguments) and `shape` to the
  /// projection's shape its key was made with.
  const std::vector<CallableTarget>& shared_symbol_targets(SymbolId symbol, TextSize offset,
                                                           const ArgTypeList* args,
                                                           CallMemo::SymbolTargets** record = nullptr,
                                                           std::uint64_t* shape = nullptr) {
    const std::vector<CallableTarget>& none = no_targets();
    CallMemo& memo = state_.call_memo();
    CallMemo::SharedKeyRef key{symbol.value, args != nullptr, false, nullptr, 0};
    Projection projection;
    if (args != nullptr) {
      projection = project_args(symbol, *args);
      if (projection.none) {
        if (record != nullptr) *record = nullptr;
        return none;
      }
      if (projection.by_count) {
        key.blanks = args->size();
      } else {
        key.args = args;
        if (!projection.whole) key.kept = projection.kept;
      }
    }
    CallMemo::SymbolTargets& entry = CallMemo::entry_of(memo.symbol_targets, key);
    if (record != nullptr) *record = &entry;
    if (shape != nullptr) *shape = args == nullptr ? 1 : projection.shape;
    return refresh_symbol_targets(entry, symbol, offset, args);
  }

  /// Brings a record of `shared_symbol_targets` up to date.
  const std::vector<CallableTarget>& refresh_symbol_targets(CallMemo::SymbolTargets& entry,
                                                            SymbolId symbol, TextSize offset,
                                                            const ArgTypeList* args) {
    const WorkingState::Read read = WorkingState::symbol_read(symbol);
    const std::span<const WorkingState::Read> reads(&read, 1);
    if (entry.valid && state_.reads_unchanged(reads, entry.stamp)) {
      state_.add_reads(reads);
      return entry.targets;
    }
    ++overload_visit_count;
    const zarn_hir::Symbol* info = ctx_.hir.symbol(symbol);
    if (info == nullptr || !shares_symbol_targets(symbol)) {
      auto targets = for_symbol_use(symbol, offset, args);
      if (!entry.valid || targets != entry.targets) {
        entry.targets = std::move(targets);
        ++entry.version;
      }
    } else {
      // Never assigned and not being expanded: `for_symbol_use` gives its
      // direct target alone. Worked out in place, without the lists of
      // direct and flow targets to build and merge.
      auto target = direct_target(symbol, *info, args);
      const bool same = entry.valid && (target ? entry.targets.size() == 1 &&
                                                     entry.targets.front() == *target
                                               : entry.targets.empty());
      if (!same) {
        entry.targets.clear();
        if (target) entry.targets.push_back(std::move(*target));
        ++entry.version;
      }
    }
    entry.valid = true;
    entry.stamp = state_.changes();
    return entry.targets;
  }

  /// The shape of the overload's projection of `args` (as
  /// `shared_symbol_targets` makes it; 0 when it has no targets for them):
  /// while it is unchanged, so is the key of the overload's record for
  /// the same arguments.
  std::uint64_t projection_shape(SymbolId symbol, const ArgTypeList* args) {
    if (args == nullptr) return 1;
    return project_args(symbol, *args).shape;
  }

  /// Whether `for_symbol_use` of the symbol can be taken from
  /// `shared_symbol_targets`: it is never assigned (no flow targets, which
  /// would depend on the offset) and not being expanded around here.
  bool shares_symbol_targets(SymbolId symbol) const {
    return state_.use_memos && visiting_.size() < max_visiting_depth &&
           ctx_.hir.symbol(symbol) != nullptr && ctx_.index.writes_of(symbol).empty() &&
           std::find(visiting_.begin(), visiting_.end(), symbol) == visiting_.end();
  }

  /// Whether `for_symbol_use` of an overload that is never assigned gives
  /// targets that depend on the argument count alone: it has no type, or
  /// a function type without type parameters (taken as it stands).
  bool targets_depend_on_arity_only(SymbolId symbol) {
    const zarn_hir::Symbol* info = ctx_.hir.symbol(symbol);
    if (info == nullptr) return true;
    const TypeRef* type = state_.symbol_type(symbol);
    if (type == nullptr && info->annotation) type = &*info->annotation;
    if (type == nullptr) type = ctx_.external.get(info->name);
    if (type == nullptr) return true;
    if (info->kind != SymbolKind::Function || type->kind() != zarn_hir::TypeKind::Function ||
        symbol.index() >= ctx_.hir.symbols.size()) {
      return false;
    }
    return !is_generic_function(symbol, *type);
  }

  /// Every overload's targets, without repeats, those the arguments select.
  std::vector<CallableTarget> overload_targets(std::span<const SymbolId> overloads,
                                               TextSize offset, const ArgTypeList* args) {
    std::vector<CallableTarget> targets;
    for (SymbolId overload : overloads) {
      ++overload_visit_count;
      auto found = for_symbol_use(overload, offset, args);
      std::move(found.begin(), found.end(), std::back_inserter(targets));
    }
    return select_best_callable_targets(dedup_callable_targets(std::move(targets)), args);
  }

  /// Whether the targets of an index overload list can be shared between
  /// calls here: then they are the overloads' direct targets alone, which
  /// depend on the overloads' types and the arguments only. That holds
  /// when no overload is ever assigned (no flow targets, which would depend
  /// on the call's offset) and none is being expanded around this call
  /// (which would leave it out).
  bool shares_targets(std::uint32_t list, std::span<const SymbolId> overloads) {
    if (visiting_.size() >= max_visiting_depth) return false;
    // A call resolved by itself expands nothing around it: no overload to
    // look for.
    if (!visiting_.empty()) {
      for (SymbolId overload : overloads) {
        if (std::find(visiting_.begin(), visiting_.end(), overload) != visiting_.end()) return false;
      }
    }
    CallMemo& memo = state_.call_memo();
    if (memo.list_shared.size() <= list) {
      memo.list_shared.resize(std::size_t{list} + 1, 0);
      memo.list_reads.resize(std::size_t{list} + 1);
    }
    std::uint8_t& known = memo.list_shared[list];
    if (known == 0) {
      known = 1;
      for (SymbolId overload : overloads) {
        if (!ctx_.index.writes_of(overload).empty() || ctx_.hir.symbol(overload) == nullptr) {
          known = 2;
        }
      }
      // A symbol listed twice would give its targets twice, one of them
      // removed as a repeat: such a list is worked out per call.
      std::vector<SymbolId> sorted(overloads.begin(), overloads.end());
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) known = 2;
      memo.list_reads[list] = list_type_reads(ctx_, state_, list, overloads);
    }
    return known == 1;
  }

  /// `overload_targets` of a shared list, worked out again only when one
  /// of the overloads' types changed since.
  SharedTargets shared_overload_targets(std::uint32_t list, std::span<const SymbolId> overloads,
                                        TextSize offset, const ArgTypeList* args) {
    CallMemo& memo = state_.call_memo();
    // Taken for this call alone: the expansions below resolve no other.
    CallMemo::SharedNodes* const nodes = std::exchange(nodes_, nullptr);
    const bool reuse = std::exchange(reuse_nodes_, false) && nodes != nullptr;
    if (nodes != nullptr && !reuse) *nodes = {};
    const CallMemo::Shared* by_count_entry = nullptr;
    if (args != nullptr) {
      // Calls of one arity share the overloads' targets while those depend
      // on the count alone; only the choice among them is per argument
      // types.
      CallMemo::Shared& by_arity =
          reuse && nodes->by_arity != nullptr ? *nodes->by_arity : by_arity_entry(list, args->size());
      if (nodes != nullptr) nodes->by_arity = &by_arity;
      expand_shared(by_arity, list, overloads, offset, args, true);
      by_count_entry = &by_arity;
      if (by_arity.arity_only) {
        CallMemo::Chosen& chosen =
            reuse && nodes->chosen != nullptr
                ? *nodes->chosen
                : CallMemo::entry_of(memo.chosen,
                                     CallMemo::SharedKeyRef{list, true, false, args, 0});
        if (nodes != nullptr) nodes->chosen = &chosen;
        if (!chosen.valid || chosen.version != by_arity.version) {
          const std::vector<CallableTarget>& all = by_arity.targets->targets;
          (chosen.valid ? group_member_step_count : group_setup_step_count) += all.size();
          auto best = select_best_callable_targets(all, args);
          // Choosing keeps or drops targets: one that keeps them all shares
          // the entry's list.
          chosen.targets = best.size() == all.size() ? by_arity.targets : share(std::move(best));
          chosen.version = by_arity.version;
          chosen.valid = true;
        }
        return chosen.targets;
      }
    }
    // Entries are nodes: the reference stays valid while others are added.
    CallMemo::Shared& entry =
        reuse && nodes->own != nullptr
            ? *nodes->own
            : CallMemo::entry_of(memo.shared,
                                 CallMemo::SharedKeyRef{list, args != nullptr, false, args, 0});
    if (nodes != nullptr) nodes->own = &entry;
    expand_shared(entry, list, overloads, offset, args, false, by_count_entry);
    return entry.targets;
  }

  /// The list's `by_arity` entry for `count` arguments: for a few
  /// arguments found by the list's slots (looked up once), else by its key.
  CallMemo::Shared& by_arity_entry(std::uint32_t list, std::size_t count) {
    CallMemo& memo = state_.call_memo();
    const CallMemo::SharedKeyRef key{list, true, true, nullptr, count};
    if (count >= CallMemo::arity_slots) return CallMemo::entry_of(memo.shared, key);
    if (memo.by_arity_slots.size() <= list) memo.by_arity_slots.resize(std::size_t{list} + 1);
    CallMemo::Shared*& slot = memo.by_arity_slots[list][count];
    if (slot == nullptr) slot = &CallMemo::entry_of(memo.shared, key);
    return *slot;
  }

  /// The parameter count by which the overload takes part in calls of a
  /// given count (as `project_args` finds it): that of a function symbol
  /// holding a function type; -1 for any other, which every count sees.
  /// Reads the type without noting the read: the list's group stands for it.
  std::int32_t call_arity(SymbolId symbol) const {
    const zarn_hir::Symbol* info = ctx_.hir.symbol(symbol);
    if (info == nullptr || info->kind != SymbolKind::Function ||
        symbol.index() >= ctx_.hir.symbols.size()) {
      return -1;
    }
    const TypeRef* type = state_.result().symbol_types.find(symbol);
    if (type == nullptr && info->annotation) type = &*info->annotation;
    if (type == nullptr) type = ctx_.external.get(info->name);
    if (type == nullptr || type->kind() != zarn_hir::TypeKind::Function) return -1;
    const std::size_t params = type->signature().params.size();
    return params > INT32_MAX ? -1 : static_cast<std::int32_t>(params);
  }

  /// The list's record of which overloads changed, brought up to the
  /// current change count (the list read as one group). The overloads are
  /// compared against the last look only when the group changed since.
  CallMemo::ListChanges& list_changes(std::uint32_t list, std::span<const SymbolId> overloads) {
    CallMemo& memo = state_.call_memo();
    if (memo.list_changes.size() <= list) memo.list_changes.resize(std::size_t{list} + 1);
    CallMemo::ListChanges& log = memo.list_changes[list];
    const std::uint64_t now = state_.changes();
    if (!log.started) {
      const std::size_t n = overloads.size();
      log.started = true;
      log.looked = now;
      log.floor = now;
      log.stamp.assign(n, 0);
      log.arity.resize(n);
      for (std::size_t i = 0; i < n; ++i) log.arity[i] = call_arity(overloads[i]);
      log.older.assign(n, CallMemo::ListChanges::none);
      log.newer.assign(n, CallMemo::ListChanges::none);
      return log;
    }
    if (log.looked == now) return log;
    const WorkingState::Read group = state_.group_read(list);
    if (!state_.reads_unchanged(std::span<const WorkingState::Read>(&group, 1), log.looked)) {
      group_member_step_count += overloads.size();
      for (std::size_t i = 0; i < overloads.size() && i < log.stamp.size(); ++i) {
        const WorkingState::Read own = WorkingState::symbol_read(overloads[i]);
        if (state_.reads_unchanged(std::span<const WorkingState::Read>(&own, 1), log.looked)) {
          continue;
        }
        log.note(static_cast<std::uint32_t>(i), now, call_arity(overloads[i]));
      }
    }
    log.looked = now;
    return log;
  }

  /// Brings a shared entry up to date: its targets (all overloads' targets
  /// without repeats, those the arguments select unless `by_arity`), worked
  /// out again only for the overloads whose type changed since. Notes the
  /// overloads' reads either way. `by_count`, when given, is the list's
  /// `by_arity` entry for as many arguments, just brought up to date: the
  /// records it found by the argument count alone are this entry's too.
  /// With the list read as one group, an entry brought up to date before
  /// walks only the overloads the list's record of changes names since.
  void expand_shared(CallMemo::Shared& entry, std::uint32_t list,
                     std::span<const SymbolId> overloads, TextSize offset,
                     const ArgTypeList* args, bool by_arity,
                     const CallMemo::Shared* by_count = nullptr) {
    CallMemo& memo = state_.call_memo();
    const WorkingState::ReadSet& reads = memo.list_reads[list];
    const std::uint64_t now = state_.changes();
    overload_read_visit_count += reads.size();
    if (entry.valid &&
        (entry.checked == now || state_.reads_unchanged(reads, entry.stamp))) {
      entry.checked = now;
      // What working them out again would have read.
      state_.add_reads(reads);
      return;
    }
    // Only the overloads whose type changed are expanded again. When the
    // list is read as one group, its read stands for the overloads kept
    // as they were: the recording gets one read instead of one each.
    const bool grouped = lists_read_as_groups(ctx_, state_);
    if (grouped) state_.add_reads(reads);
    bool rebuilt = !entry.valid || entry.targets == nullptr;
    bool changed = !entry.valid || entry.targets == nullptr;
    const std::size_t n = overloads.size();
    std::vector<CallMemo::Shared::Overload>& kept = entry.overloads;
    bool fresh = false;
    if (kept.size() != n) {
      fresh = true;
      // Every overload gets its targets below before they are looked at.
      kept.assign(n, CallMemo::Shared::Overload{});
      entry.not_own = 0;
      entry.moved_list.clear();
      entry.by_count_known = false;
      entry.found_score.clear();
      changed = true;
      rebuilt = true;
    }
    if (by_arity && !entry.by_count_known) {
      for (CallMemo::Shared::Overload& overload : kept) overload.by_count_only = 1;
      entry.by_count_known = true;
      entry.not_by_count = 0;
      rebuilt = true;
    }
    // The steps of an entry set up here are counted apart from those of
    // entries brought up to date.
    std::uint64_t& steps = rebuilt ? group_setup_step_count : group_member_step_count;
    // Every overload is unmarked here; the marks set below are cleared
    // where they were set once the targets are chosen (`clear_moved`).
    // Notes that the overload's targets changed, and whether they are now
    // at most one target of its own symbol. An entry set up here has every
    // overload's targets new: none is marked, the choice is made from all.
    auto note_moved = [&](std::size_t i) {
      changed = true;
      CallMemo::Shared::Overload& at = kept[i];
      if (!rebuilt && at.moved == 0) {
        at.moved = 1;
        entry.moved_list.push_back(static_cast<std::uint32_t>(i));
      }
      const std::vector<CallableTarget>& found = *at.found;
      const std::uint8_t own =
          found.size() <= 1 && (found.empty() || found.front().symbol == overloads[i]) ? 1 : 0;
      if (own == at.own) return;
      at.own = own;
      if (own != 0) {
        --entry.not_own;
      } else {
        ++entry.not_own;
      }
    };
    // One overload brought up to date for the entry; whether its targets
    // changed (another record, or the same one worked out into other
    // targets) is noted in `moved`.
    auto visit = [&](std::size_t i) {
      ++shared_overload_walk_count;
      ++steps;
      CallMemo::Shared::Overload& at = kept[i];
      const std::vector<CallableTarget>* before = at.found;
      const WorkingState::Read own = WorkingState::symbol_read(overloads[i]);
      const std::span<const WorkingState::Read> read(&own, 1);
      const CallMemo::Shared::Overload* shared_by_count =
          by_count != nullptr && by_count->overloads.size() == n ? &by_count->overloads[i] : nullptr;
      if (at.valid != 0 && state_.reads_unchanged(read, at.stamp)) {
        if (!grouped) state_.add_reads(read);
      } else if (at.valid != 0 && at.record != nullptr && (!by_arity || at.shape == 1) &&
                 at.shape == projection_shape(overloads[i], args)) {
        // The same record as before: often brought up to date already by
        // another entry of the list. (A `by_arity` entry is expanded with
        // the arguments of whichever call comes, so only a record keyed by
        // the count alone is its own.)
        at.found = &refresh_symbol_targets(*at.record, overloads[i], offset, args);
        at.stamp = state_.changes();
      } else if (shared_by_count != nullptr && shared_by_count->valid != 0 &&
                 shared_by_count->record != nullptr && shared_by_count->shape == 1 &&
                 projection_shape(overloads[i], args) == 1) {
        // The record the list's calls of this many arguments share.
        at.record = shared_by_count->record;
        at.shape = 1;
        at.found = &refresh_symbol_targets(*at.record, overloads[i], offset, args);
        at.valid = 1;
        at.stamp = state_.changes();
      } else {
        // Kept by the memo's node, which stays where it is.
        at.found = &shared_symbol_targets(overloads[i], offset, args, &at.record, &at.shape);
        at.valid = 1;
        at.stamp = state_.changes();
      }
      const std::uint64_t version = at.record != nullptr ? at.record->version : 0;
      const bool moved_here = at.found != before || version != at.version;
      at.version = version;
      if (moved_here) note_moved(i);
    };
    // An overload of the entry's count whose targets depend on more than
    // the count leaves the entry's targets unused (`arity_only` is off
    // while it does): it is not expanded here, and stays unknown (so that
    // it is expanded once its targets depend on the count alone, which
    // takes a change of its type).
    auto set_aside = [&](std::size_t i) {
      CallMemo::Shared::Overload& at = kept[i];
      const std::vector<CallableTarget>* before = at.found;
      at.found = &no_targets();
      at.record = nullptr;
      at.valid = 0;
      const bool moved_here = at.found != before || at.version != 0;
      at.version = 0;
      if (moved_here) note_moved(i);
    };
    // An overload whose function type has another parameter count gives
    // no targets for these arguments, whatever their types: it leaves the
    // entry's targets depending on the count alone.
    auto note_by_count = [&](std::size_t i) {
      const std::int32_t count = call_arity(overloads[i]);
      const bool other_count =
          args != nullptr && count >= 0 && static_cast<std::size_t>(count) != args->size();
      const std::uint8_t only = other_count || targets_depend_on_arity_only(overloads[i]) ? 1 : 0;
      if (only == kept[i].by_count_only) return;
      kept[i].by_count_only = only;
      if (only == 0) {
        ++entry.not_by_count;
      } else {
        --entry.not_by_count;
      }
    };
    CallMemo::ListChanges* log = grouped ? &list_changes(list, overloads) : nullptr;
    if (!rebuilt && log != nullptr && entry.stamp >= log->floor && log->stamp.size() == n) {
      // The overloads changed since the entry's last update, each once
      // with its latest change (which holds its current count), newest
      // first.
      const std::size_t arity = args != nullptr ? args->size() : 0;
      for (std::uint32_t i = log->newest;
           i != CallMemo::ListChanges::none && log->stamp[i] > entry.stamp;
           i = log->older[i]) {
        ++steps;
        if (by_arity) note_by_count(i);
        // An overload of another count that gave no targets gives none
        // again.
        const std::int32_t count = log->arity[i];
        if (args != nullptr && count >= 0 && static_cast<std::size_t>(count) != arity &&
            kept[i].valid != 0 && kept[i].record == nullptr) {
          continue;
        }
        if (by_arity && kept[i].by_count_only == 0) {
          set_aside(i);
          continue;
        }
        visit(i);
      }
    } else if (fresh && !by_arity && log != nullptr && args != nullptr &&
               log->stamp.size() == n && args->size() <= INT32_MAX) {
      // Set up for argument types: an overload of another count has no
      // targets for them, and the list's record names those of the count.
      const std::uint64_t now_changes = state_.changes();
      for (CallMemo::Shared::Overload& at : kept) {
        at.found = &no_targets();
        at.valid = 1;
        at.stamp = now_changes;
      }
      for (const std::uint32_t i : log->of_count(static_cast<std::int32_t>(args->size()))) {
        ++steps;
        kept[i] = CallMemo::Shared::Overload{};
        visit(i);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        ++steps;
        if (by_arity) note_by_count(i);
        // An overload of another count has no targets for the arguments;
        // the list's group read stands for its type.
        if (grouped && args != nullptr) {
          const std::int32_t count = call_arity(overloads[i]);
          if (count >= 0 && static_cast<std::size_t>(count) != args->size()) {
            CallMemo::Shared::Overload& at = kept[i];
            const std::vector<CallableTarget>* before = at.found;
            at.found = &no_targets();
            at.record = nullptr;
            at.valid = 1;
            at.stamp = state_.changes();
            const bool moved_here = at.found != before || at.version != 0;
            at.version = 0;
            if (moved_here) note_moved(i);
            continue;
          }
        }
        if (by_arity && kept[i].by_count_only == 0) {
          set_aside(i);
          continue;
        }
        visit(i);
      }
    }
    bool arity_only = entry.arity_only;
    if (by_arity) {
      arity_only = entry.not_by_count == 0;
      changed |= arity_only != entry.arity_only;
    }
    entry.valid = true;
    entry.stamp = state_.changes();
    entry.checked = entry.stamp;
    // Every overload gave the targets it gave before (often only overloads
    // of another arity changed): so do all of them together.
    if (!changed) {
      clear_moved(entry, steps);
      return;
    }
    // Every overload gives at most one target, of its own symbol.
    if (!by_arity && args != nullptr && entry.not_own == 0) {
      choose_own_targets(entry, *args, rebuilt);
      clear_moved(entry, steps);
      return;
    }
    entry.chosen.clear();
    entry.found_score.clear();
    entry.top.reset();
    std::size_t total = 0;
    steps += n;
    for (const CallMemo::Shared::Overload& at : kept) total += at.found->size();
    std::vector<CallableTarget> targets;
    targets.reserve(total);
    for (const CallMemo::Shared::Overload& at : kept) {
      targets.insert(targets.end(), at.found->begin(), at.found->end());
    }
    if (by_arity) {
      entry.arity_only = arity_only;
      entry.targets = share(dedup_callable_targets(std::move(targets)));
      ++entry.version;
    } else {
      entry.targets =
          share(select_best_callable_targets(dedup_callable_targets(std::move(targets)), args));
    }
    clear_moved(entry, steps);
  }

  /// Clears the marks of the overloads whose targets moved in an update.
  static void clear_moved(CallMemo::Shared& entry, std::uint64_t& steps) {
    steps += entry.moved_list.size();
    for (const std::uint32_t i : entry.moved_list) entry.overloads[i].moved = 0;
    entry.moved_list.clear();
  }

  /// The targets of an entry for argument types whose overloads each give
  /// at most one target of their own (`Shared::chosen`): what
  /// `select_best_callable_targets` of all of them gives, that is the
  /// overloads of the arguments' arity, in order, those of the best score
  /// when some argument type is informative (scores are ordered whole, so
  /// the best are those equal to the top one). Only the overloads `moved`
  /// marks (all of them when `rebuilt`) are scored again, and the others
  /// stand as they were: the choice is made again from the moved ones and
  /// the last choice alone, unless every overload of the last choice fell
  /// behind (then from all). The list is built again only when the choice
  /// or a chosen overload's targets changed.
  static void choose_own_targets(CallMemo::Shared& entry, const ArgTypeList& args, bool rebuilt) {
    std::vector<CallMemo::Shared::Overload>& kept = entry.overloads;
    const std::size_t n = kept.size();
    const bool informative = selection::has_informative_arg(args);
    std::uint64_t& steps = rebuilt ? group_setup_step_count : group_member_step_count;
    if (entry.found_score.size() != n) {
      for (CallMemo::Shared::Overload& at : kept) at.scored = 0;
      entry.found_score.assign(n, overload::SignatureScore{});
      rebuilt = true;
    }
    auto of_arity = [&](std::size_t i) {
      const std::vector<CallableTarget>& found = *kept[i].found;
      return !found.empty() && found.front().signature.params.size() == args.size();
    };
    auto score_of = [&](std::size_t i) -> const overload::SignatureScore& {
      CallMemo::Shared::Overload& at = kept[i];
      if (rebuilt || at.moved != 0 || at.scored == 0) {
        entry.found_score[i] = overload::signature_match_score(at.found->front().signature, args);
        at.scored = 1;
      }
      return entry.found_score[i];
    };
    // The overloads of the arguments' arity, those scoring best when some
    // argument type is informative.
    thread_local std::vector<std::uint32_t> best;
    best.clear();
    std::optional<overload::SignatureScore> top;
    bool from_all = rebuilt;
    if (!from_all) {
      // The moved overloads that join the choice, and whether those of the
      // last choice that did not move stay in it (none of the moved ones
      // scores above them).
      thread_local std::vector<std::uint32_t> joining;
      joining.clear();
      top = entry.top;
      bool keep = true;
      for (const std::uint32_t i : entry.moved_list) {
        ++steps;
        if (!of_arity(i)) continue;
        if (!informative) {
          joining.push_back(i);
          continue;
        }
        const overload::SignatureScore& score = score_of(i);
        const std::strong_ordering order =
            top ? score.partial_cmp(*top) : std::strong_ordering::greater;
        if (order > 0) {
          top = score;
          joining.assign(1, i);
          keep = false;
        } else if (order == 0) {
          joining.push_back(i);
        }
      }
      std::sort(joining.begin(), joining.end());
      steps += entry.chosen.size();
      if (keep) {
        for (const std::uint32_t i : entry.chosen) {
          if (kept[i].moved == 0) best.push_back(i);
        }
      }
      const std::size_t staying = best.size();
      best.insert(best.end(), joining.begin(), joining.end());
      std::inplace_merge(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(staying),
                         best.end());
      // Every overload of the last choice moved and scores below it now:
      // the best of the others is not known without looking at them.
      if (informative && best.empty() && top) from_all = true;
    }
    if (from_all) {
      best.clear();
      top.reset();
      steps += n;
      for (std::size_t i = 0; i < n; ++i) {
        if (!of_arity(i)) continue;
        const auto index = static_cast<std::uint32_t>(i);
        if (!informative) {
          best.push_back(index);
          continue;
        }
        const overload::SignatureScore& score = score_of(i);
        if (!top) {
          top = score;
          best.push_back(index);
          continue;
        }
        const std::strong_ordering order = score.partial_cmp(*top);
        if (order > 0) {
          top = score;
          best.assign(1, index);
        } else if (order == 0) {
          best.push_back(index);
        }
      }
    }
    entry.top = informative ? top : std::nullopt;
    if (!rebuilt && best == entry.chosen &&
        std::none_of(best.begin(), best.end(), [&](std::uint32_t i) { return kept[i].moved != 0; })) {
      return;
    }
    std::vector<CallableTarget> targets;
    targets.reserve(best.size());
    for (std::uint32_t i : best) targets.push_back(kept[i].found->front());
    entry.chosen.assign(best.begin(), best.end());
    entry.targets = share(std::move(targets));
  }

  std::vector<CallableTarget> for_member_call(ExprId expr, TextSize offset,
                                              const ArgTypeList* args) {
    const FileHir& hir = ctx_.hir;
    auto record = ctx_.index.record_of(expr);
    if (!record || *record >= hir.member_accesses.size()) return {};
    const zarn_hir::MemberAccessInfo& access = hir.member_accesses[*record];
    const zarn_hir::Reference* member = hir.reference(access.name);
    if (member == nullptr) return {};
    const TypeRef* receiver = state_.expr_type(hir, access.receiver);
    if (receiver != nullptr && objects::type_supports_field_method_ambiguity(*receiver)) {
      if (auto type = objects::infer_member_type_from_expr(ctx_, state_, access.receiver,
                                                           member->name)) {
        if (auto signature = signature_from_type(*type, args, ctx_.host_types)) {
          return {CallableTarget{std::move(*signature), std::nullopt}};
        }
      }
    }
    if (receiver == nullptr) return {};

    std::vector<CallableTarget> typed;
    std::vector<CallableTarget> untyped;
    for (SymbolId symbol : ctx_.index.symbols_named(member->name)) {
      const zarn_hir::Symbol* info = hir.symbol(symbol);
      if (info == nullptr || info->kind != SymbolKind::Function) continue;
      auto found = for_symbol_use(symbol, offset, args);
      if (found.empty()) continue;
      const zarn_hir::FunctionInfo* function = zarn_hir::function_info(hir, symbol);
      if (function == nullptr || !function->this_type) {
        std::move(found.begin(), found.end(), std::back_inserter(untyped));
      } else if (objects::receiver_matches_method_type(*receiver, *function->this_type)) {
        std::move(found.begin(), found.end(), std::back_inserter(typed));
      }
    }
    std::vector<CallableTarget> targets;
    if (typed.empty()) {
      targets = std::move(untyped);
    } else {
      targets = std::move(typed);
      if (is_vague_receiver(*receiver)) {
        std::move(untyped.begin(), untyped.end(), std::back_inserter(targets));
      }
    }
    imported_method_targets_for_name(imported_, member->name, *receiver, args, targets);
    builtin_universal_method_targets(member->name, args, targets);
    return dedup_callable_targets(std::move(targets));
  }

  const InferContext& ctx_;
  const WorkingState& state_;
  VisitingStack& visiting_;
  std::span<const ImportedMethodSignature> imported_;
};

}  // namespace

void CallMemoDeleter::operator()(CallMemo* memo) const noexcept { delete memo; }

template <typename T>
void CallMemo::ZeroTable<T>::resize(std::size_t count) {
  if (count == size_) return;
  const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(T);
  zarn_base::TableRoom room;
  // A large table comes from a room kept for the thread's tables, cleared,
  // else zeroed from the system.
  if (bytes >= zarn_base::own_mapping_bytes) room = zarn_base::take_zeroed_room(bytes);
  void* made = room.data;
  if (made == nullptr) {
    made = ::operator new(bytes, std::align_val_t{alignof(T)});
    std::memset(made, 0, bytes);
  }
  auto* fresh = static_cast<T*>(made);
  if (data_ != nullptr) {
    std::memcpy(static_cast<void*>(fresh), data_, std::min(count, size_) * sizeof(T));
  }
  release();
  data_ = fresh;
  size_ = count;
  room_ = room;
}

template <typename T>
void CallMemo::ZeroTable<T>::release() noexcept {
  if (data_ == nullptr) return;
  if (room_.data != nullptr) {
    zarn_base::give_back_room(room_);
  } else {
    ::operator delete(static_cast<void*>(data_), std::align_val_t{alignof(T)});
  }
  data_ = nullptr;
  size_ = 0;
  room_ = {};
}

template class CallMemo::ZeroTable<CallMemo::Entry>;
template class CallMemo::ZeroTable<CallMemo::Rest>;

void CallMemo::make_entries(std::size_t count) {
  entries.resize(count);
  rests.resize(count);
}

void CallMemo::Remembered::remember(const WorkingState& state, std::size_t mark) {
  WorkingState::ReadSet& pool = state.call_memo().read_pool;
  const std::size_t first = pool.size();
  const std::size_t added = state.end_reads_counted(mark, pool);
  valid = true;
  stamp = state.changes();
  checked = stamp;
  // Offsets into the pool are 32-bit: past that, the reads are not kept.
  if (added == WorkingState::too_many_reads || first + added > UINT32_MAX) {
    pool.resize(first);
    unlisted = true;
    count = 0;
    return;
  }
  unlisted = false;
  count = static_cast<std::uint16_t>(added);
  if (added <= room) {
    // Over its own slice: the pool does not grow for a result worked out
    // again.
    std::copy(pool.begin() + static_cast<std::ptrdiff_t>(first), pool.end(),
              pool.begin() + begin);
    pool.resize(first);
    return;
  }
  begin = static_cast<std::uint32_t>(first);
  room = count;
}

CallMemo::SignatureOf& CallMemo::signature_of(SymbolId symbol, std::size_t symbols) {
  // A symbol is asked for several times in a row (projecting the
  // arguments, then specialising): the last answer is kept. Records stay
  // where they are.
  if (last_signature_ != nullptr && last_signature_symbol_ == symbol &&
      signature_slots.size() == symbols) {
    return *last_signature_;
  }
  if (signature_slots.size() != symbols) {
    zarn_base::reserve_mapped(signature_slots, symbols);
    signature_slots.resize(symbols, 0);
  }
  std::uint32_t& slot = signature_slots[symbol.index()];
  if (slot == 0) {
    signatures.emplace_back();
    slot = static_cast<std::uint32_t>(signatures.size());
  }
  last_signature_symbol_ = symbol;
  last_signature_ = &signatures[slot - 1];
  return *last_signature_;
}

bool CallMemo::keep_args(Entry& entry, std::span<const std::optional<TypeRef>> args) {
  // Counts and rooms are 16-bit: a longer list is not kept.
  if (args.size() > UINT16_MAX) return false;
  if (args.size() > entry.args_room) {
    const std::size_t first = arg_pool.size();
    if (first + args.size() > UINT32_MAX) return false;
    // The old slice is left behind empty: its types are let go.
    for (std::uint32_t k = 0; k < entry.args_count; ++k) arg_pool[entry.args_begin + k].reset();
    arg_pool.resize(first + args.size());
    entry.args_begin = static_cast<std::uint32_t>(first);
    entry.args_room = static_cast<std::uint16_t>(args.size());
  }
  std::copy(args.begin(), args.end(),
            arg_pool.begin() + static_cast<std::ptrdiff_t>(entry.args_begin));
  // What the slice held past the new list is let go as well.
  for (std::size_t k = args.size(); k < entry.args_count; ++k) {
    arg_pool[entry.args_begin + k].reset();
  }
  entry.args_count = static_cast<std::uint16_t>(args.size());
  return true;
}

WorkingState::QuietMerge* CallMemo::new_quiet_merge(Rest& entry, std::size_t i) {
  if (entry.merge_count == entry.merge_room) {
    // A slice twice as long: one another entry left, else at the pool's
    // end. The old one is left empty for the next entry growing to its room.
    const std::size_t room = std::max<std::size_t>(2, 2 * std::size_t{entry.merge_room});
    const auto size_class = static_cast<std::size_t>(std::countr_zero(room) - 1);
    if (spare_merge_slices.size() <= size_class) spare_merge_slices.resize(size_class + 1);
    std::vector<std::uint32_t>& spare = spare_merge_slices[size_class];
    std::size_t first = 0;
    if (!spare.empty()) {
      first = spare.back();
      spare.pop_back();
    } else {
      first = merge_pool.size();
      if (first + room > UINT32_MAX) return nullptr;
      // Grown by doubling as `resize` would, its new room mapped in at once.
      if (first + room > merge_pool.capacity()) {
        zarn_base::reserve_mapped(merge_pool, std::max(first + room, 2 * merge_pool.capacity()));
      }
      merge_pool.resize(first + room);
    }
    for (std::uint32_t k = 0; k < entry.merge_count; ++k) {
      merge_pool[first + k] = std::exchange(merge_pool[entry.merge_begin + k], {});
    }
    if (entry.merge_room != 0) {
      spare_merge_slices[size_class - 1].push_back(entry.merge_begin);
    }
    entry.merge_begin = static_cast<std::uint32_t>(first);
    entry.merge_room = static_cast<std::uint32_t>(room);
  }
  ++entry.merge_count;
  return &merge_pool[entry.merge_begin + i];
}

std::size_t CallMemo::SharedKeyHash::operator()(const SharedKey& key) const {
  // One formula for keys and the references that look them up.
  return (*this)(SharedKeyRef{key.list, key.has_args, key.by_arity, &key.args, 0, nullptr});
}

std::size_t CallMemo::SharedKeyHash::operator()(const SharedKeyRef& key) const {
  std::size_t h = std::size_t{key.list} * 0x9E3779B97F4A7C15ull + (key.has_args ? 1 : 0) +
                  (key.by_arity ? 2 : 0);
  if (key.args == nullptr) {
    for (std::size_t i = 0; i < key.blanks; ++i) h = fold_arg_type(h, std::nullopt);
    return h;
  }
  if (key.kept != nullptr) {
    for (std::size_t i = 0; i < key.args->size(); ++i) h = fold_arg_type(h, key.arg(i));
    return h;
  }
  for (const std::optional<TypeRef>& arg : *key.args) h = fold_arg_type(h, arg);
  return h;
}

bool CallMemo::SharedKeyEq::same(const SharedKeyRef& a, std::uint32_t list, bool has_args,
                                 bool by_arity, std::span<const std::optional<TypeRef>> args) {
  if (a.list != list || a.has_args != has_args || a.by_arity != by_arity) return false;
  if (a.args != nullptr && a.kept != nullptr) {
    if (a.args->size() != args.size()) return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!(a.arg(i) == args[i])) return false;
    }
    return true;
  }
  if (a.args != nullptr) return std::equal(a.args->begin(), a.args->end(), args.begin(), args.end());
  return args.size() == a.blanks &&
         std::none_of(args.begin(), args.end(),
                      [](const std::optional<TypeRef>& arg) { return arg.has_value(); });
}

std::uint64_t overload_visits() noexcept { return overload_visit_count; }
std::uint64_t signature_builds() noexcept { return signature_build_count; }
std::uint64_t specialisations_reused() noexcept { return specialisation_reuse_count; }
std::uint64_t bindings_reused() noexcept { return bindings_reuse_count; }
std::uint64_t overload_set_visits() noexcept { return overload_set_visit_count; }
std::uint64_t overload_read_visits() noexcept { return overload_read_visit_count; }
std::uint64_t named_symbol_visits() noexcept { return named_symbol_visit_count; }
std::uint64_t host_named_builds() noexcept { return host_named_build_count; }
std::uint64_t shared_overload_walks() noexcept { return shared_overload_walk_count; }
std::uint64_t group_member_steps() noexcept { return group_member_step_count; }
std::uint64_t group_setup_steps() noexcept { return group_setup_step_count; }
std::uint64_t call_resolutions() noexcept { return call_resolution_count; }
std::uint64_t listed_targets() noexcept { return listed_target_count; }

std::optional<TypeRef> overload_set_type(const InferContext& ctx, const WorkingState& state,
                                         ExprId expr) {
  const std::span<const SymbolId> overloads = ctx.index.overloads_of(expr);
  auto build = [&]() -> std::optional<TypeRef> {
    std::vector<TypeRef> types;
    for (SymbolId overload : overloads) {
      ++overload_set_visit_count;
      const TypeRef* type = state.symbol_type(overload);
      if (type == nullptr) {
        const zarn_hir::Symbol* symbol = ctx.hir.symbol(overload);
        if (symbol != nullptr && symbol->annotation) type = &*symbol->annotation;
      }
      if (type != nullptr) types.push_back(*type);
    }
    if (types.empty()) return std::nullopt;
    return helpers::make_ambiguous_type(std::move(types));
  };
  const std::optional<std::uint32_t> list = ctx.index.overload_list_of(expr);
  if (!state.use_memos || !list || overloads.empty()) return build();
  CallMemo& memo = state.call_memo();
  if (memo.set_types.size() <= *list) memo.set_types.resize(std::size_t{*list} + 1);
  CallMemo::SetType& entry = memo.set_types[*list];
  const std::uint64_t now = state.changes();
  if (entry.reads.empty()) entry.reads = list_type_reads(ctx, state, *list, overloads);
  overload_read_visit_count += entry.reads.size();
  if (entry.valid && (entry.checked == now || state.reads_unchanged(entry.reads, entry.stamp))) {
    entry.checked = now;
    state.add_reads(entry.reads);
    return entry.type;
  }
  entry.type = build();
  entry.valid = true;
  entry.stamp = now;
  entry.checked = now;
  return entry.type;
}

bool call_skips_first(const InferContext& ctx, CallMemo::Entry& entry,
                      const zarn_hir::CallSite& call) {
  if ((entry.facts & CallMemo::Entry::skip_known) == 0) {
    entry.facts |= CallMemo::Entry::skip_known;
    if (selection::skips_first_argument(ctx.hir, call)) entry.facts |= CallMemo::Entry::skips_first;
  }
  return (entry.facts & CallMemo::Entry::skips_first) != 0;
}

CallMemo::Entry* make_call_memo_entries(const InferContext& ctx, const WorkingState& state,
                                        const zarn_hir::CallSite& call) {
  const auto& table = ctx.hir.calls.raw();
  CallMemo& memo = state.call_memo();
  memo.make_entries(table.size());
  return &memo.entries[static_cast<std::size_t>(&call - table.data())];
}

namespace {

SharedTargets resolve_call(const InferContext& ctx, const WorkingState& state,
                           const zarn_hir::CallSite& call, const ArgTypeList& args,
                           CallMemo::Entry* memo = nullptr);

thread_local std::uint64_t list_reresolution_count = 0;

/// `resolve_call` of a call whose remembered targets came from the shared
/// records of its overload list (`from_list`), for its remembered argument
/// types: those records brought up to date. Null when the list gives no
/// shared targets now; the call is then resolved as a whole.
SharedTargets list_targets_again(const InferContext& ctx, const WorkingState& state,
                                 const zarn_hir::CallSite& call, CallMemo::Entry& memo) {
  CallMemo::Rest& rest = state.call_memo().rest_of(memo);
  if (!rest.from_list() || !call.callee || !call.callee_reference) return {};
  VisitingStack visiting;
  Resolver resolver(ctx, state, visiting, ctx.imported_methods);
  CallMemo& calls = state.call_memo();
  const auto kept = calls.args_of(memo);
  ArgTypeList own;
  ArgTypeList* args = calls.take_scratch();
  if (args == nullptr) args = &own;
  args->assign(kept.begin(), kept.end());
  SharedTargets again = resolver.shared_list_targets_again(
      *rest.from_list(), ctx.index.overloads_of(*call.callee), call.range.start, *args, rest.nodes);
  if (args != &own) calls.return_scratch();
  return again;
}

}  // namespace

std::uint64_t list_reresolutions() noexcept { return list_reresolution_count; }

namespace {

/// Whether the argument types `effective_arg_types_for_call` would give
/// equal `remembered`, without copying them.
bool same_effective_args(const InferContext& ctx, const WorkingState& state,
                         const zarn_hir::CallSite& call, CallMemo::Entry& memo,
                         const ArgTypeList* arg_types,
                         std::span<const std::optional<TypeRef>> remembered) {
  const std::size_t skip = call_skips_first(ctx, memo, call) ? 1 : 0;
  selection::note_argument_visits(arg_types != nullptr ? arg_types->size() : call.args.size());
  if (arg_types != nullptr) {
    const std::size_t drop =
        skip == 1 && !arg_types->empty() && arg_types->size() == call.args.size() ? 1 : 0;
    return std::equal(arg_types->begin() + static_cast<std::ptrdiff_t>(drop), arg_types->end(),
                      remembered.begin(), remembered.end());
  }
  const std::size_t first = std::min(skip, call.args.size());
  if (call.args.size() - first != remembered.size()) return false;
  for (std::size_t i = first; i < call.args.size(); ++i) {
    const TypeRef* type = state.expr_type(ctx.hir, call.args[i]);
    const std::optional<TypeRef>& old = remembered[i - first];
    if ((type == nullptr) != !old) return false;
    if (type != nullptr && !(*type == *old)) return false;
  }
  return true;
}

}  // namespace

std::span<const CallableTarget> callable_targets_view(const InferContext& ctx,
                                                      const WorkingState& state,
                                                      const zarn_hir::CallSite& call,
                                                      const ArgTypeList* arg_types,
                                                      std::vector<CallableTarget>& storage) {
  ++call_resolution_count;
  CallMemo::Entry* memo = call_memo_entry(ctx, state, call);
  std::optional<std::size_t> mark;
  if (memo != nullptr && memo->targets_memo.valid) {
    const bool holds = memo->targets_memo.holds(state);
    if ((holds || state.call_memo().rest_of(*memo).list_after != 0) &&
        same_effective_args(ctx, state, call, *memo, arg_types, state.call_memo().args_of(*memo))) {
      if (holds) {
        memo->targets_memo.replay_reads(state);
        return memo->targets_view();
      }
      // Of the same argument types, the targets come from the same records
      // of the overload list as last time: only those are brought up to date.
      mark = state.begin_reads();
      SharedTargets again = list_targets_again(ctx, state, call, *memo);
      if (again != nullptr && !again->targets.empty()) {
        ++list_reresolution_count;
        state.call_memo().set_targets(*memo, std::move(again));
        memo->targets_memo.remember(state, *mark);
        return memo->targets_view();
      }
      // The list gave none: the call is resolved as a whole, within the
      // same recording.
    }
  }
  if (memo == nullptr) {
    ArgTypeList args = selection::effective_arg_types_for_call(ctx, state, call, arg_types);
    storage = resolve_call(ctx, state, call, args)->targets;
    return storage;
  }
  // The argument types are built in the memo's list, which keeps its room
  // from call to call (one of its own when a resolution under way holds it).
  CallMemo& calls = state.call_memo();
  ArgTypeList own;
  ArgTypeList* args = calls.take_scratch();
  if (args == nullptr) args = &own;
  selection::effective_arg_types_into(ctx, state, call, arg_types, *args);
  if (!mark) mark = state.begin_reads();
  calls.set_targets(*memo, resolve_call(ctx, state, call, *args, memo));
  memo->targets_memo.remember(state, *mark);
  // Without room for the argument types the targets are not kept for them.
  if (!calls.keep_args(*memo, *args)) memo->targets_memo.valid = false;
  if (args != &own) calls.return_scratch();
  return memo->targets_view();
}

TargetBinding begin_target_binding(const InferContext& ctx, const WorkingState& state,
                                   const zarn_hir::CallSite& call, const ArgTypeList& args) {
  TargetBinding binding;
  CallMemo::Entry* entry = call_memo_entry(ctx, state, call);
  if (entry == nullptr || !entry->targets_memo.valid) return binding;
  CallMemo& memo = state.call_memo();
  const std::optional<std::uint32_t> from_list = memo.rest_of(*entry).from_list();
  if (!from_list || !lists_read_as_groups(ctx, state)) return binding;
  const std::uint32_t list = *from_list;
  const std::uint32_t lists = static_cast<std::uint32_t>(ctx.index.overload_list_begin.size() - 1);
  const bool skip = call_skips_first(ctx, *entry, call);
  CallMemo::Bound& bound =
      CallMemo::entry_of(memo.bound, CallMemo::SharedKeyRef{list, true, skip, &args, 0});
  binding.reads = {state.group_read(list), state.group_read(lists + list)};
  binding.entry = &bound;
  binding.changes = state.changes();
  binding.targets = entry->targets->targets.size();
  if (bound.valid && state.reads_unchanged(binding.reads, bound.stamp)) {
    state.add_reads(binding.reads);
    binding.skip = true;
  }
  return binding;
}

void end_target_binding(const WorkingState& state, const TargetBinding& binding) {
  if (binding.entry == nullptr || binding.skip) return;
  bound_merge_count += binding.targets;
  // Merges that changed nothing would change nothing again while neither
  // the overloads nor their parameters change.
  binding.entry->valid = state.changes() == binding.changes;
  binding.entry->stamp = state.changes();
  state.add_reads(binding.reads);
}

std::uint64_t target_binding_visits() noexcept { return bound_merge_count; }

namespace {

thread_local std::uint64_t built_on_pass_count = 0;

/// The parameter log of `list`, brought up to date: every parameter whose
/// version is past the last look is logged at the change count now.
CallMemo::ParamLog& updated_param_log(const InferContext& ctx, const WorkingState& state,
                                      std::uint32_t list) {
  CallMemo& memo = state.call_memo();
  const std::size_t lists = ctx.index.overload_list_begin.size() - 1;
  if (memo.param_logs.size() != lists) memo.param_logs.resize(lists);
  CallMemo::ParamLog& log = memo.param_logs[list];
  if (!log.built) {
    log.built = true;
    const std::span<const SymbolId> overloads(
        ctx.index.overload_list_ids.data() + ctx.index.overload_list_begin[list],
        ctx.index.overload_list_begin[list + 1] - ctx.index.overload_list_begin[list]);
    for (SymbolId overload : overloads) {
      const auto params = ctx.index.parameters_of(overload);
      for (std::size_t j = 0; j < params.size(); ++j) {
        log.params.push_back(params[j]);
        log.owner.push_back(overload);
        log.position.push_back(static_cast<std::uint32_t>(j));
      }
    }
    log.latest.assign(log.params.size(), UINT32_MAX);
  }
  const WorkingState::Read group =
      state.group_read(static_cast<std::uint32_t>(lists) + list);
  if (state.reads_unchanged(std::span<const WorkingState::Read>(&group, 1), log.seen)) {
    return log;
  }
  const std::uint64_t now = state.changes();
  for (std::uint32_t k = 0; k < log.params.size(); ++k) {
    const WorkingState::Read read = WorkingState::symbol_read(log.params[k]);
    if (state.reads_unchanged(std::span<const WorkingState::Read>(&read, 1), log.seen)) continue;
    log.latest[k] = static_cast<std::uint32_t>(log.log.size());
    log.log.emplace_back(now, k);
  }
  log.seen = now;
  if (log.log.size() > 2 * log.params.size() + 64) {
    // Only each parameter's latest place counts: the others go.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> kept;
    kept.reserve(log.params.size());
    for (std::size_t at = 0; at < log.log.size(); ++at) {
      const std::uint32_t k = log.log[at].second;
      if (log.latest[k] != at) continue;
      log.latest[k] = static_cast<std::uint32_t>(kept.size());
      kept.push_back(log.log[at]);
    }
    log.log = std::move(kept);
  }
  return log;
}

/// The targets of `list` by symbol (see `TargetList::by_symbol`).
const std::vector<std::pair<std::uint32_t, std::uint32_t>>& targets_by_symbol(
    const TargetList& list) {
  if (!list.by_symbol_known) {
    list.by_symbol_known = true;
    for (std::size_t t = 0; t < list.targets.size(); ++t) {
      if (list.targets[t].symbol) {
        list.by_symbol.emplace_back(list.targets[t].symbol->value, static_cast<std::uint32_t>(t));
      }
    }
    std::sort(list.by_symbol.begin(), list.by_symbol.end());
  }
  return list.by_symbol;
}

}  // namespace

bool dirty_target_merges(const InferContext& ctx, const WorkingState& state,
                         CallMemo::Entry& entry, const ArgTypeList& args, std::size_t direct,
                         std::span<const CallableTarget> targets, std::uint64_t start,
                         std::vector<TargetMerge>& out) {
  out.clear();
  if (!state.use_memos || entry.targets == nullptr || targets.data() != entry.targets_data) {
    return false;
  }
  const CallMemo::Rest& rest = state.call_memo().rest_of(entry);
  if (rest.pass_after == 0 || rest.list_after == 0) return false;
  CallMemo::BindPass& pass = state.call_memo().bind_passes[rest.pass_after - 1];
  if (targets.size() != pass.symbols.size() || direct != pass.direct ||
      !lists_read_as_groups(ctx, state) || !(args == pass.args)) {
    return false;
  }
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const std::uint32_t symbol =
        targets[t].symbol ? targets[t].symbol->value : CallMemo::BindPass::no_symbol;
    if (symbol != pass.symbols[t]) return false;
  }
  const CallMemo::ParamLog& log = updated_param_log(ctx, state, *rest.from_list());
  const auto& by_symbol = targets_by_symbol(*entry.targets);
  const auto first = std::upper_bound(
      log.log.begin(), log.log.end(), pass.start,
      [](std::uint64_t stamp, const auto& logged) { return stamp < logged.first; });
  for (auto at = first; at != log.log.end(); ++at) {
    const std::uint32_t k = at->second;
    // A parameter logged again later is taken there.
    if (log.latest[k] != static_cast<std::size_t>(at - log.log.begin())) continue;
    const std::uint32_t owner = log.owner[k].value;
    const std::uint32_t j = log.position[k];
    if (j >= args.size() || !args[j]) continue;
    auto target = std::lower_bound(by_symbol.begin(), by_symbol.end(),
                                   std::pair<std::uint32_t, std::uint32_t>{owner, 0});
    for (; target != by_symbol.end() && target->first == owner; ++target) {
      // Only a function of the file has parameters.
      const auto params = ctx.index.parameters_of(log.owner[k]);
      if (j >= params.size()) break;
      // Its place among the call's merges: the target's first, then one per
      // argument with a type before it.
      std::uint32_t index = pass.offsets[target->second];
      for (std::uint32_t before = 0; before < j; ++before) index += args[before] ? 1 : 0;
      out.push_back(TargetMerge{index, params[j], j});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const TargetMerge& a, const TargetMerge& b) { return a.index < b.index; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const TargetMerge& a, const TargetMerge& b) {
                          return a.index == b.index;
                        }),
            out.end());
  pass.start = start;
  ++built_on_pass_count;
  return true;
}

std::uint64_t target_merge_passes_built_on() noexcept { return built_on_pass_count; }

void note_target_merges(const InferContext& ctx, const WorkingState& state,
                        CallMemo::Entry& entry, const ArgTypeList& args, std::size_t direct,
                        std::span<const CallableTarget> targets, std::size_t total,
                        std::uint64_t start) {
  // A pass to build on: over the call's shared list, every merge with its
  // record in the memo. Below a few dozen merges, looking at each again (a
  // few compares) costs less than finding those whose parameter changed.
  constexpr std::size_t built_on_merges = 24;
  if (!state.use_memos) return;
  CallMemo::Rest& rest = state.call_memo().rest_of(entry);
  if (total < direct + built_on_merges || rest.list_after == 0 || entry.targets == nullptr ||
      targets.data() != entry.targets_data || total > rest.merge_count ||
      total > UINT32_MAX || !lists_read_as_groups(ctx, state)) {
    // The pass's record, if any, is left to be written over by the next
    // pass of this call that is kept.
    if (rest.pass_after != 0) {
      CallMemo::BindPass& left = state.call_memo().bind_passes[rest.pass_after - 1];
      left.symbols.clear();
      left.direct = UINT32_MAX;
    }
    return;
  }
  std::vector<CallMemo::BindPass>& passes = state.call_memo().bind_passes;
  if (rest.pass_after == 0) {
    if (passes.size() >= UINT32_MAX - 1) return;
    passes.emplace_back();
    rest.pass_after = static_cast<std::uint32_t>(passes.size());
  }
  CallMemo::BindPass& pass = passes[rest.pass_after - 1];
  // Each target's first merge follows the merges of the targets before it,
  // one per argument with a type that has a parameter (as the pass made
  // them).
  std::size_t first = direct;
  pass.symbols.clear();
  pass.offsets.clear();
  for (const CallableTarget& target : targets) {
    pass.symbols.push_back(target.symbol ? target.symbol->value : CallMemo::BindPass::no_symbol);
    pass.offsets.push_back(static_cast<std::uint32_t>(first));
    if (!target.symbol) continue;
    // Only a function of the file has parameters.
    const std::size_t n = std::min(ctx.index.parameters_of(*target.symbol).size(), args.size());
    for (std::size_t j = 0; j < n; ++j) first += args[j] ? 1 : 0;
  }
  if (first != total) {
    pass.symbols.clear();
    pass.direct = UINT32_MAX;
    return;
  }
  pass.start = start;
  pass.direct = static_cast<std::uint32_t>(direct);
  pass.args = args;
}

namespace {
thread_local std::uint64_t parameter_merge_count = 0;
}  // namespace

bool known_quiet_merge(const WorkingState& state, SymbolId symbol, std::uint64_t version,
                       const TypeRef& type) {
  if (state.use_memos) {
    const auto& table = state.call_memo().quiet_types;
    if (symbol.index() < table.size() && table[symbol.index()].holds(version, type)) return true;
  }
  ++parameter_merge_count;
  return false;
}

void note_quiet_merge(const WorkingState& state, SymbolId symbol, std::uint64_t version,
                      const TypeRef& type) {
  if (!state.use_memos) return;
  auto& table = state.call_memo().quiet_types;
  if (table.size() <= symbol.index()) {
    table.resize(std::max<std::size_t>(symbol.index() + 1, 2 * table.size()));
  }
  table[symbol.index()].add(version, type);
  if (type.node_id() != 0) state.call_memo().quiet_held.push_back(type);
}

std::uint64_t parameter_merge_visits() noexcept { return parameter_merge_count; }

std::vector<CallableTarget> callable_targets_for_call(const InferContext& ctx,
                                                      const WorkingState& state,
                                                      const zarn_hir::CallSite& call,
                                                      const ArgTypeList* arg_types) {
  std::vector<CallableTarget> storage;
  auto targets = callable_targets_view(ctx, state, call, arg_types, storage);
  if (targets.data() == storage.data()) return storage;
  return {targets.begin(), targets.end()};
}

namespace {

SharedTargets resolve_call(const InferContext& ctx, const WorkingState& state,
                           const zarn_hir::CallSite& call, const ArgTypeList& args,
                           CallMemo::Entry* memo) {
  // Written only when set: most entries' rest is never brought in.
  CallMemo::Rest* rest = nullptr;
  if (memo != nullptr) {
    rest = &state.call_memo().rest_of(*memo);
    if (rest->list_after != 0) rest->list_after = 0;
  }
  const FileHir& hir = ctx.hir;
  const TextSize offset = call.range.start;
  const zarn_hir::Reference* callee =
      call.callee_reference ? hir.reference(*call.callee_reference) : nullptr;
  const zarn_hir::ExprInfo* callee_expr = call.callee ? hir.expr(*call.callee) : nullptr;
  // `g.tag()`: the callee reference is the receiver's name, which is not
  // what the call calls; only the member rules apply.
  const bool member_call = callee_expr != nullptr && callee_expr->kind == ExprKind::Field;

  if (callee != nullptr && !member_call) {
    VisitingStack visiting;
    Resolver resolver(ctx, state, visiting, ctx.imported_methods);
    std::span<const SymbolId> overloads;
    std::optional<std::uint32_t> list;
    if (callee_expr != nullptr && callee_expr->kind == ExprKind::Name &&
        ctx.index.link_of(*call.callee) == call.callee_reference->value) {
      overloads = ctx.index.overloads_of(*call.callee);
      list = ctx.index.overload_list_of(*call.callee);
    }
    if (rest != nullptr) resolver.nodes_ = &rest->nodes;
    auto local = resolver.local_function_target_list(overloads, list, *call.callee_reference,
                                                     offset, &args);
    resolver.nodes_ = nullptr;
    if (local != nullptr && !local->targets.empty()) {
      if (rest != nullptr && resolver.shared_list_ == list) rest->set_from_list(list);
      return local;
    }
    if (call.caller_scope && callee->name == "call" && !call.callee_symbol && !call.args.empty()) {
      return share_in(state,
                      dedup_callable_targets(resolver.for_expr(call.args.front(), offset, &args)));
    }
  }

  std::vector<CallableTarget> collected;
  if (call.callee_symbol && !member_call) {
    VisitingStack visiting;
    Resolver resolver(ctx, state, visiting, ctx.imported_methods);
    collected = resolver.for_symbol_use(*call.callee_symbol, offset, &args);
  }
  if (collected.empty() && call.callee) {
    if (auto method = objects::host_method_signature_for_expr(ctx, state, *call.callee, &args)) {
      return share({CallableTarget{std::move(*method), std::nullopt}});
    }
    VisitingStack visiting;
    Resolver resolver(ctx, state, visiting, ctx.imported_methods);
    collected = resolver.for_expr(*call.callee, offset, &args);
  }
  // A member call falls back on the callee reference only in the
  // `fp.call(x)` form, where the receiver variable holds the function.
  if (collected.empty() && callee != nullptr) {
    bool by_name = !member_call;
    if (member_call) {
      auto record = ctx.index.record_of(*call.callee);
      const zarn_hir::Reference* member =
          record && *record < hir.member_accesses.size()
              ? hir.reference(hir.member_accesses[*record].name)
              : nullptr;
      by_name = member != nullptr && member->name == "call";
    }
    if (by_name) {
      VisitingStack visiting;
      Resolver resolver(ctx, state, visiting, {});
      SharedTargets host;
      collected = resolver.named(callee->name, offset, &args,
                                 memo != nullptr ? &memo->callee_visible : nullptr, &host);
      // Host targets are kept without repeats already.
      if (host != nullptr) return host;
    }
  }
  return share_in(state, dedup_callable_targets(std::move(collected)));
}

}  // namespace

std::vector<CallableTarget> named_callable_targets_at_offset(const InferContext& ctx,
                                                             const WorkingState& state,
                                                             std::string_view name,
                                                             zarn_hir::TextSize offset,
                                                             const ArgTypeList* arg_types,
                                                             VisitingStack& visiting) {
  Resolver resolver(ctx, state, visiting, {});
  return resolver.named(name, offset, arg_types);
}

std::optional<FunctionTypeRef> named_callable_signature_at_offset(const InferContext& ctx,
                                                                  const WorkingState& state,
                                                                  std::string_view name,
                                                                  zarn_hir::TextSize offset,
                                                                  VisitingStack& visiting) {
  Resolver resolver(ctx, state, visiting, {});
  return resolver.named_signature(name, offset);
}

std::optional<FunctionTypeRef> named_callable_signature_for_call(const InferContext& ctx,
                                                                 const WorkingState& state,
                                                                 const zarn_hir::CallSite& call,
                                                                 std::string_view name) {
  VisitingStack visiting;
  Resolver resolver(ctx, state, visiting, {});
  const TextSize offset = call.range.start;
  CallMemo::Entry* entry = call_memo_entry(ctx, state, call);
  if (entry == nullptr) return resolver.named_signature(name, offset);
  CallMemo& memo = state.call_memo();
  if (entry->named_known == 0) {
    // Nothing is being expanded here: whether the symbols share their
    // targets depends on the model alone, as does which are visible.
    auto visible = visible_symbols_named(ctx.hir, ctx.index, name, offset);
    entry->named_known = 2;
    if (resolver.shares_named(visible) && memo.symbol_pool.size() + visible.size() <= UINT32_MAX) {
      entry->named_known = 1;
      CallMemo::Rest& rest = memo.rest_of(*entry);
      rest.named_begin = static_cast<std::uint32_t>(memo.symbol_pool.size());
      rest.named_count = static_cast<std::uint32_t>(visible.size());
      memo.symbol_pool.insert(memo.symbol_pool.end(), visible.begin(), visible.end());
    }
  }
  if (entry->named_known != 1) return resolver.named_signature(name, offset);
  const CallMemo::Rest& rest = memo.rest_of(*entry);
  const std::span<const SymbolId> visible =
      std::span<const SymbolId>(memo.symbol_pool).subspan(rest.named_begin, rest.named_count);
  return resolver.shared_named_signature(visible, offset);
}

void builtin_universal_method_targets(std::string_view name, const ArgTypeList* arg_types,
                                      std::vector<CallableTarget>& targets) {
  auto signature = builtin::signatures::methods::builtin_universal_method_signature(name);
  if (!signature) return;
  if (arg_types != nullptr && arg_types->size() != signature->params.size()) return;
  targets.push_back(CallableTarget{std::move(*signature), std::nullopt});
}

void imported_method_targets_for_name(std::span<const ImportedMethodSignature> methods,
                                      std::string_view name, const TypeRef& receiver,
                                      const ArgTypeList* arg_types,
                                      std::vector<CallableTarget>& targets) {
  std::vector<ImportedMethodSignature> matching;
  for (const ImportedMethodSignature& method : methods) {
    if (method.name != name) continue;
    if (!objects::receiver_matches_method_type(receiver, method.receiver)) continue;
    if (arg_types != nullptr && arg_types->size() != method.signature.params.size()) continue;
    matching.push_back(method);
  }
  if (matching.empty()) return;
  if (arg_types != nullptr && selection::has_informative_arg(*arg_types)) {
    auto best = overload::best_matching_signature_indexes(
        std::span<const ImportedMethodSignature>(matching), *arg_types);
    if (!best.empty()) {
      for (std::size_t i : best) {
        targets.push_back(CallableTarget{std::move(matching[i].signature), std::nullopt});
      }
      return;
    }
  }
  for (ImportedMethodSignature& method : matching) {
    targets.push_back(CallableTarget{std::move(method.signature), std::nullopt});
  }
}

std::optional<FunctionTypeRef> imported_method_signature_for_expr(const InferContext& ctx,
                                                                  const WorkingState& state,
                                                                  ExprId expr,
                                                                  const ArgTypeList* arg_types) {
  auto record = ctx.index.record_of(expr);
  const zarn_hir::ExprInfo* info = ctx.hir.expr(expr);
  if (info == nullptr || info->kind != ExprKind::Field || !record ||
      *record >= ctx.hir.member_accesses.size()) {
    return std::nullopt;
  }
  const zarn_hir::MemberAccessInfo& access = ctx.hir.member_accesses[*record];
  const zarn_hir::Reference* member = ctx.hir.reference(access.name);
  const TypeRef* receiver = state.expr_type(ctx.hir, access.receiver);
  if (member == nullptr || receiver == nullptr) return std::nullopt;
  std::vector<CallableTarget> targets;
  imported_method_targets_for_name(ctx.imported_methods, member->name, *receiver, arg_types,
                                   targets);
  std::vector<FunctionTypeRef> signatures;
  signatures.reserve(targets.size());
  for (auto& target : targets) signatures.push_back(std::move(target.signature));
  return signatures::merge_function_candidate_signatures(
      std::move(signatures),
      arg_types ? std::optional<std::size_t>(arg_types->size()) : std::nullopt);
}

}  // namespace zarn_db::infer::calls::targets

namespace zarn_db::infer {

void WorkingState::make_call_memo() const { call_memo_.reset(new calls::targets::CallMemo()); }

}  // namespace zarn_db::infer

namespace zarn_db::infer::calls::targets {

std::ostream& operator<<(std::ostream& os, const CallableTarget& target) {
  os << target.signature;
  if (target.symbol) os << " [" << *target.symbol << "]";
  return os;
}

}  // namespace zarn_db::infer::calls::targets
