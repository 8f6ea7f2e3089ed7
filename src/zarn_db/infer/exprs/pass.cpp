#include "zarn_db/infer/exprs/pass.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "zarn_base/mapped_table.h"
#include "zarn_db/builtin/semantic_keys.h"
#include "zarn_db/builtin/semantics.h"
#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/exprs/flow.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/loops.h"
#include "zarn_db/infer/objects.h"
#include "zarn_db/infer/read_targets.h"

namespace zarn_db::infer::exprs {

using builtin::semantic_keys::BuiltinSemanticKey;
using helpers::join_types;
using zarn_hir::ExprInfo;
using zarn_hir::ExprKind;
using zarn_hir::TypeKind;


TypeRef call_result_type(std::span<const calls::targets::CallableTarget> targets) {
  // One target of a plain return type is the ambiguous type of itself:
  // taken as it is, without a member list.
  if (targets.size() == 1 && targets.front().signature.ret.kind() != TypeKind::Ambiguous) {
    return targets.front().signature.ret;
  }
  std::vector<TypeRef> returns;
  returns.reserve(targets.size());
  for (const auto& target : targets) returns.push_back(target.signature.ret);
  return helpers::make_ambiguous_type(std::move(returns));
}

namespace {

using Candidate = std::optional<TypeRef>;

/// An expression's candidate: none, a type worked out (`owned`), or a type
/// the state or the model holds, lent (`lent`, valid while they stay as
/// they are). Names, member reads, parentheses and blocks mostly give a
/// type held elsewhere: when it equals what the slot holds already, nothing
/// is copied (a copy and its drop are two locked counts of the node).
struct Result {
  const TypeRef* lent = nullptr;
  std::optional<TypeRef> owned;

  Result() = default;
  Result(std::nullopt_t) {}
  Result(TypeRef type) : owned(std::move(type)) {}
  Result(std::optional<TypeRef> type) : owned(std::move(type)) {}

  static Result lend(const TypeRef* type) {
    Result result;
    result.lent = type;
    return result;
  }
  /// From a view that lends `type` while `held` is empty, and otherwise
  /// points at `held` or into it (which goes with the caller).
  static Result from_view(const TypeRef* type, std::optional<TypeRef>& held) {
    Result result;
    if (type == nullptr) return result;
    if (!held) {
      result.lent = type;
    } else if (type == &*held) {
      result.owned = std::move(*held);
    } else {
      result.owned = TypeRef(*type);
    }
    return result;
  }
  /// The candidate; null for none.
  const TypeRef* get() const { return owned ? &*owned : lent; }
  /// The candidate, owned (a lent one copied); for a candidate there is.
  TypeRef take() && { return owned ? std::move(*owned) : TypeRef(*lent); }
};

struct Pass {
  const InferContext& ctx;
  const WorkingState& state;

  const FileHir& hir() const { return ctx.hir; }

  /// The expression's side record (for the kinds that have one), call
  /// site, inner expression of a parenthesis or name reference: lowering's
  /// link, which the file index's `record` and `link` tables copy for these
  /// kinds. Read from the expression's own entry, beside its kind, rather
  /// than from one more table per expression.
  static FileIndex::Slot linked(const ExprInfo& info) { return FileIndex::Slot{info.link}; }

  const TypeRef* type_of(const std::optional<ExprId>& expr) const {
    return expr ? state.expr_type(ctx.hir, *expr) : nullptr;
  }
  /// For an id at hand: no optional is built for it (which is stored in
  /// two parts and read back in one, a stall).
  const TypeRef* type_of(ExprId expr) const { return state.expr_type(ctx.hir, expr); }

  /// The symbol's inferred entry, else its annotation.
  const TypeRef* symbol_type_or_annotation(SymbolId id) const {
    if (const TypeRef* type = state.symbol_type(id)) return type;
    const zarn_hir::Symbol* symbol = hir().symbol(id);
    if (symbol && symbol->annotation) return &*symbol->annotation;
    return nullptr;
  }

  Result name(ExprId e, const ExprInfo& info) const {
    auto ref_id = linked(info);
    if (!ref_id) return std::nullopt;
    const zarn_hir::Reference& ref = hir().references[ReferenceId(*ref_id)];
    if (ref.kind == zarn_hir::ReferenceKind::This) {
      auto found = ctx.index.this_types.find(e.value);
      if (found == ctx.index.this_types.end() || !found->second) return std::nullopt;
      return Result::lend(&*found->second);
    }
    if (!ref.target) {
      if (const TypeRef* external = ctx.external.get(ref.name)) return Result::lend(external);
      return std::nullopt;
    }
    const zarn_hir::Symbol* symbol = hir().symbol(*ref.target);
    if (symbol == nullptr) return std::nullopt;
    if (symbol->kind == zarn_hir::SymbolKind::Function) {
      if (auto overloads = calls::targets::overload_set_type(ctx, state, e)) return overloads;
    }
    std::optional<TypeRef> held;
    if (const TypeRef* flow = flow_sensitive_symbol_type_view_at_offset(
            ctx, state, *ref.target, *symbol, info.range.start, held)) {
      // No narrowing changes the type: no key, no walk of the containers,
      // and a stored type is lent.
      if (!narrowing_may_change(*flow)) return Result::from_view(flow, held);
      // A type worked out into `held` is taken from it, a stored one copied.
      TypeRef type = held && flow == &*held ? std::move(*held) : *flow;
      return refined_target_type_at_offset(ctx, state, std::move(type),
                                           helpers::ReadTargetKey{*ref.target, {}},
                                           info.range.start, e);
    }
    if (const TypeRef* type = symbol_type_or_annotation(*ref.target)) return Result::lend(type);
    return std::nullopt;
  }

  Candidate literal(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    switch (hir().literals[*record].kind) {
      case zarn_hir::LiteralKind::Int:
        return TypeRef::Int;
      case zarn_hir::LiteralKind::Float:
        return TypeRef::Float;
      case zarn_hir::LiteralKind::String:
        return TypeRef::String;
      case zarn_hir::LiteralKind::Char:
        return TypeRef::Char;
      case zarn_hir::LiteralKind::Bool:
        return TypeRef::Bool;
      case zarn_hir::LiteralKind::Other:
        return std::nullopt;
    }
    return std::nullopt;
  }

  Candidate array(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    std::optional<TypeRef> joined;
    for (ExprId item : hir().arrays[*record].items) {
      const TypeRef* type = type_of(item);
      if (type == nullptr) continue;
      joined = joined ? TypeRef(join_types(*joined, *type)) : TypeRef(*type);
    }
    return TypeRef::array(std::move(joined).value_or(TypeRef::Unknown));
  }

