// The layout document every formatting rule builds instead of text: texts,
// three kinds of line break, concatenation, indentation and groups that
// the renderer (render.h) prints flat when their content fits on the line
// and broken otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_fmt {

namespace doc_pool {
/// Storage for the part lists of documents. Documents are built and freed
/// in large numbers of small lists; each thread keeps a bounded number of
/// freed blocks per size to reuse, which costs far less than the general
/// heap. Blocks beyond the bound, and all large ones, go to the heap.
void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;
}  // namespace doc_pool

/// The allocator of `DocList`.
template <class T>
struct DocAllocator {
  using value_type = T;
  DocAllocator() noexcept = default;
  template <class U>
  DocAllocator(const DocAllocator<U>& /*other*/) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) { return static_cast<T*>(doc_pool::allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { doc_pool::deallocate(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const DocAllocator& /*a*/, const DocAllocator<U>& /*b*/) {
    return true;
  }
};

class Doc;
/// A list of documents: the parts of a concatenation.
using DocList = std::vector<Doc, DocAllocator<Doc>>;

/// An owned document tree: each node owns its children, copying copies the
/// whole tree. Copy, destruction and every walk over it are iterative, so a
/// document of any depth is safe.
///
/// A node is built once and not changed afterwards, except that `push`
/// appends to a concatenation; the renderer caches each node's flat width
/// on first use (the cache is dropped by `push`).
class Doc {
 public:
  enum class Kind : std::uint8_t { Nil, Text, SoftLine, HardLine, Line, Concat, Indent, Group };

  /// `Doc::Nil`.
  Doc() = default;
  static Doc nil() { return Doc(); }
  /// A `Doc::Text` holding a copy of `text`. A text with a line feed is
  /// printed as written and breaks every enclosing group.
  static Doc text(std::string_view text);
  /// A `Doc::Text` that takes over `text`.
  static Doc owned_text(std::string text);
  /// Nothing when flat, a line break when broken.
  static Doc soft_line() { return Doc(Kind::SoftLine); }
  /// Always a line break; a group holding one never stays flat.
  static Doc hard_line() { return Doc(Kind::HardLine); }
  /// One space when flat, a line break when broken.
  static Doc line() { return Doc(Kind::Line); }
  static Doc concat(DocList parts);
  /// A `Concat` of the given parts, moved in. Prefer it to
  /// `concat({a, b})`: a braced list copies every part.
  template <class... Parts>
  static Doc concat_of(Parts&&... parts) {
    DocList v;
    v.reserve(sizeof...(Parts));
    (v.push_back(std::forward<Parts>(parts)), ...);
    return concat(std::move(v));
  }
  /// Lines that start inside `child` get `levels` more indentation.
  static Doc indent(std::size_t levels, Doc child);
  /// `child`, flat when its own content fits in the rest of the line.
  static Doc group(Doc child);

  Doc(const Doc& other);
  Doc(Doc&& other) noexcept = default;
  Doc& operator=(const Doc& other);
  Doc& operator=(Doc&& other) noexcept;
  ~Doc();

  Kind kind() const { return kind_; }
  bool is_nil() const { return kind_ == Kind::Nil; }
  /// The text of a `Text`; empty for other kinds.
  std::string_view text_value() const { return text_; }
  /// Whether the renderer has measured this node and found no line feed
  /// and no tab in it; then `width` is set to its width in characters.
  bool cached_plain_width(std::size_t& width) const {
    if (measure_flags_ != 1) return false;  // only the "measured" flag
    width = flat_width_;
    return true;
  }
  /// The levels of an `Indent`; 0 for other kinds.
  std::size_t levels() const { return levels_; }
  /// The parts of a `Concat`, or the one child of an `Indent` or `Group`.
  std::span<const Doc> children() const { return children_; }
  /// Appends a part (a `Nil` part adds nothing). A document that is not a
  /// `Concat` first becomes one: empty from `Nil`, else with itself as the
  /// first part.
  void push(Doc part);

  /// Structural equality (iterative); for tests.
  friend bool operator==(const Doc& a, const Doc& b);

 private:
  friend struct DocMeasure;
  explicit Doc(Kind kind) : kind_(kind) {}


  Kind kind_ = Kind::Nil;
  // Flat measurement cache, filled by the renderer: see DocMeasure.
  mutable std::uint8_t measure_flags_ = 0;
  // `indent` splits larger amounts into nested indents.
  std::uint16_t levels_ = 0;
  mutable std::uint32_t flat_width_ = 0;
  std::string text_;
  DocList children_;
};
// Budget: kind, levels and cache (8 bytes), a string and a vector: one
// cache line. Texts of up to 15 bytes (most tokens) need no allocation.
static_assert(sizeof(Doc) <= 64, "Doc must stay small");

/// A document printed flat from `column` with `remaining` columns left:
/// whether it fits and its width (characters; a tab advances to the next
/// multiple of `tab_width` strictly after the column). Measuring stops at
/// the first part that does not fit. The literal measure: the renderer
/// decides groups from a cache that gives the same answers.
std::pair<bool, std::size_t> flat_width(const Doc& doc, std::size_t column, std::size_t remaining,
                                        std::size_t tab_width);

/// Whether `doc` printed flat from `column` fits in `remaining` columns:
/// the renderer's group test. Equal to `flat_width`'s "fits and width at
/// most `remaining`", but answered from widths cached on the nodes, so
/// deciding every group of a document costs time linear in its size (only
/// parts holding tab characters are walked again, since their width
/// depends on the column).
bool fits_flat(const Doc& doc, std::size_t column, std::size_t remaining, std::size_t tab_width);

/// What the renderer caches of a document printed flat: whether it holds a
/// forced line break (a hard line or a text with a line feed), whether it
/// holds a tab (then its width depends on the column), and its width in
/// characters with tabs counted as one.
struct FlatInfo {
  bool has_hard = false;
  bool has_tab = false;
  std::size_t width = 0;
};
FlatInfo flat_info(const Doc& doc);

/// The document as an indented tree of kinds, for tests and debugging.
std::string debug_doc(const Doc& doc);

}  // namespace zarn_fmt
