// Bracketed, comma-separated lists (parameters, arguments, arrays, object
// maps, and the bare field and arm lists of range formatting), one object
// field, and the two bodies of a back-tick string.
//
// A list is decided once, before rendering: one line when it holds no
// comment or blank line, no item breaks when rendered alone and its
// one-line text is short enough; otherwise one item per line, carrying its
// comments and blank lines over.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"
#include "zarn_syntax/syntax/ext.h"

#include <algorithm>
#include <span>
#include <utility>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;
using namespace exprs_detail;

namespace {

void push_hard_lines(DocList& parts, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) parts.push_back(Doc::hard_line());
}

/// The first and last slot gaps of the items' elements inside [start, end),
/// as `owned_trivia_for_ranges` gives them (an empty list's one gap as
/// `leading`). The gaps between items are asked only where a layout needs
/// them (`any_between_not_empty`).
struct EndGaps {
  GapTrivia leading;
  GapTrivia trailing;
};
EndGaps end_gaps(const Formatter& f, TextSize start, TextSize end, const ListItems& items) {
  const auto& trivia = f.trivia();
  EndGaps out;
  if (items.empty()) {
    out.leading = comment_gap(trivia, f.source, start, end, {.allow_same_line = false, .attach_to_next = false});
    return out;
  }
  out.leading = comment_gap(trivia, f.source, start, items.front().range.start,
                            {.allow_same_line = false, .attach_to_next = true});
  out.trailing = comment_gap(trivia, f.source, items.back().range.end, end,
                             {.allow_same_line = true, .attach_to_next = false});
  return out;
}

/// The gap between element i and comma i, or comma i and element i + 1:
/// empty when the boundary names no slot of the list node.
GapTrivia slot_gap(const Formatter& f, const NodeRef& node, const SyntaxElement& left, const SyntaxElement& right) {
  return slot_gap_of(f, node.red(), left, right);
}

/// Any gap around a comma between two items holds a comment or a blank
/// line, which the one-line form would lose.
bool comma_sequence_requires_trivia_layout(const Formatter& f, const NodeRef& node, const ListItems& items,
                                           const PoolList<SyntaxToken>& commas) {
  std::size_t n = items.empty() ? 0 : std::min(items.size() - 1, commas.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!gap_is_empty(slot_gap(f, node, element_at(node, items[i].index), commas[i]))) return true;
    if (!gap_is_empty(slot_gap(f, node, commas[i], element_at(node, items[i + 1].index)))) return true;
  }
  return false;
}

/// The one-item-per-line body: each item, then a comma and the comments and
/// line breaks that lie between it and the next item.
DocList comma_sequence_body_parts(const Formatter& f, const NodeRef& node, ListItems items,
                                  const PoolList<SyntaxToken>& commas, bool exact) {
  DocList parts;
  if (items.empty()) return parts;  // callers never ask for an empty body
  parts.push_back(std::move(items[0].doc));
  for (std::size_t i = 1; i < items.size(); ++i) {
    GapTrivia gap;
    if (exact && i - 1 < commas.size()) {
      gap = merge_boundary_gaps(slot_gap(f, node, element_at(node, items[i - 1].index), commas[i - 1]),
                                slot_gap(f, node, commas[i - 1], element_at(node, items[i].index)));
    } else {
      gap = comment_gap(f.trivia(), f.source, items[i - 1].range.end, items[i].range.start,
                        {.allow_same_line = true, .attach_to_next = true});
    }
    parts.push_back(Doc::literal(","));
    parts.push_back(gap_separator_doc(f.source, gap, 1, true, true));
    parts.push_back(std::move(items[i].doc));
  }
  return parts;
}

/// What opens the body of a broken list: its leading comments one per line
/// (or, in an empty list, its trailing ones) and its blank lines.
Doc leading_delimited_gap_doc(const Formatter& f, const GapTrivia& gap, std::size_t extra) {
  const auto& comments = !gap.leading_comments.empty() ? gap.leading_comments : gap.trailing_comments;
  DocList parts;
  if (comments.empty()) {
    push_hard_lines(parts, gap.blank_lines_after + extra);
    return Doc::concat(std::move(parts));
  }
  push_hard_lines(parts, comments.front().blank_lines_before + 1);
  parts.push_back(render_line_comments_doc(f.source, comments));
  push_hard_lines(parts, gap.blank_lines_after + extra);
  return Doc::concat(std::move(parts));
}

