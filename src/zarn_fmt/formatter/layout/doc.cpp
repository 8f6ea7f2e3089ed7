#include "zarn_fmt/formatter/layout/doc.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zarn_fmt {

namespace {

constexpr std::uint32_t width_cap = std::numeric_limits<std::uint32_t>::max();

bool is_utf8_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

/// Width of a text without tabs or line feeds: its characters.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += is_utf8_lead(c) ? 1 : 0;
  return n;
}

std::size_t next_tab_stop(std::size_t column, std::size_t tab_width) {
  return column + (tab_width - column % tab_width);
}

}  // namespace

namespace doc_pool {

namespace {

// Blocks are sized in granules; a block of `c` granules is kept in list `c`.
constexpr std::size_t granule = 16;
constexpr std::size_t class_count = 96;
constexpr std::size_t max_retained_bytes = std::size_t{4} << 20;

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so it stays usable while the thread (or the
// program) ends and documents are still being freed.
struct Pool {
  FreeBlock* heads[class_count];
  std::size_t retained;
  bool armed;   // the releaser below is registered
  bool closed;  // the thread is ending: use the heap only
};
thread_local Pool pool{};

// Returns the kept blocks to the heap when the thread ends.
struct PoolReleaser {
  bool touched = false;
  PoolReleaser() = default;
  PoolReleaser(const PoolReleaser&) = delete;
  PoolReleaser& operator=(const PoolReleaser&) = delete;
  ~PoolReleaser() {
    pool.closed = true;
    for (FreeBlock*& head : pool.heads) {
      while (head != nullptr) {
        FreeBlock* next = head->next;
        ::operator delete(head);
        head = next;
      }
    }
    pool.retained = 0;
  }
};
thread_local PoolReleaser releaser;

std::size_t class_of(std::size_t bytes) { return (bytes + granule - 1) / granule; }

}  // namespace

void* allocate(std::size_t bytes) {
  std::size_t c = class_of(bytes);
  if (c >= class_count) return ::operator new(bytes);
  if (FreeBlock* block = pool.heads[c]) {
    pool.heads[c] = block->next;
    pool.retained -= c * granule;
    return block;
  }
  return ::operator new(c * granule);
}

void deallocate(void* block, std::size_t bytes) noexcept {
  std::size_t c = class_of(bytes);
  if (c < class_count && !pool.closed && pool.retained + c * granule <= max_retained_bytes) {
    if (!pool.armed) {
      pool.armed = true;
      releaser.touched = true;
    }
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = pool.heads[c];
    pool.heads[c] = free_block;
    pool.retained += c * granule;
    return;
  }
  ::operator delete(block);
}

}  // namespace doc_pool

// Flags of the measurement cache.
struct DocMeasure {
  static constexpr std::uint8_t computed = 1;
  static constexpr std::uint8_t has_hard = 2;  // a HardLine or a text with a line feed
  static constexpr std::uint8_t has_tab = 4;   // a text with a tab (width depends on the column)

  static void ensure(const Doc& root) {
    if (root.measure_flags_ & computed) return;
    struct Frame {
      const Doc* doc;
      bool expanded;
    };
    // Every group the renderer meets is measured: the stack's storage is
    // kept per thread instead of allocated per group.
    thread_local std::vector<Frame> stack;
    stack.clear();
    stack.push_back({&root, false});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const Doc& d = *top.doc;
      if (d.measure_flags_ & computed) {
        stack.pop_back();
        continue;
      }
      if (!top.expanded && !d.children_.empty()) {
        top.expanded = true;
        for (const Doc& c : d.children_) {
          if (c.measure_flags_ & computed) continue;
          // Leaves are measured on the spot.
          if (c.children_.empty()) {
            compute_node(c);
          } else {
            stack.push_back({&c, false});
          }
        }
        continue;
      }
      compute_node(d);
      stack.pop_back();
    }
  }

