// Which callables a call can reach, with their signatures: local functions
// and their overloads, function values held in variables, host functions,
// external signatures and methods.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer::calls::targets {

using zarn_hir::FunctionTypeRef;

/// One possible callee.
struct CallableTarget {
  /// Parameters (a method's receiver excluded) and return type, specialised
  /// for the call's argument types where generic.
  FunctionTypeRef signature;
  /// The function symbol of the file when the target is that function's
  /// own type; none otherwise.
  std::optional<SymbolId> symbol;

  friend bool operator==(const CallableTarget&, const CallableTarget&) = default;
};

/// Call resolutions remembered per call site. An entry holds the state
/// entries (expression slots and symbols) its computation read and the
/// change count it was computed at; it stays valid while none of those
/// entries changed since, whatever else changed.
struct CallMemo {
  struct Remembered {
    bool valid = false;
    std::uint64_t stamp = 0;
    WorkingState::ReadSet reads;

    bool holds(const WorkingState& state) const {
      return valid && state.reads_unchanged(reads, stamp);
    }
  };
  struct Entry {
    /// The targets for the argument types `args`.
    Remembered targets_memo;
    ArgTypeList args;
    std::vector<CallableTarget> targets;
    /// The expected call signature.
    Remembered expected_memo;
    std::optional<FunctionTypeRef> expected;
  };
  /// By position in the model's call table.
  std::vector<Entry> entries;
};

/// The memo entry of a call of the model's table; none when the state does
/// not remember resolutions.
CallMemo::Entry* call_memo_entry(const InferContext& ctx, const WorkingState& state,
                                 const zarn_hir::CallSite& call);

/// The targets of a call site, in source order without duplicates. The
/// argument types, when given, are those of every argument of the call.
std::vector<CallableTarget> callable_targets_for_call(const InferContext& ctx,
                                                      const WorkingState& state,
                                                      const zarn_hir::CallSite& call,
                                                      const ArgTypeList* arg_types);

/// As `callable_targets_for_call`, without copying a remembered answer:
/// the view holds until this call site is resolved again. Without a memo
/// the targets are computed into `storage`.
std::span<const CallableTarget> callable_targets_view(const InferContext& ctx,
                                                      const WorkingState& state,
                                                      const zarn_hir::CallSite& call,
                                                      const ArgTypeList* arg_types,
                                                      std::vector<CallableTarget>& storage);

/// Symbols whose uses are being expanded; a symbol met again on the stack
/// contributes nothing, which cuts recursive definitions (`f = f`).
using VisitingStack = std::vector<SymbolId>;

/// The targets of `name` written at `offset`: the visible symbols of that
/// name, else the host functions and the external signature of that name.
/// The stack is carried through (give an empty one at the top level).
std::vector<CallableTarget> named_callable_targets_at_offset(const InferContext& ctx,
                                                             const WorkingState& state,
                                                             std::string_view name,
                                                             zarn_hir::TextSize offset,
                                                             const ArgTypeList* arg_types,
                                                             VisitingStack& visiting);

/// Appends the universal method `name` when the argument count fits.
void builtin_universal_method_targets(std::string_view name, const ArgTypeList* arg_types,
                                      std::vector<CallableTarget>& targets);

/// Appends the imported methods `name` whose receiver matches.
void imported_method_targets_for_name(std::span<const ImportedMethodSignature> methods,
                                      std::string_view name, const TypeRef& receiver,
                                      const ArgTypeList* arg_types,
                                      std::vector<CallableTarget>& targets);

/// The merged signature of the imported methods a member access names.
std::optional<FunctionTypeRef> imported_method_signature_for_expr(const InferContext& ctx,
                                                                  const WorkingState& state,
                                                                  ExprId expr,
                                                                  const ArgTypeList* arg_types);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const CallableTarget& target);

}  // namespace zarn_db::infer::calls::targets