PoolList<SyntaxToken> commas_of(const NodeRef& node) { return tokens(node.red(), TokenKind::Comma); }

/// `commas_of(node).size()`, counted on the green children.
std::size_t comma_count(const NodeRef& node) {
  std::size_t n = 0;
  for (const zarn_tree::GreenElement& c : node.green().children()) {
    n += ast::detail::is_token_in(c, zarn_syntax::TokenSet{TokenKind::Comma}) ? 1 : 0;
  }
  return n;
}

/// No gap inside `node` can hold a comment or a blank line: the node holds
/// no comment and spans at most two lines (a blank line takes two line
/// feeds within one gap). Then every slot gap of it is empty, and
/// `comma_sequence_requires_trivia_layout` is false without asking them.
bool has_no_trivia_inside(const Formatter& f, const NodeRef& node) {
  TextRange r = node.range();
  if (range_has_comment(f.trivia(), r)) return false;
  return f.trivia().line_of(r.end) - f.trivia().line_of(r.start) <= 1;
}

/// The commas of `node` when the comma layout reads them: a list whose
/// commas pair its items (`exact`) and that may hold trivia; else none.
PoolList<SyntaxToken> commas_to_read(const Formatter& f, const NodeRef& node, bool exact) {
  if (!exact || has_no_trivia_inside(f, node)) return {};
  return commas_of(node);
}

/// Some slot gap between two items holds a comment or a blank line.
bool any_between_not_empty(const Formatter& f, const ListItems& items) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    GapTrivia gap = comment_gap(f.trivia(), f.source, items[i - 1].range.end, items[i].range.start,
                                {.allow_same_line = true, .attach_to_next = true});
    if (!gap_is_empty(gap)) return true;
  }
  return false;
}

/// The items on one line, `separator` between them: whether every item
/// renders alone (break mode, base indentation 0) without a line break,
/// and the width of that line in characters. Decided by measuring the
/// documents, not by rendering them.
struct OneLine {
  bool fits_alone = true;
  std::size_t width = 0;
};
/// Over `count` documents, document i being `doc_at(i)` (no list of them
/// is made).
template <class DocAt>
OneLine measure_one_line(const FormatOptions& options, std::size_t count, DocAt doc_at, std::size_t separator) {
  OneLine out;
  for (std::size_t i = 0; i < count; ++i) {
    const Doc& doc = doc_at(i);
    if (!doc_renders_single_line(options, doc, 0)) {
      out.fits_alone = false;
      return out;
    }
    // Rendered alone on one line, an item prints its texts as they stand
    // and one space per line break: its flat width.
    out.width += flat_info(doc).width + (i > 0 ? separator : 0);
  }
  return out;
}

OneLine measure_items_one_line(const FormatOptions& options, const ListItems& items,
                               std::size_t separator) {
  return measure_one_line(
      options, items.size(), [&items](std::size_t i) -> const Doc& { return items[i].doc; }, separator);
}

/// The one-line form of `count` items that each render alone on one line:
/// their documents (document i taken from `doc_at(i)`) kept flat,
/// `separator` between them.
template <class DocAt>
Doc one_line_doc(DocLiteral open, std::size_t count, DocAt doc_at, DocLiteral separator, DocLiteral close) {
  // The parts are linked into the `Flat` as they come (no part list).
  Doc doc = Doc::flat(open.text().empty() ? Doc::nil() : Doc::literal(open));
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) doc.add_to_flat(Doc::literal(separator));
    doc.add_to_flat(std::move(doc_at(i)));
  }
  if (!close.text().empty()) doc.add_to_flat(Doc::literal(close));
  return doc;
}

/// `one_line_doc` over the documents of list items.
Doc one_line_items_doc(DocLiteral open, ListItems& items, DocLiteral separator, DocLiteral close) {
  return one_line_doc(
      open, items.size(), [&items](std::size_t i) -> Doc& { return items[i].doc; }, separator, close);
}

/// Whether an interpolation body printed verbatim ends in a comment that
/// runs to the end of its line (then the `}` must go to the next line).
bool ends_in_line_comment(const SyntaxNode& node) {
  std::optional<TokenKind> last;
  for (const SyntaxToken& t : zarn_syntax::raw_tokens(node)) {
    auto kind = t.kind().token_kind();
    if (kind && *kind != TokenKind::Whitespace) last = kind;
  }
  return last == TokenKind::LineComment || last == TokenKind::DocLineComment;
}

}  // namespace

