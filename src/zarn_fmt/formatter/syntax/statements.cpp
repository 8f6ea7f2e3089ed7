// Statement layouts, blocks and the alias and catch clauses.
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/exprs.h"
#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/syntax/node_ref.h"
#include "zarn_fmt/formatter/trivia/comments.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_fmt {

using zarn_syntax::GapOptions;

namespace {

/// `catch_clause_requires_raw_fallback` for the clause at `clause`, read
/// from the place's slots.
bool catch_requires_raw_at(const Formatter& f, const NodeRef& clause) {
  // Most clauses hold no comment, so this test on the range comes first and spares the walk over
  // the slots. Without a comment nothing could be lost, and the layout applies.
  if (!range_has_comment(f.trivia(), clause.range())) return false;
  const PlaceSlots slots{f, clause};
  const ChildAt body = find_node<ast::BlockExpr>(clause);
  // With no body there is no gap the layout can print comments into, so a comment in any of the
  // clause's slots forces the verbatim text.
  if (!body) return slots.any();
  // The gap before the body starts at `)` when there is one, else at `catch`.
  // format_catch_clause_doc picks its separator in the same order, and the two must agree: a gap
  // accepted here but not printed there would lose its comment.
  if (const ChildAt rparen = find_token(clause, TokenKind::RParen)) return slots.outside({{rparen, body}});
  if (const ChildAt kw = find_token(clause, TokenKind::CatchKw)) return slots.outside({{kw, body}});
  return slots.any();
}

/// `keyword` and `body` (then `;`): on one line when it fits, else the body
/// on the next line one level deeper. The `;` counts towards the width.
Doc keyword_body_statement(const Formatter& f, std::string_view keyword, Doc body, std::size_t depth) {
  // A body that prints on one line goes into a group with the `;`, so the renderer can move the
  // whole body below the keyword when the line is too long. A body of several lines stays beside
  // the keyword, since moving it down would not make it fit.
  if (doc_renders_single_line(f.options, body, depth)) {
    return Doc::group_of(Doc::text(keyword), Doc::indent_break_of(1, Doc::Kind::Line, std::move(body)),
                         Doc::literal(";"));
  }
  return Doc::concat_of(Doc::text(keyword), Doc::literal(" "), std::move(body), Doc::literal(";"));
}

/// `alias_clause_requires_raw_fallback` over the clause's place.
bool alias_requires_raw_at(const Formatter& f, const NodeRef& clause) {
  const PlaceSlots slots{f, clause};
  const ChildAt as = find_token(clause, TokenKind::AsKw);
  const ChildAt alias = find_token(clause, ast::detail::alias_tokens);
  // The one gap the clause prints lies between `as` and the name. If either token is missing, that
  // gap does not exist and any comment in a slot counts as unplaceable.
  if (!as || !alias) return slots.any();
  return slots.outside({{as, alias}});
}

/// The verbatim test of `import` and `export` over the statement's place:
/// the layout places the comments before the alias clause and those
/// inside it.
bool import_export_requires_raw_at(const Formatter& f, const NodeRef& stmt, bool is_import) {
  const PlaceSlots slots{f, stmt};
  const ChildAt subject = find_node<ast::Expr>(stmt);
  const ChildAt alias = find_node<ast::AliasClause>(stmt);
  // The alias clause is a node of its own, so its slots are tested separately from the
  // statement's. A comment it cannot place makes the whole statement verbatim, not just the
  // clause.
  if (alias && alias_requires_raw_at(f, NodeRef(stmt, alias.index, alias.start))) {
    // An import without its module places nothing.
    return is_import && !subject ? slots.any() : true;
  }
  if (alias && subject) return slots.outside({{subject, alias}});
  return slots.any();
}

Doc format_alias_clause_at(const Formatter& f, const NodeRef& clause) {
  const ChildAt alias = find_token(clause, ast::detail::alias_tokens);
  const ChildAt as = find_token(clause, TokenKind::AsKw);
  // A comment the layout cannot place keeps the clause as written (the
  // statement's own test does the same for the whole statement; range
  // formatting lays a clause out without it).
  const bool commented = range_has_comment(f.trivia(), clause.range());
  // A clause without its name or without `as` is copied even when it has no comment, because the
  // layout below needs both tokens.
  if (!alias || !as || (commented && alias_requires_raw_at(f, clause))) return verbatim_doc(f, clause);
  // An empty gap still has to yield the space between `as` and the name: nothing else in the
  // concat puts one there.
  GapTrivia gap = commented ? exprs_detail::place_gap(f, clause, as, alias) : GapTrivia{};
  return Doc::concat_of(Doc::literal("as"), space_or_tight_gap_from_gap(f.source, gap),
                        Doc::text(source_text(f, alias)));
}

/// Target or module, then the alias clause with the comments before it.
Doc subject_with_alias(const Formatter& f, const NodeRef& stmt, const ChildAt& subject, std::size_t depth) {
  // Shared by import and export. The result carries neither keyword nor `;`, which lets
  // keyword_body_statement measure it alone and place both around it.
  Doc body = Doc::concat_of(format_expr_doc(f, NodeRef(stmt, subject.index, subject.start), depth));
  if (const ChildAt alias = find_node<ast::AliasClause>(stmt)) {
    const bool commented = range_has_comment(f.trivia(), stmt.range());
    // The gap is read from the statement's place, because subject and alias are its children; the
    // gap inside the clause is read by format_alias_clause_at from the clause's own place.
    GapTrivia gap = commented ? exprs_detail::place_gap(f, stmt, subject, alias) : GapTrivia{};
    body.push(space_or_tight_gap_from_gap(f.source, gap));
    body.push(format_alias_clause_at(f, NodeRef(stmt, alias.index, alias.start)));
  }
  return body;
}

Doc format_import(const Formatter& f, const NodeRef& node, std::size_t depth) {
  const ChildAt module = find_node<ast::Expr>(node);
  // Without a module the output is the bare `import;`. With one, the `;` comes from
  // keyword_body_statement, which writes it whether or not the source had one, unlike the
  // statements that go through statement_semicolon_doc.
  if (!module) return Doc::literal("import;");
  Doc body = subject_with_alias(f, node, module, depth);
  return keyword_body_statement(f, "import", std::move(body), depth);
}

Doc format_export(const Formatter& f, const NodeRef& node, std::size_t depth) {
  // A declaration is looked for before an expression. It goes back through format_stmt, so its own
  // skip range and verbatim test still apply, and it brings its own `;`, which is why none is
  // added in this branch.
  if (const ChildAt decl = find_node<ast::Stmt>(node)) {
    Doc d = format_stmt(f, NodeRef(node, decl.index, decl.start), depth);
    if (doc_renders_single_line(f.options, d, depth)) {
      return Doc::group_of(Doc::literal("export"), Doc::indent_break_of(1, Doc::Kind::Line, std::move(d)));
    }
    // A declaration of several lines starts right after `export ` and is laid out as it would be
    // without the keyword.
    return Doc::concat_of(Doc::literal("export "), std::move(d));
  }
  const ChildAt target = find_node<ast::Expr>(node);
  if (!target) return Doc::literal("export;");
  Doc body = subject_with_alias(f, node, target, depth);
  return keyword_body_statement(f, "export", std::move(body), depth);
}

Doc format_try(const Formatter& f, const NodeRef& node, std::size_t depth) {
  const ChildAt kw = find_token(node, TokenKind::TryKw);
  const ChildAt body = find_node<ast::BlockExpr>(node);
  const ChildAt clause = find_node<ast::CatchClause>(node);
  DocList parts;
  parts.push_back(Doc::literal("try"));
  if (body) {
    if (kw) {
      parts.push_back(head_body_separator_for_children(f, node, kw, body));
    } else {
      // Without a `try` token there is no child to start the gap from, so the separator is taken
      // from the text between the start of the node and the body.
      parts.push_back(head_body_separator_doc(f, node.start(), body.start));
    }
    parts.push_back(format_block_doc(f, NodeRef(node, body.index, body.start), depth));
  } else {
    // A missing body is printed as `{}`. Comments are then looked for from the end of `try`, or
    // from the start of the node, up to the node's end.
    TextSize from = kw ? kw.end() : node.start();
    parts.push_back(head_body_separator_doc(f, from, node.end()));
    parts.push_back(Doc::literal("{}"));
  }
  if (clause) {
    if (body) {
      // The gap between body and clause is one of the pairs stmt_requires_raw_at accepts for
      // `try`, so a comment in it reaches this point and has to be printed by this separator.
      GapSeparatorOptions o{" ", 1, true, true, true};
      parts.push_back(inline_or_children_separator_doc(f, node, body, clause, o));
    } else {
      parts.push_back(Doc::literal(" "));
    }
    parts.push_back(format_catch_clause_doc(f, NodeRef(node, clause.index, clause.start), depth));
  }
  return Doc::concat(std::move(parts));
}

std::string_view value_keyword_text(ast::Stmt::Kind kind) {
  if (kind == ast::Stmt::Break) return "break";
  if (kind == ast::Stmt::Return) return "return";
  // Any kind other than Break and Return ends here; the caller passes just those two and Throw.
  return "throw";
}

}  // namespace

