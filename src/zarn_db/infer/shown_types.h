// The informative types a file shows at its places, in offset order,
// gathered once when a file's inference ends: after each variable's and
// each shown parameter's name, and at the start of each body that shows a
// return. A whole-file reading (inlay hints) streams this table instead of
// reading every symbol's brief and type and sorting what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/infer/body_returns.h"
#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer {

struct FileTypeInference;

/// What a place shows: the type after a variable's or a parameter's name,
/// or a body's return type.
enum class ShownTypeKind : std::uint8_t { Variable = 0, Parameter = 1, Return = 2 };

/// A distinct text a table shows: a type, after a name or at a body's
/// start.
struct ShownLabel {
  zarn_hir::TypeRef type;
  bool at_body = false;
};

/// What a label's text starts with before its type's display text: `": "`
/// after a name, `" -> "` at a body's start.
inline std::string_view label_prefix(bool at_body) { return at_body ? " -> " : ": "; }

/// The places that show a type, in offset order, three parallel arrays,
/// the distinct labels they show and the labels' texts, rendered once when
/// the table is built: a reading shares the texts and copies the label
/// numbers, without a lookup or a rendering per place.
struct ShownTypeTable {
  FilledFrom model;
  /// Where each entry shows, ascending.
  std::vector<zarn_hir::TextSize> offsets;
  std::vector<ShownTypeKind> kinds;
  /// The index among `labels` of the label each entry shows.
  std::vector<std::uint32_t> label_of;
  /// The distinct pairs of type (by its word) and side, in the order the
  /// entries first show them; the types are informative.
  std::vector<ShownLabel> labels;
  /// The labels' texts one after another, each its prefix and its type's
  /// display text (`zarn_hir::append_type_ref`): label `i` ends at
  /// `label_ends[i]` and starts where the one before ends. Shared with the
  /// readings that show them; never changed once set.
  std::shared_ptr<const std::string> label_text;
  std::vector<std::size_t> label_ends;

  std::size_t size() const { return offsets.size(); }
  /// The type entry `i` shows.
  const zarn_hir::TypeRef& type(std::size_t i) const { return labels[label_of[i]].type; }
  bool fits(const zarn_hir::FileHir& hir) const { return model.fits(hir); }
  /// Whether the texts are those of the labels, as far as their count
  /// tells: labels set after the table was built have to be rendered by
  /// their reader.
  bool rendered() const { return label_text != nullptr && label_ends.size() == labels.size(); }
  /// The bytes the table holds (its capacities), beside the types'.
  std::size_t table_bytes() const {
    return offsets.capacity() * sizeof(zarn_hir::TextSize) +
           kinds.capacity() * sizeof(ShownTypeKind) + label_of.capacity() * sizeof(std::uint32_t) +
           labels.capacity() * sizeof(ShownLabel) + (label_text ? label_text->capacity() : 0) +
           label_ends.capacity() * sizeof(std::size_t);
  }
};

/// The table of `hir` and `inference`: each variable whose type (the
/// inferred one, else its annotation) is informative shows it after its
/// name; so does each parameter declared in a scope whose parameters
/// `returns` shows; each entry of `returns` shows its type at its start.
/// The symbols are read from the model's briefs, or from its records where
/// it has none. Entries of one offset keep that order: variables and
/// parameters by symbol id, then returns in the order of `returns`. The
/// labels' texts are rendered, each type's text once.
ShownTypeTable build_shown_type_table(const zarn_hir::FileHir& hir,
                                      const FileTypeInference& inference,
                                      const BodyReturnTable& returns);

/// `build_shown_type_table` with the inference's own return table where it
/// fits `hir`, else one read here.
ShownTypeTable build_shown_type_table(const zarn_hir::FileHir& hir,
                                      const FileTypeInference& inference);

/// Writes the texts of `labels` one after another into `text` (cleared
/// first), each its prefix and its type's display text, and where each ends
/// into `ends`: a type met again, alone or inside another label's type, is
/// copied from where its text was written.
void render_label_texts(const std::vector<ShownLabel>& labels, std::string& text,
                        std::vector<std::size_t>& ends);

/// Orders keys of the form (offset << 32 | position) ascending, in time
/// linear in the keys: a few ascending runs are merged, else the offsets'
/// bytes are sorted a byte at a time.
void sort_offset_keys(std::vector<std::uint64_t>& keys);

}  // namespace zarn_db::infer