Doc format_delimited_node_doc(const Formatter& f, const DelimitedNodeShape& shape, ListItems items, bool is_object) {
  const NodeRef& node = shape.node;
  auto [open, close] = token_ranges(node.green(), node.start(), shape.open_kind, shape.close_kind);
  TextSize start = open ? open->end : node.start();
  TextSize end = close ? close->start : node.end();
  EndGaps owned = end_gaps(f, start, end, items);

  if (items.empty()) {
    if (gap_is_empty(owned.leading)) {
      // The two brackets as one text.
      return joined_text(shape.open.text(), shape.close.text());
    }
    return Doc::concat_of(Doc::literal(shape.open), Doc::indent(1, leading_delimited_gap_doc(f, owned.leading, 0)),
                          Doc::hard_line(), Doc::literal(shape.close));
  }

  bool exact = items.size() == comma_count(node) + 1;
  PoolList<SyntaxToken> commas = commas_to_read(f, node, exact);
  // Blank lines alone before the closing bracket do not force the broken
  // form (it could not keep them, and the next pass would join the list
  // again); only comments there do.
  bool trivia_layout =
      !gap_is_empty(owned.leading) || owned.trailing.has_comments() ||
      (exact ? comma_sequence_requires_trivia_layout(f, node, items, commas) : any_between_not_empty(f, items));
  if (trivia_layout) {
    if (exact && commas.empty()) commas = commas_of(node);
    DocList body;
    body.push_back(leading_delimited_gap_doc(f, owned.leading, 1));
    for (Doc& part : comma_sequence_body_parts(f, node, std::move(items), commas, exact)) {
      body.push_back(std::move(part));
    }
    if (f.options.trailing_commas) body.push_back(Doc::literal(","));
    if (owned.trailing.has_comments()) body.push_back(gap_separator_doc(f.source, owned.trailing, 1, true, false));
    return Doc::concat_of(Doc::literal(shape.open), Doc::indent_list(1, std::move(body)), Doc::hard_line(),
                          Doc::literal(shape.close));
  }

  ContainerLayoutStyle style = f.options.container_layout;
  std::size_t limit = is_object && style == ContainerLayoutStyle::Auto ? 60 : f.options.max_line_length;
  bool multi = style == ContainerLayoutStyle::PreferMultiLine;
  if (!multi) {
    OneLine line = measure_items_one_line(f.options, items, 2);
    multi = !line.fits_alone || line.width + shape.open.width() + shape.close.width() > limit;
  }
  if (!multi) return one_line_items_doc(shape.open, items, ", ", shape.close);

  DocList inner;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) inner.push_back(Doc::literal(","));
    inner.push_back(Doc::line());
    inner.push_back(std::move(items[i].doc));
  }
  DocList parts;
  parts.push_back(Doc::literal(shape.open));
  parts.push_back(Doc::indent_list(1, std::move(inner)));
  if (f.options.trailing_commas) parts.push_back(Doc::literal(","));
  parts.push_back(Doc::line());
  parts.push_back(Doc::literal(shape.close));
  if (style == ContainerLayoutStyle::PreferMultiLine || is_object) return Doc::concat(std::move(parts));
  return Doc::group_list(std::move(parts));
}

namespace exprs_detail {

ListItems expr_items(const Formatter& f, const NodeRef& list, std::size_t depth) {
  ListItems items;
  for (ChildWalk w(list); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    auto kind = ast::detail::green_node_kind(*c.element);
    if (!kind || !ast::Expr::can_cast(*kind)) continue;
    Doc doc = format_expr_doc(f, NodeRef(list, c.index, c.start), depth);
    // Room for a few at once: most lists are short.
    if (items.empty()) items.reserve(4);
    items.push_back(ListItemDoc{std::move(doc), c.range(), c.index});
  }
  return items;
}

ListItems object_field_items(const Formatter& f, const NodeRef& list, std::size_t depth) {
  ListItems items;
  for (ChildWalk w(list); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (ast::detail::green_node_kind(*c.element) != zarn_syntax::SyntaxKind::ObjectField) continue;
    Doc doc = format_object_field_doc(f, NodeRef(list, c.index, c.start), depth);
    items.push_back(ListItemDoc{std::move(doc), c.range(), c.index});
  }
  return items;
}

}  // namespace exprs_detail

