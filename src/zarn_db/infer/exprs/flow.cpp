#include "zarn_db/infer/exprs/flow.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zarn_base/mapped_table.h"
#include "zarn_db/builtin/narrowing.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/objects.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer::exprs {

using helpers::join_types;
using zarn_hir::ExprKind;
using zarn_hir::TextRange;
using zarn_hir::TextSize;
using zarn_hir::TypeKind;

namespace {

constexpr std::uint32_t none = FlowIndex::none;

/// Deeper logical conditions than this say nothing about a target; the
/// verdict of a chain of a hundred thousand `&&` is not worth a stack.
constexpr std::uint32_t kConditionDepthLimit = 256;

struct FlowStateCandidate {
  TypeRef ty;
  TextRange range;
  bool conditional = false;
};

bool holds_offset(TextRange range, TextSize offset) {
  return range.start <= offset && offset < range.end;
}

/// Whether a source held by `container` may not have run on the way to the
/// offset: some container of it does not hold the offset. Containers nest,
/// so the innermost one decides.
bool is_conditional(const FileHir& hir, std::uint32_t container, TextSize offset) {
  return container != none && !holds_offset(hir.exprs[ExprId(container)].range, offset);
}

/// Computes, for one symbol, which `if` expressions overwrite it completely:
/// both branches write it unconditionally (a write directly in the branch,
/// not inside a nested container; an `else if` only when that `if` itself
/// overwrites completely). Each container is examined once per query, so a
/// long `else if` chain costs time linear in its length.
class CompleteOverwrites {
 public:
  CompleteOverwrites(const InferContext& ctx, const WorkingState& state, SymbolId symbol)
      : ctx_(ctx), state_(state), writes_(ctx.index.flow.writes_of(symbol)) {
    const FlowIndex& flow = ctx.index.flow;
    if (flow.write_ids_by_start.size() == flow.write_ids.size()) {
      by_start_ = flow.writes_by_start(symbol);
    } else {
      // An index built without the ordered lists (by hand, in a test).
      own_by_start_.assign(writes_.begin(), writes_.end());
      std::stable_sort(own_by_start_.begin(), own_by_start_.end(),
                       [&](std::uint32_t a, std::uint32_t b) {
                         return ctx.hir.writes[a].range.start < ctx.hir.writes[b].range.start;
                       });
      by_start_ = own_by_start_;
    }
  }

