#include "zarn_fmt/formatter/support.h"

#include "zarn_base/strings.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/trivia/comments.h"

#include <algorithm>
#include <vector>

namespace zarn_fmt {

std::string raw(std::string_view source, const SyntaxNode& node) {
  return std::string(zarn_base::trim_white_space(zarn_base::slice(source, node.text_range())));
}

std::string render_alone(const Doc& doc, const FormatOptions& options) { return render_doc(doc, options); }

namespace {

// Follows the renderer without writing: until the first line break the
// output is one line, indentation is never owed (the first line is not
// indented), and a group that fits is skipped by its cached width. Out of
// line: the usual answers before it need none of its registers.
[[gnu::noinline]] bool walk_renders_single_line(const FormatOptions& options, const DocView v, std::uint32_t root) {
  const std::size_t tab_width = std::max<std::size_t>(1, options.indent_width);
  // As in the renderer, an entry with `siblings` set stands for its
  // element and the parts after it in a concatenation.
  struct Entry {
    std::uint32_t doc;
    bool break_mode;
    bool forced = false;  // inside a `Flat`: groups stay flat
    bool siblings = false;
  };
  // Asked of most statements: the stack's storage is kept per thread.
  thread_local std::vector<Entry> stack;
  stack.clear();
  stack.push_back({root, true, false, false});
  std::size_t column = 0;
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    const DocElem& d = v[e.doc];
    if (e.siblings && d.next != 0) stack.push_back({d.next, e.break_mode, e.forced, true});
    switch (d.kind()) {
      case Doc::Kind::Nil:
        break;
      case Doc::Kind::Text:
        if (std::size_t width = 0; cached_plain_width(d, width)) {
          column += width;
          break;
        }
        for (char c : v.text(e.doc)) {
          if (c == '\n') return false;
          if (c == '\t') {
            column += tab_width - column % tab_width;
          } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
          }
        }
        break;
      case Doc::Kind::SoftLine:
        if (e.break_mode) return false;
        break;
      case Doc::Kind::HardLine:
        return false;
      case Doc::Kind::Line:
        if (e.break_mode) return false;
        ++column;
        break;
      case Doc::Kind::Concat:
      case Doc::Kind::Indent:
        if (v.first(e.doc) != 0) stack.push_back({v.first(e.doc), e.break_mode, e.forced, true});
        break;
      case Doc::Kind::Group:
      case Doc::Kind::Flat: {
        // Measured as a whole (a group's measurement is that of its parts
        // together), walked part by part.
        FlatInfo info = flat_info(v, e.doc);
        if (e.forced || d.kind() == Doc::Kind::Flat) {
          // Flat whatever the width: only a forced break ends the line.
          if (info.has_hard) return false;
          if (info.has_tab) {
            stack.push_back({v.first(e.doc), false, true, true});
          } else {
            column += info.width;
          }
          break;
        }
        std::size_t max = options.max_line_length;
        std::size_t remaining = column < max ? max - column : 0;
        bool flat = fits_flat(v, e.doc, column, remaining, tab_width);
        if (flat && !info.has_tab) {
          column += info.width;
        } else {
          stack.push_back({v.first(e.doc), !flat, false, true});
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace

namespace support_detail {

bool renders_single_line_walk(const FormatOptions& options, const Doc& doc) {
  if (doc.root() == 0) return true;
  const DocView v = doc.view();
  // The answers read off the root's measurement are given inline (see
  // the header); those of a concatenation are read off its parts here.
  if (v.kind(doc.root()) == Doc::Kind::Concat) {
    // A concatenation of such parts, in order: the walk below does the
    // same for them, and takes over at the first part of another shape.
    std::size_t column = 0;
    std::uint32_t part = v.first(doc.root());
    for (; part != 0; part = v.next(part)) {
      const DocElem& p = v[part];
      const auto kind = p.kind();
      std::size_t width = 0;
      if (kind == Doc::Kind::Nil) continue;
      if (kind == Doc::Kind::Text && cached_plain_width(p, width)) {
        column += width;
        continue;
      }
      if (kind == Doc::Kind::Group && cached_plain_width(p, width) && column <= options.max_line_length &&
          width <= options.max_line_length - column) {
        column += width;
        continue;
      }
      // Line breaks of every kind break at the root.
      if (kind == Doc::Kind::HardLine || kind == Doc::Kind::Line || kind == Doc::Kind::SoftLine) return false;
      break;
    }
    if (part == 0) return true;
  }
  return walk_renders_single_line(options, v, doc.root());
}

}  // namespace support_detail

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<ChangedRegion> minimal_changed_region(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return std::nullopt;
  // Equal bytes make equal characters once both sides stop at a
  // character start; step back over continuation bytes to get there.
  std::size_t limit = std::min(old_text.size(), new_text.size());
  std::size_t p = 0;
  while (p < limit && old_text[p] == new_text[p]) ++p;
  while (p > 0 && ((p < old_text.size() && is_continuation(old_text[p])) ||
                   (p < new_text.size() && is_continuation(new_text[p])))) {
    --p;
  }
  std::size_t s = 0;
  std::size_t max_s = std::min(old_text.size() - p, new_text.size() - p);
  while (s < max_s && old_text[old_text.size() - 1 - s] == new_text[new_text.size() - 1 - s]) ++s;
  // The suffix must begin on a character start in both texts.
  while (s > 0 && (is_continuation(old_text[old_text.size() - s]) || is_continuation(new_text[new_text.size() - s]))) {
    --s;
  }
  ChangedRegion r;
  r.start = p;
  r.end = old_text.size() - s;
  r.replacement = new_text.substr(p, new_text.size() - s - p);
  return r;
}

zarn_syntax::GapTrivia merge_boundary_gaps(zarn_syntax::GapTrivia before, zarn_syntax::GapTrivia after) {
  auto append = [](auto& into, auto& from) { into.insert(into.end(), from.begin(), from.end()); };
  // The second gap's same-line comments stay on the line only when no
  // same-line comment of the first gap ran to its end: after a line
  // comment they would land inside it, so they become the first own-line
  // comments of the second gap.
  bool line_ended = std::any_of(before.same_line_comments.begin(), before.same_line_comments.end(),
                                [](const zarn_syntax::AttachedComment& c) { return comment_ends_line(c.kind); });
  if (line_ended && !after.same_line_comments.empty()) {
    auto& own = after.leading_comments.empty() && !after.trailing_comments.empty() ? after.trailing_comments
                                                                                    : after.leading_comments;
    for (auto& c : after.same_line_comments) c.blank_lines_before = 0;
    own.insert(own.begin(), after.same_line_comments.begin(), after.same_line_comments.end());
    after.same_line_comments.clear();
  }
  append(before.same_line_comments, after.same_line_comments);
  append(before.leading_comments, after.leading_comments);
  append(before.trailing_comments, after.trailing_comments);
  before.blank_lines_after = std::max(before.blank_lines_after, after.blank_lines_after);
  return before;
}

}  // namespace zarn_fmt