  /// The last object built, by the names and types of its fields in
  /// table order: objects of one shape whose values have equal types (the
  /// links of a chain, rows of a table) give the same type, which is then
  /// taken without building and sharing its field list again.
  /// A field value by the identity of its type: the kind and the number
  /// of its node, never reused by another node (so an equal identity is an
  /// equal type, and the memo need not hold the values, which would cost a
  /// locked count per field at every object).
  struct ValueIdentity {
    std::uint64_t node = 0;
    TypeKind kind = TypeKind::Unknown;
    static ValueIdentity of(const TypeRef& type) { return {type.node_id(), type.kind()}; }
    friend bool operator==(const ValueIdentity&, const ValueIdentity&) = default;
  };
  struct ObjectMemo {
    std::vector<std::pair<std::string_view, ValueIdentity>> inputs;
    std::optional<TypeRef> result;
  };
  mutable ObjectMemo last_object{};
  /// The field values of the object at hand, lent from the state (which no
  /// evaluation changes): compared with the memo without copying them.
  mutable std::vector<std::pair<std::string_view, const TypeRef*>> object_inputs{};

  /// Whether a field of the object at hand, `now` at `i`, is the memo's
  /// field `i` (the memo holding as many).
  bool same_input(std::size_t i, std::string_view name, const TypeRef& value) const {
    const std::pair<std::string_view, ValueIdentity>& before = last_object.inputs[i];
    if (ValueIdentity::of(value) != before.second) return false;
    // The model keeps one copy of each name: the names of one shape
    // mostly share their characters, told without comparing them.
    const std::string_view b = before.first;
    return name.size() == b.size() && (name.data() == b.data() || name == b);
  }

  Candidate object(ExprId e) const {
    bool seen = false;
    return object_type(e, seen);
  }