  /// The outermost overwrites among the `if` containers of the symbol's
  /// writes that end at or before the offset, by start.
  std::vector<FlowStateCandidate> before(TextSize offset) {
    const FlowIndex& flow = ctx_.index.flow;
    std::unordered_set<std::uint32_t> walked;
    std::vector<FlowStateCandidate> result;
    for (const std::uint32_t w : writes_) {
      // An `if` holding a write at or after the offset ends after it.
      if (ctx_.hir.writes[w].range.start >= offset) continue;
      for (std::uint32_t c = flow.write_container[w]; c != none; c = flow.enclosing_container[c]) {
        if (!walked.insert(c).second) break;  // the rest of the way is walked already
        const zarn_hir::ExprInfo& info = ctx_.hir.exprs[ExprId(c)];
        if (info.kind != ExprKind::If || info.range.end > offset) continue;
        if (auto type = overwrite_type(ExprId(c))) {
          result.push_back({std::move(*type), info.range, false});
        }
      }
    }
    // An overwrite inside another one (an `else if` of a complete chain) is
    // part of the outer one's type already. Ranges nest, so after sorting by
    // start (wider first) an overwrite is inner exactly when the last kept
    // one holds it.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
      return a.range.start != b.range.start ? a.range.start < b.range.start
                                            : a.range.end > b.range.end;
    });
    std::vector<FlowStateCandidate> outermost;
    for (FlowStateCandidate& candidate : result) {
      if (!outermost.empty() && outermost.back().range.contains_range(candidate.range)) continue;
      outermost.push_back(std::move(candidate));
    }
    return outermost;
  }

  /// The outermost complete overwrite among `container` and the containers
  /// around it that end at or before the offset; none without. Containers
  /// nest, so the first one holding the offset and all around it end after
  /// it. Answers are kept per container, so each container is examined once
  /// per object; one object serves one offset.
  std::uint32_t outermost_from(std::uint32_t container, TextSize offset) {
    const FlowIndex& flow = ctx_.index.flow;
    std::vector<std::uint32_t> chain;
    std::uint32_t best = none;
    for (std::uint32_t c = container; c != none; c = flow.enclosing_container[c]) {
      if (auto known = outermost_.find(c); known != outermost_.end()) {
        best = known->second;
        break;
      }
      if (ctx_.hir.exprs[ExprId(c)].range.end > offset || chain.size() > ctx_.hir.exprs.size()) {
        break;
      }
      chain.push_back(c);
    }
    // Outermost first: an inner overwrite is part of an outer one.
    for (std::size_t i = chain.size(); i-- > 0;) {
      const std::uint32_t c = chain[i];
      if (best == none && ctx_.hir.exprs[ExprId(c)].kind == ExprKind::If &&
          overwrite_type(ExprId(c))) {
        best = c;
      }
      outermost_.emplace(c, best);
    }
    return best;
  }

  /// The type of an `if` that `outermost_from` gave.
  const TypeRef& overwrite_type_of(std::uint32_t if_expr) const { return *memo_.at(if_expr); }

 private:
  /// The joined type of a complete overwrite by the `if`; none when it is
  /// not one. Memoised; an `else if` chain is followed in a loop.
  std::optional<TypeRef> overwrite_type(ExprId if_expr) {
    // The chain's `if`s from this one down to the first whose answer is
    // known or whose else branch is no `if`.
    std::vector<ExprId> chain{if_expr};
    for (;;) {
      if (memo_.count(chain.back().value)) break;
      auto else_if = else_if_of(chain.back());
      if (!else_if || chain.size() > ctx_.hir.exprs.size()) break;
      chain.push_back(*else_if);
    }
    for (std::size_t i = chain.size(); i-- > 0;) {
      const ExprId e = chain[i];
      if (memo_.count(e.value)) continue;
      memo_.emplace(e.value, compute(e));
    }
    return memo_.at(if_expr.value);
  }

  std::optional<ExprId> else_if_of(ExprId if_expr) const {
    auto record = ctx_.index.record_of(if_expr);
    if (!record) return std::nullopt;
    const auto& branch = ctx_.hir.ifs[*record].else_branch;
    if (!branch || *branch == if_expr) return std::nullopt;
    const zarn_hir::ExprInfo* info = ctx_.hir.expr(*branch);
    if (info == nullptr || info->kind != ExprKind::If) return std::nullopt;
    return *branch;
  }

  /// One `if`, its `else if` already answered.
  std::optional<TypeRef> compute(ExprId if_expr) {
    auto record = ctx_.index.record_of(if_expr);
    if (!record) return std::nullopt;
    const zarn_hir::IfExprInfo& info = ctx_.hir.ifs[*record];
    if (!info.then_branch || !info.else_branch) return std::nullopt;
    if (!writes_directly(if_expr, *info.then_branch)) return std::nullopt;
    auto then_type = joined_in(*info.then_branch);
    if (!then_type) return std::nullopt;
    std::optional<TypeRef> else_type;
    if (auto else_if = else_if_of(if_expr)) {
      auto found = memo_.find(else_if->value);
      if (found == memo_.end() || !found->second) return std::nullopt;
      // The inner overwrite's type is the join of the writes in its branches.
      else_type = found->second;
    } else {
      if (!writes_directly(if_expr, *info.else_branch)) return std::nullopt;
      else_type = joined_in(*info.else_branch);
    }
    if (!else_type) return std::nullopt;
    return join_types(*then_type, *else_type);
  }

  /// Whether a write of the symbol inside the branch has the `if` as its
  /// innermost container.
  bool writes_directly(ExprId if_expr, ExprId branch) const {
    const TextRange range = ctx_.hir.exprs[branch].range;
    const FlowIndex& flow = ctx_.index.flow;
    for (auto it = first_from(range.start); it != by_start_.end(); ++it) {
      const TextRange write = ctx_.hir.writes[*it].range;
      if (write.start >= range.end) break;
      if (flow.write_container[*it] == if_expr.value && range.contains_range(write)) return true;
    }
    return false;
  }

  /// The first write by start that starts at or after `start`.
  std::span<const std::uint32_t>::iterator first_from(TextSize start) const {
    return std::lower_bound(by_start_.begin(), by_start_.end(), start,
                            [&](std::uint32_t w, TextSize s) {
                              return ctx_.hir.writes[w].range.start < s;
                            });
  }

  /// The join, in write order, of the typed writes inside the expression.
  std::optional<TypeRef> joined_in(ExprId expr) const {
    const TextRange range = ctx_.hir.exprs[expr].range;
    std::vector<std::uint32_t> inside;
    for (auto it = first_from(range.start); it != by_start_.end(); ++it) {
      const TextRange write = ctx_.hir.writes[*it].range;
      if (write.start >= range.end) break;
      if (range.contains_range(write)) inside.push_back(*it);
    }
    std::sort(inside.begin(), inside.end());
    std::optional<TypeRef> joined;
    for (const std::uint32_t w : inside) {
      const TypeRef* type = state_.expr_type(ctx_.hir, ctx_.hir.writes[w].expr);
      if (type == nullptr) continue;
      joined = joined ? TypeRef(join_types(*joined, *type)) : TypeRef(*type);
    }
    return joined;
  }

  const InferContext& ctx_;
  const WorkingState& state_;
  std::span<const std::uint32_t> writes_;
  /// The symbol's writes by start.
  std::span<const std::uint32_t> by_start_;
  std::vector<std::uint32_t> own_by_start_;
  std::unordered_map<std::uint32_t, std::optional<TypeRef>> memo_;
  /// `outermost_from` by container.
  std::unordered_map<std::uint32_t, std::uint32_t> outermost_;
};