// The separator belongs to the tail, so it moves down with it when the line breaks. With head `let
// x`, separator `= ` and tail `1`, the result is `let x = 1`, or `let x` with `= 1` indented on
// the next line when the first form is too wide.
Doc format_statement_tail_doc(const FormatOptions& options, Doc head, DocLiteral separator, Doc tail,
                              std::size_t depth) {
  if (doc_renders_single_line(options, tail, depth)) {
    return Doc::group_of(
        std::move(head), Doc::indent_break_of(1, Doc::Kind::Line, Doc::literal(separator), std::move(tail)));
  }
  // A tail of several lines stays on the head's line: the space and the separator become one text,
  // ` = ` for a separator of `= ` and a single space for an empty one. The string is local, so the
  // document has to own it.
  std::string space = " ";
  space += separator.text();
  return Doc::concat_of(std::move(head), Doc::owned_text(std::move(space)), std::move(tail));
}

Doc format_stmt(const Formatter& f, const ast::Stmt& stmt, std::size_t depth) {
  return format_stmt(f, NodeRef(stmt.syntax()), depth);
}

bool stmt_requires_raw_at(const Formatter& f, const NodeRef& node, ast::Stmt::Kind kind) {
  // Comments nested deep in the statement also count here. The slot tests below then decide
  // whether one of them lies where the layout has no place for it.
  if (!range_has_comment(f.trivia(), node.range())) return false;
  // The statements whose placed gaps lie between children of their own
  // node are tested on the place; the others through cursors.
  const PlaceSlots slots{f, node};
  const ChildAt semi = find_token(node, TokenKind::Semicolon);
  // Each pair names two children with a gap the layout prints. Three is the largest number in use,
  // reached by a `let` or `const` with an initializer and a `;`: name to `=`, `=` to value, value
  // to `;`.
  std::pair<ChildAt, ChildAt> placed[3];
  std::size_t count = 0;
  switch (kind) {
    case ast::Stmt::Let:
    case ast::Stmt::Const: {
      const ChildAt name = find_token(node, TokenKind::Ident);
      const ChildAt eq = find_token(node, TokenKind::Eq);
      if (!eq || !name) return slots.any();
      placed[count++] = {name, eq};
      if (const ChildAt init = find_node<ast::Expr>(node)) {
        placed[count++] = {eq, init};
        if (semi) placed[count++] = {init, semi};
      }
      break;
    }
    case ast::Stmt::Break:
    case ast::Stmt::Return:
    case ast::Stmt::Throw: {
      const TokenKind keyword_kind = kind == ast::Stmt::Break    ? TokenKind::BreakKw
                                     : kind == ast::Stmt::Return ? TokenKind::ReturnKw
                                                                 : TokenKind::ThrowKw;
      const ChildAt keyword = find_token(node, keyword_kind);
      const ChildAt value = find_node<ast::Expr>(node);
      if (!keyword || !value) return slots.any();
      placed[count++] = {keyword, value};
      if (semi) placed[count++] = {value, semi};
      break;
    }
    case ast::Stmt::Expr: {
      const ChildAt expr = find_node<ast::Expr>(node);
      if (!expr) return slots.any();
      if (semi) placed[count++] = {expr, semi};
      break;
    }
    case ast::Stmt::Try: {
      const ChildAt kw = find_token(node, TokenKind::TryKw);
      const ChildAt body = find_node<ast::BlockExpr>(node);
      const ChildAt clause = find_node<ast::CatchClause>(node);
      // The gaps before the body and before the clause are printed by format_try. If the keyword
      // or the body is missing, none of the statement's own slots is accepted.
      bool own = false;
      if (!kw || !body) {
        own = slots.any();
      } else if (clause) {
        own = slots.outside({{kw, body}, {body, clause}});
      } else {
        own = slots.outside({{kw, body}});
      }
      // The slots around the binding belong to the clause's node and are not seen from the `try`
      // node. One comment there that cannot be placed keeps the whole statement as written.
      return own || (clause && catch_requires_raw_at(f, NodeRef(node, clause.index, clause.start)));
    }
    case ast::Stmt::Continue: {
      const ChildAt kw = find_token(node, TokenKind::ContinueKw);
      if (!kw || !semi) return slots.any();
      return slots.outside({{kw, semi}});
    }
    case ast::Stmt::Import:
      return import_export_requires_raw_at(f, node, true);
    case ast::Stmt::Export:
      return import_export_requires_raw_at(f, node, false);
  }
  // Just the first `count` pairs are filled; the rest of the array holds empty children and must
  // stay out of the span.
  return slots.outside(std::span<const std::pair<ChildAt, ChildAt>>(placed, count));
}

