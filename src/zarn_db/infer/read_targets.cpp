#include "zarn_db/infer/read_targets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "zarn_db/infer/helpers.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer::helpers {

using zarn_hir::ExprId;
using zarn_hir::ExprKind;
using zarn_hir::FileHir;
using zarn_hir::TypeKind;

namespace {

/// The text between the double quotes of a string literal; none otherwise.
std::optional<std::string_view> quoted_literal(const FileHir& hir, ExprId expr) {
  const zarn_hir::LiteralInfo* literal = zarn_hir::literal(hir, expr);
  if (literal == nullptr || literal->kind != zarn_hir::LiteralKind::String || !literal->text) {
    return std::nullopt;
  }
  std::string_view text = *literal->text;
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

std::optional<SymbolId> resolved_name(const FileHir& hir, ExprId expr) {
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  if (info == nullptr || info->kind != ExprKind::Name) return std::nullopt;
  auto ref = zarn_hir::name_reference(hir, expr);
  if (!ref) return std::nullopt;
  return hir.references[*ref].target;
}

/// The join of every field type in key order; none without fields.
std::optional<TypeRef> joined_fields(const TypeRef& object) {
  std::optional<TypeRef> joined;
  for (const zarn_hir::ObjectField& field : object.fields()) {
    joined = joined ? join_types(*joined, field.type) : field.type;
  }
  return joined;
}

std::optional<TypeRef> index_read_type(const FileHir& hir, const TypeRef& container,
                                       ExprId index) {
  const TypeRef* type = &container;
  while (type->kind() == TypeKind::Nullable) type = &type->inner();
  const TypeKind kind = type->kind();
  if (kind == TypeKind::Object) {
    if (auto key = quoted_literal(hir, index)) {
      for (const zarn_hir::ObjectField& field : type->fields()) {
        if (field.name == *key) return field.type;
      }
    }
    return joined_fields(*type);
  }
  if (kind == TypeKind::Array) return type->element();
  if (kind == TypeKind::Map) return type->value();
  if (kind != TypeKind::Union) return std::nullopt;
  // Union members are no unions, so one level of recursion suffices.
  std::optional<TypeRef> joined;
  for (const TypeRef& member : type->members()) {
    if (member.kind() == TypeKind::Union) continue;
    auto read = index_read_type(hir, member, index);
    if (read) joined = joined ? join_types(*joined, *read) : std::move(read);
  }
  return joined;
}

}  // namespace

namespace {

/// Whether every segment of a path has a key: a field, or an index by a
/// resolved name, a string literal or an int literal.
bool segments_have_keys(const FileHir& hir, std::span<const zarn_hir::ReadPathSegment> segments) {
  for (const zarn_hir::ReadPathSegment& segment : segments) {
    if (segment.as_field() != nullptr) continue;
    const ExprId index = segment.as_index()->index;
    if (resolved_name(hir, index) || quoted_literal(hir, index)) continue;
    const zarn_hir::LiteralInfo* literal = zarn_hir::literal(hir, index);
    if (literal == nullptr || literal->kind != zarn_hir::LiteralKind::Int || !literal->text) {
      return false;
    }
  }
  return true;
}

/// Whether the expression is a place with a key, and when `out` is given,
/// that key. Without `out` nothing is built: the same checks, no copies.
template <class ReadOf>
bool key_for_expr(const FileHir& hir, ExprId expr, ReadOf read_of, ReadTargetKey* out) {
  auto inner = zarn_hir::skip_parens(hir, expr);
  if (!inner) return false;
  const zarn_hir::ExprInfo* info = hir.expr(*inner);
  if (info == nullptr) return false;
  if (info->kind == ExprKind::Name) {
    auto symbol = resolved_name(hir, *inner);
    if (!symbol) return false;
    if (out != nullptr) *out = ReadTargetKey{*symbol, {}};
    return true;
  }
  if (info->kind != ExprKind::Index && info->kind != ExprKind::Field) return false;
  const zarn_hir::SymbolRead* read = read_of(*inner);
  if (read == nullptr) return false;
  if (out == nullptr) return segments_have_keys(hir, read->segments);
  out->root = read->symbol;
  out->segments.clear();
  out->segments.reserve(read->segments.size());
  for (const zarn_hir::ReadPathSegment& segment : read->segments) {
    if (const auto* field = segment.as_field()) {
      out->segments.emplace_back().value.emplace<ReadTargetSegmentKey::Field>(
          ReadTargetSegmentKey::Field{field->name.str()});
      continue;
    }
    const ExprId index = segment.as_index()->index;
    if (auto symbol = resolved_name(hir, index)) {
      out->segments.push_back({ReadTargetSegmentKey::SymbolIndex{*symbol}});
    } else if (auto text = quoted_literal(hir, index)) {
      out->segments.push_back({ReadTargetSegmentKey::StringKey{std::string(*text)}});
    } else if (const zarn_hir::LiteralInfo* literal = zarn_hir::literal(hir, index);
               literal != nullptr && literal->kind == zarn_hir::LiteralKind::Int &&
               literal->text) {
      out->segments.push_back({ReadTargetSegmentKey::LiteralKey{*literal->text}});
    } else {
      return false;
    }
  }
  return true;
}

template <class ReadOf>
std::optional<ReadTargetKey> key_for_expr(const FileHir& hir, ExprId expr, ReadOf read_of) {
  ReadTargetKey key;
  if (!key_for_expr(hir, expr, read_of, &key)) return std::nullopt;
  return key;
}

/// The read of an expression from the file's index.
auto indexed_read_of(const FileHir& hir, const FileIndex& index) {
  return [&hir, &index](ExprId e) -> const zarn_hir::SymbolRead* {
    const auto& reads = index.flow.read_of_expr;
    if (e.index() >= reads.size() || reads[e.index()] == FileIndex::none) return nullptr;
    return &hir.reads[reads[e.index()]];
  };
}

}  // namespace

std::optional<ReadTargetKey> read_target_key_for_expr(const FileHir& hir, ExprId expr) {
  return key_for_expr(hir, expr, [&](ExprId e) { return zarn_hir::symbol_read(hir, e); });
}

std::optional<ReadTargetKey> read_target_key_for_expr(const FileHir& hir, const FileIndex& index,
                                                      ExprId expr) {
  return key_for_expr(hir, expr, indexed_read_of(hir, index));
}

bool has_read_target_key(const FileHir& hir, const FileIndex& index, ExprId expr) {
  return key_for_expr(hir, expr, indexed_read_of(hir, index), nullptr);
}

bool read_has_target_key(const FileHir& hir, const zarn_hir::SymbolRead& read) {
  return segments_have_keys(hir, read.segments);
}

namespace {

template <class Word>
Word load_word(const char* at) noexcept {
  Word word;
  std::memcpy(&word, at, sizeof(Word));
  return word;
}

/// Whether `n` bytes at `a` and `b` are equal. Field names are short: they
/// are compared in a few word loads (the last word overlapping the one
/// before it) rather than byte by byte or through a call.
[[gnu::always_inline]] inline bool same_name_bytes(const char* a, const char* b,
                                                   std::size_t n) noexcept {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load_word<std::uint64_t>(a + i) != load_word<std::uint64_t>(b + i)) return false;
    }
    return load_word<std::uint64_t>(a + n - 8) == load_word<std::uint64_t>(b + n - 8);
  }
  if (n >= 4) {
    return load_word<std::uint32_t>(a) == load_word<std::uint32_t>(b) &&
           load_word<std::uint32_t>(a + n - 4) == load_word<std::uint32_t>(b + n - 4);
  }
  // One to three bytes: the first, the middle and the last cover them all.
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