using Verdict = NullabilityVerdict;

Verdict combine(Verdict a, Verdict b) {
  if (a == Verdict::Unknown) return b;
  if (b == Verdict::Unknown) return a;
  return a == b ? a : Verdict::Unknown;
}

Verdict verdict(const InferContext& ctx, const WorkingState& state, std::optional<ExprId> cond,
                const helpers::ReadTargetKey& target, bool in_else, std::uint32_t depth) {
  if (!cond || depth > kConditionDepthLimit) return Verdict::Unknown;
  auto inner = zarn_hir::skip_parens(ctx.hir, *cond);
  if (!inner) return Verdict::Unknown;
  const zarn_hir::ExprInfo& info = ctx.hir.exprs[*inner];
  const ExprKind kind = info.kind;
  if (kind == ExprKind::Name || kind == ExprKind::Index || kind == ExprKind::Field) {
    auto key = helpers::read_target_key_for_expr(ctx.hir, ctx.index, *inner);
    if (key && *key == target && !in_else) return Verdict::NotNull;
    return Verdict::Unknown;
  }
  if (kind == ExprKind::Unary) {
    const zarn_hir::UnaryExprInfo* unary = zarn_hir::unary_expr(ctx.hir, *inner);
    if (unary == nullptr || unary->op != zarn_hir::UnaryOperator::Not || !unary->operand) {
      return Verdict::Unknown;
    }
    return verdict(ctx, state, unary->operand, target, !in_else, depth + 1);
  }
  if (kind != ExprKind::Binary) return Verdict::Unknown;
  const zarn_hir::BinaryExprInfo* binary = zarn_hir::binary_expr(ctx.hir, *inner);
  if (binary == nullptr) return Verdict::Unknown;
  using zarn_hir::BinaryOperator;
  if (binary->op == BinaryOperator::Eq || binary->op == BinaryOperator::NotEq) {
    if (!binary->lhs || !binary->rhs) return Verdict::Unknown;
    auto is_target = [&](ExprId e) {
      auto key = helpers::read_target_key_for_expr(ctx.hir, ctx.index, e);
      return key && *key == target;
    };
    const bool matches =
        (is_target(*binary->lhs) && objects::expr_is_unit_like(ctx, state, *binary->rhs)) ||
        (is_target(*binary->rhs) && objects::expr_is_unit_like(ctx, state, *binary->lhs));
    if (!matches) return Verdict::Unknown;
    const bool null_in_then = binary->op == BinaryOperator::Eq;
    return null_in_then != in_else ? Verdict::Null : Verdict::NotNull;
  }
  if (binary->op == BinaryOperator::And) {
    if (in_else) return Verdict::Unknown;
    return combine(verdict(ctx, state, binary->lhs, target, false, depth + 1),
                   verdict(ctx, state, binary->rhs, target, false, depth + 1));
  }
  if (binary->op == BinaryOperator::Or) {
    if (!in_else) return Verdict::Unknown;
    return combine(verdict(ctx, state, binary->lhs, target, true, depth + 1),
                   verdict(ctx, state, binary->rhs, target, true, depth + 1));
  }
  return Verdict::Unknown;
}