Doc format_stmt(const Formatter& f, const NodeRef& node, std::size_t depth) {
  // Skipped ranges are tested before anything else, so a skipped statement is copied even if its
  // layout would be possible.
  if (f.skip_ranges.contains(node.range())) return verbatim_doc(f, node);
  auto kind = node.kind();
  auto stmt_kind = kind ? ast::Stmt::kind_of(*kind) : std::nullopt;
  if (!stmt_kind) return verbatim_doc(f, node);
  // Without a comment in the statement no slot holds one: the verbatim
  // test, the tokens around the value and the gaps between them are only
  // looked at (through cursors) when there is one.
  const bool commented = range_has_comment(f.trivia(), node.range());
  // This must come before the layouts. They print comments from the gaps listed in
  // stmt_requires_raw_at and from no other slot, so a gap added to one side has to be added to the
  // other or its comments disappear.
  if (commented && stmt_requires_raw_at(f, node, *stmt_kind)) return verbatim_doc(f, node);
  switch (*stmt_kind) {
    case ast::Stmt::Let:
    case ast::Stmt::Const: {
      const bool is_let = *stmt_kind == ast::Stmt::Let;
      const ChildAt name = find_token(node, TokenKind::Ident);
      const ChildAt init_at = nth_node<ast::Expr>(node, 0);
      // The keyword and the name as one text: they print side by side.
      const std::string_view keyword = is_let ? "let " : "const ";
      // Where the joined text would start in the source if the keyword stood one space before the
      // name: a name at 10 after `let ` gives 6. The comparison keeps the subtraction from going
      // below zero, with 0 as the fallback.
      const TextSize at = name && name.start >= keyword.size() ? name.start - TextSize(keyword.size()) : 0;
      Doc head = name ? exprs_detail::source_or_joined(f, at, keyword, source_text(f, name))
                      : Doc::concat_of(is_let ? Doc::literal("let ") : Doc::literal("const "));
      Doc first = Doc::nil();
      if (init_at) {
        const NodeRef init(node, init_at.index, init_at.start);
        Doc value = format_expr_doc(f, init, depth);
        // Without a comment in the statement both gaps around `=` are
        // empty, and every way leads to the same layout.
        const ChildAt eq = commented ? find_token(node, TokenKind::Eq) : ChildAt{};
        GapTrivia a;
        GapTrivia b;
        if (name && eq) {
          const PlaceSlots slots{f, node};
          if (auto gap = slots.gap(name, eq)) a = std::move(*gap);
          if (auto gap = slots.gap(eq, init_at)) b = std::move(*gap);
        }
        // Without comments the value may move to the next line together with its `=`. With one on
        // either side, the pieces are joined through their gaps instead, and no group offers a
        // break at `=`.
        if (!a.has_comments() && !b.has_comments()) {
          first = format_statement_tail_doc(f.options, std::move(head), "= ", std::move(value), depth);
        } else {
          first = Doc::concat_of(std::move(head), space_or_tight_gap_from_gap(f.source, a), Doc::literal("="),
                                 space_or_tight_gap_from_gap(f.source, b), std::move(value));
        }
      } else {
        first = std::move(head);
      }
      // The initializer is passed on so that comments between it and the `;` can be found. Without
      // one it is an empty child, and the `;` is printed plain.
      return Doc::concat_of(std::move(first), statement_semicolon_doc(f, node, init_at, commented));
    }
    case ast::Stmt::Break:
    case ast::Stmt::Return:
    case ast::Stmt::Throw: {
      Doc keyword = Doc::text(value_keyword_text(*stmt_kind));
      const ChildAt value_at = nth_node<ast::Expr>(node, 0);
      Doc first = Doc::nil();
      if (value_at) {
        const NodeRef value(node, value_at.index, value_at.start);
        Doc value_doc = format_expr_doc(f, value, depth);
        // Without a comment in the statement the keyword's slot is empty.
        GapTrivia gap;
        if (commented) {
          const TokenKind keyword_kind = *stmt_kind == ast::Stmt::Break    ? TokenKind::BreakKw
                                         : *stmt_kind == ast::Stmt::Return ? TokenKind::ReturnKw
                                                                           : TokenKind::ThrowKw;
          if (const ChildAt keyword_at = find_token(node, keyword_kind)) {
            if (auto slot = PlaceSlots{f, node}.gap(keyword_at, value_at)) gap = std::move(*slot);
          }
        }
        // The gap decides the joint between keyword and value: comments are printed by the gap
        // document, otherwise the empty separator leaves just the space or the line break.
        if (gap.has_comments()) {
          first = Doc::concat_of(std::move(keyword), tight_comment_gap_from_gap(f.source, gap, true),
                                 std::move(value_doc));
        } else {
          first = format_statement_tail_doc(f.options, std::move(keyword), "", std::move(value_doc), depth);
        }
      } else {
        first = std::move(keyword);
      }
      return Doc::concat_of(std::move(first), statement_semicolon_doc(f, node, value_at, commented));
    }
    case ast::Stmt::Expr: {
      const ChildAt expr_at = find_node<ast::Expr>(node);
      Doc d = Doc::concat_of(expr_at ? format_expr_doc(f, NodeRef(node, expr_at.index, expr_at.start), depth)
                                     : Doc::nil());
      // The `;` follows the source: an expression written without one gets none.
      if (find_token(node, TokenKind::Semicolon)) d.push(statement_semicolon_doc(f, node, expr_at, commented));
      return d;
    }
    case ast::Stmt::Try:
      return format_try(f, node, depth);
    case ast::Stmt::Continue: {
      Doc second = Doc::nil();
      if (const ChildAt semi = find_token(node, TokenKind::Semicolon)) {
        // Without a comment the gap before `;` adds nothing.
        Doc comments = Doc::nil();
        const ChildAt kw = find_token(node, TokenKind::ContinueKw);
        // The comments between `continue` and `;` are printed before the `;`. Here the keyword
        // takes the part that the value has in the other statements, which is why
        // statement_semicolon_doc is not used.
        if (commented && kw) {
          auto gap = PlaceSlots{f, node}.gap(kw, semi);
          if (gap) comments = tight_comment_gap_from_gap(f.source, *gap, false);
        }
        second = Doc::concat_of(std::move(comments), Doc::literal(";"));
      }
      return Doc::concat_of(Doc::literal("continue"), std::move(second));
    }
    case ast::Stmt::Import:
      return format_import(f, node, depth);
    case ast::Stmt::Export:
      return format_export(f, node, depth);
  }
  // Each case above returns, so this is reached just for a kind that has no case; such a statement
  // is copied.
  return verbatim_doc(f, node);
}