  /// The object literal's type, lent: the memo's result (or, without
  /// memos, `object_scratch`), valid until the next object is computed.
  /// Nothing is copied for a shape seen last (`seen` then set).
  const TypeRef& object_type(ExprId e, bool& seen) const {
    const auto ids = ctx.index.object_fields_of(e);
    std::vector<std::pair<std::string_view, const TypeRef*>>& inputs = object_inputs;
    // Compared with the memo while the fields are read: a shape seen last
    // returns without a second walk, and without listing the fields. Every
    // field is read either way (the reads are the object's).
    std::size_t listed = 0;
    if (state.use_memos && last_object.result && last_object.inputs.size() == ids.size()) {
      for (; listed < ids.size(); ++listed) {
        const zarn_hir::ObjectFieldInfo& field = hir().object_fields[ids[listed]];
        const TypeRef* value = type_of(field.value);
        if (!same_input(listed, field.name, value == nullptr ? TypeRef::Unknown : *value)) break;
      }
      if (listed == ids.size()) {
        seen = true;
        return *last_object.result;
      }
    }
    inputs.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const zarn_hir::ObjectFieldInfo& field = hir().object_fields[ids[i]];
      // The fields compared above are read again unrecorded: each field
      // is noted read once, as before.
      const TypeRef* value = nullptr;
      if (i >= listed) {
        value = type_of(field.value);
      } else if (field.value && field.value->index() < hir().exprs.size()) {
        value = state.result().expr_types.get(zarn_hir::type_slot_of(*field.value));
      }
      if (value == nullptr) value = &TypeRef::Unknown;
      inputs[i] = {field.name, value};
    }
    const bool remember = state.use_memos;
    std::vector<zarn_hir::ObjectField> fields;
    fields.reserve(inputs.size());
    // Few fields are matched by name in place; many through a map.
    constexpr std::size_t scanned = 16;
    std::unordered_map<std::string_view, std::size_t> position;
    for (const auto& [name, value] : inputs) {
      const TypeRef& type = *value;
      std::size_t at = fields.size();
      if (inputs.size() <= scanned) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].name == name) {
            at = i;
            break;
          }
        }
      } else {
        at = position.try_emplace(name, fields.size()).first->second;
      }
      if (at == fields.size()) {
        fields.push_back(zarn_hir::ObjectField{std::string(name), type});
      } else {
        fields[at].type = join_types(fields[at].type, type);
      }
    }
    TypeRef result = TypeRef::object(std::move(fields));
    if (!remember) {
      object_scratch = std::move(result);
      return object_scratch;
    }
    last_object.inputs.clear();
    for (const auto& [name, value] : inputs) {
      last_object.inputs.emplace_back(name, ValueIdentity::of(*value));
    }
    last_object.result = std::move(result);
    return *last_object.result;
  }
  /// `object_type`'s result without memos.
  mutable TypeRef object_scratch{};

  Candidate if_expr(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::IfExprInfo& info = hir().ifs[*record];
    return loops::join_expr_types(ctx, state, info.then_branch, info.else_branch);
  }

  Candidate switch_expr(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    std::optional<TypeRef> joined;
    for (const std::optional<ExprId>& value : hir().switches[*record].arm_values) {
      const TypeRef* type = type_of(value);
      if (type == nullptr) continue;
      joined = joined ? TypeRef(join_types(*joined, *type)) : TypeRef(*type);
    }
    return joined;
  }

  Candidate path(ExprId e, const ExprInfo& expr) const {
    auto record = linked(expr);
    auto names = ctx.index.path_names.find(e.value);
    const PathNames* path_names = names == ctx.index.path_names.end() ? nullptr : &names->second;
    if (record && hir().paths[*record].is_global && path_names && path_names->parts &&
        path_names->parts->size() == 1) {
      auto constants = ctx.index.file_constants.find(path_names->parts->front());
      if (constants != ctx.index.file_constants.end()) {
        for (SymbolId constant : constants->second) {
          if (const TypeRef* type = symbol_type_or_annotation(constant)) return *type;
        }
      }
    }
    if (auto member = objects::imported_module_member_type_for_expr(ctx, e)) return member;
    if (path_names && path_names->name) {
      if (const TypeRef* external = ctx.external.get(*path_names->name)) return *external;
    }
    return std::nullopt;
  }

  Candidate closure(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::Body* body = hir().body(hir().closures[*record].body);
    if (body == nullptr) return std::nullopt;
    zarn_hir::FunctionTypeRef signature;
    if (const zarn_hir::Scope* scope = hir().scope(body->scope)) {
      for (SymbolId id : scope->symbols) {
        const zarn_hir::Symbol* symbol = hir().symbol(id);
        if (symbol == nullptr || symbol->kind != zarn_hir::SymbolKind::Parameter) continue;
        const TypeRef* type = symbol_type_or_annotation(id);
        signature.params.push_back(type ? *type : TypeRef::Unknown);
      }
    }
    auto result = loops::function_like_body_result_type(ctx, state, hir().closures[*record].body);
    signature.ret = std::move(result).value_or(TypeRef::Unknown);
    return TypeRef::function(std::move(signature));
  }

  Candidate unary(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::UnaryExprInfo& info = hir().unaries[*record];
    const TypeRef* operand = type_of(info.operand);
    if (operand == nullptr) return std::nullopt;
    switch (info.op) {
      case zarn_hir::UnaryOperator::Not:
        if (builtin::semantic_keys::type_may_be_bool(*operand)) return TypeRef::Bool;
        return std::nullopt;
      case zarn_hir::UnaryOperator::Plus:
      case zarn_hir::UnaryOperator::Minus:
        if (builtin::semantic_keys::type_may_be_numeric(*operand)) return *operand;
        return std::nullopt;
    }
    return std::nullopt;
  }

  /// Arithmetic over int, float and decimal; none for anything else.
  static Candidate numeric_result(const TypeRef* left, const TypeRef* right) {
    if (left == nullptr || right == nullptr) return std::nullopt;
    auto is_numeric = [](TypeKind kind) {
      return kind == TypeKind::Int || kind == TypeKind::Float || kind == TypeKind::Decimal;
    };
    const TypeKind l = left->kind();
    const TypeKind r = right->kind();
    if (!is_numeric(l) || !is_numeric(r)) return std::nullopt;
    if (l == r) return *left;
    if (l == TypeKind::Decimal || r == TypeKind::Decimal) return TypeRef::Decimal;
    return TypeRef::Float;
  }

  /// An array of the joined element types of both sides.
  static Candidate joined_element(const TypeRef* left, const TypeRef* right) {
    std::optional<TypeRef> l = left ? helpers::array_item_type(*left) : std::nullopt;
    std::optional<TypeRef> r = right ? helpers::array_item_type(*right) : std::nullopt;
    if (l && r) return TypeRef::array(join_types(*l, *r));
    if (l) return TypeRef::array(std::move(*l));
    if (r) return TypeRef::array(std::move(*r));
    return std::nullopt;
  }

  static Candidate join_present(const TypeRef* left, const TypeRef* right) {
    if (left && right) return join_types(*left, *right);
    if (left) return *left;
    if (right) return *right;
    return std::nullopt;
  }

  Candidate binary(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::BinaryExprInfo& info = hir().binaries[*record];
    const TypeRef* left = type_of(info.lhs);
    const TypeRef* right = type_of(info.rhs);
    auto key = builtin::semantic_keys::builtin_binary_semantic_key(info.op, left, right);
    if (!key) return std::nullopt;
    switch (*key) {
      case BuiltinSemanticKey::ContainsArray:
      case BuiltinSemanticKey::ContainsString:
      case BuiltinSemanticKey::ContainsBlob:
      case BuiltinSemanticKey::ContainsMap:
      case BuiltinSemanticKey::ContainsRange:
      case BuiltinSemanticKey::EqualityString:
      case BuiltinSemanticKey::EqualityScalar:
      case BuiltinSemanticKey::EqualityContainer:
      case BuiltinSemanticKey::ComparisonString:
      case BuiltinSemanticKey::ComparisonNumber:
        return TypeRef::Bool;
      case BuiltinSemanticKey::RangeOperator:
        return TypeRef::Range;
      case BuiltinSemanticKey::RangeInclusiveOperator:
        return TypeRef::RangeInclusive;
      case BuiltinSemanticKey::NumericAddition:
      case BuiltinSemanticKey::NumericArithmetic:
        return numeric_result(left, right);
      case BuiltinSemanticKey::StringConcatenation:
        return TypeRef::String;
      case BuiltinSemanticKey::ArrayConcatenation:
        return joined_element(left, right);
      case BuiltinSemanticKey::BlobConcatenation:
        return TypeRef::Blob;
      case BuiltinSemanticKey::MapMerge:
        return helpers::infer_map_merge_result(left, right);
      case BuiltinSemanticKey::NullCoalesce:
        return join_present(left, right);
      case BuiltinSemanticKey::ArrayIndex:
      case BuiltinSemanticKey::ArrayRangeIndex:
      case BuiltinSemanticKey::BlobIndex:
      case BuiltinSemanticKey::BlobRangeIndex:
      case BuiltinSemanticKey::StringIndex:
      case BuiltinSemanticKey::StringRangeIndex:
      case BuiltinSemanticKey::MapIndex:
      case BuiltinSemanticKey::DynamicTagPropertyAccess:
      case BuiltinSemanticKey::MapPropertyAccess:
      case BuiltinSemanticKey::IntBitIndex:
      case BuiltinSemanticKey::IntBitRangeIndex:
      case BuiltinSemanticKey::NumericAssignment:
      case BuiltinSemanticKey::StringAppendAssignment:
      case BuiltinSemanticKey::ArrayAppendAssignment:
      case BuiltinSemanticKey::BlobAppendAssignment:
      case BuiltinSemanticKey::BitwiseAssignment:
      case BuiltinSemanticKey::NullCoalesceAssignment:
      case BuiltinSemanticKey::UnaryPlusNumber:
      case BuiltinSemanticKey::UnaryMinusNumber:
      case BuiltinSemanticKey::LogicalNotBool:
        return std::nullopt;
    }
    return std::nullopt;
  }

  Candidate assign(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::AssignExprInfo& info = hir().assignments[*record];
    const TypeRef* target = type_of(info.target);
    const TypeRef* value = type_of(info.value);
    if (info.op == zarn_hir::AssignOperator::Assign) {
      if (value == nullptr) return std::nullopt;
      return *value;
    }
    auto key = builtin::semantic_keys::builtin_assignment_semantic_key(info.op, target, value);
    if (!key) return std::nullopt;
    switch (*key) {
      case BuiltinSemanticKey::NumericAssignment:
      case BuiltinSemanticKey::BitwiseAssignment:
        return numeric_result(target, value);
      case BuiltinSemanticKey::StringAppendAssignment:
        return TypeRef::String;
      case BuiltinSemanticKey::ArrayAppendAssignment:
        return joined_element(target, value);
      case BuiltinSemanticKey::BlobAppendAssignment:
        return TypeRef::Blob;
      case BuiltinSemanticKey::NullCoalesceAssignment:
        return join_present(target, value);
      case BuiltinSemanticKey::ArrayIndex:
      case BuiltinSemanticKey::ArrayRangeIndex:
      case BuiltinSemanticKey::BlobIndex:
      case BuiltinSemanticKey::BlobRangeIndex:
      case BuiltinSemanticKey::StringIndex:
      case BuiltinSemanticKey::StringRangeIndex:
      case BuiltinSemanticKey::MapIndex:
      case BuiltinSemanticKey::DynamicTagPropertyAccess:
      case BuiltinSemanticKey::MapPropertyAccess:
      case BuiltinSemanticKey::IntBitIndex:
      case BuiltinSemanticKey::IntBitRangeIndex:
      case BuiltinSemanticKey::ContainsArray:
      case BuiltinSemanticKey::ContainsString:
      case BuiltinSemanticKey::ContainsBlob:
      case BuiltinSemanticKey::ContainsMap:
      case BuiltinSemanticKey::ContainsRange:
      case BuiltinSemanticKey::RangeOperator:
      case BuiltinSemanticKey::RangeInclusiveOperator:
      case BuiltinSemanticKey::NumericAddition:
      case BuiltinSemanticKey::NumericArithmetic:
      case BuiltinSemanticKey::EqualityString:
      case BuiltinSemanticKey::EqualityScalar:
      case BuiltinSemanticKey::EqualityContainer:
      case BuiltinSemanticKey::ComparisonString:
      case BuiltinSemanticKey::ComparisonNumber:
      case BuiltinSemanticKey::StringConcatenation:
      case BuiltinSemanticKey::ArrayConcatenation:
      case BuiltinSemanticKey::BlobConcatenation:
      case BuiltinSemanticKey::MapMerge:
      case BuiltinSemanticKey::NullCoalesce:
      case BuiltinSemanticKey::UnaryPlusNumber:
      case BuiltinSemanticKey::UnaryMinusNumber:
      case BuiltinSemanticKey::LogicalNotBool:
        return std::nullopt;
    }
    return std::nullopt;
  }

  Result paren(const ExprInfo& expr) const {
    auto inner = linked(expr);
    if (!inner) return std::nullopt;
    return Result::lend(type_of(ExprId(*inner)));
  }

  Result call(const ExprInfo& expr) const {
    auto index = linked(expr);
    if (!index) return std::nullopt;
    const zarn_hir::CallSite& site = hir().calls[zarn_hir::CallId(*index)];
    const zarn_hir::Reference* callee =
        site.callee_reference ? hir().reference(*site.callee_reference) : nullptr;
    if (callee && callee->name == "Fn") {
      return builtin::semantics::infer_fn_pointer_call_type(ctx, state, site);
    }
    const std::size_t skip = site.caller_scope && callee && callee->name == "call" ? 1 : 0;
    // The argument list and the target storage are the pass's, reused from
    // call to call: no allocation per evaluation once they have grown.
    ArgTypeList& args = call_args;
    args.clear();
    for (std::size_t i = skip; i < site.args.size(); ++i) {
      const TypeRef* type = type_of(site.args[i]);
      args.push_back(type ? std::optional<TypeRef>(*type) : std::nullopt);
    }
    call_targets.clear();
    auto targets = calls::targets::callable_targets_view(ctx, state, site, &args, call_targets);
    if (targets.empty()) return std::nullopt;
    // One target of a plain return type: its return type, lent.
    if (targets.size() == 1 && targets.front().signature.ret.kind() != TypeKind::Ambiguous) {
      return Result::lend(&targets.front().signature.ret);
    }
    // Joined once per list of targets the calls share.
    if (const TypeRef* joined = calls::targets::shared_call_result(ctx, state, site, targets)) {
      return Result::lend(joined);
    }
    return call_result_type(targets);
  }
  mutable ArgTypeList call_args{};
  mutable std::vector<calls::targets::CallableTarget> call_targets{};

  Candidate index(ExprId e, const ExprInfo& expr) const {
    if (auto read = objects::infer_place_read_type(ctx, state, e)) return read;
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::IndexExprInfo& info = hir().indexes[*record];
    const TypeRef* receiver = type_of(info.receiver);
    if (receiver == nullptr) return std::nullopt;
    const TypeRef* index_type = type_of(info.index);
    auto key = builtin::semantic_keys::builtin_index_semantic_key(*receiver, index_type);
    if (!key) return std::nullopt;
    switch (*key) {
      case BuiltinSemanticKey::ArrayIndex:
        return helpers::array_item_type(*receiver);
      case BuiltinSemanticKey::ArrayRangeIndex:
        if (auto item = helpers::array_item_type(*receiver)) {
          return TypeRef::array(std::move(*item));
        }
        return std::nullopt;
      case BuiltinSemanticKey::BlobIndex:
      case BuiltinSemanticKey::IntBitRangeIndex:
        return TypeRef::Int;
      case BuiltinSemanticKey::BlobRangeIndex:
        return TypeRef::Blob;
      case BuiltinSemanticKey::StringIndex:
        return TypeRef::Char;
      case BuiltinSemanticKey::StringRangeIndex:
        return TypeRef::String;
      case BuiltinSemanticKey::IntBitIndex:
        return TypeRef::Bool;
      case BuiltinSemanticKey::MapIndex:
        if (receiver->kind() == TypeKind::Object) {
          if (info.index) {
            if (auto key_text = objects::string_literal_value(ctx, *info.index)) {
              for (const zarn_hir::ObjectField& field : receiver->fields()) {
                if (field.name == *key_text) return field.type;
              }
            }
          }
          return objects::inferred_object_value_union(receiver->fields());
        }
        if (receiver->kind() == TypeKind::Map) return receiver->value();
        return std::nullopt;
      case BuiltinSemanticKey::DynamicTagPropertyAccess:
      case BuiltinSemanticKey::MapPropertyAccess:
      case BuiltinSemanticKey::ContainsArray:
      case BuiltinSemanticKey::ContainsString:
      case BuiltinSemanticKey::ContainsBlob:
      case BuiltinSemanticKey::ContainsMap:
      case BuiltinSemanticKey::ContainsRange:
      case BuiltinSemanticKey::RangeOperator:
      case BuiltinSemanticKey::RangeInclusiveOperator:
      case BuiltinSemanticKey::NumericAddition:
      case BuiltinSemanticKey::NumericArithmetic:
      case BuiltinSemanticKey::EqualityString:
      case BuiltinSemanticKey::EqualityScalar:
      case BuiltinSemanticKey::EqualityContainer:
      case BuiltinSemanticKey::ComparisonString:
      case BuiltinSemanticKey::ComparisonNumber:
      case BuiltinSemanticKey::StringConcatenation:
      case BuiltinSemanticKey::ArrayConcatenation:
      case BuiltinSemanticKey::BlobConcatenation:
      case BuiltinSemanticKey::MapMerge:
      case BuiltinSemanticKey::NullCoalesce:
      case BuiltinSemanticKey::NumericAssignment:
      case BuiltinSemanticKey::StringAppendAssignment:
      case BuiltinSemanticKey::ArrayAppendAssignment:
      case BuiltinSemanticKey::BlobAppendAssignment:
      case BuiltinSemanticKey::BitwiseAssignment:
      case BuiltinSemanticKey::NullCoalesceAssignment:
      case BuiltinSemanticKey::UnaryPlusNumber:
      case BuiltinSemanticKey::UnaryMinusNumber:
      case BuiltinSemanticKey::LogicalNotBool:
        return std::nullopt;
    }
    return std::nullopt;
  }

  /// The host or imported method a member access names on its receiver's
  /// type: a function of that type and the name alone, so the answers are
  /// kept for the pass by both (many accesses share a receiver type).
  struct MethodMemo {
    TypeRef receiver = TypeRef::Unknown;
    std::string name;
    std::optional<zarn_hir::FunctionTypeRef> method;
    bool valid = false;
  };
  static constexpr std::size_t method_memo_size = 64;
  mutable std::vector<MethodMemo> method_memo{};

  std::optional<zarn_hir::FunctionTypeRef> looked_up_method(ExprId e) const {
    auto method = objects::host_method_signature_for_expr(ctx, state, e, nullptr);
    if (method) return method;
    return calls::targets::imported_method_signature_for_expr(ctx, state, e, nullptr);
  }

  /// The last member name asked about by `map_receiver_may_have_method`,
  /// by the address of its characters in the model (the accesses of one
  /// name mostly share them), and the answer.
  mutable const char* last_map_name = nullptr;
  mutable std::size_t last_map_name_size = 0;
  mutable bool last_map_name_may_be_method = true;

  bool map_receiver_may_have_method(std::string_view name) const {
    if (last_map_name == nullptr || last_map_name != name.data() ||
        last_map_name_size != name.size()) {
      last_map_name = name.data();
      last_map_name_size = name.size();
      last_map_name_may_be_method = objects::map_receiver_may_have_method(ctx, name);
    }
    return last_map_name_may_be_method;
  }

  /// Whether `receiver_method` finds nothing, told from the receiver's kind
  /// and the name alone.
  bool surely_no_method(const TypeRef* receiver, std::string_view name) const {
    // Without a receiver type there is no method; the lookups read only it.
    if (receiver == nullptr) return true;
    if (!state.use_memos) return false;
    // An object or map receiver has methods of a few names only: for the
    // other names there is nothing to look up, whatever its fields (the
    // links of a chain of objects all differ, and would miss the memo).
    const TypeRef* bare = receiver;
    while (bare->kind() == TypeKind::Nullable) bare = &bare->inner();
    return (bare->kind() == TypeKind::Object || bare->kind() == TypeKind::Map) &&
           !map_receiver_may_have_method(name);
  }

  std::optional<zarn_hir::FunctionTypeRef> receiver_method(ExprId e, const TypeRef* receiver,
                                                           std::string_view name) const {
    if (surely_no_method(receiver, name)) return std::nullopt;
    if (!state.use_memos) return looked_up_method(e);
    // Member names are short: a plain multiplicative hash of the bytes
    // costs less than the library's string hash.
    std::size_t name_hash = name.size();
    for (const char c : name) name_hash = name_hash * 31 + static_cast<unsigned char>(c);
    const std::size_t at =
        (name_hash ^ (receiver->hash() * 0x9E3779B97F4A7C15u)) % method_memo_size;
    if (method_memo.empty()) method_memo.resize(method_memo_size);
    MethodMemo& memo = method_memo[at];
    if (memo.valid && memo.receiver == *receiver && memo.name == name) return memo.method;
    memo.method = looked_up_method(e);
    memo.receiver = *receiver;
    memo.name = name;
    memo.valid = true;
    return memo.method;
  }

  /// A member path of object fields below a variable written once, never
  /// mutated nor annotated (`a.b.c` for `let a = #{ ... }`): the read and
  /// the variable's one write, which comes before it. From the model
  /// alone; null for any other expression (and for a member named `tag`).
  const zarn_hir::SymbolWrite* plain_path_write(ExprId e, std::string_view name) const {
    if (name == "tag") return nullptr;
    const auto& reads = ctx.index.flow.read_of_expr;
    if (e.index() >= reads.size() || reads[e.index()] == FileIndex::none) return nullptr;
    const zarn_hir::SymbolRead& read = hir().reads[reads[e.index()]];
    for (const zarn_hir::ReadPathSegment& segment : read.segments) {
      if (segment.as_field() == nullptr) return nullptr;
    }
    const zarn_hir::Symbol* symbol = hir().symbol(read.symbol);
    if (symbol == nullptr || symbol->annotation) return nullptr;
    const FlowIndex& flow = ctx.index.flow;
    const auto writes = flow.writes_of(read.symbol);
    if (writes.size() != 1 || !flow.mutations_of(read.symbol).empty()) return nullptr;
    const zarn_hir::SymbolWrite& write = hir().writes[writes.front()];
    if (!before_offset(write.range, read.range.start)) return nullptr;
    return &write;
  }

  /// The type at the read's path of fields within `root`, when no
  /// narrowing could change it; null otherwise. For the read of an
  /// expression `plain_path_write` accepts (its segments are fields).
  const TypeRef* plain_path_type(ExprId e, const TypeRef* root) const {
    const zarn_hir::SymbolRead& read = hir().reads[ctx.index.flow.read_of_expr[e.index()]];
    const TypeRef* current = root;
    for (const zarn_hir::ReadPathSegment& segment : read.segments) {
      if (current->kind() != TypeKind::Object) return nullptr;
      const zarn_hir::ObjectField* found = object_field(*current, segment.as_field()->name.view());
      if (found == nullptr) return nullptr;
      current = &found->type;
    }
    return narrowing_may_change(*current) ? nullptr : current;
  }

  /// Fields `plain_path_type` found, by the object's node id (never reused
  /// by another node, and 0 for no object) and the name's characters in
  /// the model: the paths below a chain of objects step through the same
  /// few nodes over and over, and the reads of one name mostly share its
  /// characters. A miss searches the fields.
  struct FoundField {
    std::uint64_t node = 0;
    const char* name = nullptr;
    std::size_t size = 0;
    std::size_t index = 0;
  };
  static constexpr std::size_t found_field_slots = 8;
  mutable std::array<FoundField, found_field_slots> found_fields{};

  /// `helpers::find_object_field` of an object type, through `found_fields`.
  const zarn_hir::ObjectField* object_field(const TypeRef& object, std::string_view name) const {
    const std::span<const zarn_hir::ObjectField> fields = object.fields();
    const std::uint64_t node = object.node_id();
    FoundField& known = found_fields[node % found_field_slots];
    if (known.node == node && known.name == name.data() && known.size == name.size() &&
        node != 0) {
      return &fields[known.index];
    }
    const zarn_hir::ObjectField* found = helpers::find_object_field(fields, name);
    if (found != nullptr) {
      known = FoundField{node, name.data(), name.size(),
                         static_cast<std::size_t>(found - fields.data())};
    }
    return found;
  }

  /// A member path `plain_path_write` accepts whose receiver has no type
  /// yet or is an object or map without a method of the name: the field's
  /// type is the path's type within the type the write's value slot holds,
  /// lent, when no narrowing could change it. The same answer `field`
  /// gives there, with the same two slots read, without the general
  /// look-ups of the place's read; null (the general way decides) for any
  /// other case.
  const TypeRef* plain_member_path(ExprId e, const zarn_hir::MemberAccessInfo& access,
                                   std::string_view name) const {
    const zarn_hir::SymbolWrite* write = plain_path_write(e, name);
    if (write == nullptr) return nullptr;
    const TypeRef* receiver = type_of(access.receiver);
    if (receiver != nullptr &&
        ((receiver->kind() != TypeKind::Object && receiver->kind() != TypeKind::Map) ||
         map_receiver_may_have_method(name))) {
      return nullptr;
    }
    const TypeRef* root = type_of(write->expr);
    if (root == nullptr) return nullptr;
    return plain_path_type(e, root);
  }

  /// `plain_member_path` again for a member path found plain before, whose
  /// name no object or map has a method of, from the slots of its write's
  /// value (`root_slot`) and its receiver: the model's part of the answer
  /// stands for the whole call. Reads nothing into a recording.
  const TypeRef* plain_member_path_again(ExprId e, std::uint32_t root_slot,
                                         std::uint32_t receiver_slot) const {
    const zarn_hir::TypeSlotAssignments& slots = state.result().expr_types;
    const TypeRef* receiver = slots.get(receiver_slot);
    if (receiver != nullptr && receiver->kind() != TypeKind::Object &&
        receiver->kind() != TypeKind::Map) {
      return nullptr;
    }
    const TypeRef* root = slots.get(root_slot);
    if (root == nullptr) return nullptr;
    return plain_path_type(e, root);
  }

  /// Which of a member access's two reads (`reads`, its whole recorded
  /// list) is its write's value slot, when its candidate `found` is what
  /// `plain_member_path` gives and its name is no method of an object or
  /// map: the store that takes it from there from now on; `Replaced`
  /// otherwise.
  using Store = WorkingState::CandidateMemo::Entry::Store;
  Store plain_path_store(ExprId e, const ExprInfo& info, std::span<const WorkingState::Read> reads,
                         const TypeRef* found) const {
    auto record = linked(info);
    if (!record || reads.size() != 2) return Store::Replaced;
    const zarn_hir::MemberAccessInfo& access = hir().member_accesses[*record];
    const zarn_hir::Reference* name_ref = hir().reference(access.name);
    if (name_ref == nullptr) return Store::Replaced;
    const std::string_view name = name_ref->name.view();
    const zarn_hir::SymbolWrite* write = plain_path_write(e, name);
    if (write == nullptr || map_receiver_may_have_method(name) ||
        write->expr.index() >= hir().exprs.size() ||
        access.receiver.index() >= hir().exprs.size()) {
      return Store::Replaced;
    }
    const WorkingState::Read root = WorkingState::slot_read(zarn_hir::type_slot_of(write->expr));
    const WorkingState::Read receiver =
        WorkingState::slot_read(zarn_hir::type_slot_of(access.receiver));
    // Never its own slot (the write lies before it, the receiver within
    // it): the expression step counts on that.
    const WorkingState::Read self = WorkingState::slot_read(zarn_hir::type_slot_of(e));
    if (root == self || receiver == self) return Store::Replaced;
    Store store = Store::Replaced;
    if (reads[0] == root && reads[1] == receiver) store = Store::PlainPathFirst;
    if (reads[1] == root && reads[0] == receiver) store = Store::PlainPathSecond;
    if (store == Store::Replaced ||
        plain_member_path_again(e, WorkingState::read_index(root),
                                WorkingState::read_index(receiver)) != found) {
      return Store::Replaced;
    }
    return store;
  }

  Result field(ExprId e, const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::MemberAccessInfo& access = hir().member_accesses[*record];
    const zarn_hir::Reference* name_ref = hir().reference(access.name);
    if (name_ref == nullptr) return std::nullopt;
    // Lent from the model: a `std::string` here would copy the name at
    // every evaluation.
    const std::string_view name = name_ref->name.view();
    if (state.use_memos) {
      if (const TypeRef* plain = plain_member_path(e, access, name)) return Result::lend(plain);
    }
    const TypeRef* receiver = type_of(access.receiver);
    // Objects and maps, the usual receivers, support it outright: told
    // without the call that looks through other kinds.
    const bool ambiguous_receiver =
        receiver != nullptr &&
        (receiver->kind() == TypeKind::Object || receiver->kind() == TypeKind::Map ||
         objects::type_supports_field_method_ambiguity(*receiver));

    const bool tag = name == "tag" && !ambiguous_receiver;
    // The place's read, lent while it is a part of a stored type.
    std::optional<TypeRef> held;
    const TypeRef* read = objects::infer_place_read_type_view(ctx, state, e, held);
    // A field found is what reading it gives (see below).
    if (read != nullptr && !tag && (!ambiguous_receiver || surely_no_method(receiver, name))) {
      return Result::from_view(read, held);
    }
    std::optional<TypeRef> found;
    if (read != nullptr) {
      found = Result::from_view(read, held).take();
    } else {
      found = objects::infer_member_type_from_expr(ctx, state, access.receiver, name);
    }
    std::optional<TypeRef> field_part;
    if (tag) {
      field_part = found ? join_types(*found, TypeRef::Int) : TypeRef::Int;
    } else {
      field_part = std::move(found);
    }
    if (field_part) {
      // A field found is what reading it gives. Only a method of the
      // receiver's own kind competes with it, and only on a receiver that
      // has fields of its own (a field named like a method every value has,
      // `tag`, does not compete).
      if (!ambiguous_receiver || surely_no_method(receiver, name)) return field_part;
      std::optional<zarn_hir::FunctionTypeRef> method = receiver_method(e, receiver, name);
      if (!method) return field_part;
      return join_types(*field_part, TypeRef::function(std::move(*method)));
    }
    std::optional<zarn_hir::FunctionTypeRef> method = receiver_method(e, receiver, name);
    if (!method) method = builtin::signatures::methods::builtin_universal_method_signature(name);
    if (method) return TypeRef::function(std::move(*method));
    return std::nullopt;
  }

  Result block(const ExprInfo& expr) const {
    auto record = linked(expr);
    if (!record) return std::nullopt;
    const zarn_hir::Body* body = hir().body(hir().blocks[*record].body);
    if (body == nullptr || !body->falls_through || !body->tail) return std::nullopt;
    return Result::lend(type_of(*body->tail));
  }

  Result candidate(ExprId e, const ExprInfo& info) const {
    switch (info.kind) {
      case ExprKind::Name:
        return name(e, info);
      case ExprKind::Literal:
        return literal(info);
      case ExprKind::Array:
        return array(info);
      case ExprKind::Object:
        return object(e);
      case ExprKind::If:
        return if_expr(info);
      case ExprKind::Switch:
        return switch_expr(info);
      case ExprKind::While:
      case ExprKind::For:
      case ExprKind::Do:
        return loops::infer_loop_like_expr_type(ctx, state, e, true);
      case ExprKind::Loop:
        return loops::infer_loop_like_expr_type(ctx, state, e, false);
      case ExprKind::Path:
        return path(e, info);
      case ExprKind::Closure:
        return closure(info);
      case ExprKind::InterpolatedString:
        return TypeRef::String;
      case ExprKind::Unary:
        return unary(info);
      case ExprKind::Binary:
        return binary(info);
      case ExprKind::Assign:
        return assign(info);
      case ExprKind::Paren:
        return paren(info);
      case ExprKind::Call:
        return call(info);
      case ExprKind::Index:
        return index(e, info);
      case ExprKind::Field:
        return field(e, info);
      case ExprKind::Block:
        return block(info);
      case ExprKind::Error:
        return TypeRef::Unknown;
    }
    return std::nullopt;
  }
};

}  // namespace