void push_distinct(std::vector<TypeRef>& members, TypeRef type) {
  if (std::find(members.begin(), members.end(), type) == members.end()) {
    members.push_back(std::move(type));
  }
}

std::optional<TypeRef> from_members(std::vector<TypeRef> members) {
  if (members.empty()) return std::nullopt;
  if (members.size() == 1) return std::move(members.front());
  return TypeRef::union_of(std::move(members));
}

}  // namespace

namespace {

/// The nested mutation as a candidate at the offset; none when it is not
/// before it or has no type yet.
std::optional<FlowStateCandidate> mutation_candidate(const InferContext& ctx,
                                                     const WorkingState& state, std::uint32_t m,
                                                     TextSize offset) {
  const FileHir& hir = ctx.hir;
  const zarn_hir::SymbolRead& mutation = hir.mutations[m];
  if (!before_offset(mutation.range, offset)) return std::nullopt;
  const TypeRef* type = state.expr_type(hir, mutation.expr);
  if (type == nullptr) return std::nullopt;
  // The container type reads the slots of the index keys: read them
  // through the state too, so that remembered results depend on them.
  for (const zarn_hir::ReadPathSegment& segment : mutation.segments) {
    if (const auto* index = segment.as_index()) (void)state.expr_type(hir, index->index);
  }
  return FlowStateCandidate{
      helpers::nested_mutation_container_type(hir, state.result().expr_types, mutation.segments,
                                              *type),
      mutation.range, is_conditional(hir, ctx.index.flow.mutation_container[m], offset)};
}

/// The join of the candidates, in order, from the last unconditional one
/// (from the first when all are conditional).
std::optional<TypeRef> join_from_last_unconditional(std::vector<FlowStateCandidate>& candidates) {
  if (candidates.empty()) return std::nullopt;
  std::size_t first = 0;
  for (std::size_t i = candidates.size(); i-- > 0;) {
    if (!candidates[i].conditional) {
      first = i;
      break;
    }
  }
  TypeRef joined = std::move(candidates[first].ty);
  for (std::size_t i = first + 1; i < candidates.size(); ++i) {
    joined = join_types(joined, candidates[i].ty);
  }
  return joined;
}

/// Every write, mutation and complete overwrite before the offset, and the
/// annotation, sorted by start (writes, mutations, overwrites, annotation
/// among equal starts): the join from the last unconditional one.
std::optional<TypeRef> scanned_type(const InferContext& ctx, const WorkingState& state,
                                    SymbolId symbol, const zarn_hir::Symbol& info,
                                    TextSize offset) {
  const FileHir& hir = ctx.hir;
  const FlowIndex& flow = ctx.index.flow;
  CompleteOverwrites overwrites(ctx, state, symbol);
  std::vector<FlowStateCandidate> complete = overwrites.before(offset);
  auto overwritten = [&](TextRange range) {
    return std::any_of(complete.begin(), complete.end(),
                       [&](const auto& c) { return c.range.contains_range(range); });
  };

  std::vector<FlowStateCandidate> candidates;
  for (const std::uint32_t w : flow.writes_of(symbol)) {
    const zarn_hir::SymbolWrite& write = hir.writes[w];
    if (!before_offset(write.range, offset) || overwritten(write.range)) continue;
    const TypeRef* type = state.expr_type(hir, write.expr);
    if (type == nullptr) continue;
    candidates.push_back({*type, write.range, is_conditional(hir, flow.write_container[w], offset)});
  }
  for (const std::uint32_t m : flow.mutations_of(symbol)) {
    if (auto candidate = mutation_candidate(ctx, state, m, offset)) {
      candidates.push_back(std::move(*candidate));
    }
  }
  for (FlowStateCandidate& c : complete) candidates.push_back(std::move(c));
  if (info.annotation) candidates.push_back({*info.annotation, info.range, false});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
  return join_from_last_unconditional(candidates);
}

/// Runs of more writes than this without a type are noted for the next
/// reads to jump over.
constexpr std::size_t kNotedRun = 2 * WorkingState::max_remembered_reads;

/// The state's untyped runs, set up on first use.
WorkingState::UntypedRuns& untyped_runs(const InferContext& ctx, const WorkingState& state) {
  WorkingState::UntypedRuns& runs = state.untyped_runs();
  if (runs.built) return runs;
  runs.built = true;
  const FileHir& hir = ctx.hir;
  std::size_t slots = hir.type_slot_count;
  for (const zarn_hir::SymbolWrite& write : hir.writes) {
    if (write.expr.index() < hir.exprs.size()) {
      slots = std::max<std::size_t>(slots, std::size_t{zarn_hir::type_slot_of(write.expr)} + 1);
    }
  }
  // The writes storing each slot: none, one (its symbol), or more.
  constexpr std::uint32_t shared = WorkingState::UntypedRuns::none - 1;
  zarn_base::assign_mapped(runs.group_of_slot, slots, WorkingState::UntypedRuns::none);
  for (const zarn_hir::SymbolWrite& write : hir.writes) {
    if (write.expr.index() >= hir.exprs.size() || write.symbol.index() >= hir.symbols.size()) {
      continue;
    }
    std::uint32_t& group = runs.group_of_slot[zarn_hir::type_slot_of(write.expr)];
    group = group == WorkingState::UntypedRuns::none ? write.symbol.index() : shared;
  }
  for (std::uint32_t& group : runs.group_of_slot) {
    if (group == shared) group = WorkingState::UntypedRuns::none;
  }
  zarn_base::assign_mapped(runs.typed, hir.symbols.size(), 0);
  zarn_base::assign_mapped(runs.run_of_write, hir.writes.size(), {});
  return runs;
}

/// The same answer as `scanned_type`, walking back from the offset through
/// the symbol's writes and mutations by start and stopping at the first
/// unconditional candidate: only the sources after the one that decides are
/// read. A write held by a complete overwrite stands for that overwrite,
/// which comes next in the walk but for the mutations inside it (the
/// writes inside are part of it). `walked` is false when the walk met
/// ranges that do not nest (the scan decides then).
std::optional<TypeRef> walked_type(const InferContext& ctx, const WorkingState& state,
                                   SymbolId symbol, const zarn_hir::Symbol& info, TextSize offset,
                                   bool& walked) {
  const FileHir& hir = ctx.hir;
  const FlowIndex& flow = ctx.index.flow;
  walked = true;
  const auto writes = flow.writes_by_start(symbol);
  const auto mutations = flow.mutations_by_start(symbol);
  // Only sources starting before the offset come before it.
  std::size_t wi = static_cast<std::size_t>(
      std::lower_bound(writes.begin(), writes.end(), offset,
                       [&](std::uint32_t w, TextSize o) { return hir.writes[w].range.start < o; }) -
      writes.begin());
  std::size_t mi = static_cast<std::size_t>(
      std::lower_bound(mutations.begin(), mutations.end(), offset,
                       [&](std::uint32_t m, TextSize o) {
                         return hir.mutations[m].range.start < o;
                       }) -
      mutations.begin());
  CompleteOverwrites overwrites(ctx, state, symbol);
  std::uint32_t pending = none;  // the overwrite met, not yet placed
  bool annotation = info.annotation.has_value();
  std::vector<FlowStateCandidate> reversed;
  // The distinct slots of write values read so far: past the number a
  // remembered computation may read, the recordings under way are told at
  // once, so that a long walk past writes without a type yet does not note
  // (and later sort) every one of them.
  std::vector<std::uint32_t> read_slots;
  auto note_value = [&](ExprId expr) {
    if (read_slots.size() > WorkingState::max_remembered_reads) return;
    if (expr.index() >= hir.exprs.size()) return;
    const std::uint32_t slot = zarn_hir::type_slot_of(expr);
    if (std::find(read_slots.begin(), read_slots.end(), slot) != read_slots.end()) return;
    read_slots.push_back(slot);
    if (read_slots.size() > WorkingState::max_remembered_reads) state.note_too_many_reads();
  };
  // Runs of writes without a type (see `WorkingState::UntypedRuns`): the
  // run being walked, by positions in `writes`.
  WorkingState::UntypedRuns& runs = untyped_runs(ctx, state);
  std::size_t run_top = SIZE_MAX;
  std::size_t run_bottom = SIZE_MAX;
  auto close_run = [&]() {
    if (run_top != SIZE_MAX && run_top - run_bottom + 1 > kNotedRun) {
      runs.run_of_write[writes[run_top]] = {static_cast<std::uint32_t>(run_bottom),
                                            runs.typed[symbol.index()]};
    }
    run_top = SIZE_MAX;
  };
  auto watched = [&](std::uint32_t w) {
    if (flow.write_container[w] != none) return false;
    const ExprId value = hir.writes[w].expr;
    if (value.index() >= hir.exprs.size()) return false;
    const std::uint32_t slot = zarn_hir::type_slot_of(value);
    return slot < runs.group_of_slot.size() && runs.group_of_slot[slot] == symbol.index();
  };
  // Ranks of equal starts, as the scan sorts them.
  enum Rank : std::uint8_t { Write, Mutation, Overwrite, Annotation, Nothing };
  for (;;) {
    Rank rank = Nothing;
    TextSize start = 0;
    auto consider = [&](Rank r, TextSize s) {
      if (rank == Nothing || s > start || (s == start && r > rank)) {
        rank = r;
        start = s;
      }
    };
    if (wi > 0) consider(Write, hir.writes[writes[wi - 1]].range.start);
    if (mi > 0) consider(Mutation, hir.mutations[mutations[mi - 1]].range.start);
    if (pending != none) consider(Overwrite, hir.exprs[ExprId(pending)].range.start);
    if (annotation) consider(Annotation, info.range.start);
    if (rank == Nothing) break;
    if (rank == Annotation) {
      reversed.push_back({*info.annotation, info.range, false});
      break;
    }
    if (rank == Overwrite) {
      reversed.push_back(
          {overwrites.overwrite_type_of(pending), hir.exprs[ExprId(pending)].range, false});
      break;
    }
    if (rank == Mutation) {
      const std::uint32_t m = mutations[--mi];
      auto candidate = mutation_candidate(ctx, state, m, offset);
      if (!candidate) continue;
      const bool decides = !candidate->conditional;
      reversed.push_back(std::move(*candidate));
      if (decides) break;
      continue;
    }
    const std::size_t position = wi - 1;
    const std::uint32_t w = writes[position];
    const bool in_run = pending == none && watched(w);
    if (in_run) {
      const WorkingState::UntypedRuns::Run& run = runs.run_of_write[w];
      if (run.bottom <= position && run.typed == runs.typed[symbol.index()]) {
        // No write of the run has got a type since it was noted: none is a
        // candidate, and reading them all is more than is remembered.
        if (run_top == SIZE_MAX) run_top = position;
        run_bottom = run.bottom;
        wi = run.bottom;
        state.note_too_many_reads();
        continue;
      }
    }
    --wi;
    const zarn_hir::SymbolWrite& write = hir.writes[w];
    const std::uint32_t container = flow.write_container[w];
    const std::uint32_t around = container == none ? none : overwrites.outermost_from(container, offset);
    if (around != none || pending != none) {
      close_run();
      // Every write between an overwrite's start and the write that met it
      // lies inside it, when ranges nest.
      if (pending != none && around != pending) {
        walked = false;
        return std::nullopt;
      }
      pending = around;
      continue;
    }
    if (!before_offset(write.range, offset)) {
      close_run();
      continue;
    }
    note_value(write.expr);
    const TypeRef* type = state.expr_type(hir, write.expr);
    if (type == nullptr) {
      if (in_run) {
        if (run_top == SIZE_MAX) run_top = position;
        run_bottom = position;
      } else {
        close_run();
      }
      continue;
    }
    close_run();
    const bool conditional = is_conditional(hir, container, offset);
    reversed.push_back({*type, write.range, conditional});
    if (!conditional) break;
  }
  close_run();
  std::reverse(reversed.begin(), reversed.end());
  return join_from_last_unconditional(reversed);
}

}  // namespace