Doc statement_semicolon_doc(const Formatter& f, const NodeRef& stmt, const ChildAt& value, bool commented) {
  const ChildAt semi = find_token(stmt, TokenKind::Semicolon);
  if (!semi) return Doc::nil();
  if (!value || !commented) return Doc::literal(";");
  // Comments before `;` (a gap without any adds nothing).
  Doc comments = Doc::nil();
  if (auto gap = PlaceSlots{f, stmt}.gap(value, semi)) comments = tight_comment_gap_from_gap(f.source, *gap, false);
  return Doc::concat_of(std::move(comments), Doc::literal(";"));
}

// ---------------------------------------------------------------------------
// Blocks.

namespace {

/// The items of a block: one list per block, so they take the document
/// pool's blocks rather than the heap's.
using ItemList = std::vector<ast::Item, DocAllocator<ast::Item>>;

/// Separator i, document i, ... for the items of a sequence.
void push_item_sequence(const Formatter& f, DocList& parts, const ItemList& items,
                        const zarn_syntax::OwnedTrivia& trivia, std::size_t item_depth) {
  // Stands in when the trivia has fewer gaps than the items need. It is static because `gap` is a
  // reference and must bind to an object that outlives the expression.
  static const GapTrivia empty_gap;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Gap i - 1 lies between items i - 1 and i: with three items, the second uses between[0] and
    // the third between[1], while the first takes the leading trivia.
    const GapTrivia& gap =
        i == 0 ? trivia.leading : (i - 1 < trivia.between.size() ? trivia.between[i - 1] : empty_gap);
    parts.push_back(gap_separator_doc(f.source, gap, 1, i != 0, true));
    parts.push_back(format_item(f, items[i], item_depth));
  }
}