/// `find_object_field`, inlined into the walks of this file.
[[gnu::always_inline]] inline const zarn_hir::ObjectField* find_field(
    std::span<const zarn_hir::ObjectField> fields, std::string_view name) {
  // Objects mostly have a few fields: a scan comparing lengths first costs
  // less than the string orderings of a binary search. Names are distinct,
  // so both find the same field.
  constexpr std::size_t scanned = 8;
  if (fields.size() <= scanned) {
    for (const zarn_hir::ObjectField& field : fields) {
      if (field.name.size() == name.size() &&
          same_name_bytes(field.name.data(), name.data(), name.size())) {
        return &field;
      }
    }
    return nullptr;
  }
  const auto found = std::lower_bound(
      fields.begin(), fields.end(), name,
      [](const zarn_hir::ObjectField& f, std::string_view key) { return f.name < key; });
  if (found != fields.end() && found->name == name) return &*found;
  return nullptr;
}

}  // namespace

const zarn_hir::ObjectField* find_object_field(std::span<const zarn_hir::ObjectField> fields,
                                               std::string_view name) {
  return find_field(fields, name);
}

std::optional<TypeRef> field_read_type(const TypeRef& container, std::string_view name) {
  if (container.kind() == TypeKind::Object) {
    if (const zarn_hir::ObjectField* found = find_field(container.fields(), name)) {
      return found->type;
    }
    return joined_fields(container);
  }
  if (container.kind() == TypeKind::Map) return container.value();
  return std::nullopt;
}

std::optional<TypeRef> path_segment_read_type(const FileHir& hir, const TypeRef& container,
                                              const zarn_hir::ReadPathSegment& segment) {
  if (const auto* field = segment.as_field()) return field_read_type(container, field->name.view());
  return index_read_type(hir, container, segment.as_index()->index);
}

