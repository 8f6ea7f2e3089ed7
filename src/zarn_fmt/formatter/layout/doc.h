// The layout document every formatting rule builds instead of text: texts,
// three kinds of line break, concatenation, indentation and groups that
// the renderer (render.h) prints flat when their content fits on the line
// and broken otherwise.
#pragma once

#include <atomic>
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

/// A text written in the program: measured when the program is built. Only
/// a string literal (or another array of static storage) converts to one.
class DocLiteral {
 public:
  template <std::size_t N>
  consteval DocLiteral(const char (&text)[N])  // NOLINT(google-explicit-constructor)
      : text_(text, N - 1), measure_(measure_text(text_)), packed_(pack(text_)) {}
  std::string_view text() const { return text_; }
  bool has_line_feed() const { return measure_.has_line_feed; }
  bool has_tab() const { return measure_.has_tab; }
  std::uint32_t width() const { return static_cast<std::uint32_t>(measure_.width); }
  /// The first four bytes (zero past the end), the first in the low byte:
  /// how an element holds a text that short.
  std::uint32_t packed() const { return packed_; }

 private:
  static constexpr std::uint32_t pack(std::string_view text) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < text.size() && i < 4; ++i) {
      word |= std::uint32_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return word;
  }
  std::string_view text_;
  TextMeasure measure_;
  std::uint32_t packed_;
};

class Doc;
class DocList;

struct DocArena;

/// The kinds of element (`Doc::Kind`).
enum class DocKind : std::uint8_t { Nil, Text, SoftLine, HardLine, Line, Concat, Indent, Group, Flat };

/// One element of a document: 16 bytes in the element array of the arena
/// of the thread that made it, found by its index there (0 stands for no
/// element). A composite names its first part; each part names the next
/// part of the same composite; no element holds a pointer. Read through a
/// `DocView`.
struct DocElem {
  /// Printed flat: the width in characters with tabs and line feeds
  /// counted as one (at most `max_width`). Filled as the element is built;
  /// a composite adds up its parts as they are linked in.
  std::uint32_t width;
  /// The next part of the same composite; 0 after the last.
  std::uint32_t next;
  /// A composite's first part. A text's offset in the source it spans, or
  /// up to four bytes of the text itself, or the length of a long copy.
  std::uint32_t a;
  /// A text's length, unless it is long (see `TextPlace`); an `Indent`'s
  /// levels.
  std::uint16_t len;
  /// Bit 0 (`hard_flag`): a forced break lies inside (a hard line or a
  /// text with a line feed); bit 1 (`tab_flag`): a tab does (then the
  /// width depends on the column). A text: bits 2 to 4, its `TextPlace`.
  std::uint8_t flags;
  DocKind type;

  /// Where a text's bytes lie: in the source; in the elements after its
  /// own (a copy); in `a` (a copy of at most four bytes); after its own
  /// element with the length in `a` (a copy longer than `len` holds); in
  /// the source with the length in the `a` of the element after its own.
  /// The bytes of the two kinds of short copy lie 16 or 8 bytes past the
  /// element's start: `16 >> (place - 1)`.
  enum TextPlace : std::uint32_t {
    in_source = 0,
    after_element = 1,
    in_element = 2,
    long_after_element = 3,
    long_in_source = 4,
  };
  static constexpr std::uint8_t hard_flag = 1;
  static constexpr std::uint8_t tab_flag = 2;
  static constexpr std::uint8_t measure_flags = hard_flag | tab_flag;
  static constexpr std::uint32_t place_shift = 2;
  static constexpr std::uint32_t max_width = 0xFFFFFFFFu;
  static constexpr std::size_t max_len = 0xFFFF;
  static constexpr std::size_t in_element_bytes = sizeof(std::uint32_t);

  DocKind kind() const { return type; }
  TextPlace place() const { return static_cast<TextPlace>(flags >> place_shift); }
  /// Whether the element holds no forced break and no tab; then `width`
  /// is its width in characters.
  bool plain() const { return (flags & measure_flags) == 0; }
};
static_assert(sizeof(DocElem) == 16, "an element takes 16 bytes");

/// A document's elements as a walk reads them: the arena's element array
/// and the source text its spans index.
struct DocView {
  const DocElem* elems = nullptr;
  const char* source = nullptr;

  const DocElem& operator[](std::uint32_t i) const { return elems[i]; }
  DocKind kind(std::uint32_t i) const { return elems[i].kind(); }
  /// A composite's first part (0: none).
  std::uint32_t first(std::uint32_t i) const { return elems[i].a; }
  std::uint32_t next(std::uint32_t i) const { return elems[i].next; }
  /// The levels of an `Indent`.
  std::size_t levels(std::uint32_t i) const { return elems[i].len; }
  /// The text of a `Text`.
  std::string_view text(std::uint32_t i) const {
    const DocElem& e = elems[i];
    const std::uint32_t place = e.place();
    const char* at = reinterpret_cast<const char*>(&e);
    if (place == DocElem::in_source) return e.len == 0 ? std::string_view() : std::string_view(source + e.a, e.len);
    if (place <= DocElem::in_element) return {at + (sizeof(DocElem) >> (place - 1)), e.len};
    if (place == DocElem::long_after_element) return {at + sizeof(DocElem), e.a};
    return {source + e.a, elems[i + 1].a};
  }
};