/// The items of a block or block list, and their slot trivia inside
/// [start, end).
struct ItemSequence {
  ItemList items;
  zarn_syntax::OwnedTrivia trivia;
};
// A null list gives no items, but the trivia between `start` and `end` is still read.
ItemSequence item_sequence(const Formatter& f, const ast::BlockItemList* list, TextSize start, TextSize end) {
  ItemSequence out;
  SlotRanges ranges;
  if (list != nullptr) {
    out.items.reserve(8);
    for (ast::Item item : list->items()) {
      // The range is taken before the item is moved into the list, since a moved-from item can no
      // longer be asked for it. Ranges and items stay in the same order, so gap i - 1 belongs to
      // item i.
      ranges.list().push_back(item.syntax().text_range());
      out.items.push_back(std::move(item));
    }
  }
  out.trivia = f.trivia().owned_trivia_for_ranges(start, end, ranges.list());
  return out;
}

}  // namespace

Doc format_block_doc(const Formatter& f, const ast::BlockExpr& block, std::size_t depth) {
  return format_block_doc(f, NodeRef(block.syntax()), depth);
}

Doc format_block_doc(const Formatter& f, const NodeRef& node, std::size_t depth) {
  // Items are formatted one level deeper than their block, so nested blocks come back here with a
  // growing depth. Past the limit the block is copied, which bounds the recursion.
  if (depth > max_block_depth) return verbatim_doc(f, node);
  // The braces and the item list, found in one walk over the children.
  std::optional<TextSize> lbrace_end;
  std::optional<TextSize> rbrace_start;
  ChildAt list_at;
  constexpr zarn_syntax::TokenSet braces{TokenKind::LBrace, TokenKind::RBrace};
  for (ChildWalk w(node); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (ast::detail::is_token_in(*c.element, braces)) {
      if (c.element->kind() == zarn_syntax::to_raw(TokenKind::LBrace)) {
        // The first brace of each kind wins, and later ones are ignored. If one is missing, the
        // start or the end of the node takes its place below, so the comment gaps always have two
        // bounds.
        if (!lbrace_end) lbrace_end = c.end();
      } else if (!rbrace_start) {
        rbrace_start = c.start;
      }
    } else if (!list_at && c.element->kind() == zarn_syntax::to_raw(zarn_syntax::SyntaxKind::BlockItemList)) {
      list_at = c;
    }
  }
  TextSize start = lbrace_end ? *lbrace_end : node.start();
  TextSize end = rbrace_start ? *rbrace_start : node.end();
  // Each item's gap is asked of the store as its turn comes, with the
  // options `owned_trivia_for_ranges` gives it (leading, between,
  // trailing), so no list of the items, their ranges or their gaps is made.
  const auto& trivia = f.trivia();
  // The indented body: a hard line, then separator and item for each item
  // (and the trailing comments), linked into the indent as they are made.
  Doc body;
  // The range of the last item printed. It marks where the next gap starts, and being empty after
  // the loop it tells that the block has no items.
  std::optional<TextRange> previous;
  if (list_at) {
    const NodeRef list(node, list_at.index, list_at.start);
    for (ChildWalk w(list); w.current(); w.advance()) {
      const ChildAt& c = w.current();
      auto kind = ast::detail::green_node_kind(*c.element);
      // The list can hold children that are not items; they are passed over without moving
      // `previous`, so the next gap spans them.
      if (!kind || !ast::Item::can_cast(*kind)) continue;
      const NodeRef item(list, c.index, c.start);
      TextRange r = c.range();
      if (!previous) {
        // A comment beside `{` is not treated as a same-line comment: the body begins with a hard
        // line, so the comment goes below the brace, before the first item.
        Doc separator = gap_separator_between(trivia, f.source, start, r.start,
                                              {.allow_same_line = false, .attach_to_next = true}, 1, false, true);
        // The first item creates the indent and its hard line. add_to_indent below extends that
        // same indent, so it may be called just once this has run.
        body = Doc::indent_break_of(1, Doc::Kind::HardLine, std::move(separator), format_item(f, item, depth + 1));
      } else {
        // Here a same-line comment is allowed: one that follows the previous item on its line
        // stays with that item instead of moving down to the next.
        body.add_to_indent(gap_separator_between(trivia, f.source, previous->end, r.start,
                                                 {.allow_same_line = true, .attach_to_next = true}, 1, true, true));
        body.add_to_indent(format_item(f, item, depth + 1));
      }
      previous = r;
    }
  }
  // Covers both a missing list and a list without items. The block becomes `{}` unless it holds
  // comments, which then get an indented body of their own.
  if (!previous) {
    GapTrivia gap = comment_gap(trivia, f.source, start, end, {.allow_same_line = false, .attach_to_next = false});
    if (!gap.has_comments()) return Doc::literal("{}");
    return Doc::concat_of(
        Doc::literal("{"),
        Doc::indent_break_of(1, Doc::Kind::HardLine, format_empty_sequence_body_doc(f.source, gap)),
        Doc::hard_line(), Doc::literal("}"));
  }
  // Comments between the last item and `}` go inside the indent, so they line up with the items.
  body.add_to_indent(sequence_trailing_between(trivia, f.source, previous->end, end,
                                               {.allow_same_line = true, .attach_to_next = false}));
  // The last hard line stands outside the indent, which puts `}` back at the block's own level.
  return Doc::concat_of(Doc::literal("{"), std::move(body), Doc::hard_line(), Doc::literal("}"));
}

