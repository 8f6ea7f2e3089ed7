// Questions asked while the cursor stands inside a call: which call it is,
// which argument the cursor is in, the parameters and return type of the
// local function it calls, the signature of its callee, and which function
// (and receiver type) encloses an offset.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zarn_hir/model.h"
#include "zarn_hir/query.h"
#include "zarn_hir/slots.h"

namespace zarn_hir {

/// One parameter of a called function.
struct ParameterHintParameter {
  std::string name;
  /// The parameter's declared type (from the function's `@param` tag).
  std::optional<TypeRef> ty;
  /// Always present in hints built here.
  std::optional<SymbolId> symbol;

  friend bool operator==(const ParameterHintParameter&, const ParameterHintParameter&) = default;
};

/// Signature help for the call at a position.
struct ParameterHint {
  /// The called function's name.
  std::string name;
  /// One per parameter, in declaration order.
  std::vector<ParameterHintParameter> parameters;
  /// The return type of the function's annotation when that is a function
  /// type.
  std::optional<TypeRef> return_type;
  SymbolLocation function;
  std::uint32_t active_parameter = 0;
  CallId call;

  friend bool operator==(const ParameterHint&, const ParameterHint&) = default;
};

/// The innermost call containing the offset.
std::optional<CallId> call_at_offset(const FileHir& hir, TextSize offset);
std::optional<CallId> call_at_cursor(const FileHir& hir, TextSize offset);

/// The argument the offset is in (or, in the gap after an argument, the
/// next one). A `call!(fp, ...)` shifts every index down by one, so the
/// function pointer itself has none. A call without arguments gives 0.
/// `references` are the model's references; only the callee's name is read
/// (an out-of-range callee reference counts as no callee).
std::optional<std::uint32_t> active_parameter_index(
    const IdVector<ReferenceId, Reference>& references, const CallSite& call, TextSize offset);
std::optional<std::uint32_t> active_parameter_at_offset(const FileHir& hir, TextSize offset);
/// Retries at the cursor's previous byte when there is no call, or no
/// active parameter, at the offset.
std::optional<std::uint32_t> active_parameter_at_cursor(const FileHir& hir, TextSize offset);

/// The hint for the call at the offset; only calls resolved to a function
/// of this file get one.
std::optional<ParameterHint> parameter_hint_at(const FileHir& hir, TextSize offset);
std::optional<ParameterHint> parameter_hint_at_cursor(const FileHir& hir, TextSize offset);

/// The signature of a call's callee: the local callee's function-type
/// annotation, or (for an unannotated local callee, or a callee that is not
/// local) the external index's function entry under the callee's name.
std::optional<FunctionTypeRef> call_signature(const FileHir& hir, CallId call,
                                              const ExternalSignatureIndex* external);

/// The fn item whose body encloses the offset; closure and block scopes are
/// passed through. None at file level.
std::optional<SymbolId> enclosing_function_symbol_at(const FileHir& hir, TextSize offset);

/// The receiver type of the enclosing typed method; `TypeRef::Unknown`
/// inside a plain fn; none at file level.
std::optional<TypeRef> this_type_at(const FileHir& hir, TextSize offset);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const ParameterHint& hint);

}  // namespace zarn_hir