  /// Fills the cache of one node whose children are already measured.
  static void compute_node(const Doc& d) {
    std::uint8_t flags = computed;
    std::uint64_t width = 0;
    switch (d.kind_) {
      case Doc::Kind::Nil:
      case Doc::Kind::SoftLine:
        break;
      case Doc::Kind::HardLine:
        flags |= has_hard;
        break;
      case Doc::Kind::Line:
        width = 1;
        break;
      case Doc::Kind::Text:
        if (d.text_.find('\n') != std::string::npos) flags |= has_hard;
        if (d.text_.find('\t') != std::string::npos) flags |= has_tab;
        width = char_count(d.text_);
        break;
      case Doc::Kind::Concat:
      case Doc::Kind::Indent:
      case Doc::Kind::Group:
        for (const Doc& c : d.children_) {
          flags |= c.measure_flags_ & (has_hard | has_tab);
          width += c.flat_width_;
        }
        break;
    }
    d.flat_width_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, width_cap));
    d.measure_flags_ = flags;
  }

  static bool has_hard_flag(const Doc& d) { return (d.measure_flags_ & has_hard) != 0; }
  static bool has_tab_flag(const Doc& d) { return (d.measure_flags_ & has_tab) != 0; }
  static std::size_t width(const Doc& d) { return d.flat_width_; }

  static bool fits(const Doc& doc, std::size_t column, std::size_t remaining, std::size_t tab_width) {
    ensure(doc);
    if (doc.measure_flags_ & has_hard) return false;
    if (!(doc.measure_flags_ & has_tab)) return doc.flat_width_ <= remaining;
    // Tabs: walk the parts that hold one, take the cached width of the
    // others, stop as soon as the line is full.
    std::size_t col = column;
    std::size_t limit = column + remaining;
    std::vector<const Doc*> stack{&doc};
    while (!stack.empty()) {
      const Doc* d = stack.back();
      stack.pop_back();
      if (!(d->measure_flags_ & has_tab)) {
        col += d->flat_width_;
      } else if (d->kind_ == Doc::Kind::Text) {
        for (std::size_t i = 0; i < d->text_.size(); ++i) {
          char c = d->text_[i];
          if (c == '\t') {
            col = next_tab_stop(col, tab_width);
          } else if (is_utf8_lead(c)) {
            ++col;
          }
        }
      } else {
        for (auto it = d->children_.rbegin(); it != d->children_.rend(); ++it) stack.push_back(&*it);
      }
      if (col > limit) return false;
    }
    return true;
  }
};

Doc Doc::text(std::string_view text) {
  Doc d(Kind::Text);
  d.text_.assign(text);
  return d;
}

Doc Doc::owned_text(std::string text) {
  Doc d(Kind::Text);
  d.text_ = std::move(text);
  return d;
}

Doc Doc::concat(DocList parts) {
  Doc d(Kind::Concat);
  d.children_ = std::move(parts);
  return d;
}

Doc Doc::indent(std::size_t levels, Doc child) {
  constexpr std::size_t max_levels = std::numeric_limits<std::uint16_t>::max();
  while (levels > max_levels) {
    child = indent(max_levels, std::move(child));
    levels -= max_levels;
  }
  Doc d(Kind::Indent);
  d.levels_ = static_cast<std::uint16_t>(levels);
  d.children_.push_back(std::move(child));
  return d;
}

Doc Doc::group(Doc child) {
  Doc d(Kind::Group);
  d.children_.push_back(std::move(child));
  return d;
}

void Doc::push(Doc part) {
  if (kind_ != Kind::Nil && kind_ != Kind::Concat) {
    // Any other document becomes the first part of a concatenation.
    Doc first(std::move(*this));
    *this = Doc(Kind::Concat);
    children_.push_back(std::move(first));
  }
  kind_ = Kind::Concat;
  measure_flags_ = 0;
  if (part.is_nil()) return;
  // Most concatenations built part by part end up with a handful of parts:
  // start with room for several instead of growing one at a time.
  if (children_.capacity() == 0) children_.reserve(6);
  children_.push_back(std::move(part));
}

Doc::Doc(const Doc& other)
    : kind_(other.kind_),
      measure_flags_(other.measure_flags_),
      levels_(other.levels_),
      flat_width_(other.flat_width_),
      text_(other.text_) {
  // Children are copied level by level with an explicit stack.
  std::vector<std::pair<const Doc*, Doc*>> stack;
  if (!other.children_.empty()) stack.emplace_back(&other, this);
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    dst->children_.resize(src->children_.size());
    for (std::size_t i = 0; i < src->children_.size(); ++i) {
      const Doc& s = src->children_[i];
      Doc& t = dst->children_[i];
      t.kind_ = s.kind_;
      t.measure_flags_ = s.measure_flags_;
      t.flat_width_ = s.flat_width_;
      t.levels_ = s.levels_;
      t.text_ = s.text_;
      if (!s.children_.empty()) stack.emplace_back(&s, &t);
    }
  }
}