const TypeRef* flow_sensitive_symbol_type_view_by_writes(const InferContext& ctx,
                                                         const WorkingState& state,
                                                         SymbolId symbol,
                                                         const zarn_hir::Symbol& info,
                                                         TextSize offset,
                                                         std::optional<TypeRef>& held) {
  const FlowIndex& flow = ctx.index.flow;
  const bool ordered = flow.write_ids_by_start.size() == flow.write_ids.size() &&
                       flow.mutation_ids_by_start.size() == flow.mutation_ids.size();
  bool walked = false;
  if (ordered && !state.scan_all_writes) held = walked_type(ctx, state, symbol, info, offset, walked);
  if (!walked) held = scanned_type(ctx, state, symbol, info, offset);
  return held ? &*held : nullptr;
}

TypeRef strip_nullable(const TypeRef& type) {
  const TypeRef* current = &type;
  while (current->kind() == TypeKind::Nullable) current = &current->inner();
  if (current->kind() != TypeKind::Union) return *current;
  std::vector<TypeRef> kept;
  for (const TypeRef& member : current->members()) {
    if (member.kind() == TypeKind::Unit) continue;
    // Union members are no unions, so stripping a member goes no deeper
    // than its nullable wrappers.
    const TypeRef* inner = &member;
    while (inner->kind() == TypeKind::Nullable) inner = &inner->inner();
    if (inner->kind() == TypeKind::Unit) continue;
    push_distinct(kept, *inner);
  }
  if (kept.empty()) return TypeRef::Never;
  return *from_members(std::move(kept));
}