namespace {

/// Drops the reads of candidates computed again since, once they outweigh
/// the live ones and the table (so that a compaction's cost is paid for by
/// the computations that made its stale reads).
void compact(WorkingState::CandidateMemo& memo) {
  if (memo.stale <= std::max(memo.reads.size() / 2, memo.entries.size())) return;
  WorkingState::ReadSet live;
  live.reserve(memo.reads.size() - memo.stale);
  for (WorkingState::CandidateMemo::Entry& entry : memo.entries) {
    if (!entry.valid) continue;
    const auto first = memo.reads.begin() + entry.begin;
    const auto begin = static_cast<std::uint32_t>(live.size());
    live.insert(live.end(), first, first + entry.count);
    entry.begin = begin;
  }
  memo.reads = std::move(live);
  memo.stale = 0;
}

/// Whether the name expression `info` reads a variable written once, never
/// mutated nor annotated, whose write comes before the name and stores the
/// value of slot `read`: the name's candidate is then what that slot holds
/// whenever narrowing leaves it as it is (`Pass::name` takes nothing else
/// into account then). From the model alone.
bool reads_plain_write(const InferContext& ctx, const ExprInfo& info, WorkingState::Read read) {
  if (info.kind != ExprKind::Name || WorkingState::is_symbol_read(read)) return false;
  const FileIndex::Slot ref_id{info.link};
  if (!ref_id) return false;
  const zarn_hir::Reference& ref = ctx.hir.references[ReferenceId(*ref_id)];
  if (ref.kind == zarn_hir::ReferenceKind::This || !ref.target) return false;
  const zarn_hir::Symbol* symbol = ctx.hir.symbol(*ref.target);
  if (symbol == nullptr || symbol->kind == zarn_hir::SymbolKind::Function || symbol->annotation) {
    return false;
  }
  const auto writes = ctx.index.flow.writes_of(*ref.target);
  if (writes.size() != 1 || !ctx.index.flow.mutations_of(*ref.target).empty()) return false;
  const zarn_hir::SymbolWrite& write = ctx.hir.writes[writes.front()];
  return before_offset(write.range, info.range.start) &&
         write.expr.index() < ctx.hir.exprs.size() &&
         zarn_hir::type_slot_of(write.expr) == WorkingState::read_index(read);
}

/// Stores the candidate into the expression's slot: replaced for kinds
/// computed afresh each round, joined for the others.
bool store(const InferContext& ctx, WorkingState& state, ExprId e, const ExprInfo& info,
           const TypeRef& type) {
  if (is_recomputed_kind(info.kind)) return state.replace_expr(ctx.hir, e, type);
  return state.merge_expr(ctx.hir, e, type);
}

}  // namespace