const TypeRef* read_type_view_from_segments(const FileHir& hir, const TypeRef& root,
                                           std::span<const zarn_hir::ReadPathSegment> segments,
                                           std::optional<TypeRef>& held) {
  // A field found in an object is its part: the walk points at it, and
  // holds only the types worked out on the way. Once it holds one, it
  // stays within it (a worked-out type's fields are parts of its node).
  const TypeRef* current = &root;
  for (const zarn_hir::ReadPathSegment& segment : segments) {
    if (const auto* field = segment.as_field(); field && current->kind() == TypeKind::Object) {
      if (const zarn_hir::ObjectField* found = find_field(current->fields(), field->name.view())) {
        current = &found->type;
        continue;
      }
    }
    auto next = path_segment_read_type(hir, *current, segment);
    if (!next) return nullptr;
    // Worked out from `current` before the held type it may lie in goes.
    held = std::move(*next);
    current = &*held;
  }
  return current;
}

std::optional<TypeRef> read_type_from_segments(const FileHir& hir, const TypeRef& root,
                                               std::span<const zarn_hir::ReadPathSegment> segments) {
  std::optional<TypeRef> held;
  const TypeRef* type = read_type_view_from_segments(hir, root, segments, held);
  if (type == nullptr) return std::nullopt;
  return *type;
}

TypeRef nested_mutation_container_type(const zarn_hir::FileHir& hir,
                                       const zarn_hir::TypeSlotAssignments& slots,
                                       std::span<const zarn_hir::ReadPathSegment> segments,
                                       TypeRef value) {
  TypeRef current = std::move(value);
  for (std::size_t i = segments.size(); i-- > 0;) {
    const zarn_hir::ReadPathSegment& segment = segments[i];
    if (const auto* field = segment.as_field()) {
      current = TypeRef::object({zarn_hir::ObjectField{field->name, std::move(current)}});
      continue;
    }
    const zarn_hir::ExprInfo* index = hir.expr(segment.as_index()->index);
    const TypeRef* key = index ? slots.get(zarn_hir::type_slot_of(segment.as_index()->index)) : nullptr;
    if (key && key->kind() == zarn_hir::TypeKind::Int) {
      current = TypeRef::array(std::move(current));
    } else {
      current = TypeRef::map(key ? *key : TypeRef::Unknown, std::move(current));
    }
  }
  return current;
}

namespace {

/// Object merged with map, in either order.
TypeRef object_map_merge(const TypeRef& object, const TypeRef& map) {
  TypeRef fields = joined_fields(object).value_or(TypeRef::Unknown);
  return TypeRef::map(join_types(map.key(), TypeRef::String), join_types(map.value(), fields));
}

std::optional<TypeRef> merge_pair(const TypeRef& left_in, const TypeRef& right_in,
                                  std::uint32_t depth) {
  // Unions are flat and ambiguous types hold no ambiguous members, so the
  // member recursion is shallow; the bound only guards malformed types.
  if (depth > 8) return std::nullopt;
  const TypeRef* left = &left_in;
  const TypeRef* right = &right_in;
  while (left->kind() == TypeKind::Nullable) left = &left->inner();
  if (right->kind() == TypeKind::Nullable) {
    while (right->kind() == TypeKind::Nullable) right = &right->inner();
    return merge_pair(*right, *left, depth + 1);
  }
  const TypeKind l = left->kind();
  const TypeKind r = right->kind();
  if ((l == TypeKind::Object && r == TypeKind::Object) ||
      (l == TypeKind::Map && r == TypeKind::Map)) {
    return join_types(*left, *right);
  }
  if (l == TypeKind::Object && r == TypeKind::Map) return object_map_merge(*left, *right);
  if (l == TypeKind::Map && r == TypeKind::Object) return object_map_merge(*right, *left);
  // Each member of the union side goes on the left of its pair.
  auto over_members = [&](const TypeRef& many, const TypeRef& other) -> std::optional<TypeRef> {
    std::optional<TypeRef> joined;
    for (const TypeRef& member : many.members()) {
      auto merged = merge_pair(member, other, depth + 1);
      if (merged) joined = joined ? join_types(*joined, *merged) : std::move(merged);
    }
    return joined;
  };
  if (l == TypeKind::Union || l == TypeKind::Ambiguous) return over_members(*left, *right);
  if (r == TypeKind::Union || r == TypeKind::Ambiguous) return over_members(*right, *left);
  return std::nullopt;
}

}  // namespace

std::optional<TypeRef> infer_map_merge_result(const TypeRef* left, const TypeRef* right) {
  if (left == nullptr || right == nullptr) return std::nullopt;
  return merge_pair(*left, *right, 0);
}

}  // namespace zarn_db::infer::helpers
