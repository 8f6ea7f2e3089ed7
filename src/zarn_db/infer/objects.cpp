#include "zarn_db/infer/objects.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_base/mapped_table.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_db/infer/exprs/flow.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/read_targets.h"
#include "zarn_db/overload.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer::objects {

using zarn_hir::ExprKind;
using zarn_hir::LiteralKind;
using zarn_hir::TypeKind;
using helpers::join_types;

namespace {

std::optional<std::string_view> quoted_text(const zarn_hir::LiteralInfo& literal) {
  if (literal.kind != LiteralKind::String || !literal.text) return std::nullopt;
  std::string_view text = *literal.text;
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

/// Whether the type stored for an expression is unit.
bool is_unit_type(const TypeRef* type) { return type != nullptr && type->kind() == TypeKind::Unit; }

/// Seen through parentheses with `inner`; unit-like as defined above, by
/// the type `type_of` gives the first expression that is no parenthesis.
template <class Inner, class TypeOf>
bool unit_like(const FileHir& hir, ExprId expr, Inner inner, TypeOf type_of) {
  ExprId current = expr;
  // Each step goes to a strictly smaller expression; the bound only guards
  // a malformed model.
  for (std::size_t steps = 0; steps <= hir.exprs.size(); ++steps) {
    const zarn_hir::ExprInfo* info = hir.expr(current);
    if (info == nullptr) return false;
    if (info->kind != ExprKind::Paren) return is_unit_type(type_of(current, *info));
    std::optional<ExprId> next = inner(current);
    if (!next) return true;
    current = *next;
  }
  return false;
}

}  // namespace

std::optional<ExprId> largest_inner_expr(const FileHir& hir, ExprId expr) {
  return zarn_hir::largest_inner_expr(hir, expr);
}

std::optional<std::string_view> string_literal_value(const FileHir& hir, ExprId expr) {
  const zarn_hir::LiteralInfo* literal = zarn_hir::literal(hir, expr);
  if (literal == nullptr) return std::nullopt;
  return quoted_text(*literal);
}

std::optional<std::string_view> string_literal_value(const InferContext& ctx, ExprId expr) {
  const zarn_hir::ExprInfo* info = ctx.hir.expr(expr);
  if (info == nullptr || info->kind != ExprKind::Literal) return std::nullopt;
  auto record = ctx.index.record_of(expr);
  if (!record) return std::nullopt;
  return quoted_text(ctx.hir.literals[*record]);
}

bool expr_is_unit_like(const FileHir& hir, const TypeSlotAssignments& slots, ExprId expr) {
  return unit_like(
      hir, expr, [&](ExprId paren) { return objects::largest_inner_expr(hir, paren); },
      [&](ExprId inner, const zarn_hir::ExprInfo&) { return slots.get(zarn_hir::type_slot_of(inner)); });
}

bool expr_is_unit_like(const InferContext& ctx, const WorkingState& state, ExprId expr) {
  return unit_like(
      ctx.hir, expr,
      [&](ExprId paren) -> std::optional<ExprId> {
        auto inner = ctx.index.link_of(paren);
        if (!inner) return std::nullopt;
        return ExprId(*inner);
      },
      [&](ExprId e, const zarn_hir::ExprInfo&) { return state.expr_type(ctx.hir, e); });
}

std::optional<BodyId> direct_loop_body(const FileHir& hir, ExprId expr) {
  const zarn_hir::ExprInfo* outer = hir.expr(expr);
  if (outer == nullptr) return std::nullopt;
  std::optional<BodyId> best;
  for (const BodyId b : hir.bodies.ids()) {
    const zarn_hir::Body& body = hir.bodies[b];
    const zarn_hir::Scope* scope = hir.scope(body.scope);
    if (scope == nullptr || scope->kind != zarn_hir::ScopeKind::Loop) continue;
    if (!outer->range.contains_range(body.range) || body.range == outer->range) continue;
    if (!best || body.range.len() >= hir.bodies[*best].range.len()) {
      best = b;
    }
  }
  return best;
}

namespace {

/// Collecting field value expressions deeper than this gives nothing more:
/// member paths and chains of variables that long are not worth following,
/// and the bound keeps a collection linear in the model.
constexpr std::uint32_t kFieldDepthLimit = 64;

/// Whether an index reads a range of its receiver (`a[0..2]`): that is a
/// slice of the receiver, not an element.
bool is_range_index(const InferContext& ctx, const WorkingState& state, ExprId index) {
  if (const TypeRef* type = state.expr_type(ctx.hir, index)) {
    if (type->kind() == TypeKind::Range || type->kind() == TypeKind::RangeInclusive) return true;
  }
  auto inner = zarn_hir::skip_parens(ctx.hir, index);
  if (!inner) return false;
  const zarn_hir::BinaryExprInfo* binary = zarn_hir::binary_expr(ctx.hir, *inner);
  return binary != nullptr && (binary->op == zarn_hir::BinaryOperator::Range ||
                               binary->op == zarn_hir::BinaryOperator::RangeInclusive);
}

const zarn_hir::SymbolRead* indexed_read(const InferContext& ctx, ExprId expr) {
  const auto& reads = ctx.index.flow.read_of_expr;
  if (expr.index() >= reads.size() || reads[expr.index()] == FileIndex::none) return nullptr;
  return &ctx.hir.reads[reads[expr.index()]];
}

std::optional<SymbolId> resolved_name(const InferContext& ctx, ExprId expr) {
  const zarn_hir::ExprInfo* info = ctx.hir.expr(expr);
  if (info == nullptr || info->kind != ExprKind::Name) return std::nullopt;
  auto ref = ctx.index.link_of(expr);
  if (!ref) return std::nullopt;
  return ctx.hir.references[ReferenceId(*ref)].target;
}

thread_local std::uint64_t field_visit_count = 0;

/// Field value expressions, with the pairs under expansion (a pair met
/// again is a cycle, `a = a` or `node = node.next`, and gives nothing) and
/// the finished pairs of this collection remembered.
class FieldValueCollector {
 public:
  explicit FieldValueCollector(const InferContext& ctx) : ctx_(ctx) {}