std::optional<TypeRef> nullish_only_type(const TypeRef& type) {
  if (type.kind() == TypeKind::Unit || type.kind() == TypeKind::Nullable) return TypeRef::Unit;
  if (type.kind() != TypeKind::Union) return std::nullopt;
  std::vector<TypeRef> kept;
  for (const TypeRef& member : type.members()) {
    if (member.kind() == TypeKind::Unit || member.kind() == TypeKind::Nullable) {
      push_distinct(kept, TypeRef::Unit);
    }
  }
  return from_members(std::move(kept));
}

std::uint32_t narrowing_start_container(const InferContext& ctx, TextSize offset,
                                        std::optional<ExprId> place) {
  const FileHir& hir = ctx.hir;
  const FlowIndex& flow = ctx.index.flow;
  std::optional<ExprId> at;
  if (place) {
    const zarn_hir::ExprInfo* info = hir.expr(*place);
    const bool is_place = info != nullptr && info->range.start == offset &&
                          (info->kind == ExprKind::Name || info->kind == ExprKind::Field ||
                           info->kind == ExprKind::Index);
    if (is_place && place->index() < flow.enclosing_container.size()) at = place;
  }
  if (!at) at = zarn_hir::expr_at_offset(hir, offset);
  if (!at || at->index() >= flow.enclosing_container.size()) return none;
  return is_flow_container(hir.exprs[*at].kind) ? at->value
                                                : flow.enclosing_container[at->index()];
}