/// What a document's handle reads of its arena from any thread: the
/// element array and the source its spans index.
struct DocArenaShared {
  std::atomic<DocElem*> published{nullptr};
  std::atomic<const char*> source{nullptr};
};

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
/// A text is kept where it lies when it lies inside the source of the
/// innermost `DocSourceScope` of the building thread (a span of it), or
/// inside the element when it is short; else it is copied into the
/// elements after its own.
///
/// A node is built once and not changed afterwards, except that `push`
/// appends to a concatenation. Each node knows its flat width from its
/// building, so deciding a group costs nothing per element inside it.
class Doc {
 public:
  using Kind = DocKind;

  /// `Doc::Nil`.
  Doc() = default;
  static Doc nil() { return Doc(); }
  /// A `Doc::Text` of `text`: a span of the source of the thread's
  /// `DocSourceScope` when `text` lies inside it, else a copy. A text with
  /// a line feed is printed as written and breaks every enclosing group.
  static Doc text(std::string_view text);
  /// A `Doc::Text` of `text`.
  static Doc owned_text(const std::string& text) { return Doc::text(text); }
  /// `Doc::text` of a literal, measured when the program was built.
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
  Doc(Doc&& other) noexcept : arena_(other.arena_), node_(other.node_), last_(other.last_) {
    other.arena_ = nullptr;
    other.node_ = 0;
    other.last_ = 0;
  }
  Doc& operator=(const Doc& other);
  Doc& operator=(Doc&& other) noexcept {
    if (this != &other) {
      const Doc old(std::move(*this));  // dropped once `other` is taken
      arena_ = other.arena_;
      node_ = other.node_;
      last_ = other.last_;
      other.arena_ = nullptr;
      other.node_ = 0;
      other.last_ = 0;
    }
    return *this;
  }
  ~Doc() {
    if (node_ != 0) release();
  }

  Kind kind() const {
    return node_ == 0 ? Kind::Nil : arena_->published.load(std::memory_order_acquire)[node_].kind();
  }
  bool is_nil() const { return node_ == 0; }
  /// The text of a `Text`; empty for other kinds.
  std::string_view text_value() const {
    if (node_ == 0) return {};
    const DocView v = view();
    return v.kind(node_) == Kind::Text ? v.text(node_) : std::string_view();
  }
  /// The levels of an `Indent`; 0 for other kinds.
  std::size_t levels() const { return kind() == Kind::Indent ? view().levels(node_) : 0; }
  /// The number of parts of a composite (`Concat`, `Indent`, `Group` or
  /// `Flat`).
  std::size_t child_count() const;
  /// The elements, for walks over the document (empty for `Nil`).
  DocView view() const {
    if (arena_ == nullptr) return DocView{};
    return DocView{arena_->published.load(std::memory_order_acquire), arena_->source.load(std::memory_order_relaxed)};
  }
  /// The index of the root element in `view()`; 0 for `Nil`.
  std::uint32_t root() const { return node_; }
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

  DocArenaShared* arena_ = nullptr;  // a `DocArena`
  /// The root element; 0 for `Nil`.
  std::uint32_t node_ = 0;
  /// The last part of a composite root (where the next part is linked).
  std::uint32_t last_ = 0;
};
static_assert(sizeof(Doc) == 2 * sizeof(void*), "a document is a handle");

/// While one lives, the texts that documents built on this thread are
/// given are kept as spans of `source` when they lie inside it, rather
/// than copied. The formatting entry points open one over the text they
/// format for as long as they build and render its documents (workers
/// over their caller's, see `run_on_workers`). Such a document reads the
/// source: it must not outlive it.
class DocSourceScope {
 public:
  explicit DocSourceScope(std::string_view source);
  ~DocSourceScope();
  DocSourceScope(const DocSourceScope&) = delete;
  DocSourceScope& operator=(const DocSourceScope&) = delete;

 private:
  std::string_view previous_;
};

/// The source of the innermost `DocSourceScope` of this thread; empty when
/// there is none.
std::string_view doc_source();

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
/// copied texts) since the last call, which starts the count again; for
/// tests of how memory grows.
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

/// The same two over one element of a document (0: `Nil`).
bool fits_flat(DocView view, std::uint32_t node, std::size_t column, std::size_t remaining,
               std::size_t tab_width);
FlatInfo flat_info(DocView view, std::uint32_t node);
/// Whether the element holds no line feed and no tab; then `width` is its
/// width in characters. (Asked of every text the renderer writes.)
inline bool cached_plain_width(const DocElem& elem, std::size_t& width) {
  if (!elem.plain()) return false;
  width = elem.width;
  return true;
}

/// The document as an indented tree of kinds, for tests and debugging.
std::string debug_doc(const Doc& doc);

}  // namespace zarn_fmt