  // Names are borrowed from the model or the caller for the collector's life.
  std::vector<ExprId> from_expr(ExprId expr, std::string_view name) {
    const Key key{false, expr.value, name};
    if (const std::vector<ExprId>* found = finished(key)) return *found;
    if (depth_ > kFieldDepthLimit || !open(key)) return {};
    ++depth_;
    std::vector<ExprId> result = expand_expr(expr, name);
    --depth_;
    close();
    finish(key, result);
    return result;
  }

  std::vector<ExprId> from_symbol(SymbolId symbol, std::string_view name) {
    const Key key{true, symbol.value, name};
    if (const std::vector<ExprId>* found = finished(key)) return *found;
    if (depth_ > kFieldDepthLimit || !open(key)) return {};
    ++depth_;
    std::vector<ExprId> result;
    const FlowIndex& flow = ctx_.index.flow;
    for (const std::uint32_t w : flow.writes_of(symbol)) {
      std::vector<ExprId> values = from_expr(ctx_.hir.writes[w].expr, name);
      result.insert(result.end(), values.begin(), values.end());
    }
    for (const std::uint32_t m : flow.mutations_of(symbol)) {
      const zarn_hir::SymbolRead& mutation = ctx_.hir.mutations[m];
      if (mutation.segments.size() != 1) continue;
      const auto* field = mutation.segments.front().as_field();
      if (field != nullptr && field->name == name) result.push_back(mutation.expr);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    --depth_;
    close();
    finish(key, result);
    return result;
  }

 private:
  struct Key {
    bool symbol;
    std::uint32_t id;
    std::string_view name;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      // Member names are short: a plain multiplicative hash of the bytes
      // costs less than the library's string hash.
      std::size_t hash = key.name.size();
      for (const char c : key.name) hash = hash * 31 + static_cast<unsigned char>(c);
      return hash * 31 + key.id * 2 + (key.symbol ? 1 : 0);
    }
  };

