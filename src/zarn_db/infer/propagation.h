// Expected types flowing down into expressions: initialisers, returned
// values and call arguments refine vague parts of their types.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "zarn_db/infer/context.h"

namespace zarn_db::infer::propagation {

/// The work lists of `propagate_expected_type_to_expr`, kept by a caller
/// that pushes many expectations so that each push allocates nothing.
struct PropagationScratch {
  /// An expected type is lent to the tasks: it is the walk's own copy of
  /// the type pushed (`root`), a part of its node, or a type joined on the
  /// way (`joined`). Each copy of a type is a locked count of its node.
  struct Task {
    ExprId expr;
    const TypeRef* expected = nullptr;
    /// Set once the parts were pushed: merge into the expression's own slot.
    bool own_slot = false;
  };
  std::vector<Task> stack;
  std::vector<Task> parts;
  /// The expressions pushed into so far, while they are few.
  std::vector<std::uint32_t> seen;
  /// The type pushed: held, since the merges on the way may replace the
  /// entry it was lent from.
  TypeRef root;
  /// Expected types of fields joined over union members (no part of
  /// `root`); a deque keeps them in place as it grows.
  std::deque<TypeRef> joined;
};

/// Pushes the expected type into the expression and its parts where their
/// types may be refined; true when any slot or symbol changed.
bool propagate_expected_type_to_expr(const InferContext& ctx, WorkingState& state, ExprId expr,
                                     const TypeRef& expected);
bool propagate_expected_type_to_expr(const InferContext& ctx, WorkingState& state, ExprId expr,
                                     const TypeRef& expected, PropagationScratch& scratch);

/// Whether pushing any expected type into the expression would change
/// nothing: it takes no expectation into parts of its own (a name's symbol
/// aside), and its type (and the named symbol's) is there and cannot be
/// refined by any expectation. Reads what the push would read first, so a
/// caller that records reads learns when this may no longer hold.
bool settled_for_any_expectation(const InferContext& ctx, const WorkingState& state,
                                 ExprId expr);

/// What a write into `symbol` is expected to hold: the symbol's type once
/// it is settled (`WorkingState::settled_symbol_type`), else its annotation;
/// null for none. While the type is not settled, only whether it is settled
/// is read (its `settled_read` entry); a settled type is not noted as read
/// (the caller reads the symbol once the type comes to matter). Lent from
/// the state or the model.
const TypeRef* write_expectation(const InferContext& ctx, const WorkingState& state,
                                 SymbolId symbol);

/// Notes that the expectation of a call argument (the merge of the call's
/// targets) was worked out for a push; `argument_expectations` tells how
/// many this thread worked out so far: tests compare the counts of growing
/// inputs.
void note_argument_expectation() noexcept;
std::uint64_t argument_expectations() noexcept;

/// The type expected for field `name` of an object literal that is expected
/// to be of type `expected`.
std::optional<TypeRef> expected_object_field_type(const TypeRef& expected, std::string_view name);

}  // namespace zarn_db::infer::propagation
