#include "zarn_fmt/formatter/syntax/root.h"

#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/trivia/comments.h"
#include "zarn_fmt/formatter/workers.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace zarn_fmt {

using zarn_syntax::GapOptions;

namespace {

/// The items of a root list, read from its green children (the same for
/// every thread), and the list's place on the thread using them.
struct RootItems {
  const NodeRef* list = nullptr;
  std::vector<ChildAt> items;

  std::size_t size() const { return items.size(); }
  const ChildAt& operator[](std::size_t i) const { return items[i]; }
  /// The place of item `i`, for as long as the list's place lives.
  NodeRef place(std::size_t i) const { return NodeRef(*list, items[i].index, items[i].start); }
};

RootItems items_of(const NodeRef& list) {
  RootItems out;
  out.list = &list;
  for (ChildWalk w(list); w.current(); w.advance()) {
    auto kind = ast::detail::green_node_kind(*w.current().element);
    if (kind && ast::Item::can_cast(*kind)) out.items.push_back(w.current());
  }
  return out;
}

bool is_kind(const ChildAt& item, zarn_syntax::SyntaxKind kind) {
  return item.element->kind() == zarn_syntax::to_raw(kind);
}

bool is_import(const ChildAt& item) { return is_kind(item, zarn_syntax::SyntaxKind::ImportStmt); }

RootEntryKind kind_of(const ChildAt& item) {
  if (is_kind(item, zarn_syntax::SyntaxKind::FnItem)) return RootEntryKind::Function;
  if (is_import(item)) return RootEntryKind::Import;
  if (is_kind(item, zarn_syntax::SyntaxKind::ExportStmt)) return RootEntryKind::Export;
  return RootEntryKind::Other;
}

std::size_t min_newlines_between(RootEntryKind prev, RootEntryKind cur) {
  if (prev == RootEntryKind::Function || cur == RootEntryKind::Function) return 2;
  return prev == cur ? 1 : 2;
}

/// The text between two items spans more than one line break
/// (`TriviaStore::boundary_has_blank_line`).
bool has_blank_line_between(const Formatter& f, const ChildAt& a, const ChildAt& b) {
  const TextSize start = a.end();
  const TextSize end = b.start;
  return start < end && f.trivia().line_of(end) - f.trivia().line_of(start) > 1;
}

/// Nothing but white space lies between two items
/// (`TriviaStore::boundary_is_whitespace_only`).
bool whitespace_only_between(const Formatter& f, const ChildAt& a, const ChildAt& b) {
  return !f.trivia().has_comment_within(a.end(), b.start);
}

/// A comment starts on the line where the item ends, after it.
bool has_same_line_comment_after(const Formatter& f, const ChildAt& item, TextSize next_start) {
  return !f.trivia().comment_gap(item.end(), next_start, GapOptions{true, false}).same_line_comments.empty();
}

/// The leading gap of the file or list: the file never starts with a line
/// break, so no line break goes before its first own-line comment (else
/// blank lines there would shrink by one on every pass).
GapTrivia without_breaks_before_first_comment(GapTrivia gap) {
  auto& own = gap.leading_comments.empty() ? gap.trailing_comments : gap.leading_comments;
  if (!own.empty()) own.front().blank_lines_before = 0;
  return gap;
}

/// Entry documents with the separators before them.
void push_entries(const Formatter& f, DocList& parts, std::vector<RootEntry>& entries,
                  const zarn_syntax::OwnedTrivia& trivia) {
  static const GapTrivia empty_gap;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0) {
      parts.push_back(gap_separator_doc(f.source, without_breaks_before_first_comment(trivia.leading), 1, false, true));
    } else {
      const GapTrivia& gap = i - 1 < trivia.between.size() ? trivia.between[i - 1] : empty_gap;
      const std::size_t newlines = min_newlines_between(entries[i - 1].kind, entries[i].kind);
      parts.push_back(gap_separator_doc(f.source, gap, newlines, true, true));
    }
    parts.push_back(std::move(entries[i].doc));
  }
}

std::vector<TextRange> ranges_of(const std::vector<RootEntry>& entries) {
  std::vector<TextRange> out;
  out.reserve(entries.size());
  for (const RootEntry& e : entries) out.push_back(e.range);
  return out;
}