Doc format_params_doc(const Formatter& f, const ast::ParamList* params) {
  if (params == nullptr) return Doc::literal("()");
  return format_params_doc(f, NodeRef(params->syntax()));
}

Doc format_params_doc(const Formatter& f, const NodeRef& list) {
  ListItems items;
  for (ChildWalk w(list); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (!ast::detail::is_token_in(*c.element, zarn_syntax::param_tokens)) continue;
    items.push_back(ListItemDoc{Doc::text(source_text(f, c)), c.range(), c.index});
  }
  DelimitedNodeShape shape{"(", ")", list, TokenKind::LParen, TokenKind::RParen};
  return format_delimited_node_doc(f, shape, std::move(items), false);
}

Doc format_array_item_list_doc(const Formatter& f, const NodeRef& list, std::size_t depth) {
  DelimitedNodeShape shape{"[", "]", list, TokenKind::LBracket, TokenKind::RBracket};
  return format_delimited_node_doc(f, shape, expr_items(f, list, depth + 1), false);
}

Doc format_object_field_doc(const Formatter& f, const ast::ObjectField& field, std::size_t depth) {
  const SyntaxNode& node = field.syntax();
  auto name = field.name_token();
  auto colon = token(node, TokenKind::Colon);
  auto value = field.value();
  const auto& trivia = f.trivia();
  // A field holding no comment (most of them) has none in any slot.
  if (has_comment_within(trivia, node.text_range())) {
    if (name && colon && value) {
      const TriviaBoundary owned[] = {{*name, *colon}, {*colon, value->syntax()}};
      if (trivia.node_has_unowned_comments_outside_boundaries(node, owned)) return raw_doc(f, node);
    } else if (trivia.node_has_unowned_comments(node)) {
      return raw_doc(f, node);
    }
  }
  std::string name_text = name ? std::string(name->text()) : std::string();
  Doc value_doc = expr_or_empty(f, value, depth);
  if (!name || !colon || !value) return Doc::concat_of(Doc::owned_text(name_text + ": "), std::move(value_doc));
  GapTrivia g1 = gap_of(f, node, *name, *colon);
  GapTrivia g2 = gap_of(f, node, *colon, value->syntax());
  if (!g1.has_comments() && !g2.has_comments())
    return Doc::concat_of(Doc::owned_text(name_text + ": "), std::move(value_doc));
  return Doc::concat_of(Doc::owned_text(std::move(name_text)), tight(f, g1, false), Doc::literal(":"),
                        g2.has_comments() ? tight(f, g2, true) : Doc::literal(" "), std::move(value_doc));
}

Doc format_object_field_doc(const Formatter& f, const NodeRef& field, std::size_t depth) {
  if (has_comment_within(f.trivia(), field.range())) {
    return format_object_field_doc(f, *ast::ObjectField::cast(field.red()), depth);
  }
  // Without a comment the field passes the verbatim test and its gaps are
  // empty.
  const ChildAt name = find_token(field, zarn_syntax::field_name_tokens);
  const ChildAt value = find_node<ast::Expr>(field);
  Doc value_doc = value ? format_expr_doc(f, NodeRef(field, value.index, value.start), depth) : Doc::literal("");
  Doc head = name ? source_or_joined(f, name.start, source_text(f, name), ": ") : Doc::literal(": ");
  return Doc::concat_of(std::move(head), std::move(value_doc));
}

Doc format_comma_separated_body_doc(const Formatter& f, const NodeRef& list, ListItems items) {
  if (items.empty()) return Doc::nil();
  TextRange range = list.range();
  EndGaps owned = end_gaps(f, range.start, range.end, items);
  bool exact = items.size() == comma_count(list) + 1;
  PoolList<SyntaxToken> commas = commas_to_read(f, list, exact);
  // As in bracketed lists, blank lines alone at the end do not force the
  // broken form.
  bool multi =
      owned.trailing.has_comments() ||
      (exact ? comma_sequence_requires_trivia_layout(f, list, items, commas) : any_between_not_empty(f, items)) ||
      f.options.container_layout == ContainerLayoutStyle::PreferMultiLine;
  if (!multi) {
    OneLine line = measure_items_one_line(f.options, items, 2);
    multi = !line.fits_alone || line.width > f.options.max_line_length;
  }
  if (!multi) return one_line_items_doc("", items, ", ", "");
  if (exact && commas.empty()) commas = commas_of(list);
  DocList body;
  body.push_back(Doc::hard_line());
  for (Doc& part : comma_sequence_body_parts(f, list, std::move(items), commas, exact)) body.push_back(std::move(part));
  if (f.options.trailing_commas) body.push_back(Doc::literal(","));
  if (owned.trailing.has_comments()) body.push_back(gap_separator_doc(f.source, owned.trailing, 1, true, false));
  body.push_back(Doc::hard_line());
  return Doc::indent_list(1, std::move(body));
}