Doc& Doc::operator=(const Doc& other) {
  if (this != &other) {
    Doc copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Doc& Doc::operator=(Doc&& other) noexcept {
  if (this != &other) {
    // Keep the old children until the end so their destruction stays
    // iterative (through ~Doc of the holder).
    Doc old(std::move(*this));
    kind_ = other.kind_;
    measure_flags_ = other.measure_flags_;
    flat_width_ = other.flat_width_;
    levels_ = other.levels_;
    text_ = std::move(other.text_);
    children_ = std::move(other.children_);
    other.kind_ = Kind::Nil;
    other.children_.clear();
  }
  return *this;
}

namespace {
// Depth of the destructors running on this thread: shallow documents are
// freed by plain recursion, deeper levels through an explicit pool.
thread_local int doc_destroy_depth = 0;
constexpr int max_recursive_destroy_depth = 128;
}  // namespace

Doc::~Doc() {
  if (children_.empty()) return;
  if (doc_destroy_depth < max_recursive_destroy_depth) {
    ++doc_destroy_depth;
    children_.clear();
    --doc_destroy_depth;
    return;
  }
  // Detach grandchildren into a flat pool before the vectors go, so no
  // destructor recurses more than one level.
  DocList pool;
  pool.swap(children_);
  std::size_t i = 0;
  while (i < pool.size()) {
    if (!pool[i].children_.empty()) {
      DocList kids;
      kids.swap(pool[i].children_);
      for (Doc& k : kids) pool.push_back(std::move(k));
    }
    ++i;
  }
}

bool operator==(const Doc& a, const Doc& b) {
  std::vector<std::pair<const Doc*, const Doc*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->kind_ != y->kind_ || x->levels_ != y->levels_ || x->text_ != y->text_ ||
        x->children_.size() != y->children_.size()) {
      return false;
    }
    for (std::size_t i = 0; i < x->children_.size(); ++i) stack.emplace_back(&x->children_[i], &y->children_[i]);
  }
  return true;
}

std::pair<bool, std::size_t> flat_width(const Doc& doc, std::size_t column, std::size_t remaining,
                                        std::size_t tab_width) {
  if (tab_width == 0) tab_width = 1;
  // Walks the parts in order; the total of the parts before each one is
  // its offset from `column`, and the first part that does not fit ends
  // the measurement.
  std::size_t total = 0;
  std::vector<const Doc*> stack{&doc};
  while (!stack.empty()) {
    const Doc* d = stack.back();
    stack.pop_back();
    std::size_t left = total <= remaining ? remaining - total : 0;
    switch (d->kind()) {
      case Doc::Kind::Nil:
      case Doc::Kind::SoftLine:
        break;
      case Doc::Kind::HardLine:
        return {false, total};
      case Doc::Kind::Line:
        total += 1;
        break;
      case Doc::Kind::Text: {
        std::string_view t = d->text_value();
        if (t.find('\n') != std::string_view::npos) return {false, total};
        std::size_t start = column + total;
        std::size_t col = start;
        for (char c : t) {
          if (c == '\t') {
            col = next_tab_stop(col, tab_width);
          } else if (is_utf8_lead(c)) {
            ++col;
          }
        }
        std::size_t w = col - start;
        if (w > left) return {false, total};
        total += w;
        break;
      }
      case Doc::Kind::Concat:
      case Doc::Kind::Indent:
      case Doc::Kind::Group: {
        auto kids = d->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&*it);
        break;
      }
    }
  }
  return {true, total};
}

FlatInfo flat_info(const Doc& doc) {
  DocMeasure::ensure(doc);
  return FlatInfo{DocMeasure::has_hard_flag(doc), DocMeasure::has_tab_flag(doc), DocMeasure::width(doc)};
}

bool fits_flat(const Doc& doc, std::size_t column, std::size_t remaining, std::size_t tab_width) {
  return DocMeasure::fits(doc, column, remaining, tab_width == 0 ? 1 : tab_width);
}

std::string debug_doc(const Doc& doc) {
  std::string out;
  std::vector<std::pair<const Doc*, std::size_t>> stack{{&doc, 0}};
  while (!stack.empty()) {
    auto [d, depth] = stack.back();
    stack.pop_back();
    out.append(depth * 2, ' ');
    switch (d->kind()) {
      case Doc::Kind::Nil: out += "Nil"; break;
      case Doc::Kind::Text:
        out += "Text \"";
        for (char c : d->text_value()) {
          if (c == '\n') {
            out += "\\n";
          } else if (c == '\t') {
            out += "\\t";
          } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
          } else {
            out += c;
          }
        }
        out += '"';
        break;
      case Doc::Kind::SoftLine: out += "SoftLine"; break;
      case Doc::Kind::HardLine: out += "HardLine"; break;
      case Doc::Kind::Line: out += "Line"; break;
      case Doc::Kind::Concat: out += "Concat"; break;
      case Doc::Kind::Indent: out += "Indent " + std::to_string(d->levels()); break;
      case Doc::Kind::Group: out += "Group"; break;
    }
    out += '\n';
    auto kids = d->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(&*it, depth + 1);
  }
  return out;
}

}  // namespace zarn_fmt