TypeRef refined_target_type_at_offset(const InferContext& ctx, const WorkingState& state,
                                      TypeRef type, const helpers::ReadTargetKey& target,
                                      TextSize offset, std::optional<ExprId> place) {
  // Every narrowing leaves any other type as it is.
  if (!narrowing_may_change(type)) return type;
  const FileHir& hir = ctx.hir;
  const FlowIndex& flow = ctx.index.flow;
  std::uint32_t c = narrowing_start_container(ctx, offset, place);
  // The containers holding the offset, narrowest first; ifs narrow first,
  // then switches.
  std::vector<std::uint32_t> switches;
  for (; c != none; c = flow.enclosing_container[c]) {
    const zarn_hir::ExprInfo& info = hir.exprs[ExprId(c)];
    if (!holds_offset(info.range, offset)) continue;
    if (info.kind == ExprKind::Switch) {
      switches.push_back(c);
      continue;
    }
    if (info.kind != ExprKind::If) continue;
    auto record = ctx.index.record_of(ExprId(c));
    if (!record) continue;
    const zarn_hir::IfExprInfo& branch = hir.ifs[*record];
    if (!branch.condition) continue;
    auto holds = [&](std::optional<ExprId> e) {
      return e && holds_offset(hir.exprs[*e].range, offset);
    };
    bool in_else = false;
    if (holds(branch.then_branch)) {
      in_else = false;
    } else if (holds(branch.else_branch)) {
      in_else = true;
    } else {
      continue;
    }
    switch (verdict(ctx, state, branch.condition, target, in_else, 0)) {
      case Verdict::NotNull:
        type = strip_nullable(type);
        break;
      case Verdict::Null:
        if (auto nullish = nullish_only_type(type)) type = std::move(*nullish);
        break;
      case Verdict::Unknown:
        break;
    }
    type = builtin::semantics::refine_type_from_type_of_condition_for_target(
        hir, type, *branch.condition, target, !in_else, &ctx.index);
  }
  for (const std::uint32_t s : switches) {
    auto record = ctx.index.record_of(ExprId(s));
    if (!record) continue;
    type = builtin::semantics::refine_type_from_type_of_switch_for_target(
        hir, type, hir.switches[*record], target, offset, &ctx.index);
  }
  return type;
}

}  // namespace zarn_db::infer::exprs
