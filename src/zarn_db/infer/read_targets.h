// Readable places and the type arithmetic of member paths: the key that
// identifies a place for narrowing, the container type a nested assignment
// implies for its root, and the type of merging two maps with `+`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zarn_db/infer/file_index.h"
#include "zarn_hir/model.h"
#include "zarn_hir/slots.h"

namespace zarn_db::infer::helpers {

using zarn_db::infer::FileIndex;

using zarn_hir::SymbolId;
using zarn_hir::TypeRef;

/// One step of a readable place below its root.
struct ReadTargetSegmentKey {
  /// `a[i]` with `i` a resolved variable.
  struct SymbolIndex {
    SymbolId symbol;
    friend bool operator==(const SymbolIndex&, const SymbolIndex&) = default;
  };
  /// `a["key"]`: the text between the quotes.
  struct StringKey {
    std::string text;
    friend bool operator==(const StringKey&, const StringKey&) = default;
  };
  /// `a[0]`: the integer literal's text.
  struct LiteralKey {
    std::string text;
    friend bool operator==(const LiteralKey&, const LiteralKey&) = default;
  };
  /// `a.b`: the member name.
  struct Field {
    std::string name;
    friend bool operator==(const Field&, const Field&) = default;
  };

  std::variant<SymbolIndex, StringKey, LiteralKey, Field> value;

  friend bool operator==(const ReadTargetSegmentKey&, const ReadTargetSegmentKey&) = default;
};

/// The canonical key of a readable place: a root variable and the access
/// path below it, outermost first.
struct ReadTargetKey {
  SymbolId root;
  std::vector<ReadTargetSegmentKey> segments;

  friend bool operator==(const ReadTargetKey&, const ReadTargetKey&) = default;
};

/// The key of a place expression (a resolved name, or a member or index
/// path rooted at one), seeing through parentheses; none for anything else.
std::optional<ReadTargetKey> read_target_key_for_expr(const zarn_hir::FileHir& hir,
                                                      zarn_hir::ExprId expr);

/// As above, with the reads looked up in the file's index instead of a scan.
std::optional<ReadTargetKey> read_target_key_for_expr(const zarn_hir::FileHir& hir,
                                                      const FileIndex& index,
                                                      zarn_hir::ExprId expr);

/// Whether `read_target_key_for_expr(hir, index, expr)` gives a key, found
/// without building it.
bool has_read_target_key(const zarn_hir::FileHir& hir, const FileIndex& index,
                         zarn_hir::ExprId expr);

/// As `has_read_target_key` for a member or index expression whose read
/// (from the file's index) is `read`: whether its segments make a key.
bool read_has_target_key(const zarn_hir::FileHir& hir, const zarn_hir::SymbolRead& read);

/// The field of an object type's fields (sorted by name) named `name`;
/// null without one.
const zarn_hir::ObjectField* find_object_field(std::span<const zarn_hir::ObjectField> fields,
                                               std::string_view name);

/// The type read through one segment of a path from a container type.
std::optional<TypeRef> path_segment_read_type(const zarn_hir::FileHir& hir,
                                              const TypeRef& container,
                                              const zarn_hir::ReadPathSegment& segment);

/// The type read through a field segment named `name` from a container
/// type (`path_segment_read_type` for a field, without building one).
std::optional<TypeRef> field_read_type(const TypeRef& container, std::string_view name);

/// `read_type_from_segments` lent: a pointer into `root`'s tree while the
/// path goes through object fields only (valid while `root` stays as it
/// is), else into `held` (empty on entry), which receives the type worked
/// out on the way and is set exactly then; null for none.
const TypeRef* read_type_view_from_segments(const zarn_hir::FileHir& hir, const TypeRef& root,
                                           std::span<const zarn_hir::ReadPathSegment> segments,
                                           std::optional<TypeRef>& held);

/// The type read through every segment in order; none as soon as one gives
/// none.
std::optional<TypeRef> read_type_from_segments(const zarn_hir::FileHir& hir, const TypeRef& root,
                                               std::span<const zarn_hir::ReadPathSegment> segments);

/// The type the root of `segments` must have for a value of type `value`
/// to be assigned at the end of the path: `a.b = 1` gives `#{b: int}`,
/// `a[0] = s` an array, `a[k] = v` a map keyed by the index's slot type
/// (unknown without one).
TypeRef nested_mutation_container_type(const zarn_hir::FileHir& hir,
                                       const zarn_hir::TypeSlotAssignments& slots,
                                       std::span<const zarn_hir::ReadPathSegment> segments,
                                       TypeRef value);

/// The type of `left + right` classified as a map merge.
std::optional<TypeRef> infer_map_merge_result(const TypeRef* left, const TypeRef* right);

}  // namespace zarn_db::infer::helpers