Doc format_object_field_list_body_doc(const Formatter& f, const ast::ObjectFieldList& list, std::size_t depth) {
  const NodeRef at(list.syntax());
  return format_comma_separated_body_doc(f, at, object_field_items(f, at, depth));
}

Doc format_switch_arm_list_body_doc(const Formatter& f, const ast::SwitchArmList& list, std::size_t depth) {
  const NodeRef at(list.syntax());
  ListItems items;
  for (ChildWalk w(at); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (ast::detail::green_node_kind(*c.element) != zarn_syntax::SyntaxKind::SwitchArm) continue;
    const NodeRef arm(at, c.index, c.start);
    Doc doc = format_switch_arm_doc(f, arm, depth);
    items.push_back(ListItemDoc{std::move(doc), c.range(), c.index});
  }
  return format_comma_separated_body_doc(f, at, std::move(items));
}

namespace exprs_detail {

namespace {

/// The first child node of `green` of kind `kind`, or null.
const zarn_tree::GreenNode* green_child(const zarn_tree::GreenNode& green, zarn_syntax::SyntaxKind kind) {
  for (const zarn_tree::GreenElement& c : green.children()) {
    if (ast::detail::green_node_kind(c) == kind) return c.as_node();
  }
  return nullptr;
}

}  // namespace

std::optional<std::string_view> leaf_interpolation_text(const Formatter& f, const zarn_tree::GreenNode& interpolation,
                                                        TextSize start) {
  // No comment and no skip directive: neither verbatim test can hold, and
  // the statement inside is laid out like any other.
  if (!f.skip_ranges.empty() || !no_comment_starts_in(f.trivia(), start, start + interpolation.text_len())) {
    return std::nullopt;
  }
  const zarn_tree::GreenNode* body = green_child(interpolation, zarn_syntax::SyntaxKind::InterpolationBody);
  const zarn_tree::GreenNode* list =
      body == nullptr ? nullptr : green_child(*body, zarn_syntax::SyntaxKind::InterpolationItemList);
  if (list == nullptr) return std::nullopt;
  // One item, an expression statement without `;` whose expression is a
  // name or a literal.
  const zarn_tree::GreenElement* stmt = nullptr;
  for (const zarn_tree::GreenElement& c : list->children()) {
    auto kind = ast::detail::green_node_kind(c);
    if (!kind || !ast::Item::can_cast(*kind)) continue;
    if (stmt != nullptr || *kind != zarn_syntax::SyntaxKind::ExprStmt) return std::nullopt;
    stmt = &c;
  }
  if (stmt == nullptr) return std::nullopt;
  const zarn_tree::GreenElement* expr = nullptr;
  for (const zarn_tree::GreenElement& c : stmt->as_node()->children()) {
    if (ast::detail::is_token_in(c, zarn_syntax::TokenSet{TokenKind::Semicolon})) return std::nullopt;
    auto kind = ast::detail::green_node_kind(c);
    if (expr == nullptr && kind && ast::Expr::can_cast(*kind)) expr = &c;
  }
  if (expr == nullptr) return std::nullopt;
  auto text = leaf_operand_text(*expr);
  // Laid out on one line, as it stands: one line and no wider than the
  // line less the braces.
  const std::size_t limit = f.options.max_line_length < 3 ? 0 : f.options.max_line_length - 3;
  if (!text || text->find_first_of("\n\t") != std::string_view::npos || char_count(*text) > limit) {
    return std::nullopt;
  }
  return text;
}

Doc string_parts_doc(const Formatter& f, const NodeRef& node, std::size_t depth, bool leaf_shortcut,
                     DocLiteral quote) {
  DocList parts;
  // With the shortcut, texts that follow one another (the quotes, text
  // segments, interpolations printed as one text) are gathered into one
  // text: texts print and measure one after another, column by column.
  // The run is empty whenever an interpolation is formatted (a string
  // inside uses the same run).
  thread_local std::string run;
  run.clear();
  auto push_text = [&](std::string_view text) {
    if (leaf_shortcut) {
      run += text;
    } else {
      parts.push_back(Doc::text(text));
    }
  };
  auto push_literal = [&](DocLiteral text) {
    if (leaf_shortcut) {
      run += text.text();
    } else {
      parts.push_back(Doc::literal(text));
    }
  };
  auto flush = [&] {
    if (run.empty()) return;
    parts.push_back(Doc::text(run));
    run.clear();
  };
  if (!quote.text().empty()) push_literal(quote);
  // The parts are found on the green children: a text segment's text is
  // read from its own green children.
  for (ChildWalk w(node); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    auto kind = ast::detail::green_node_kind(*c.element);
    if (kind == zarn_syntax::SyntaxKind::StringSegment) {
      TextSize at = c.start;
      for (const zarn_tree::GreenElement& t : c.element->as_node()->children()) {
        if (ast::detail::is_token_in(t, zarn_syntax::TokenSet{TokenKind::StringText})) {
          push_text(zarn_base::slice(f.source, TextRange{at, at + t.text_len()}));
          break;
        }
        at += t.text_len();
      }
      continue;
    }
    if (kind != zarn_syntax::SyntaxKind::StringInterpolation) continue;
    if (leaf_shortcut) {
      // `${name}`: one text.
      if (auto text = leaf_interpolation_text(f, *c.element->as_node(), c.start)) {
        run += "${";
        run += *text;
        run += '}';
        continue;
      }
    }
    const NodeRef interpolation(node, c.index, c.start);
    push_literal("${");
    flush();
    if (const ChildAt body_at = find_node<ast::InterpolationBody>(interpolation)) {
      const NodeRef body(interpolation, body_at.index, body_at.start);
      if (has_comment_within(f.trivia(), body.range()) &&
          interpolation_body_has_comments(f.trivia(), *ast::InterpolationBody::cast(body.red()))) {
        parts.push_back(verbatim_doc(f, body));
        // A trailing line comment would swallow the `}` and the rest of
        // the string.
        if (ends_in_line_comment(body.red())) parts.push_back(Doc::hard_line());
      } else if (const ChildAt items = find_node<ast::InterpolationItemList>(body)) {
        parts.push_back(format_interpolation_item_list_body_doc(f, NodeRef(body, items.index, items.start), depth));
      }
    }
    push_literal("}");
  }
  if (!quote.text().empty()) push_literal(quote);
  flush();
  return Doc::concat(std::move(parts));
}

}  // namespace exprs_detail

