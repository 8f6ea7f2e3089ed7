// Typing of members and small expression helpers shared by the inference
// steps and the builtin catalog: the largest inner expression, string
// literal values, unit-likeness and the body of a loop; member, field and
// method types of receivers.
#pragma once

#include <cstdint>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_hir/model.h"
#include "zarn_hir/slots.h"

namespace zarn_db::infer::objects {

using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::TypeSlotAssignments;

/// The widest expression strictly inside the expression's range (the later
/// one on equal widths), ignoring zero-width error expressions; what a
/// parenthesis holds. None for `()`.
std::optional<ExprId> largest_inner_expr(const FileHir& hir, ExprId expr);

/// The text between the quotes of a double-quoted string literal, escapes
/// left as written; none for every other expression (back-tick strings
/// included). Borrowed from the model.
std::optional<std::string_view> string_literal_value(const FileHir& hir, ExprId expr);
std::optional<std::string_view> string_literal_value(const InferContext& ctx, ExprId expr);

/// The host type whose methods a receiver of this type has (`int`, `string`,
/// `array`, `map`, a named type's name, ...); none for types without host
/// methods.
std::optional<std::string_view> host_type_name(const zarn_hir::TypeRef& type);

/// Whether the expression is `()` or, seen through parentheses, has the
/// unit type in its slot.
bool expr_is_unit_like(const FileHir& hir, const TypeSlotAssignments& slots, ExprId expr);
/// As above, through the index's links and the state's reads.
bool expr_is_unit_like(const InferContext& ctx, const WorkingState& state, ExprId expr);

/// The widest body of a loop scope strictly inside the expression's range
/// (the later body on equal widths): the loop's own body.
std::optional<BodyId> direct_loop_body(const FileHir& hir, ExprId expr);

/// The type of the expression read as a place rooted at a symbol.
std::optional<TypeRef> infer_symbol_read_type(const InferContext& ctx, const WorkingState& state,
                                              ExprId expr);
/// The same for a member or index expression, without looking up its kind.
std::optional<TypeRef> infer_place_read_type(const InferContext& ctx, const WorkingState& state,
                                             ExprId expr);
/// `infer_place_read_type` lent: a pointer to a type the state or the model
/// holds (valid while they stay as they are) while `held` (empty on entry)
/// stays empty, else into `held`, which then holds the type; null for none.
const TypeRef* infer_place_read_type_view(const InferContext& ctx, const WorkingState& state,
                                          ExprId expr, std::optional<TypeRef>& held);

/// How many object literal fields this thread has looked at so far while
/// collecting field value expressions: tests compare the counts of growing
/// inputs.
std::uint64_t field_visits() noexcept;

/// The expressions that may give the named field of the expression's value:
/// object literal fields, branches, blocks, writes of a variable, one-step
/// member writes, and member paths through their receivers. Cycles
/// (`a = a`, `node = node.next`) contribute nothing.
std::vector<ExprId> field_value_exprs_from_expr(const InferContext& ctx, ExprId expr,
                                                const std::string& name);
/// As above for a variable's writes and member writes, ascending, without
/// repeats.
std::vector<ExprId> field_value_exprs_from_symbol(const InferContext& ctx, SymbolId symbol,
                                                  const std::string& name);

/// The type of member `name` of the receiver's value.
std::optional<TypeRef> infer_member_type_from_expr(const InferContext& ctx,
                                                   const WorkingState& state, ExprId receiver,
                                                   std::string_view name);

/// The join of all field types of an object type.
std::optional<TypeRef> inferred_object_value_union(std::span<const ObjectField> fields);

/// Whether a member call on a value of this type may call a field holding a
/// function (objects, maps, and unions or ambiguous types with one).
bool type_supports_field_method_ambiguity(const TypeRef& type);

/// The same on an expression's slot type; false without one.
bool receiver_supports_field_method_ambiguity(const FileHir& hir, const TypeSlotAssignments& slots,
                                              ExprId expr);

/// Whether a member access of this name on an object or map receiver (or
/// a nullable one) may name a method: one of the map methods typed by the
/// receiver's values, a method of the host type "map", or an imported
/// method of that name. When not, both method lookups of such an access
/// find nothing, whatever the receiver's fields.
bool map_receiver_may_have_method(const InferContext& ctx, std::string_view name);

/// The host type method a member access names, on its receiver's type.
std::optional<FunctionTypeRef> host_method_signature_for_expr(const InferContext& ctx,
                                                              const WorkingState& state,
                                                              ExprId expr,
                                                              const ArgTypeList* arg_types);

/// The host type method of a receiver type: the exact array and map
/// signatures first, then the host type's overloads chosen by the argument
/// types; unions and ambiguous types merge their members' signatures.
std::optional<FunctionTypeRef> host_method_signature_for_type(const TypeRef& receiver,
                                                              std::string_view method,
                                                              std::span<const HostType> host_types,
                                                              const ArgTypeList* arg_types);

/// The method of the host type of that name, specialised for the receiver.
std::optional<FunctionTypeRef> host_method_signature_for_name(const TypeRef& receiver,
                                                              std::string_view type_name,
                                                              std::string_view method,
                                                              std::span<const HostType> host_types,
                                                              const ArgTypeList* arg_types);

/// Exact signatures of the element-typed array methods and the value-typed
/// map methods (objects count as maps); none for other receivers, methods or
/// argument counts.
std::optional<FunctionTypeRef> specialized_builtin_method_signature(const TypeRef& receiver,
                                                                    std::string_view method,
                                                                    const ArgTypeList* arg_types);
std::optional<FunctionTypeRef> specialized_map_like_method_signature(TypeRef value,
                                                                     std::string_view method,
                                                                     const ArgTypeList* arg_types);

/// The signature of a call of the receiver's member `name` as a function
/// held in a field.
std::optional<FunctionTypeRef> callable_field_signature(const InferContext& ctx,
                                                        const WorkingState& state, ExprId receiver,
                                                        std::string_view name,
                                                        const ArgTypeList* arg_types);

/// The type of the imported module member a namespace path names.
std::optional<TypeRef> imported_module_member_type_for_expr(const InferContext& ctx, ExprId expr);

}  // namespace zarn_db::infer::objects
