// The top level of a file: entries (items, or sorted runs of imports), the
// blank lines between entries of different kinds and around functions, and
// the comments before the first and after the last entry.
#pragma once

#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_syntax/ast/ast.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarn_fmt {

enum class RootEntryKind : std::uint8_t { Import, Export, Function, Other };

/// One top-level entry while the root is laid out.
struct RootEntry {
  Doc doc;
  /// The item's range, or for a sorted import run from the start of its
  /// first to the end of its last import (source order).
  TextRange range;
  RootEntryKind kind = RootEntryKind::Other;
};

/// The whole file: ends with one hard line when it holds any item or
/// comment, `Nil` otherwise.
Doc format_root(const Formatter& f, const zarn_syntax::ast::Root& root);

/// Renders `format_root`'s document into `state` part by part, each part
/// built just before it is rendered and dropped right after: the same text
/// with only one entry's document alive at a time.
void render_root_into(const Formatter& f, const zarn_syntax::ast::Root& root, RenderState& state);

/// The same text, with the top-level entries built and rendered on up to
/// `workers` threads (the calling one included) and joined in order; 0 or 1
/// is the plain part-by-part rendering. An entry whose rendering depends
/// on a state other than the one after a line break is rendered again in
/// turn, so the text never depends on the number of workers.
void render_root_into(const Formatter& f, const zarn_syntax::ast::Root& root, RenderState& state,
                      std::size_t workers);

/// The entries of the top-level items, in output order.
std::vector<RootEntry> root_entries(const Formatter& f, const std::vector<zarn_syntax::ast::Item>& items);

/// The entries of the list with the separators between them; nothing after
/// the last entry.
Doc format_root_item_list_body_doc(const Formatter& f, const zarn_syntax::ast::RootItemList& list);

}  // namespace zarn_fmt