bool infer_expr_types(const InferContext& ctx, WorkingState& state) {
  bool changed = false;
  const Pass pass{ctx, state};
  const std::size_t n = ctx.hir.exprs.size();
  WorkingState::CandidateMemo* memo = state.use_memos ? &state.candidate_memo() : nullptr;
  if (memo != nullptr) {
    if (memo->entries.size() != n) {
      zarn_base::assign_mapped(memo->entries, n, {});
      zarn_base::assign_mapped(memo->candidate, n, TypeRef::Unknown);
      memo->reads.clear();
      memo->stale = 0;
    }
    compact(*memo);
    // Positions in the read pool are 32-bit: past that, compute afresh.
    if (memo->reads.size() > UINT32_MAX / 2) memo = nullptr;
  }
  // The candidates keep their reads: the schedule's watches are on them.
  state.begin_step(WorkingState::Step::Expressions, n, memo != nullptr);
  for (std::uint32_t i; (i = state.next_item()) != WorkingState::no_item;) {
    const ExprId e(i);
    if (memo == nullptr) {
      const ExprInfo& info = ctx.hir.exprs[e];
      Result type = pass.candidate(e, info);
      if (type.get() != nullptr) {
        // Owned before the store: a lent type may lie in the slot's own.
        const TypeRef owned = std::move(type).take();
        changed |= store(ctx, state, e, info, owned);
      }
      state.requeue_item();
      continue;
    }
    WorkingState::CandidateMemo::Entry& entry = memo->entries[e.index()];
    TypeRef& remembered = memo->candidate[e.index()];
    const std::uint32_t own_slot = zarn_hir::type_slot_of(e);
    // A replaced slot holds its candidate, which is not kept: while the
    // slot is unchanged since, there is nothing to store; once something
    // else changed it, the candidate is computed again to be stored.
    using Store = WorkingState::CandidateMemo::Entry::Store;
    bool holds = false;
    if (entry.valid) {
      const auto entry_reads =
          std::span<const WorkingState::Read>(memo->reads).subspan(entry.begin, entry.count);
      if (entry.store < Store::Replaced) {
        // An object literal's kept candidate is dropped once computed
        // again (left `Unknown`, which no object literal gives).
        const bool object = entry.store == Store::JoinedObject;
        holds = (!object || remembered.kind() == TypeKind::Object) &&
                state.reads_unchanged(entry_reads, entry.stamp);
        if (!holds && object) {
          // An object literal reads the slots of its field values, the
          // same ones each time: computed again unrecorded, its reads stand.
          // Its type is lent by the pass. One of the shape seen last keeps
          // no copy (a run of links of one shape stores one type over and
          // over, and its next run finds it again the same way); one built
          // afresh is kept, for a run while its reads stand.
          bool seen = false;
          const TypeRef& computed_object = pass.object_type(e, seen);
          const TypeRef* joined = &computed_object;
          if (!seen) {
            remembered = computed_object;
            joined = &remembered;
          } else if (remembered.kind() != TypeKind::Unknown) {
            remembered = TypeRef();
          }
          entry.stamp = state.changes();
          // Joined as below, where a kept candidate is.
          const TypeRef* current = state.result().expr_types.get(own_slot);
          const bool stored = (current == nullptr || *current != *joined) &&
                              state.merge_slot_inline(own_slot, current, *joined);
          changed |= stored;
          // Unlike the other stores, a stored object runs again rather
          // than sleeping: in a run of links each object changes in every
          // round, and a sleep registered only to be woken costs more than
          // the run.
          if (stored) {
            state.requeue_taken_item();
          } else {
            state.sleep_item(entry_reads, own_slot);
          }
          continue;
        }
      } else if (entry.has_candidate) {
        // The candidate of a plain name or member path, when found from
        // the slot of its variable's write. Taken before its reads are
        // looked at: it is a few loads from the slots it read, and when
        // they are as they were it equals what the slot holds, which the
        // store below tells (the slot then stays, as for a candidate that
        // holds).
        const TypeRef* plain = nullptr;
        if (entry.store == Store::PlainName) {
          // A name of a variable written once: the candidate is what the
          // write's value slot (its one read) holds, read as the name would
          // read it, while narrowing leaves that as it is. Its reads stand.
          const WorkingState::Read read = memo->reads[entry.begin];
          const TypeRef* type = state.result().expr_types.get(WorkingState::read_index(read));
          if (type != nullptr && !narrowing_may_change(*type)) plain = type;
        } else if (entry.store == Store::PlainPathFirst || entry.store == Store::PlainPathSecond) {
          // A member path of fields below a variable written once: the
          // path within what the write's value slot holds, read as the
          // access would read it while its receiver lets it. Its reads
          // stand.
          const bool first = entry.store == Store::PlainPathFirst;
          const WorkingState::Read root = memo->reads[entry.begin + (first ? 0 : 1)];
          const WorkingState::Read receiver = memo->reads[entry.begin + (first ? 1 : 0)];
          plain = pass.plain_member_path_again(e, WorkingState::read_index(root),
                                               WorkingState::read_index(receiver));
        }
        if (plain != nullptr) {
          // Stored as the replaced slots below store a lent candidate
          // computed afresh, without the general path's bookkeeping.
          const TypeRef* current = state.result().expr_types.get(own_slot);
          const bool stored =
              (current == nullptr || *current != *plain) &&
              state.replace_slot_known_different_lent(own_slot, current, *plain);
          // The change count it was found at, or (its reads are slots of
          // other expressions, told when it was found plain) past its store.
          entry.stamp = state.changes();
          if (stored) {
            changed = true;
            state.requeue_taken_item();
          } else {
            state.sleep_item(entry_reads, own_slot);
          }
          continue;
        }
        holds = state.reads_unchanged(entry_reads, entry.stamp) &&
                state.result().expr_types.get(own_slot) != nullptr &&
                state.slot_version(own_slot) <= entry.stamp;
        if (holds) {
          state.sleep_item(entry_reads, own_slot);
          continue;
        }
      } else {
        holds = state.reads_unchanged(entry_reads, entry.stamp);
      }
    }
    // What a held candidate needs of the expression's kind is in its
    // entry: the record is read only to compute the candidate.
    bool replaced = entry.store >= Store::Replaced;
    Result computed;
    if (!holds) {
      const ExprInfo& info = ctx.hir.exprs[e];
      replaced = is_recomputed_kind(info.kind);
      const std::size_t mark = state.begin_reads();
      computed = pass.candidate(e, info);
      entry.has_candidate = computed.get() != nullptr;
      entry.store = replaced                          ? Store::Replaced
                    : info.kind == ExprKind::Object ? Store::JoinedObject
                                                    : Store::Joined;
      if (!replaced) {
        // `TypeRef()` is the unknown type, known here to hold no node.
        remembered = entry.has_candidate ? std::move(computed).take() : TypeRef();
      }
      const auto begin = static_cast<std::uint32_t>(memo->reads.size());
      // The reads of its last computation stand when it read the same
      // again: nothing is appended, and the pool does not grow by
      // recomputations that read what they read before.
      const std::size_t count =
          entry.valid ? state.end_reads_unless_same(
                            mark, memo->reads,
                            std::span<const WorkingState::Read>(memo->reads.data() + entry.begin,
                                                                entry.count))
                      : state.end_reads_counted(mark, memo->reads);
      entry.stamp = state.changes();
      if (count != WorkingState::same_as_previous) {
        // The earlier reads stay in the pool until the next step compacts it.
        if (entry.valid) memo->stale += entry.count;
        const bool kept = count != WorkingState::too_many_reads;
        entry.begin = begin;
        entry.count = static_cast<std::uint8_t>(kept ? count : 0);
        entry.valid = kept;
        state.forget_watched();
      } else if (info.kind == ExprKind::Name && entry.count == 1 && entry.has_candidate &&
                 computed.get() == state.result().expr_types.get(
                                       WorkingState::read_index(memo->reads[entry.begin])) &&
                 memo->reads[entry.begin] != WorkingState::slot_read(own_slot) &&
                 reads_plain_write(ctx, info, memo->reads[entry.begin])) {
        // A name computed again that lent the type of its one read, the
        // value slot of its variable's one write, takes it from there from
        // now on while it can (told once it runs again: most names run
        // once).
        entry.store = Store::PlainName;
      } else if (info.kind == ExprKind::Field && entry.count == 2 && entry.has_candidate &&
                 computed.lent != nullptr) {
        // Likewise a member path of fields below such a variable, which
        // lent the type at its path within its write's value slot.
        entry.store = pass.plain_path_store(
            e, info,
            std::span<const WorkingState::Read>(memo->reads).subspan(entry.begin, entry.count),
            computed.lent);
      }
    }
    const auto reads =
        std::span<const WorkingState::Read>(memo->reads).subspan(entry.begin, entry.count);
    if (!entry.has_candidate) {
      // Nothing to store: it runs again once what it read changes.
      if (entry.valid) {
        state.sleep_item(reads);
      } else {
        state.requeue_item();
      }
      continue;
    }
    // A slot that holds the candidate already stays as it is (for both a
    // replacement and a join): no copy of it is made. Read straight from
    // the slots: nothing is being recorded here, and the id is in range.
    const TypeRef* current = state.result().expr_types.get(own_slot);
    bool stored = false;
    if (replaced) {
      // Computed just now (a kept slot returned above). A lent candidate is
      // copied only to be stored (before the store, as it may lie in the
      // slot's own type).
      stored = (current == nullptr || *current != *computed.get()) &&
               state.replace_slot_known_different_inline(own_slot, current,
                                                          std::move(computed).take());
    } else {
      stored = (current == nullptr || *current != remembered) &&
               state.merge_slot(own_slot, current, remembered);
    }
    changed |= stored;
    // The candidate comes out the same while its reads and the slot stay as
    // they are, and storing it again then changes nothing: a store that
    // changed nothing, or a store whose candidate did not read the slot it
    // went into, sleeps on both. A candidate that read its own slot runs
    // again, as the slot it read has moved.
    const bool read_own_slot =
        stored && entry.valid &&
        std::find(reads.begin(), reads.end(), WorkingState::slot_read(own_slot)) != reads.end();
    if (entry.valid && !read_own_slot) {
      // A replaced slot holds the candidate from here on: the stamp moves
      // past the store.
      if (stored && replaced) entry.stamp = state.changes();
      state.sleep_item(reads, own_slot);
    } else {
      state.requeue_item();
    }
  }
  state.end_step();
  return changed;
}

}  // namespace zarn_db::infer::exprs