/// An entry before its document is built: a sorted import run carries its
/// sorted texts, a single item only its index. (Texts rather than a
/// document: a document kept through the whole file would keep every
/// document built meanwhile on this thread in memory; see `Doc`.)
struct EntryPlan {
  std::vector<std::string> sorted;
  TextRange range;
  RootEntryKind kind = RootEntryKind::Other;
  std::optional<std::size_t> item;
};

std::vector<EntryPlan> plan_entries(const Formatter& f, const RootItems& items);

}  // namespace


namespace {
std::vector<EntryPlan> plan_entries(const Formatter& f, const RootItems& items) {
  std::vector<EntryPlan> entries;
  entries.reserve(items.size());
  bool sort = f.options.import_sort_order != ImportSortOrder::Preserve;
  std::size_t i = 0;
  while (i < items.size()) {
    if (sort && is_import(items[i])) {
      // The candidate run: following imports with no blank line between.
      // An import followed by a comment on its line ends the run and
      // stands alone: sorting would move the comment to another import.
      auto next_start = [&](std::size_t j) {
        return j + 1 < items.size() ? items[j + 1].start : static_cast<TextSize>(f.source.size());
      };
      // A skipped import, or a comment between two imports, ends the run
      // too: the imports before it are sorted as a run of their own. (The
      // comment goes to a line of its own if it was not on one, and on the
      // next pass would end the run by the blank-line test: ending it here
      // already makes one pass reach the fixed point.)
      std::size_t k = i + 1;
      if (!f.skip_ranges.contains(items[i].range())) {
        while (k < items.size() && is_import(items[k]) && !f.skip_ranges.contains(items[k].range()) &&
               !has_blank_line_between(f, items[k - 1], items[k]) &&
               whitespace_only_between(f, items[k - 1], items[k]) &&
               !has_same_line_comment_after(f, items[k - 1], next_start(k - 1))) {
          ++k;
        }
        if (k - i >= 2 && has_same_line_comment_after(f, items[k - 1], next_start(k - 1))) --k;
      }
      if (k - i >= 2) {
        std::vector<std::string> texts;
        texts.reserve(k - i);
        for (std::size_t j = i; j < k; ++j) texts.push_back(render_alone(format_item(f, items.place(j), 0), f.options));
        std::stable_sort(texts.begin(), texts.end());
        TextRange range{items[i].start, items[k - 1].end()};
        entries.push_back(EntryPlan{std::move(texts), range, RootEntryKind::Import, std::nullopt});
        i = k;
        continue;
      }
    }
    entries.push_back(EntryPlan{{}, items[i].range(), kind_of(items[i]), i});
    ++i;
  }
  return entries;
}

Doc entry_doc(const Formatter& f, const RootItems& items, const EntryPlan& entry) {
  // Entries are formatted on several threads: each opens the memo of its own.
  CommentSpanScope comments(f.trivia());
  if (entry.item) return format_item(f, items.place(*entry.item), 0);
  Doc doc = Doc::nil();
  for (std::size_t j = 0; j < entry.sorted.size(); ++j) {
    if (j > 0) doc.push(Doc::hard_line());
    doc.push(Doc::text(entry.sorted[j]));
  }
  return doc;
}

/// What the root's document is made of: the items, the entries planned
/// over them and the trivia around and between the entries.
struct RootLayout {
  /// The root list's place on the calling thread (none without a list).
  std::optional<NodeRef> list;
  RootItems items;
  std::vector<EntryPlan> entries;
  zarn_syntax::OwnedTrivia trivia;
  TextRange range;
};

/// The layout's places point into it: it is made in place by the caller.
void root_layout(const Formatter& f, const ast::Root& root, RootLayout& l) {
  if (auto list = root.item_list()) {
    l.list.emplace(list->syntax());
    l.items = items_of(*l.list);
  }
  l.entries = plan_entries(f, l.items);
  l.range = root.syntax().text_range();
  std::vector<TextRange> ranges;
  ranges.reserve(l.entries.size());
  for (const EntryPlan& e : l.entries) ranges.push_back(e.range);
  l.trivia = f.trivia().owned_trivia_for_ranges(l.range.start, l.range.end, ranges);
}

/// The separator before entry `i` (the file's leading comments for the
/// first one).
Doc separator_before(const Formatter& f, const RootLayout& l, std::size_t i) {
  if (i == 0) return gap_separator_doc(f.source, without_breaks_before_first_comment(l.trivia.leading), 1, false, true);
  static const GapTrivia empty_gap;
  const GapTrivia& gap = i - 1 < l.trivia.between.size() ? l.trivia.between[i - 1] : empty_gap;
  return gap_separator_doc(f.source, gap, min_newlines_between(l.entries[i - 1].kind, l.entries[i].kind), true, true);
}

/// The parts after the last entry (or, without entries, the file's
/// comments), each handed to `sink`. Returns whether any part of the root
/// was emitted (then the root ends with a hard line).
template <class Sink>
bool emit_root_tail(const Formatter& f, RootLayout& l, Sink&& sink) {
  bool any = false;
  if (!l.entries.empty()) {
    any = true;
    GapTrivia trailing = std::move(l.trivia.trailing);
    if (!f.options.final_newline && trailing.has_comments()) {
      // Without a final newline the file's last line break is removed
      // after rendering; count the blank lines after the last comment as
      // if it were still there, so they do not shrink on every pass.
      const auto& own = !trailing.leading_comments.empty()    ? trailing.leading_comments
                        : !trailing.trailing_comments.empty() ? trailing.trailing_comments
                                                              : trailing.same_line_comments;
      TextRange last = own.back().range;
      std::size_t last_line = f.trivia().line_of(last.is_empty() ? last.start : last.end - 1);
      std::size_t end_line = f.trivia().line_of(l.range.end);
      trailing.blank_lines_after = end_line > last_line ? end_line - last_line : 0;
    }
    DocList tail;
    append_sequence_trailing_doc(f.source, tail, trailing, true);
    for (Doc& d : tail) sink(std::move(d));
  } else {
    const GapTrivia& gap = l.trivia.leading;
    const auto& own = gap.leading_comments.empty() ? gap.trailing_comments : gap.leading_comments;
    if (!own.empty()) {
      sink(render_line_comments_doc(f.source, own));
      any = true;
    }
  }
  if (any) sink(Doc::hard_line());
  return any;
}

/// The parts of the root's document in order, each handed to `sink` as
/// soon as it is built (so a caller can render and drop it at once).
/// Returns whether any part was emitted.
template <class Sink>
bool emit_root_parts(const Formatter& f, const ast::Root& root, Sink&& sink) {
  RootLayout l;
  root_layout(f, root, l);
  for (std::size_t i = 0; i < l.entries.size(); ++i) {
    sink(separator_before(f, l, i));
    sink(entry_doc(f, l.items, l.entries[i]));
  }
  return emit_root_tail(f, l, sink);
}

/// One entry rendered ahead of its turn, from an assumed state.
struct RenderedEntry {
  std::string text;
  std::size_t start_column = 0;
  bool start_pending = false;
  std::size_t end_column = 0;
  bool end_pending = false;
  bool done = false;
};

/// Entries with an item of their own, rendered by `workers` threads (the
/// calling one included, the others kept from one request to the next),
/// each on its own cursors over the shared tree:
/// cursors belong to the thread that made them. Every entry starts from
/// the state that a separator ending in a line break leaves (the first
/// one from `state`, which the caller has already reached); the caller
/// checks the assumption before using a text.
std::vector<RenderedEntry> render_entries_ahead(const Formatter& f, const RootLayout& l, const RenderState& state,
                                                std::size_t workers) {
  std::vector<RenderedEntry> out(l.entries.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].start_column = i == 0 ? state.column : 0;
    out[i].start_pending = i == 0 ? state.pending_indent : true;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&](bool caller_thread) {
    // The items' places hang from a list place of this thread: another
    // thread's cursors are not this one's to use.
    std::optional<NodeRef> own_list;
    RootItems own;
    const RootItems* own_items = &l.items;
    if (!caller_thread) {
      if (auto root = ast::Root::cast(f.parse.root())) {
        if (auto list = root->item_list()) own_list.emplace(list->syntax());
      }
      if (!own_list) return;
      own.list = &*own_list;
      own.items = l.items.items;
      own_items = &own;
    }
    if (own_items->list == nullptr) return;
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < out.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      const EntryPlan& entry = l.entries[i];
      if (!entry.item) continue;  // a sorted import run: rendered in turn
      RenderedEntry& r = out[i];
      // Rendered into a string of this thread and handed over once: the
      // entries lie side by side, and writing into them while others do
      // would share their cache lines.
      std::string text;
      RenderState s{text, f.options, state.base_indent, 0, r.start_column, r.start_pending};
      {
        Doc doc = format_item(f, own_items->place(*entry.item), 0);
        render_into(doc, s, true);
      }
      r.text = std::move(text);
      r.end_column = s.column;
      r.end_pending = s.pending_indent;
      r.done = true;
    }
  };
  const std::thread::id caller = std::this_thread::get_id();
  run_on_workers(workers, [&] { work(std::this_thread::get_id() == caller); });
  return out;
}

}  // namespace