Doc format_string_part_list_body_doc(const Formatter& f, const ast::StringPartList& list, std::size_t depth) {
  return string_parts_doc(f, NodeRef(list.syntax()), depth, true);
}

Doc format_interpolation_item_list_body_doc(const Formatter& f, const ast::InterpolationItemList& list,
                                            std::size_t depth) {
  return format_interpolation_item_list_body_doc(f, NodeRef(list.syntax()), depth);
}

Doc format_interpolation_item_list_body_doc(const Formatter& f, const NodeRef& list, std::size_t depth) {
  // One list per interpolation: from the document pool's blocks.
  DocList docs;
  for (ChildWalk w(list); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    auto kind = ast::detail::green_node_kind(*c.element);
    if (!kind || !ast::Item::can_cast(*kind)) continue;
    docs.push_back(item_doc(f, NodeRef(list, c.index, c.start), depth));
  }
  if (docs.empty()) return Doc::nil();
  OneLine line = measure_one_line(
      f.options, docs.size(), [&docs](std::size_t i) -> const Doc& { return docs[i]; }, 1);
  std::size_t limit = f.options.max_line_length < 3 ? 0 : f.options.max_line_length - 3;
  if (line.fits_alone && line.width <= limit) {
    return one_line_doc(
        "", docs.size(), [&docs](std::size_t i) -> Doc& { return docs[i]; }, " ", "");
  }
  DocList body;
  body.push_back(Doc::hard_line());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (i > 0) body.push_back(Doc::hard_line());
    body.push_back(std::move(docs[i]));
  }
  body.push_back(Doc::hard_line());
  return Doc::indent_list(1, std::move(body));
}

}  // namespace zarn_fmt