  /// The sources of a pair this collection finished; null when it did not.
  /// Most collections finish a few pairs: those are scanned, and a map is
  /// built once they are more.
  const std::vector<ExprId>* finished(const Key& key) const {
    if (done_.empty()) {
      for (const auto& [pair, values] : few_done_) {
        if (pair == key) return &values;
      }
      return nullptr;
    }
    const auto found = done_.find(key);
    return found == done_.end() ? nullptr : &found->second;
  }
  void finish(const Key& key, const std::vector<ExprId>& values) {
    // The outermost pair is the collection's answer: nothing looks it up
    // again, and it is not kept (most collections are of one pair).
    if (depth_ == 0) return;
    constexpr std::size_t scanned = 16;
    if (done_.empty() && few_done_.size() < scanned) {
      few_done_.emplace_back(key, values);
      return;
    }
    if (done_.empty()) {
      for (auto& [pair, held] : few_done_) done_.emplace(pair, std::move(held));
      few_done_.clear();
    }
    done_.emplace(key, values);
  }

  /// Notes the pair as under expansion; false when it already is (a cycle).
  /// The pairs under expansion are the collection's stack, at most
  /// `kFieldDepthLimit` + 1 deep, held in place: neither a scan of them nor
  /// an expansion allocates.
  bool open(const Key& key) {
    for (std::size_t i = 0; i < open_count_; ++i) {
      if (open_[i].is(key)) return false;
    }
    // Not reached within the depth bound; a full stack ends the path as a
    // cycle would.
    if (open_count_ == open_.size()) return false;
    open_[open_count_++] = OpenPair{key.id, key.symbol, key.name.data(), key.name.size()};
    return true;
  }
  /// Ends the expansion of the latest pair opened.
  void close() { --open_count_; }

  std::vector<ExprId> expand_expr(ExprId expr, std::string_view name) {
    const FileHir& hir = ctx_.hir;
    const zarn_hir::ExprInfo* info = hir.expr(expr);
    if (info == nullptr) return {};
    std::vector<ExprId> result;
    auto append = [&](std::optional<ExprId> e) {
      if (!e) return;
      std::vector<ExprId> values = from_expr(*e, name);
      result.insert(result.end(), values.begin(), values.end());
    };
    const ExprKind kind = info->kind;
    if (kind == ExprKind::Name) {
      if (auto symbol = resolved_name(ctx_, expr)) return from_symbol(*symbol, name);
      return {};
    }
    if (kind == ExprKind::Object) {
      // Only the fields of that name, found by binary search.
      for (const std::uint32_t f : ctx_.index.object_fields_named(hir, expr, name)) {
        ++field_visit_count;
        const zarn_hir::ObjectFieldInfo& field = hir.object_fields[f];
        if (field.value) result.push_back(*field.value);
      }
      return result;
    }
    auto record = ctx_.index.record_of(expr);
    if (!record) return {};
    if (kind == ExprKind::If) {
      const zarn_hir::IfExprInfo& branch = hir.ifs[*record];
      // Broken code can give one block as both branches: visit it once.
      append(branch.then_branch);
      if (branch.else_branch != branch.then_branch) append(branch.else_branch);
    } else if (kind == ExprKind::Switch) {
      for (const std::optional<ExprId>& value : hir.switches[*record].arm_values) append(value);
    } else if (kind == ExprKind::Field) {
      const zarn_hir::MemberAccessInfo& access = hir.member_accesses[*record];
      const zarn_hir::Reference* member = hir.reference(access.name);
      if (member == nullptr) return {};
      for (const ExprId holder : from_expr(access.receiver, member->name)) append(holder);
    } else if (kind == ExprKind::Block) {
      const zarn_hir::Body* body = hir.body(hir.blocks[*record].body);
      if (body != nullptr) append(body->tail);
    }
    return result;
  }