void render_root_into(const Formatter& f, const ast::Root& root, RenderState& state, std::size_t workers) {
  if (workers <= 1 || state.level != 0) {
    render_root_into(f, root, state);
    return;
  }
  RootLayout l;
  root_layout(f, root, l);
  if (l.entries.size() < 2) {
    for (std::size_t i = 0; i < l.entries.size(); ++i) {
      render_into(separator_before(f, l, i), state, true);
      render_into(entry_doc(f, l.items, l.entries[i]), state, true);
    }
  } else {
    // The first separator goes first, so the first entry's start is known.
    render_into(separator_before(f, l, 0), state, true);
    std::vector<RenderedEntry> ahead = render_entries_ahead(f, l, state, std::min(workers, l.entries.size()));
    for (std::size_t i = 0; i < l.entries.size(); ++i) {
      if (i > 0) render_into(separator_before(f, l, i), state, true);
      RenderedEntry& r = ahead[i];
      if (r.done && state.level == 0 && state.column == r.start_column && state.pending_indent == r.start_pending) {
        state.out += r.text;
        state.column = r.end_column;
        state.pending_indent = r.end_pending;
      } else {
        render_into(entry_doc(f, l.items, l.entries[i]), state, true);
      }
      std::string().swap(r.text);
    }
  }
  emit_root_tail(f, l, [&](Doc&& d) {
    Doc part = std::move(d);
    render_into(part, state, true);
  });
}

