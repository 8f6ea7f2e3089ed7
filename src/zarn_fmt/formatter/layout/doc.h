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

/// What an element's text holds, as its measurement records it.
struct TextMeasure {
  bool has_line_feed = false;
  bool has_tab = false;
  /// Code points: every byte but UTF-8 continuation bytes.
  std::uint64_t width = 0;
};
constexpr TextMeasure measure_text(std::string_view text) {
  TextMeasure m;
  for (char c : text) {
    if (c == '\n') {
      m.has_line_feed = true;
    } else if (c == '\t') {
      m.has_tab = true;
    }
    m.width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return m;
}

/// A text written in the program: measured when the program is built and
/// never copied. Only a string literal (or another array of static
/// storage) converts to one.
class DocLiteral {
 public:
  template <std::size_t N>
  consteval DocLiteral(const char (&text)[N])  // NOLINT(google-explicit-constructor)
      : text_(text, N - 1), measure_(measure_text(text_)) {}
  std::string_view text() const { return text_; }
  bool has_line_feed() const { return measure_.has_line_feed; }
  bool has_tab() const { return measure_.has_tab; }
  std::uint32_t width() const { return static_cast<std::uint32_t>(measure_.width); }

 private:
  std::string_view text_;
  TextMeasure measure_;
};

class Doc;
class DocList;

struct DocArena;

/// One element of a document. Elements live in the arena of the thread
/// that made them, carved in order from a few large blocks: no element is
/// allocated or freed on its own, and a text is copied into the same
/// blocks. A composite element links its parts (first, last, next); an
/// `Indent`, a `Group` or a `Flat` has one part or more (the parts of a
/// concatenation given to it).
struct DocNode {
  std::uint8_t kind = 0;  // a `Doc::Kind`
  // Printed flat: forced breaks, tabs and width, filled as the element is
  // built (a composite adds up its parts as they are linked in).
  std::uint8_t measure_flags = 0;
  // `Doc::indent` splits larger amounts into nested indents.
  std::uint16_t levels = 0;
  std::uint32_t flat_width = 0;
  std::uint32_t text_len = 0;
  const char* text = nullptr;
  DocNode* first = nullptr;
  DocNode* last = nullptr;
  DocNode* next = nullptr;

  std::string_view text_value() const { return {text, text_len}; }

  /// `measure_flags` of an element with no forced break and no tab.
  static constexpr std::uint8_t measured_plain = 1;
};
// Budget: kind, levels, measurement and text length (16 bytes), the text and
// three links.
static_assert(sizeof(DocNode) <= 48, "DocNode must stay small");

/// A document: a handle to a tree of elements that it alone owns. Copying
/// copies the whole tree; moving moves the handle. Copy, comparison and
/// every walk over it are iterative, so a document of any depth is safe,
/// and dropping one costs nothing per element: an arena is rewound when
/// the last document in it goes.
///
/// A document kept alive keeps the memory of every document built after it
/// on the same thread: keep documents only while they are built and
/// rendered (a formatting builds, renders and drops one top-level entry at
/// a time), and keep texts rather than documents for longer.
///
/// A document may be handed to another thread, read, and dropped there,
/// also after the thread that made it ended. Building from parts made on
/// another thread copies those parts into the building thread's arena.
///
/// A node is built once and not changed afterwards, except that `push`
/// appends to a concatenation. Each node knows its flat width from its
/// building, so deciding a group costs nothing per element inside it.
class Doc {
 public:
  enum class Kind : std::uint8_t { Nil, Text, SoftLine, HardLine, Line, Concat, Indent, Group, Flat };

  /// `Doc::Nil`.
  Doc() = default;
  static Doc nil() { return Doc(); }
  /// A `Doc::Text` holding a copy of `text`. A text with a line feed is
  /// printed as written and breaks every enclosing group.
  static Doc text(std::string_view text);
  /// A `Doc::Text` of `text`.
  static Doc owned_text(const std::string& text) { return Doc::text(text); }
  /// `Doc::text` of a literal, which the element points to instead of
  /// holding a copy.
  static Doc literal(DocLiteral text);
  /// Nothing when flat, a line break when broken.
  static Doc soft_line() { return leaf(Kind::SoftLine); }
  /// Always a line break; a group holding one never stays flat.
  static Doc hard_line() { return leaf(Kind::HardLine); }
  /// One space when flat, a line break when broken.
  static Doc line() { return leaf(Kind::Line); }
  /// A `Concat` of the parts (`Nil` parts add nothing, and a `Concat` part
  /// adds its own parts, so concatenations never nest).
  static Doc concat(DocList parts);
  /// A `Concat` of the given parts, moved in.
  template <class... Parts>
  static Doc concat_of(Parts&&... parts) {
    if constexpr (sizeof...(Parts) == 0) {
      return empty_concat();
    } else {
      Doc list[] = {Doc(std::forward<Parts>(parts))...};
      return concat_parts(list, sizeof...(Parts));
    }
  }
  /// Lines that start inside `child` get `levels` more indentation. A
  /// `Concat` child gives its parts to the indent, which prints them in
  /// order as the concatenation would.
  static Doc indent(std::size_t levels, Doc child);
  /// `indent(levels, concat(parts))`, without the concatenation's own
  /// element.
  static Doc indent_list(std::size_t levels, DocList parts);
  /// `indent(levels, concat_of(parts...))`, the same way.
  template <class... Parts>
  static Doc indent_of(std::size_t levels, Parts&&... parts) {
    Doc list[] = {Doc(std::forward<Parts>(parts))...};
    return indent_parts(levels, list, sizeof...(Parts));
  }
  /// `indent_of(levels, leaf, parts...)` for a line break `leaf` of kind
  /// `line_kind` (`SoftLine`, `HardLine` or `Line`), the break made in
  /// place rather than handed in.
  template <class... Parts>
  static Doc indent_break_of(std::size_t levels, Kind line_kind, Parts&&... parts) {
    static_assert(sizeof...(Parts) > 0, "a part after the break");
    Doc list[] = {Doc(std::forward<Parts>(parts))...};
    return indent_break_parts(levels, line_kind, list, sizeof...(Parts));
  }
  /// `child`, flat when its own content fits in the rest of the line. A
  /// `Concat` child gives its parts to the group, which prints them in
  /// order as the concatenation would.
  static Doc group(Doc child);
  /// `group(concat(parts))`, without the concatenation's own element.
  static Doc group_list(DocList parts);
  /// `group(concat_of(parts...))`, without the concatenation's own
  /// element.
  template <class... Parts>
  static Doc group_of(Parts&&... parts) {
    Doc list[] = {Doc(std::forward<Parts>(parts))...};
    return group_parts(list, sizeof...(Parts));
  }
  /// `child` always flat, the groups inside it too (only its hard lines
  /// and line feeds break), and its indents add nothing: what a list
  /// decided to stay on one line by measuring its items becomes, printing
  /// exactly the texts of its items rendered alone, as one text would. A
  /// `Concat` child gives its parts, as to a group.
  static Doc flat(Doc child);
  /// `flat(concat(parts))`, without the concatenation's own element.
  static Doc flat_list(DocList parts);

  Doc(const Doc& other);
  Doc(Doc&& other) noexcept : node_(other.node_), arena_(other.arena_) {
    other.node_ = nullptr;
    other.arena_ = nullptr;
  }
  Doc& operator=(const Doc& other);
  Doc& operator=(Doc&& other) noexcept;
  ~Doc() {
    if (node_ != nullptr) release();
  }

  Kind kind() const { return node_ == nullptr ? Kind::Nil : static_cast<Kind>(node_->kind); }
  bool is_nil() const { return kind() == Kind::Nil; }
  /// The text of a `Text`; empty for other kinds.
  std::string_view text_value() const { return node_ == nullptr ? std::string_view() : node_->text_value(); }
  /// The levels of an `Indent`; 0 for other kinds.
  std::size_t levels() const { return node_ == nullptr ? 0 : node_->levels; }
  /// The number of parts of a composite (`Concat`, `Indent`, `Group` or
  /// `Flat`).
  std::size_t child_count() const;
  /// The root element; null for `Nil`.
  const DocNode* node() const { return node_; }
  /// Appends a part (a `Nil` part adds nothing, a `Concat` part its
  /// parts). A document that is not a `Concat` first becomes one: empty
  /// from `Nil`, else with itself as the first part.
  void push(Doc part);
  /// Appends a part to a `Group` among its own parts, as `group_of` links
  /// the parts it is given (a `Nil` part adds nothing, a `Concat` part its
  /// parts): `g.add_to_group(p)` on `group_of(a)` makes `group_of(a, p)`.
  /// Any other document takes the part as `push` does.
  void add_to_group(Doc part);
  /// Appends a part to an `Indent` among its own parts, the same way: on
  /// an `Indent` element of `n` levels, `d.add_to_indent(p)` makes
  /// `indent_of(n, <the parts of d>, p)` (so `indent_of(n, a)` becomes
  /// `indent_of(n, a, p)` for `n` up to the levels one element holds). Any
  /// other document takes the part as `push` does.
  void add_to_indent(Doc part);
  /// The same for a `Flat`: `flat_list` of its parts and `part`.
  void add_to_flat(Doc part);

  /// Structural equality (iterative); for tests.
  friend bool operator==(const Doc& a, const Doc& b);

 private:
  friend struct DocBuild;
  static Doc leaf(Kind kind);
  static Doc empty_concat();
  /// A `Concat` of `count` parts taken from `parts`.
  static Doc concat_parts(Doc* parts, std::size_t count);
  /// An `Indent` of `levels` over `count` parts taken from `parts`.
  static Doc indent_parts(std::size_t levels, Doc* parts, std::size_t count);
  /// An `Indent` of `levels` over a new break of `line_kind` and `count`
  /// parts taken from `parts`.
  static Doc indent_break_parts(std::size_t levels, Kind line_kind, Doc* parts, std::size_t count);
  /// A `Group` over `count` parts taken from `parts`.
  static Doc group_parts(Doc* parts, std::size_t count);
  /// Takes `count` parts from `parts` into the new composite `d` (made on
  /// this thread), as `concat_parts` takes them.
  static void link_parts(Doc& d, Doc* parts, std::size_t count);
  /// `add_to_group`, `add_to_indent` and `add_to_flat`: appends `part` among the parts
  /// of this document when it is a `kind`, else pushes it.
  void add_to_own_parts(Kind kind, Doc part);
  void release() noexcept;

  DocNode* node_ = nullptr;
  DocArena* arena_ = nullptr;
};
static_assert(sizeof(Doc) == 2 * sizeof(void*), "a document is a handle");

/// A short-lived list made while building documents (tokens, elements,
/// boundaries of one node): from the document pool's blocks rather than the
/// heap's.
template <class T>
using PoolList = std::vector<T, DocAllocator<T>>;

/// A list of documents: the parts of a concatenation. Most lists hold a
/// few parts: the first one appended makes room for several, so a short
/// list is allocated once rather than at each doubling.
class DocList : public std::vector<Doc, DocAllocator<Doc>> {
  using Base = std::vector<Doc, DocAllocator<Doc>>;

 public:
  using Base::Base;
  void push_back(Doc part) {
    make_room();
    Base::push_back(std::move(part));
  }
  template <class... Args>
  Doc& emplace_back(Args&&... args) {
    make_room();
    return Base::emplace_back(std::forward<Args>(args)...);
  }

 private:
  static constexpr std::size_t first_capacity = 6;
  void make_room() {
    if (size() == capacity()) reserve(size() < first_capacity ? first_capacity : 2 * size());
  }
};

/// The most bytes this thread's documents have taken at once (elements and
/// texts) since the last call, which starts the count again; for tests of
/// how memory grows.
std::size_t take_doc_arena_peak_bytes();

/// A document printed flat from `column` with `remaining` columns left:
/// whether it fits and its width (characters; a tab advances to the next
/// multiple of `tab_width` strictly after the column). Measuring stops at
/// the first part that does not fit. The literal measure: the renderer
/// decides groups from the widths recorded on the nodes, which give the
/// same answers.
std::pair<bool, std::size_t> flat_width(const Doc& doc, std::size_t column, std::size_t remaining,
                                        std::size_t tab_width);

/// Whether `doc` printed flat from `column` fits in `remaining` columns:
/// the renderer's group test. Equal to `flat_width`'s "fits and width at
/// most `remaining`", but answered from widths recorded on the nodes, so
/// deciding every group of a document costs time linear in its size (only
/// parts holding tab characters are walked again, since their width
/// depends on the column).
bool fits_flat(const Doc& doc, std::size_t column, std::size_t remaining, std::size_t tab_width);

/// What a document records of itself printed flat: whether it holds a
/// forced line break (a hard line or a text with a line feed), whether it
/// holds a tab (then its width depends on the column), and its width in
/// characters with tabs counted as one.
struct FlatInfo {
  bool has_hard = false;
  bool has_tab = false;
  std::size_t width = 0;
};
FlatInfo flat_info(const Doc& doc);

/// The same three over one element of a document (null: `Nil`).
bool fits_flat(const DocNode* node, std::size_t column, std::size_t remaining, std::size_t tab_width);
FlatInfo flat_info(const DocNode* node);
/// Whether the element holds no line feed and no tab; then `width` is its
/// width in characters. (Asked of every text the renderer writes.)
inline bool cached_plain_width(const DocNode& node, std::size_t& width) {
  if (node.measure_flags != DocNode::measured_plain) return false;
  width = node.flat_width;
  return true;
}

/// The document as an indented tree of kinds, for tests and debugging.
std::string debug_doc(const Doc& doc);

}  // namespace zarn_fmt