// Formats the items without braces, so `depth` is already that of the items and is not raised. The
// trivia is bounded by the list's range: comments between a brace and the list are not part of the
// result.
Doc format_block_item_list_body_doc(const Formatter& f, const ast::BlockItemList& list, std::size_t depth) {
  TextRange r = list.syntax().text_range();
  auto [items, trivia] = item_sequence(f, &list, r.start, r.end);
  DocList parts;
  push_item_sequence(f, parts, items, trivia, depth);
  return Doc::concat(std::move(parts));
}

// ---------------------------------------------------------------------------
// Clauses.

Doc format_alias_clause_doc(const Formatter& f, const ast::AliasClause& clause) {
  return format_alias_clause_at(f, NodeRef(clause.syntax()));
}

Doc format_catch_clause_doc(const Formatter& f, const ast::CatchClause& clause, std::size_t depth) {
  return format_catch_clause_doc(f, NodeRef(clause.syntax()), depth);
}

Doc format_catch_clause_doc(const Formatter& f, const NodeRef& node, std::size_t depth) {
  // Comments before `(`, inside it or after the binding have no place in
  // the layout: the clause keeps its text (whole-file formatting already
  // keeps the whole `try` statement so; range formatting reaches a clause
  // owner without that test).
  if (catch_requires_raw_at(f, node)) return verbatim_doc(f, node);
  std::string head = "catch";
  // The parentheses are printed just around a binding; without one the head is the bare `catch`.
  if (const ChildAt binding = find_token(node, zarn_syntax::binding_tokens)) {
    head += " (";
    head += source_text(f, binding);
    head += ")";
  }
  const ChildAt body = find_node<ast::BlockExpr>(node);
  const ChildAt kw = find_token(node, TokenKind::CatchKw);
  const ChildAt rparen = find_token(node, TokenKind::RParen);
  Doc sep = Doc::nil();
  // A comment between the head and the body is printed by this separator; catch_requires_raw_at
  // has accepted exactly this gap.
  if (body && rparen) {
    sep = head_body_separator_for_children(f, node, rparen, body);
  } else if (body && kw) {
    sep = head_body_separator_for_children(f, node, kw, body);
  } else {
    // Reached when the body is missing, or when neither `)` nor `catch` was found before it. Each
    // bound falls back to the nearest place known: with a body alone both are its start and the
    // gap is empty, with no body the gap runs to the end of the clause.
    TextSize head_end = rparen ? rparen.end() : kw ? kw.end() : body ? body.start : node.end();
    TextSize body_start = body ? body.start : node.end();
    sep = head_body_separator_doc(f, head_end, body_start);
  }
  // The head was built in a local string, so the document takes it over. A missing body is printed
  // as `{}`, as in format_try.
  return Doc::concat_of(Doc::owned_text(std::move(head)), std::move(sep),
                        body ? format_block_doc(f, NodeRef(node, body.index, body.start), depth) : Doc::literal("{}"));
}

}  // namespace zarn_fmt
