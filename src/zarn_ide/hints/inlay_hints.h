// Inlay hints: inferred types shown after names and before bodies.
#pragma once

#include "zarn_db/db/snapshot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_ide {

enum class InlayHintKind : std::uint8_t {
  Variable = 0,    ///< type of a variable, after its name
  Parameter = 1,   ///< type of a parameter, after its name
  ReturnType = 2,  ///< return type, at the start of the body
};

/// One hint; its text is a label of the result it belongs to.
struct InlayHint {
  /// Byte offset at which the hint is shown.
  std::uint32_t offset = 0;
  /// Index of the hint's text among its result's labels.
  std::uint32_t label = 0;
  InlayHintKind kind = InlayHintKind::Variable;
};

/// The hints of a file, sorted by offset, then label, then kind. A file
/// shows a few distinct types at many places: each distinct text is kept
/// once, all of them in one block, and the hints refer to them.
struct InlayHints {
  std::vector<InlayHint> hints;
  /// Label `i` ends at `label_ends[i]` in `label_text()` and starts where
  /// the one before ends.
  std::vector<std::size_t> label_ends;

  /// The labels, ": " or " -> " followed by a type text, one after another.
  std::string_view label_text() const { return shared_text_ ? *shared_text_ : own_text_; }
  /// Makes `text` the labels' text, shared with whoever else holds it.
  void share_label_text(std::shared_ptr<const std::string> text) {
    shared_text_ = std::move(text);
    own_text_.clear();
  }
  /// Makes `text` the labels' text, held alone.
  void set_label_text(std::string text) {
    own_text_ = std::move(text);
    shared_text_.reset();
  }
  /// Adds a label; returns its index.
  std::uint32_t add_label(std::string_view text) {
    if (shared_text_) set_label_text(std::string(*shared_text_));
    own_text_ += text;
    return end_label();
  }
  /// Ends a label written at the end of the labels' text since the last
  /// one ended; returns its index.
  std::uint32_t end_label() {
    label_ends.push_back(label_text().size());
    return static_cast<std::uint32_t>(label_ends.size() - 1);
  }
  std::size_t label_count() const { return label_ends.size(); }
  /// Label `index`; empty for an index past the labels.
  std::string_view label_at(std::size_t index) const {
    if (index >= label_ends.size()) return {};
    const std::size_t start = index == 0 ? 0 : label_ends[index - 1];
    return label_text().substr(start, label_ends[index] - start);
  }
  std::string_view label(const InlayHint& hint) const { return label_at(hint.label); }
  std::size_t size() const { return hints.size(); }
  bool empty() const { return hints.empty(); }
  std::vector<InlayHint>::const_iterator begin() const { return hints.begin(); }
  std::vector<InlayHint>::const_iterator end() const { return hints.end(); }

  /// Equal when the hints agree one by one in offset, kind and text, however
  /// their labels are numbered.
  friend bool operator==(const InlayHints& a, const InlayHints& b);

 private:
  std::string own_text_;
  /// Where set, the text instead of `own_text_`: kept with the inference
  /// the labels were read from.
  std::shared_ptr<const std::string> shared_text_;
};

/// For debugging and tests: one hint a line, `12 variable ": int"`.
std::ostream& operator<<(std::ostream& os, const InlayHints& hints);

}  // namespace zarn_ide

namespace zarn_ide::hints::inlay_hints {

/// The inferred types of the file's variables and parameters (after their
/// names) and of its functions' and closures' returns (at the start of the
/// body), leaving out types that tell nothing (unknown, any, never,
/// Dynamic). Sorted by offset, then label, without repeats; empty without
/// the file's model.
InlayHints inlay_hints(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// `inlay_hints` of a file's model and its inference (null without one).
/// Reads the model's symbol briefs and owned bodies, or the records where
/// the model has none.
InlayHints inlay_hints_of_model(const zarn_hir::FileHir& hir, const zarn_db::infer::FileTypeInference* inference);

/// Sets `result`'s labels to the texts of `table`'s labels, rendered here
/// in the table's order: what a reading does with a table that does not
/// hold them (`ShownTypeTable::rendered`).
void render_labels(const zarn_db::infer::ShownTypeTable& table, InlayHints& result);

/// The first of `n` entries that is not `below` the key (the entries below
/// it come first), searched outward from position `hint` (any value): a few
/// reads near `hint` when the answer is near it, as for keys asked mostly in
/// ascending order.
template <class Below>
std::size_t lower_bound_near(std::size_t n, std::size_t hint, Below below) {
  std::size_t lo = 0;
  std::size_t hi = hint < n ? hint : n;
  if (hi < n && below(hi)) {
    // The answer is past `hint`.
    const std::size_t from = hi;
    lo = from + 1;
    hi = n;
    for (std::size_t step = 1; from + step < n; step *= 2) {
      if (!below(from + step)) {
        hi = from + step;
        break;
      }
      lo = from + step + 1;
    }
  } else {
    // The answer is at most `hint`.
    for (std::size_t step = 1; hi > 0; step *= 2) {
      const std::size_t probe = hi >= step ? hi - step : 0;
      if (below(probe)) {
        lo = probe + 1;
        break;
      }
      hi = probe;
    }
  }
  while (lo < hi) {
    const std::size_t middle = lo + (hi - lo) / 2;
    if (below(middle)) {
      lo = middle + 1;
    } else {
      hi = middle;
    }
  }
  return lo;
}

/// `inlay_hints` read plainly, for tests that check the fast one against
/// it: each symbol's type asked of the snapshot one by one.
InlayHints inlay_hints_by_symbol_queries(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

}  // namespace zarn_ide::hints::inlay_hints