  const InferContext& ctx_;
  std::uint32_t depth_ = 0;
  /// A pair under expansion in plain words: the stack above its top is
  /// left as it is, so a collection starts without clearing it.
  struct OpenPair {
    std::uint32_t id;
    bool symbol;
    const char* name;
    std::size_t size;
    bool is(const Key& key) const {
      return id == key.id && symbol == key.symbol && std::string_view(name, size) == key.name;
    }
  };
  std::array<OpenPair, kFieldDepthLimit + 2> open_;
  std::size_t open_count_ = 0;
  std::vector<std::pair<Key, std::vector<ExprId>>> few_done_;
  std::unordered_map<Key, std::vector<ExprId>, KeyHash> done_;
};

bool supports_ambiguity(const TypeRef& type, std::uint32_t depth) {
  const TypeRef* current = &type;
  while (current->kind() == TypeKind::Nullable) current = &current->inner();
  const TypeKind kind = current->kind();
  if (kind == TypeKind::Object || kind == TypeKind::Map) return true;
  if (kind != TypeKind::Union && kind != TypeKind::Ambiguous) return false;
  // Unions are flat; the bound only guards malformed types.
  if (depth > 8) return false;
  for (const TypeRef& member : current->members()) {
    if (supports_ambiguity(member, depth + 1)) return true;
  }
  return false;
}

}  // namespace

namespace {

/// `infer_symbol_read_type` lent: a pointer to a type the state or the
/// model holds (valid while they stay as they are) while `held` stays
/// empty, else into `held`, which receives the type worked out; null for
/// none. `known_place` when the caller knows the expression is a member or
/// index expression.
const TypeRef* symbol_read_type_view(const InferContext& ctx, const WorkingState& state,
                                     ExprId expr, bool known_place,
                                     std::optional<TypeRef>& held) {
  const zarn_hir::SymbolRead* read = indexed_read(ctx, expr);
  if (read == nullptr) return nullptr;
  // A path of fields alone (the common `a.b.c`) reads no range and has a
  // key for every segment.
  bool fields_only = true;
  for (const zarn_hir::ReadPathSegment& segment : read->segments) {
    const auto* index = segment.as_index();
    if (index == nullptr) continue;
    fields_only = false;
    if (is_range_index(ctx, state, index->index)) return nullptr;
  }
  std::optional<TypeRef> held_root;
  const TypeRef* root = exprs::flow_sensitive_symbol_type_view_at_offset(
      ctx, state, read->symbol, read->range.start, held_root);
  if (root == nullptr) return nullptr;
  const TypeRef* path = helpers::read_type_view_from_segments(ctx.hir, *root, read->segments, held);
  if (path == nullptr) return nullptr;
  if (held_root && !held) {
    // The path lies in a root worked out here, which goes at the return:
    // copied before the holder takes it.
    TypeRef kept = *path;
    held = std::move(kept);
    path = &*held;
  }
  // The place's key is built only where narrowing could use it.
  if (!exprs::narrowing_may_change(*path)) {
    // A member or index expression is its own place: its read at hand
    // tells whether it has a key.
    const zarn_hir::ExprInfo* info = known_place ? nullptr : ctx.hir.expr(expr);
    const bool own_place = known_place || (info != nullptr && (info->kind == ExprKind::Field ||
                                                               info->kind == ExprKind::Index));
    const bool keyed = own_place ? fields_only || helpers::read_has_target_key(ctx.hir, *read)
                                 : helpers::has_read_target_key(ctx.hir, ctx.index, expr);
    if (!keyed) return nullptr;
    return path;
  }
  auto key = helpers::read_target_key_for_expr(ctx.hir, ctx.index, expr);
  if (!key) return nullptr;
  TypeRef type = held && path == &*held ? std::move(*held) : TypeRef(*path);
  TypeRef refined = exprs::refined_target_type_at_offset(ctx, state, std::move(type), *key,
                                                         read->range.start, expr);
  held = std::move(refined);
  return &*held;
}

std::optional<TypeRef> symbol_read_type(const InferContext& ctx, const WorkingState& state,
                                        ExprId expr, bool known_place) {
  std::optional<TypeRef> held;
  const TypeRef* type = symbol_read_type_view(ctx, state, expr, known_place, held);
  if (type == nullptr) return std::nullopt;
  if (held && type == &*held) return held;
  return *type;
}

}  // namespace

std::optional<TypeRef> infer_symbol_read_type(const InferContext& ctx, const WorkingState& state,
                                              ExprId expr) {
  return symbol_read_type(ctx, state, expr, false);
}

std::optional<TypeRef> infer_place_read_type(const InferContext& ctx, const WorkingState& state,
                                             ExprId expr) {
  return symbol_read_type(ctx, state, expr, true);
}

const TypeRef* infer_place_read_type_view(const InferContext& ctx, const WorkingState& state,
                                          ExprId expr, std::optional<TypeRef>& held) {
  return symbol_read_type_view(ctx, state, expr, true, held);
}

std::uint64_t field_visits() noexcept { return field_visit_count; }

std::vector<ExprId> field_value_exprs_from_expr(const InferContext& ctx, ExprId expr,
                                                const std::string& name) {
  return FieldValueCollector(ctx).from_expr(expr, name);
}

std::vector<ExprId> field_value_exprs_from_symbol(const InferContext& ctx, SymbolId symbol,
                                                  const std::string& name) {
  return FieldValueCollector(ctx).from_symbol(symbol, name);
}

namespace {

/// `field_value_exprs_from_expr`, remembered in the state: the answer
/// depends on the model alone, so it holds for the whole inference call.
/// Without remembering, the answer is computed into `plain`.
std::span<const ExprId> remembered_field_value_exprs(const InferContext& ctx,
                                                     const WorkingState& state, ExprId receiver,
                                                     std::string_view name,
                                                     std::vector<ExprId>& plain) {
  using Memo = WorkingState::FieldValueMemo;
  Memo& memo = state.field_value_memo();
  std::uint32_t* link =
      state.use_memos ? memo.head(receiver.value, ctx.hir.exprs.size()) : nullptr;
  if (link == nullptr) {
    plain = field_value_exprs_from_expr(ctx, receiver, std::string(name));
    return plain;
  }
  while (*link != Memo::none) {
    const Memo::Entry& entry = memo.entries[*link];
    if (entry.name == name) return entry.values;
    link = &memo.entries[*link].next;
  }
  std::string key(name);
  std::vector<ExprId> values = field_value_exprs_from_expr(ctx, receiver, key);
  *link = static_cast<std::uint32_t>(memo.entries.size());
  zarn_base::grow_mapped(memo.entries);
  memo.entries.push_back(Memo::Entry{std::move(key), std::move(values), Memo::none});
  return memo.entries.back().values;
}

}  // namespace

std::optional<TypeRef> infer_member_type_from_expr(const InferContext& ctx,
                                                   const WorkingState& state, ExprId receiver,
                                                   std::string_view name) {
  // A receiver that is itself a place below a symbol: the member of its
  // read type.
  if (auto read = infer_symbol_read_type(ctx, state, receiver)) {
    if (auto found = helpers::field_read_type(*read, name)) return found;
  }
  const std::string_view member = name;
  std::optional<TypeRef> values;
  std::vector<ExprId> plain;
  for (const ExprId e : remembered_field_value_exprs(ctx, state, receiver, member, plain)) {
    const TypeRef* type = state.expr_type(ctx.hir, e);
    if (type == nullptr) continue;
    values = values ? TypeRef(join_types(*values, *type)) : TypeRef(*type);
  }
  if (values) return values;

  std::optional<TypeRef> documented;
  if (auto symbol = resolved_name(ctx, receiver)) {
    for (zarn_hir::DocumentedField& field : zarn_hir::documented_fields(ctx.hir, *symbol)) {
      if (field.name == member) {
        documented = std::move(field.ty);
        break;
      }
    }
  }
  std::optional<TypeRef> from_receiver;
  if (const TypeRef* type = state.expr_type(ctx.hir, receiver)) {
    if (type->kind() == TypeKind::Map) {
      from_receiver = type->value();
    } else if (type->kind() == TypeKind::Object) {
      if (const ObjectField* found = helpers::find_object_field(type->fields(), member)) {
        from_receiver = found->type;
      }
    }
  }
  if (documented) {
    if (from_receiver) return join_types(*documented, *from_receiver);
    return documented;
  }
  return from_receiver;
}

std::optional<TypeRef> inferred_object_value_union(std::span<const ObjectField> fields) {
  std::optional<TypeRef> joined;
  for (const ObjectField& field : fields) {
    joined = joined ? join_types(*joined, field.type) : field.type;
  }
  return joined;
}

bool type_supports_field_method_ambiguity(const TypeRef& type) {
  return supports_ambiguity(type, 0);
}

bool receiver_supports_field_method_ambiguity(const FileHir& hir, const TypeSlotAssignments& slots,
                                              ExprId expr) {
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  if (info == nullptr) return false;
  const TypeRef* type = slots.get(zarn_hir::type_slot_of(expr));
  return type != nullptr && type_supports_field_method_ambiguity(*type);
}

namespace {

/// Whether an argument count fits `count`: no argument list, or that many.
bool count_fits(const ArgTypeList* args, std::size_t count) {
  return args == nullptr || args->size() == count;
}

std::optional<std::size_t> arg_count(const ArgTypeList* args) {
  if (args == nullptr) return std::nullopt;
  return args->size();
}

/// `T | ()` built as exactly those two members.
TypeRef or_unit(const TypeRef& type) { return TypeRef::union_of({type, TypeRef::Unit}); }

/// The value type of a map-like receiver (map, or object joined over its
/// fields; `unknown` without fields).
TypeRef map_like_value(const TypeRef& receiver) {
  if (receiver.kind() == TypeKind::Map) return receiver.value();
  return inferred_object_value_union(receiver.fields()).value_or(TypeRef::Unknown);
}

/// The names `specialized_map_like_method_signature` gives a signature for.
bool is_map_like_method_name(std::string_view method) {
  return method == "get" || method == "remove" || method == "set" || method == "values";
}

std::optional<FunctionTypeRef> for_type(const TypeRef& receiver_in, std::string_view method,
                                        std::span<const HostType> host_types,
                                        const ArgTypeList* args, std::uint32_t depth) {
  const TypeRef* receiver = &receiver_in;
  while (receiver->kind() == TypeKind::Nullable) receiver = &receiver->inner();
  if (receiver->kind() == TypeKind::Union || receiver->kind() == TypeKind::Ambiguous) {
    // Unions are flat; the bound only guards malformed types.
    if (depth > 8) return std::nullopt;
    std::vector<FunctionTypeRef> found;
    for (const TypeRef& member : receiver->members()) {
      if (auto signature = for_type(member, method, host_types, args, depth + 1)) {
        found.push_back(std::move(*signature));
      }
    }
    return calls::signatures::merge_function_candidate_signatures(std::move(found),
                                                                  arg_count(args));
  }
  if (auto special = specialized_builtin_method_signature(*receiver, method, args)) return special;
  auto name = host_type_name(*receiver);
  if (!name) return std::nullopt;
  return host_method_signature_for_name(*receiver, *name, method, host_types, args);
}

}  // namespace

std::optional<std::string_view> host_type_name(const TypeRef& type) {
  switch (type.kind()) {
    case TypeKind::Int: return "int";
    case TypeKind::Float: return "float";
    case TypeKind::String: return "string";
    case TypeKind::Char: return "char";
    case TypeKind::Blob: return "blob";
    case TypeKind::Timestamp: return "timestamp";
    case TypeKind::Range: return "range";
    case TypeKind::RangeInclusive: return "range=";
    case TypeKind::Array: return "array";
    case TypeKind::Object:
    case TypeKind::Map: return "map";
    case TypeKind::Named:
    case TypeKind::Generic: return type.name();
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Dynamic:
    case TypeKind::Bool:
    case TypeKind::Decimal:
    case TypeKind::FnPtr:
    case TypeKind::Unit:
    case TypeKind::Nullable:
    case TypeKind::Union:
    case TypeKind::Ambiguous:
    case TypeKind::Function:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<FunctionTypeRef> specialized_map_like_method_signature(TypeRef value,
                                                                     std::string_view method,
                                                                     const ArgTypeList* args) {
  if (method == "get" || method == "remove") {
    if (!count_fits(args, 1)) return std::nullopt;
    return FunctionTypeRef{{TypeRef::String}, or_unit(value)};
  }
  if (method == "set") {
    if (!count_fits(args, 2)) return std::nullopt;
    return FunctionTypeRef{{TypeRef::String, std::move(value)}, TypeRef::Unit};
  }
  if (method == "values") {
    if (!count_fits(args, 0)) return std::nullopt;
    return FunctionTypeRef{{}, TypeRef::array(std::move(value))};
  }
  return std::nullopt;
}

std::optional<FunctionTypeRef> specialized_builtin_method_signature(const TypeRef& receiver,
                                                                    std::string_view method,
                                                                    const ArgTypeList* args) {
  if (receiver.kind() == TypeKind::Map || receiver.kind() == TypeKind::Object) {
    // The value type (a join over an object's fields) only for the names
    // that use it.
    if (!is_map_like_method_name(method)) return std::nullopt;
    return specialized_map_like_method_signature(map_like_value(receiver), method, args);
  }
  if (receiver.kind() != TypeKind::Array) return std::nullopt;
  const TypeRef& item = receiver.element();
  if (method == "pop" || method == "shift") {
    if (!count_fits(args, 0)) return std::nullopt;
    return FunctionTypeRef{{}, or_unit(item)};
  }
  if (method == "get" || method == "remove") {
    if (!count_fits(args, 1)) return std::nullopt;
    return FunctionTypeRef{{TypeRef::Int}, or_unit(item)};
  }
  if (method == "push") {
    if (!count_fits(args, 1)) return std::nullopt;
    return FunctionTypeRef{{item}, TypeRef::Unit};
  }
  if (method == "append") {
    if (!count_fits(args, 1)) return std::nullopt;
    return FunctionTypeRef{{TypeRef::array(item)}, TypeRef::Unit};
  }
  if (method == "insert") {
    if (!count_fits(args, 2)) return std::nullopt;
    return FunctionTypeRef{{TypeRef::Int, item}, TypeRef::Unit};
  }
  if (method == "contains") {
    if (!count_fits(args, 1)) return std::nullopt;
    return FunctionTypeRef{{item}, TypeRef::Bool};
  }
  if (method == "index_of") {
    if (args == nullptr || args->size() == 1) return FunctionTypeRef{{item}, TypeRef::Int};
    if (args->size() == 2) return FunctionTypeRef{{item, TypeRef::Int}, TypeRef::Int};
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<FunctionTypeRef> host_method_signature_for_name(const TypeRef& receiver,
                                                              std::string_view type_name,
                                                              std::string_view method,
                                                              std::span<const HostType> host_types,
                                                              const ArgTypeList* args) {
  const HostType* host = nullptr;
  for (const HostType& type : host_types) {
    if (type.name == type_name) {
      host = &type;
      break;
    }
  }
  if (host == nullptr) return std::nullopt;
  const HostFunction* function = nullptr;
  for (const HostFunction& candidate : host->methods) {
    if (candidate.name == method) {
      function = &candidate;
      break;
    }
  }
  if (function == nullptr) return std::nullopt;
  std::vector<FunctionTypeRef> candidates;
  for (const HostFunctionOverload& overload : function->overloads) {
    if (!overload.signature) continue;
    FunctionTypeRef specialised = generics::specialize_signature_with_receiver_and_arg_types(
        *overload.signature, &receiver, host->type_params, args, host_types);
    if (count_fits(args, specialised.params.size())) candidates.push_back(std::move(specialised));
  }
  if (candidates.empty()) return std::nullopt;
  const bool informative =
      args != nullptr && std::any_of(args->begin(), args->end(), [](const auto& arg) {
        return arg && !overload::is_vague_for_scoring(*arg);
      });
  if (informative) {
    std::vector<std::size_t> best = overload::best_matching_signature_indexes(
        std::span<const FunctionTypeRef>(candidates), *args);
    if (!best.empty()) {
      std::vector<FunctionTypeRef> chosen;
      chosen.reserve(best.size());
      for (const std::size_t i : best) chosen.push_back(candidates[i]);
      return calls::signatures::merge_function_candidate_signatures(std::move(chosen),
                                                                    args->size());
    }
  }
  return calls::signatures::merge_function_candidate_signatures(std::move(candidates),
                                                                arg_count(args));
}

std::optional<FunctionTypeRef> host_method_signature_for_type(const TypeRef& receiver,
                                                              std::string_view method,
                                                              std::span<const HostType> host_types,
                                                              const ArgTypeList* args) {
  return for_type(receiver, method, host_types, args, 0);
}

bool map_receiver_may_have_method(const InferContext& ctx, std::string_view name) {
  if (is_map_like_method_name(name)) return true;
  // The lookup takes the first host type of the name, as here.
  for (const HostType& type : ctx.host_types) {
    if (type.name != "map") continue;
    for (const HostFunction& method : type.methods) {
      if (method.name == name) return true;
    }
    break;
  }
  for (const ImportedMethodSignature& method : ctx.imported_methods) {
    if (method.name == name) return true;
  }
  return false;
}

std::optional<FunctionTypeRef> host_method_signature_for_expr(const InferContext& ctx,
                                                              const WorkingState& state,
                                                              ExprId expr,
                                                              const ArgTypeList* args) {
  const zarn_hir::ExprInfo* info = ctx.hir.expr(expr);
  if (info == nullptr || info->kind != ExprKind::Field) return std::nullopt;
  auto record = ctx.index.record_of(expr);
  if (!record) return std::nullopt;
  const zarn_hir::MemberAccessInfo& access = ctx.hir.member_accesses[*record];
  const zarn_hir::Reference* name = ctx.hir.reference(access.name);
  const TypeRef* receiver = state.expr_type(ctx.hir, access.receiver);
  if (name == nullptr || receiver == nullptr) return std::nullopt;
  return host_method_signature_for_type(*receiver, name->name, ctx.host_types, args);
}

std::optional<FunctionTypeRef> callable_field_signature(const InferContext& ctx,
                                                        const WorkingState& state, ExprId receiver,
                                                        std::string_view name,
                                                        const ArgTypeList* args) {
  auto member = infer_member_type_from_expr(ctx, state, receiver, name);
  if (!member) return std::nullopt;
  return calls::signatures::signature_from_type(*member, args, ctx.host_types);
}

std::optional<TypeRef> imported_module_member_type_for_expr(const InferContext& ctx, ExprId expr) {
  if (ctx.imported_members.empty()) return std::nullopt;
  auto path = zarn_hir::imported_module_path(ctx.hir, expr);
  if (!path || path->parts.size() < 2) return std::nullopt;
  const std::span<const std::string> module(path->parts.data(), path->parts.size() - 1);
  const std::string& name = path->parts.back();
  for (const ImportedModuleMember& member : ctx.imported_members) {
    if (member.name == name && std::equal(member.module_path.begin(), member.module_path.end(),
                                          module.begin(), module.end())) {
      return member.ty;
    }
  }
  return std::nullopt;
}

}  // namespace zarn_db::infer::objects
