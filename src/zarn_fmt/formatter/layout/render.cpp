#include "zarn_fmt/formatter/layout/render.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace zarn_fmt {

namespace {

std::size_t tab_width_of(const FormatOptions& options) { return std::max<std::size_t>(1, options.indent_width); }

/// The renderer's writes into its output string, through a cursor rather
/// than one append each: the string is lengthened ahead of the cursor a
/// few kilobytes at a time and cut back to what was written at the end.
/// Most writes are a token's text, a space, a line break or indentation.
class OutCursor {
 public:
  explicit OutCursor(std::string& out) : out_(out) { reopen(); }
  OutCursor(const OutCursor&) = delete;
  OutCursor& operator=(const OutCursor&) = delete;
  ~OutCursor() { close(); }

  /// Cuts the string back to what was written (then the string may be
  /// used directly until `reopen`).
  void close() { out_.resize(static_cast<std::size_t>(cur_ - out_.data())); }
  void reopen() {
    step_ = first_step;
    grow(out_.size(), 0);
  }

  void put(char c) {
    if (cur_ == end_) grow(written(), 1);
    *cur_++ = c;
  }

  void put(const char* text, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(written(), n);
    char* dst = cur_;
    cur_ += n;
    // Short texts (most are a token's) are copied in at most two
    // overlapping words; every byte read and written lies inside the text.
    if (n >= 8) {
      if (n > 16) {
        std::memcpy(dst, text, n);
        return;
      }
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::memcpy(&a, text, 8);
      std::memcpy(&b, text + n - 8, 8);
      std::memcpy(dst, &a, 8);
      std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a = 0;
      std::uint32_t b = 0;
      std::memcpy(&a, text, 4);
      std::memcpy(&b, text + n - 4, 4);
      std::memcpy(dst, &a, 4);
      std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
      dst[0] = text[0];
      dst[n / 2] = text[n / 2];
      dst[n - 1] = text[n - 1];
    }
  }

  /// The first `n` (at most four) bytes of `word`, the first in its low
  /// byte: a short text as an element holds it. All four are written, and
  /// the cursor moves by `n`.
  void put_word(std::uint32_t word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < sizeof word) grow(written(), sizeof word);
    std::memcpy(cur_, &word, sizeof word);
    cur_ += n;
  }

  /// `n` copies of `c` (indentation: a few to a few dozen).
  void fill(char c, std::size_t n) {
    // Written eight at a time, up to seven past the end: room for those
    // is asked too, and the cursor stops at the end.
    if (static_cast<std::size_t>(end_ - cur_) < n + 8) grow(written(), n + 8);
    const std::uint64_t word = 0x0101010101010101ULL * static_cast<unsigned char>(c);
    for (std::size_t i = 0; i < n; i += 8) std::memcpy(cur_ + i, &word, 8);
    cur_ += n;
  }

 private:
  std::size_t written() const { return static_cast<std::size_t>(cur_ - out_.data()); }