namespace {

std::vector<RootEntry> root_entries(const Formatter& f, const RootItems& items) {
  std::vector<EntryPlan> plans = plan_entries(f, items);
  std::vector<RootEntry> entries;
  entries.reserve(plans.size());
  for (EntryPlan& p : plans) {
    Doc doc = entry_doc(f, items, p);
    entries.push_back(RootEntry{std::move(doc), p.range, p.kind});
  }
  return entries;
}

}  // namespace

std::vector<RootEntry> root_entries(const Formatter& f, const std::vector<ast::Item>& items) {
  if (items.empty()) return {};
  // The items of one list: their places hang from the list's.
  const NodeRef list(*items.front().syntax().parent());
  RootItems all;
  all.list = &list;
  auto children = list.green().children();
  for (const ast::Item& item : items) {
    const std::size_t index = item.syntax().raw().index_in_parent();
    all.items.push_back(ChildAt{&children[index], index, item.syntax().text_range().start});
  }
  return root_entries(f, all);
}

Doc format_root(const Formatter& f, const ast::Root& root) {
  DocList parts;
  bool any = emit_root_parts(f, root, [&](Doc&& d) { parts.push_back(std::move(d)); });
  if (!any) return Doc::nil();
  return Doc::concat(std::move(parts));
}

void render_root_into(const Formatter& f, const ast::Root& root, RenderState& state) {
  emit_root_parts(f, root, [&](Doc&& d) {
    Doc part = std::move(d);
    render_into(part, state, true);
  });
}

Doc format_root_item_list_body_doc(const Formatter& f, const ast::RootItemList& list) {
  const NodeRef place(list.syntax());
  std::vector<RootEntry> entries = root_entries(f, items_of(place));
  TextRange r = list.syntax().text_range();
  zarn_syntax::OwnedTrivia trivia = f.trivia().owned_trivia_for_ranges(r.start, r.end, ranges_of(entries));
  DocList parts;
  push_entries(f, parts, entries, trivia);
  return Doc::concat(std::move(parts));
}

}  // namespace zarn_fmt
