#include "zarn_db/infer/propagation.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zarn_db/infer/helpers.h"

namespace zarn_db::infer::propagation {

namespace {

using zarn_hir::ExprKind;
using zarn_hir::TypeKind;

using Task = PropagationScratch::Task;

/// The expressions already pushed into: a short list scanned while they are
/// few, a hash set once they are many.
class SeenSet {
 public:
  explicit SeenSet(std::vector<std::uint32_t>& few) : few_(few) { few_.clear(); }

  /// False when `id` was inserted before.
  bool insert(std::uint32_t id) {
    if (many_.empty()) {
      if (std::find(few_.begin(), few_.end(), id) != few_.end()) return false;
      if (few_.size() < scanned) {
        few_.push_back(id);
        return true;
      }
      many_.insert(few_.begin(), few_.end());
    }
    return many_.insert(id).second;
  }

 private:
  static constexpr std::size_t scanned = 16;
  std::vector<std::uint32_t>& few_;
  std::unordered_set<std::uint32_t> many_;
};

/// Notes `(part, expected)` as the next part to push into; `expected` is
/// lent (see `PropagationScratch`).
void push(std::vector<Task>& parts, std::optional<ExprId> part, const TypeRef& expected) {
  if (part) parts.push_back(Task{*part, &expected, false});
}

/// `expected_object_field_type`, lent: a field or value type of `expected`'s
/// node, or a join over a union's members kept in `joined`; null for none.
const TypeRef* expected_object_field_view(const TypeRef& expected, std::string_view name,
                                          std::deque<TypeRef>& joined) {
  const TypeRef* type = &expected;
  while (type->kind() == TypeKind::Nullable) type = &type->inner();
  const TypeKind kind = type->kind();
  if (kind == TypeKind::Object) {
    for (const zarn_hir::ObjectField& field : type->fields()) {
      if (field.name == name) return &field.type;
    }
    return nullptr;
  }
  if (kind == TypeKind::Map) {
    const TypeKind key = type->key().kind();
    if (key == TypeKind::Unknown || key == TypeKind::Any || key == TypeKind::String) {
      return &type->value();
    }
    return nullptr;
  }
  if (kind == TypeKind::Union) {
    // Types are bounded in depth, so this recursion is too.
    std::optional<TypeRef> join;
    for (const TypeRef& member : type->members()) {
      const TypeRef* field = expected_object_field_view(member, name, joined);
      if (field == nullptr) continue;
      join = join ? helpers::join_types(*join, *field) : *field;
    }
    if (!join) return nullptr;
    joined.push_back(std::move(*join));
    return &joined.back();
  }
  return nullptr;
}

/// A closure expected to be a function: its parameters take the expected
/// parameter types (in order, up to the shorter list), its returned values
/// and falling-through tail the expected result.
bool push_into_closure(const FileHir& hir, WorkingState& state, ExprId closure, BodyId body_id,
                       const TypeRef& expected, std::vector<Task>& parts) {
  const zarn_hir::Body* body = hir.body(body_id);
  if (body == nullptr) return false;
  bool changed = false;
  const zarn_hir::FunctionTypeRef& signature = expected.signature();
  if (const zarn_hir::Scope* scope = hir.scope(body->scope)) {
    std::size_t i = 0;
    for (SymbolId id : scope->symbols) {
      if (i >= signature.params.size()) break;
      const zarn_hir::Symbol* symbol = hir.symbol(id);
      if (symbol == nullptr || symbol->kind != zarn_hir::SymbolKind::Parameter) continue;
      changed |= state.merge_symbol_if_refinable(id, signature.params[i]);
      ++i;
    }
  }
  for (ExprId value : hir.flow_of(*body).returns) push(parts, value, signature.ret);
  if (body->falls_through) push(parts, body->tail, signature.ret);
  changed |= state.merge_expr_if_refinable(hir, closure, expected);
  return changed;
}

}  // namespace

namespace {
thread_local std::uint64_t argument_expectation_count = 0;
}  // namespace

void note_argument_expectation() noexcept { ++argument_expectation_count; }
std::uint64_t argument_expectations() noexcept { return argument_expectation_count; }

bool settled_for_any_expectation(const InferContext& ctx, const WorkingState& state,
                                 ExprId expr) {
  const FileHir& hir = ctx.hir;
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  if (info == nullptr) return true;
  const ExprKind kind = info->kind;
  // Kinds that pass the expectation on to parts of their own (an
  // assignment only when it is a plain one).
  if (kind == ExprKind::Array || kind == ExprKind::Object || kind == ExprKind::If ||
      kind == ExprKind::Switch || kind == ExprKind::Closure || kind == ExprKind::Assign ||
      kind == ExprKind::Paren || kind == ExprKind::Block) {
    return false;
  }
  if (kind == ExprKind::Name) {
    auto link = ctx.index.link_of(expr);
    const zarn_hir::Reference* ref = link ? hir.reference(ReferenceId(*link)) : nullptr;
    if (ref != nullptr && ref->target) {
      const TypeRef* symbol = state.symbol_type(*ref->target);
      if (symbol == nullptr || helpers::refinable_by_some_expectation(*symbol)) return false;
    }
  }
  const TypeRef* own = state.expr_type(hir, expr);
  return own != nullptr && !helpers::refinable_by_some_expectation(*own);
}

const TypeRef* write_expectation(const InferContext& ctx, const WorkingState& state,
                                 SymbolId symbol) {
  // Read without noting it: while it is not settled, only that counts, and
  // once it is, the caller notes the read where the type comes to matter.
  const TypeRef* type = state.result().symbol_types.find(symbol);
  if (WorkingState::settled_symbol_type(type)) return type;
  if (const auto read = state.settled_read(symbol, ctx.hir.exprs.size(), ctx.hir.symbols.size())) {
    state.add_reads(std::span<const WorkingState::Read>(&*read, 1));
  } else {
    (void)state.symbol_type(symbol);
  }
  const zarn_hir::Symbol* info = ctx.hir.symbol(symbol);
  if (info == nullptr || !info->annotation) return nullptr;
  return &*info->annotation;
}

std::optional<TypeRef> expected_object_field_type(const TypeRef& expected, std::string_view name) {
  std::deque<TypeRef> joined;
  const TypeRef* type = expected_object_field_view(expected, name, joined);
  if (type == nullptr) return std::nullopt;
  return *type;
}

bool propagate_expected_type_to_expr(const InferContext& ctx, WorkingState& state, ExprId expr,
                                     const TypeRef& expected) {
  PropagationScratch scratch;
  return propagate_expected_type_to_expr(ctx, state, expr, expected, scratch);
}

bool propagate_expected_type_to_expr(const InferContext& ctx, WorkingState& state, ExprId expr,
                                     const TypeRef& expected, PropagationScratch& scratch) {
  const FileHir& hir = ctx.hir;
  const FileIndex& index = ctx.index;
  bool changed = false;
  // Branches, blocks and parentheses nest as deep as the parser allows, so
  // the walk keeps its own stack; parts are done before their expression's
  // own slot. An expression met twice (broken code can hand one node back
  // under two roles) is pushed into once.
  std::vector<Task>& stack = scratch.stack;
  std::vector<Task>& parts = scratch.parts;
  stack.clear();
  scratch.joined.clear();
  SeenSet seen(scratch.seen);
  if (!(scratch.root == expected)) scratch.root = expected;
  stack.push_back(Task{expr, &scratch.root, false});
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    if (task.own_slot) {
      changed |= state.merge_expr_if_refinable(hir, task.expr, *task.expected);
      continue;
    }
    const zarn_hir::ExprInfo* info = hir.expr(task.expr);
    if (info == nullptr || !seen.insert(task.expr.value)) continue;
    const ExprId e = task.expr;
    const TypeRef& x = *task.expected;
    const auto record = index.record_of(e);
    const ExprKind kind = info->kind;
    // `x += v` computes its value from the operator: the target's type is
    // no expectation for it, nor for `v` (it would feed the symbol's type
    // back into its own write).
    if (kind == ExprKind::Assign && record && *record < hir.assignments.size() &&
        hir.assignments[*record].op != zarn_hir::AssignOperator::Assign) {
      continue;
    }
    // A non-empty array literal takes its type from its items, which receive
    // the element type below: merging the expectation into its own slot
    // while the items are still untyped would keep the expected element
    // next to the real one (`[1.5]` expected `array<int>`).
    const bool items_decide = kind == ExprKind::Array && record && *record < hir.arrays.size() &&
                              !hir.arrays[*record].items.empty();
    if (!items_decide) stack.push_back(Task{e, &x, true});
    parts.clear();
    if (kind == ExprKind::Name) {
      auto link = index.link_of(e);
      const zarn_hir::Reference* ref = link ? hir.reference(ReferenceId(*link)) : nullptr;
      if (ref != nullptr && ref->target) {
        changed |= state.merge_symbol_if_refinable(*ref->target, x);
      }
    } else if (kind == ExprKind::Array) {
      if (record && *record < hir.arrays.size() && x.kind() == TypeKind::Array) {
        for (ExprId item : hir.arrays[*record].items) push(parts, item, x.element());
      }
    } else if (kind == ExprKind::Object) {
      for (std::uint32_t id : index.object_fields_of(e)) {
        if (id >= hir.object_fields.size()) continue;
        const zarn_hir::ObjectFieldInfo& field = hir.object_fields[id];
        if (!field.value) continue;
        if (const TypeRef* type = expected_object_field_view(x, field.name, scratch.joined)) {
          push(parts, field.value, *type);
        }
      }
    } else if (kind == ExprKind::If) {
      if (record && *record < hir.ifs.size()) {
        push(parts, hir.ifs[*record].then_branch, x);
        push(parts, hir.ifs[*record].else_branch, x);
      }
    } else if (kind == ExprKind::Switch) {
      if (record && *record < hir.switches.size()) {
        for (const auto& value : hir.switches[*record].arm_values) push(parts, value, x);
      }
    } else if (kind == ExprKind::Closure) {
      if (record && *record < hir.closures.size() && x.kind() == TypeKind::Function) {
        changed |= push_into_closure(hir, state, e, hir.closures[*record].body, x, parts);
      }
    } else if (kind == ExprKind::Assign) {
      if (record && *record < hir.assignments.size()) {
        push(parts, hir.assignments[*record].value, x);
      }
    } else if (kind == ExprKind::Paren) {
      if (auto inner = index.link_of(e)) push(parts, ExprId(*inner), x);
    } else if (kind == ExprKind::Block) {
      if (record && *record < hir.blocks.size()) {
        const zarn_hir::Body* body = hir.body(hir.blocks[*record].body);
        if (body != nullptr && body->falls_through) push(parts, body->tail, x);
      }
    }
    // Parts in source order: the stack pops the last pushed first.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) stack.push_back(*part);
  }
  return changed;
}

}  // namespace zarn_db::infer::propagation