  /// Room for `need` more bytes after the first `used`.
  /// Each lengthening fills its bytes first: it starts small (most
  /// renderings write a top-level entry of a few hundred bytes) and
  /// doubles.
  [[gnu::noinline]] void grow(std::size_t used, std::size_t need) {
    out_.resize(used + std::max(need, step_));
    step_ = std::min(2 * step_, max_step);
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  static constexpr std::size_t first_step = 256;
  static constexpr std::size_t max_step = std::size_t{64} << 10;
  std::string& out_;
  std::size_t step_ = first_step;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace

void RenderState::write_line_break() {
  out.push_back('\n');
  column = 0;
  pending_indent = true;
}

void RenderState::write_indent() {
  std::size_t levels = base_indent + level;
  if (options.use_tabs) {
    out.append(levels, '\t');
    column += levels * tab_width_of(options);
  } else {
    out.append(levels * options.indent_width, ' ');
    column += levels * options.indent_width;
  }
  pending_indent = false;
}

void RenderState::write_text(std::string_view text) {
  const std::size_t tab_width = tab_width_of(options);
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (pending_indent) {
      char c = text[i];
      if (c == ' ' || c == '\t' || c == '\n') {
        out.push_back(c);
        if (c == '\n') {
          column = 0;
          pending_indent = false;
        } else if (c == '\t') {
          column = column + (tab_width - column % tab_width);
        } else {
          ++column;
        }
        ++i;
        continue;
      }
      write_indent();
    }
    // A run up to the next tab or line feed is appended in one piece.
    std::size_t j = i;
    std::size_t chars = 0;
    while (j < n && text[j] != '\n' && text[j] != '\t') {
      chars += (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80 ? 1 : 0;
      ++j;
    }
    out.append(text.data() + i, j - i);
    column += chars;
    i = j;
    if (i < n) {
      char c = text[i];
      out.push_back(c);
      if (c == '\n') {
        // Later lines of the same text keep their own indentation.
        column = 0;
      } else {
        column = column + (tab_width - column % tab_width);
      }
      ++i;
    }
  }
}

void RenderState::write_plain_text(std::string_view text, std::size_t width) {
  if (pending_indent) {
    // Leading spaces are written before the indentation: the general path.
    if (text.empty() || text.front() == ' ') {
      write_text(text);
      return;
    }
    write_indent();
  }
  out.append(text);
  column += width;
}

void render_into(const Doc& doc, RenderState& state, bool break_mode) {
  if (doc.root() == 0) return;
  const DocView v = doc.view();
  // An entry with `doc` 0 closes an `Indent` of `levels`. Inside a `Flat`,
  // groups stay flat too (`forced`). The parts of a concatenation are
  // reached through their links: an entry with `siblings` set stands for
  // its element and the parts after it, so a concatenation pushes only its
  // first part and each part, when taken, leaves its successor below its
  // own content.
  struct Entry {
    std::uint32_t doc;
    std::uint32_t levels;
    bool break_mode;
    bool forced;
    bool siblings;
  };
  const std::size_t tab_width = tab_width_of(state.options);
  // One rendering per top-level entry: the stack's storage is kept per
  // thread (a rendering inside another uses a stack of its own).
  thread_local std::deque<std::vector<Entry>> stacks;
  thread_local std::size_t depth = 0;
  if (stacks.size() <= depth) stacks.resize(depth + 1);
  std::vector<Entry>& stack = stacks[depth];
  ++depth;
  stack.clear();
  OutCursor out(state.out);
  // The general writes go through `state`, on the string itself.
  auto write_text = [&](std::string_view text) {
    out.close();
    state.write_text(text);
    out.reopen();
  };
  auto line_break = [&] {
    out.put('\n');
    state.column = 0;
    state.pending_indent = true;
  };
  auto indent = [&] {
    std::size_t levels = state.base_indent + state.level;
    if (state.options.use_tabs) {
      out.fill('\t', levels);
      state.column += levels * tab_width;
    } else {
      out.fill(' ', levels * state.options.indent_width);
      state.column += levels * state.options.indent_width;
    }
    state.pending_indent = false;
  };
  stack.push_back({doc.root(), 0, break_mode, false, false});
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    if (e.doc == 0) {
      state.level -= e.levels;
      continue;
    }
    // A run of leaves in a concatenation is written in this loop, without
    // a stack entry each; a composite part leaves the rest of the run
    // below its own content and ends the loop.
    for (std::uint32_t node = e.doc; node != 0; node = e.siblings ? v.next(node) : 0) {
      const DocElem& d = v[node];
      const DocKind kind = d.kind();
      switch (kind) {
        case DocKind::Nil:
          continue;
        case DocKind::Text: {
          // A plain text's flags are its place alone. A short one held in
          // its element (most punctuation) is written as the word it is
          // held as, unless owed indentation waits for its first
          // character.
          if (d.flags == DocElem::in_element << DocElem::place_shift &&
              (!state.pending_indent || (d.len != 0 && (d.a & 0xFFu) != ' '))) {
            if (state.pending_indent) indent();
            out.put_word(d.a, d.len);
            state.column += d.width;
            continue;
          }
          // The usual three places are read here.
          std::string_view text;
          if (d.flags == DocElem::in_source << DocElem::place_shift) {
            text = d.len == 0 ? std::string_view() : std::string_view(v.source + d.a, d.len);
          } else if (d.flags == DocElem::after_element << DocElem::place_shift) {
            text = std::string_view(reinterpret_cast<const char*>(&d + 1), d.len);
          } else if (d.flags == DocElem::in_element << DocElem::place_shift) {
            text = std::string_view(reinterpret_cast<const char*>(&d.a), d.len);
          } else {
            text = v.text(node);
          }
          if (d.plain()) [[likely]] {
            if (state.pending_indent) {
              // `write_plain_text`: leading spaces go out before the
              // indentation, by the general path.
              if (text.empty() || text.front() == ' ') {
                write_text(text);
                continue;
              }
              indent();
            }
            out.put(text.data(), text.size());
            state.column += d.width;
          } else {
            write_text(text);
          }
          continue;
        }
        case DocKind::SoftLine:
          if (e.break_mode) line_break();
          continue;
        case DocKind::HardLine:
          line_break();
          continue;
        case DocKind::Line:
          if (e.break_mode) {
            line_break();
          } else {
            // `write_text(" ")`: a space goes out before owed indentation
            // as after it, and leaves the indentation owed.
            out.put(' ');
            ++state.column;
          }
          continue;
        case DocKind::Concat:
        case DocKind::Indent:
        case DocKind::Group:
        case DocKind::Flat:
          break;
      }
      // A composite part: the rest of the run waits below its content.
      if (e.siblings && d.next != 0) stack.push_back({d.next, 0, e.break_mode, e.forced, true});
      const std::uint32_t first = d.a;
      if (kind == DocKind::Concat) {
        if (first != 0) stack.push_back({first, 0, e.break_mode, e.forced, true});
      } else if (e.forced || kind == DocKind::Flat) {
        // Inside a `Flat` the text stands at the level of the `Flat`. (The
        // parts of every composite run as siblings.)
        stack.push_back({first, 0, false, true, true});
      } else if (kind == DocKind::Indent) {
        const auto levels = static_cast<std::uint32_t>(v.levels(node));
        state.level += levels;
        stack.push_back({0, levels, false, false, false});
        stack.push_back({first, 0, e.break_mode, false, true});
      } else {  // a group
        std::size_t max = state.options.max_line_length;
        std::size_t remaining = state.column < max ? max - state.column : 0;
        // Without forced breaks and tabs, the recorded width decides.
        bool flat = d.plain() ? d.width <= remaining : fits_flat(v, node, state.column, remaining, tab_width);
        stack.push_back({first, 0, !flat, false, true});
      }
      break;
    }
  }
  --depth;
}

std::string render_doc(const Doc& doc, const FormatOptions& options) {
  return render_doc_with_indent(doc, options, 0);
}

std::string render_doc_with_indent(const Doc& doc, const FormatOptions& options, std::size_t base_indent) {
  std::string out;
  RenderState state{out, options, base_indent, 0, 0, false};
  render_into(doc, state, true);
  return out;
}

}  // namespace zarn_fmt
