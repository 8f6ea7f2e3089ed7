// Expression dispatch: the verbatim test, then one layout per expression
// kind. Names, literals, object maps, `switch`, the loops, closures,
// back-tick strings, unary operators, assignments, parentheses and field
// access are laid out here; lists, access expressions, operator chains and
// `if` chains in their own files.
//
// Chains that the parser builds in loops (postfix accesses, unary prefixes)
// can be as long as the source; they are walked with an explicit list so
// formatting them costs no stack.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/trivia/comments.h"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;
using namespace exprs_detail;

// ---------------------------------------------------------------------------
// Shared helpers.

namespace {

/// How many `format_expr_doc` calls are open on this thread. Expressions
/// nested deeper than `max_expr_nesting` print verbatim: that bounds the
/// stack, and the lists, which render each item alone to decide their
/// layout, stay far from the cubic cost that hundreds of nested broken
/// lists would have.
thread_local std::size_t expr_nesting = 0;
// The test is `expr_nesting >= max_expr_nesting`, made before the guard counts the new call. The
// outermost call sees 0 and a call under 256 open ones sees 256, so 256 levels are laid out and
// the next one prints verbatim.
constexpr std::size_t max_expr_nesting = 256;

// Counts one open call for as long as it lives, so each return path of the function that holds it
// gives the level back. A copy would count down twice for one count up and wrap the unsigned
// counter, hence the deleted copies.
struct NestingGuard {
  NestingGuard() { ++expr_nesting; }
  ~NestingGuard() { --expr_nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

namespace exprs_detail {

namespace {

// `preferred` wins wherever it stands among the children, even after a token of kind `other`. The
// result is empty when the node holds neither.
ChildAt first_of(const NodeRef& node, TokenKind preferred, TokenKind other) {
  if (const ChildAt t = find_token(node, preferred)) return t;
  return find_token(node, other);
}

/// The pairs of neighbours in `pieces`, for `PlaceSlots::outside`.
PoolList<std::pair<ChildAt, ChildAt>> chain_pairs(const PoolList<ChildAt>& pieces) {
  // n pieces give n - 1 pairs: `a`, `::`, `b` give (`a`, `::`) and (`::`, `b`). Comparing `i + 1`
  // with the size, rather than `i` with the size less one, keeps an empty list from wrapping
  // around to a huge bound.
  PoolList<std::pair<ChildAt, ChildAt>> out;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) out.emplace_back(pieces[i], pieces[i + 1]);
  return out;
}

/// A path re-emits the gaps between its base or first segment, its `::`
/// and its segments, in turn.
bool path_requires_raw_at(const PlaceSlots& slots) {
  // Segments and separators are collected apart and then interleaved by count. When the counts do
  // not fit the pattern, no neighbours can be named and the answer is that of `slots.any()`.
  PoolList<ChildAt> segments;
  PoolList<ChildAt> separators;
  for (ChildWalk w(slots.node); w.current(); w.advance()) {
    const zarn_tree::GreenElement& e = *w.current().element;
    if (ast::detail::is_token_in(e, zarn_syntax::name_like_tokens)) segments.push_back(w.current());
    if (ast::detail::is_token_in(e, zarn_syntax::TokenSet{TokenKind::ColonColon})) separators.push_back(w.current());
  }
  PoolList<ChildAt> pieces;
  if (const ChildAt base = find_node<ast::Expr>(slots.node)) {
    // Behind a base each segment has its own `::` in front, so the counts must be equal; the loop
    // below indexes both lists with the same `i`.
    if (separators.size() != segments.size()) return slots.any();
    pieces.push_back(base);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      pieces.push_back(separators[i]);
      pieces.push_back(segments[i]);
    }
  } else {
    // Without a base the path starts with a segment, so there is one separator fewer: `a::b::c`
    // has three segments and two separators, which makes five pieces and four gaps. This check
    // also keeps `segments[0]` and `segments[i + 1]` in range.
    if (segments.empty() || separators.size() + 1 != segments.size()) return slots.any();
    pieces.push_back(segments[0]);
    for (std::size_t i = 0; i < separators.size(); ++i) {
      pieces.push_back(separators[i]);
      pieces.push_back(segments[i + 1]);
    }
  }
  return slots.outside(chain_pairs(pieces));
}

}  // namespace

// True when the parameter list has to print as written. The gaps the layout fills run from the
// first pipe over names and commas to the last pipe, and they can be named only when the tokens
// alternate properly.
bool closure_params_require_raw_at(const PlaceSlots& slots) {
  PoolList<ChildAt> pipes;
  PoolList<ChildAt> names;
  PoolList<ChildAt> commas;
  std::size_t tokens = 0;
  bool pipe_pipe = false;
  for (ChildWalk w(slots.node); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (!ast::detail::is_token_in(*c.element, ast::significant_tokens)) continue;
    ++tokens;
    // Overwritten by each significant token, so after the loop it describes the last one. Together
    // with `tokens == 1` it means that `||` is the whole list, which has no inside for a comment.
    pipe_pipe = ast::detail::is_token_in(*c.element, zarn_syntax::TokenSet{TokenKind::PipePipe});
    if (ast::detail::is_token_in(*c.element, zarn_syntax::TokenSet{TokenKind::Pipe})) pipes.push_back(c);
    if (ast::detail::is_token_in(*c.element, zarn_syntax::TokenSet{TokenKind::Comma})) commas.push_back(c);
    if (ast::detail::is_token_in(*c.element, zarn_syntax::param_tokens)) names.push_back(c);
  }
  if (tokens == 1 && pipe_pipe) return false;
  if (pipes.size() < 2) return slots.any();
  // `| |` without names has a single gap, the one between the two pipes.
  if (names.empty()) return slots.outside({{pipes.front(), pipes.back()}});
  // Names and commas must alternate, with a name at each end. `|a, b|` has two names and one comma
  // and passes; `|a, b,|` has two of each and takes the `slots.any()` answer.
  if (names.size() != commas.size() + 1) return slots.any();
  // For `|a, b|` the pieces become `|`, `a`, `,`, `b`, `|`, which gives four neighbouring pairs.
  // The check above guarantees that `commas[i - 1]` exists.
  PoolList<ChildAt> pieces{pipes.front()};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) pieces.push_back(commas[i - 1]);
    pieces.push_back(names[i]);
  }
  pieces.push_back(pipes.back());
  return slots.outside(chain_pairs(pieces));
}

// Tells whether the node must print as written, because its layout would lose a part or has no
// place for a comment. The block test stands ahead of the comment test since it is about the shape
// of the tree and applies to text without comments too. The expressions inside are not asked here;
// they are tested when they are formatted themselves.
bool requires_raw_at(const Formatter& f, const NodeRef& node, ast::Expr::Kind kind) {
  if (kind == ast::Expr::If || kind == ast::Expr::While || kind == ast::Expr::For) {
    constexpr std::uint16_t block_raw = zarn_syntax::to_raw(zarn_syntax::SyntaxKind::BlockExpr);
    std::size_t blocks = 0;
    for (const zarn_tree::GreenElement& child : node.green().children()) {
      if (child.is_node() && child.kind() == block_raw) ++blocks;
    }
    if (blocks >= 2) {
      // On text such as `if {a} {b}` the first block stands for both the
      // head and the body while another block follows: the layout would
      // drop that block, so the node is printed as written.
      const ChildAt head = find_node<ast::Expr>(node);
      // A block is an expression as well, so with no separate head both lookups return the same
      // child. Equal indexes are how that case is recognised, here and in the cases below.
      const ChildAt body = find_node<ast::BlockExpr>(node);
      if (head && body && head.index == body.index) return true;
    }
  }
  // Past this point the question is about comments alone, so a node without one needs no lookup of
  // its parts.
  if (!has_comment_within(f.trivia(), node.range())) return false;
  // The forms whose parts are children of their own node are tested on the
  // place; the others through cursors.
  const PlaceSlots slots{f, node};
  switch (kind) {
    case ast::Expr::Name:
    case ast::Expr::Literal:
    case ast::Expr::Array:
    case ast::Expr::Object:
    case ast::Expr::Block:
    case ast::Expr::Error:
      return false;
    case ast::Expr::While: {
      const ChildAt body = find_node<ast::BlockExpr>(node);
      const ChildAt cond = find_node<ast::Expr>(node);
      // Without a condition of its own there is no gap between condition and body to name, so the
      // pair below would be meaningless.
      if (!cond || !body || cond.index == body.index) return slots.any();
      return slots.outside({{cond, body}});
    }
    case ast::Expr::Loop:
      return slots.pieces({find_token(node, TokenKind::LoopKw), find_node<ast::BlockExpr>(node)});
    case ast::Expr::Unary:
      return slots.pieces({find_token(node, zarn_syntax::unary_operator_tokens), find_node<ast::Expr>(node)});
    case ast::Expr::Binary:
      return slots.pieces({nth_node<ast::Expr>(node, 0), find_token(node, ast::detail::binary_operator_tokens),
                           nth_node<ast::Expr>(node, 1)});
    case ast::Expr::Assign:
      return slots.pieces({nth_node<ast::Expr>(node, 0), find_token(node, ast::detail::assign_operator_tokens),
                           nth_node<ast::Expr>(node, 1)});
    case ast::Expr::Paren:
      return slots.pieces(
          {find_token(node, TokenKind::LParen), find_node<ast::Expr>(node), find_token(node, TokenKind::RParen)});
    case ast::Expr::Call: {
      const ChildAt callee = find_node<ast::Expr>(node);
      const ChildAt args = find_node<ast::ArgList>(node);
      if (!callee || !args) return slots.any();
      // `name!(x)` has two gaps, before and after the `!`. Treated as the single pair of callee
      // and arguments, the `!` would lie inside the supposed gap.
      if (const ChildAt bang = find_token(node, TokenKind::Bang)) return slots.outside({{callee, bang}, {bang, args}});
      return slots.outside({{callee, args}});
    }
    case ast::Expr::Index: {
      // An index opens with `?[` or with `[`; the optional form is looked for first.
      const ChildAt open = first_of(node, TokenKind::QuestionBracket, TokenKind::LBracket);
      return slots.pieces(
          {nth_node<ast::Expr>(node, 0), open, nth_node<ast::Expr>(node, 1), find_token(node, TokenKind::RBracket)});
    }
    case ast::Expr::Field:
      return slots.pieces({find_node<ast::Expr>(node), first_of(node, TokenKind::QuestionDot, TokenKind::Dot),
                           find_token(node, zarn_syntax::name_like_tokens)});
    case ast::Expr::If: {
      const ChildAt cond = find_node<ast::Expr>(node);
      const ChildAt then = find_node<ast::BlockExpr>(node);
      // As for `while`, a condition that is the body block itself counts as absent.
      if (!cond || !then || cond.index == then.index) return slots.any();
      const ChildAt branch_at = find_node<ast::ElseBranch>(node);
      if (!branch_at) return slots.outside({{cond, then}});
      const NodeRef branch(node, branch_at.index, branch_at.start);
      const ChildAt else_token = find_token(branch, TokenKind::ElseKw);
      if (!else_token) return slots.any();
      // The `else` token stands for its branch, the child that holds it.
      if (else_token.element->text_len() == 0) break;
      // The gaps lie in two nodes: condition to block and block to branch belong to the `if`,
      // while `else` to its body belongs to the branch. Both nodes have to pass, so a true answer
      // for the outer one ends the test early.
      if (slots.outside({{cond, then}, {then, branch_at}})) return true;
      const ChildAt body = find_node<ast::Expr>(branch);
      const PlaceSlots branch_slots{f, branch};
      // With nothing after `else` there is no pair to name inside the branch, and the outer gaps
      // have passed already.
      if (!body) return branch_slots.any();
      return branch_slots.outside({{else_token, body}});
    }
    case ast::Expr::For: {
      const ChildAt iterable = find_node<ast::Expr>(node);
      const ChildAt body = find_node<ast::BlockExpr>(node);
      if (!iterable || !body || iterable.index == body.index) return slots.any();
      // The gap before the body is tested on the loop's own node first; the bindings are a child
      // node with gaps of their own and follow below.
      if (slots.outside({{iterable, body}})) return true;
      const ChildAt bindings_at = find_node<ast::ForBindings>(node);
      if (!bindings_at) return false;
      const NodeRef bindings(node, bindings_at.index, bindings_at.start);
      const PlaceSlots binding_slots{f, bindings};
      ChildAt names[2];
      std::size_t count = 0;
      // Stops at the second name, which keeps `names` within its two places.
      for (ChildWalk w(bindings); w.current() && count < 2; w.advance()) {
        if (ast::detail::is_token_in(*w.current().element, zarn_syntax::binding_tokens)) names[count++] = w.current();
      }
      // A single binding has no neighbours to pair, so the bindings node takes the `any()` answer.
      // The same holds below when a parenthesis or the comma is absent.
      if (count < 2) return binding_slots.any();
      const ChildAt open = find_token(bindings, TokenKind::LParen);
      const ChildAt comma = find_token(bindings, TokenKind::Comma);
      const ChildAt close = find_token(bindings, TokenKind::RParen);
      if (!open || !comma || !close) return binding_slots.any();
      // `(a, b)` is laid out as five pieces, so four gaps can carry comments: after `(`, on both
      // sides of the comma, and before `)`.
      return binding_slots.outside({{open, names[0]}, {names[0], comma}, {comma, names[1]}, {names[1], close}});
    }
    case ast::Expr::Do: {
      const ChildAt body = find_node<ast::BlockExpr>(node);
      const ChildAt do_token = find_token(node, TokenKind::DoKw);
      if (!body || !do_token) return slots.any();
      const ChildAt cond_at = find_node<ast::DoCondition>(node);
      if (!cond_at) return slots.outside({{do_token, body}});
      // The gaps around the body belong to the `do` node; the one between the condition's keyword
      // and its expression belongs to the `DoCondition` node and is tested after it.
      if (slots.outside({{do_token, body}, {body, cond_at}})) return true;
      const NodeRef cond(node, cond_at.index, cond_at.start);
      const PlaceSlots cond_slots{f, cond};
      const ChildAt keyword = find_token(cond, ast::detail::do_keyword_tokens);
      const ChildAt expr = find_node<ast::Expr>(cond);
      // A condition without its keyword or its expression cannot be paired, so the answers for the
      // loop and for the condition node are joined.
      if (!keyword || !expr) return slots.any() || cond_slots.any();
      return cond_slots.outside({{keyword, expr}});
    }
    case ast::Expr::Switch: {
      // The layout places the comments between the braces; one between
      // `switch` and the scrutinee, or before `{`, has no place in it.
      const ChildAt open = find_token(node, TokenKind::LBrace);
      const ChildAt close = find_token(node, TokenKind::RBrace);
      if (!open || !close) return slots.any();
      // With an arm list the space between the braces is covered in two pieces, before and after
      // the list. Without one the two braces are neighbours and form one gap.
      if (const ChildAt list = find_node<ast::SwitchArmList>(node)) return slots.outside({{open, list}, {list, close}});
      return slots.outside({{open, close}});
    }
    case ast::Expr::Path:
      return path_requires_raw_at(slots);
    case ast::Expr::Closure: {
      const ChildAt params_at = find_node<ast::ClosureParamList>(node);
      if (!params_at) return slots.any();
      const NodeRef params(node, params_at.index, params_at.start);
      if (closure_params_require_raw_at(PlaceSlots{f, params})) return true;
      if (const ChildAt body = find_node<ast::Expr>(node)) return slots.outside({{params_at, body}});
      // A closure without a body has no gap after its parameters, so an empty list of pairs is
      // passed.
      return slots.outside(std::span<const std::pair<ChildAt, ChildAt>>{});
    }
    case ast::Expr::InterpolatedString:
      break;
  }
  // Reached by the back-tick string and by an `else` token of zero length. The cast is
  // dereferenced without a check, so `node` must be an expression; callers take `kind` from the
  // same node.
  return expr_requires_raw_fallback(f.trivia(), *ast::Expr::cast(node.red()));
}

// Empty for an element without a node kind and for a node that is no expression. Callers that
// dereference the result at once do so on a child found as `ast::Expr` or on a link already known
// to be one.
std::optional<ast::Expr::Kind> expr_kind(const zarn_tree::GreenElement& element) {
  auto kind = ast::detail::green_node_kind(element);
  return kind ? ast::Expr::kind_of(*kind) : std::nullopt;
}

std::optional<ast::Expr::Kind> expr_kind(const NodeRef& node) {
  auto kind = node.kind();
  return kind ? ast::Expr::kind_of(*kind) : std::nullopt;
}

// A shortcut past `format_expr_doc` for an operand that is a bare name or literal; the result is a
// view into `f.source`. It must give up wherever the full call would print verbatim, hence the
// nesting test: at the limit the operand goes the long way and is treated like any other
// expression there.
std::optional<std::string_view> leaf_operand_source(const Formatter& f, const ChildAt& child) {
  const zarn_tree::GreenNode* green = child.element->as_node();
  if (green == nullptr || expr_nesting >= max_expr_nesting) return std::nullopt;
  auto kind = ast::detail::green_node_kind(*child.element);
  if (kind != zarn_syntax::SyntaxKind::NameExpr && kind != zarn_syntax::SyntaxKind::LiteralExpr) return std::nullopt;
  const zarn_syntax::TokenSet kinds =
      kind == zarn_syntax::SyntaxKind::NameExpr ? zarn_syntax::name_like_tokens : zarn_syntax::literal_tokens;
  // The token's position is found by adding up the lengths of the children before it. For an
  // operand starting at 10 whose first child is one byte of white space, the token starts at 11.
  TextSize at = child.start;
  for (const zarn_tree::GreenElement& c : green->children()) {
    if (ast::detail::is_token_in(c, kinds)) return zarn_base::slice(f.source, TextRange{at, at + c.text_len()});
    at += c.text_len();
  }
  // The node holds no token of the expected kind, which broken text can cause. The caller then
  // formats the operand in full, and that prints the node verbatim.
  return std::nullopt;
}

}  // namespace exprs_detail

namespace exprs_detail {

GapTrivia gap_of(const Formatter& f, const SyntaxNode& node, const SyntaxElement& left, const SyntaxElement& right) {
  // Most gaps hold no comment, and their callers only ask for comments.
  if (!has_comment_within(f.trivia(), node.text_range())) return GapTrivia{};
  return slot_gap_of(f, node, left, right);
}

GapTrivia slot_gap_of(const Formatter& f, const SyntaxNode& node, const SyntaxElement& left,
                      const SyntaxElement& right) {
  // A boundary that cannot be found yields an empty gap, so callers treat it as a gap without
  // comments and need no case of their own for it.
  auto gap = boundary_trivia(f.trivia(), node, TriviaBoundary{left, right});
  return gap ? std::move(*gap) : GapTrivia{};
}

// `raw` returns a fresh string, so the document must own the text; a view of it would dangle as
// soon as this statement ends.
Doc raw_doc(const Formatter& f, const SyntaxNode& node) { return Doc::owned_text(raw(f.source, node)); }

Doc expr_or_empty(const Formatter& f, const std::optional<ast::Expr>& expr, std::size_t depth) {
  // An absent expression becomes an empty text rather than an error, so the layout around it can
  // still be built from incomplete source.
  return expr ? format_expr_doc(f, *expr, depth) : Doc::literal("");
}

bool renders_single_line(const Formatter& f, const Doc& doc, std::size_t depth) {
  if (doc.is_nil()) return true;
  // A text is one line exactly when it holds no line feed, whatever its width, so neither the
  // options nor the depth matter here. Other kinds may hold groups, whose answer depends on the
  // line length.
  if (doc.kind() == Doc::Kind::Text) return doc.text_value().find('\n') == std::string_view::npos;
  return doc_renders_single_line(f.options, doc, depth);
}

// Counts the bytes that start a character and skips UTF-8 continuation bytes, whose top bits are
// 10: `é` is the bytes C3 A9 and counts as one. A tab counts as one here, unlike in the renderer's
// column, which moves to the next tab stop.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::optional<SyntaxToken> token_of_either(const SyntaxNode& node, TokenKind a, TokenKind b) {
  return ast::first_token(node, zarn_syntax::TokenSet{a, b});
}

Doc block_doc(const Formatter& f, const ast::BlockExpr& block, std::size_t depth) {
  return format_block_doc(f, block, depth);
}

Doc block_doc(const Formatter& f, const NodeRef& block, std::size_t depth) { return format_block_doc(f, block, depth); }

Doc item_doc(const Formatter& f, const ast::Item& item, std::size_t depth) { return format_item(f, item, depth); }

Doc item_doc(const Formatter& f, const NodeRef& item, std::size_t depth) { return format_item(f, item, depth); }

}  // namespace exprs_detail

bool expr_requires_raw_fallback(const Formatter& f, const ast::Expr& expr) {
  return expr_requires_raw_fallback(f.trivia(), expr);
}

// ---------------------------------------------------------------------------
// Group builders.

// Built from parts on the stack: these run for most operators and
// suffixes, and part lists would cost an allocation each.
Doc group_tight_suffix_doc(Doc head, Doc suffix) {
  // Flat, the soft line is nothing and the suffix touches the head. Broken, the suffix starts the
  // next line one level deeper. The line break sits inside the indent, since the renderer takes
  // the level in force when it writes the owed indentation.
  return Doc::group_of(std::move(head), Doc::indent_break_of(1, Doc::Kind::SoftLine, std::move(suffix)));
}

Doc group_spaced_suffix_doc(Doc head, std::string text, Doc suffix) {
  // `text` stands after the break, so it moves down together with the suffix: head `x`, text `= `
  // and suffix `1` give `x = 1` flat, and `= 1` alone on an indented second line when broken.
  return Doc::group_of(
      std::move(head), Doc::indent_break_of(1, Doc::Kind::Line, Doc::owned_text(text), std::move(suffix)));
}

Doc group_keyword_clause_doc(std::string_view keyword, Doc body) {
  // The keyword and its clause share a line with one space between them when they fit; otherwise
  // the clause starts the next line, one level deeper.
  return Doc::group_of(Doc::text(keyword), Doc::indent_break_of(1, Doc::Kind::Line, std::move(body)));
}

namespace {

// The kinds that `postfix_chain_doc` collects as links. `finish_postfix` must know each of them: a
// kind accepted here and not handled there would return the inner document unchanged and drop that
// link's suffix from the output.
bool is_postfix(ast::Expr::Kind k) {
  return k == ast::Expr::Call || k == ast::Expr::Index || k == ast::Expr::Field || k == ast::Expr::Path;
}

// Applies one link to the finished document of all that stands before it. The inner expression is
// not formatted again, which is why `inner` is passed in and moved along.
Doc finish_postfix(const Formatter& f, const NodeRef& e, ast::Expr::Kind k, Doc inner, std::size_t depth) {
  if (k == ast::Expr::Call) return finish_call_doc(f, e, std::move(inner), depth);
  if (k == ast::Expr::Index) return finish_index_doc(f, e, std::move(inner), depth);
  if (k == ast::Expr::Field) return finish_field_doc(f, e, std::move(inner));
  if (k == ast::Expr::Path) return finish_path_doc(f, e, std::move(inner));
  return inner;
}

/// The places of a chain walked from `first` down (each the parent of the
/// next); `first` is the caller's. The first few are kept on the stack.
class PlaceChain {
 public:
  // Keeps a reference, not a copy, so the caller's place has to outlive the chain.
  explicit PlaceChain(const NodeRef& first) : first_(first) {}
  PlaceChain(const PlaceChain&) = delete;
  PlaceChain& operator=(const PlaceChain&) = delete;
  // `count_` leaves out the first place, so the size is at least 1 and `back()` is valid even
  // before anything is added.
  std::size_t size() const { return count_ + 1; }
  const NodeRef& operator[](std::size_t i) const {
    if (i == 0) return first_;
    // Index 0 is the caller's place, 1 to 4 lie in `few_` at 0 to 3, and 5 is the first one in
    // `more_`.
    return i <= few ? *few_[i - 1] : more_[i - 1 - few];
  }
  const NodeRef& back() const { return (*this)[count_]; }
  /// Adds the place of child `child` of the last place.
  void push_child(const ChildAt& child) {
    const NodeRef& parent = back();
    if (count_ < few) {
      few_[count_].emplace(parent, child.index, child.start);
    } else {
      more_.emplace_back(parent, child.index, child.start);
    }
    // Raised last, because both `back()` and the choice of storage above read the old count.
    ++count_;
  }

 private:
  static constexpr std::size_t few = 4;
  const NodeRef& first_;
  std::optional<NodeRef> few_[few];
  PlaceList more_;
  std::size_t count_ = 0;
};

/// A postfix chain (`a.b(c)[d]::e`): the links are collected outermost
/// first down to the first receiver that is no link (or must print
/// verbatim), which is formatted on its own; then the links are applied
/// innermost first. `expr` has passed the verbatim test.
Doc postfix_chain_doc(const Formatter& f, const NodeRef& expr, std::size_t depth) {
  // At most one of `innermost` and `leaf` is set when the walk ends: `leaf` for a plain name or
  // literal, `innermost` for any other receiver. Both stay empty when the last link has no child
  // expression.
  PlaceChain links(expr);
  std::optional<ChildAt> innermost;
  std::optional<std::string_view> leaf;
  while (true) {
    // The callee, receiver or base of each link is its first child
    // expression. A name or literal receiver (most chains start with one)
    // ends the chain; its text is read from the green tree.
    const NodeRef& last = links.back();
    const ChildAt first = find_node<ast::Expr>(last);
    if (!first) break;
    // The assignment inside the condition is intended: the text found is kept for the document
    // built after the loop.
    if ((leaf = leaf_operand_source(f, first))) break;
    // `first` was found as an expression, so its kind can be read without a check.
    const ast::Expr::Kind kind = *expr_kind(*first.element);
    // A path without a base ends the chain.
    if (is_postfix(kind) &&
        !(kind == ast::Expr::Path && !find_node<ast::Expr>(NodeRef(last, first.index, first.start))) &&
        !requires_raw_at(f, NodeRef(last, first.index, first.start), kind)) {
      // A link taken here never passes through `format_expr_doc`, so its verbatim test had to be
      // made above. It does not raise `expr_nesting` either: a chain of a thousand calls uses one
      // level, not a thousand.
      links.push_child(first);
      continue;
    }
    // This receiver goes through `format_expr_doc`, which repeats the verbatim test and so prints
    // a link refused above as it was written.
    innermost = first;
    break;
  }
  Doc doc = leaf        ? Doc::text(*leaf)
            : innermost ? format_expr_doc(f, NodeRef(links.back(), innermost->index, innermost->start), depth)
                        : Doc::literal("");
  // For `a.b(c)` the links are the call, then the field, and the leaf is `a`. Going backwards, the
  // field makes `a.b` first and the call then makes `a.b(c)`. Counting `i` down to 1 and using `i
  // - 1` avoids an unsigned index below zero.
  for (std::size_t i = links.size(); i > 0; --i) {
    const NodeRef& link = links[i - 1];
    doc = finish_postfix(f, link, *expr_kind(link), std::move(doc), depth);
  }
  return doc;
}

/// Past this many stacked unary operators the whole chain prints verbatim:
/// each link asks whether its operand renders on one line, which costs a
/// render of everything below it.
constexpr std::size_t max_unary_chain = 256;

// Works like the postfix chain: operators are collected from the outside in and applied from the
// inside out. For `!-a` the links are `!` and `-`, the operand is `a`, and the documents built are
// `-a` and then `!-a`.
Doc unary_chain_doc(const Formatter& f, const NodeRef& expr, std::size_t depth) {
  PlaceChain links(expr);
  std::optional<ChildAt> operand;
  while (true) {
    const ChildAt inner = find_node<ast::Expr>(links.back());
    if (inner && expr_kind(*inner.element) == ast::Expr::Unary &&
        !requires_raw_at(f, NodeRef(links.back(), inner.index, inner.start), ast::Expr::Unary)) {
      // The size includes `expr`, and the test is made when one more operator is about to be
      // added. A chain of 256 operators is therefore laid out, and one with 257 gives up the links
      // collected so far and prints whole.
      if (links.size() == max_unary_chain) return verbatim_doc(f, expr);
      links.push_child(inner);
      continue;
    }
    // The operand may be a unary expression too, one that has to print verbatim; `format_expr_doc`
    // then makes that decision again.
    if (inner) operand = inner;
    break;
  }
  Doc doc = operand ? format_expr_doc(f, NodeRef(links.back(), operand->index, operand->start), depth)
                    : Doc::literal("");
  for (std::size_t i = links.size(); i > 0; --i) {
    const NodeRef& u = links[i - 1];
    const ChildAt op = find_token(u, zarn_syntax::unary_operator_tokens);
    if (!op) {
      // An operator that cannot be found adds no text, and the operand is kept.
      doc = Doc::concat_of(Doc::literal(""), std::move(doc));
      continue;
    }
    Doc op_doc = Doc::text(source_text(f, op));
    GapTrivia gap;
    // `place_gap` is asked only when the link's range holds a comment; otherwise `gap` stays empty
    // and the choice below rests on the operand alone.
    if (has_comment_within(f.trivia(), u.range())) {
      const ChildAt inner = find_node<ast::Expr>(u);
      if (inner) gap = place_gap(f, u, op, inner);
    }
    if (gap.has_comments()) {
      // With a comment after the operator the parts are joined in order and no break is offered
      // between them; the gap's own document separates them.
      doc = Doc::concat_of(std::move(op_doc), tight(f, gap, true), std::move(doc));
    } else if (renders_single_line(f, doc, depth)) {
      // The operand may move to the next line as a whole, because it fills one line by itself.
      doc = group_tight_suffix_doc(std::move(op_doc), std::move(doc));
    } else {
      // An operand of several lines stays directly behind its operator. Inside a group, its line
      // breaks would break the group too and push the operand off the operator's line.
      doc = Doc::concat_of(std::move(op_doc), std::move(doc));
    }
  }
  return doc;
}

/// Head-to-body separator: between the two children when both exist, else
/// over the text between the two offsets.
Doc head_body_separator(const Formatter& f, const NodeRef& node, const ChildAt& head, const ChildAt& body,
                        TextSize head_end, TextSize body_start) {
  if (head && body) return head_body_separator_for_children(f, node, head, body);
  // Serves incomplete text in which one of the two children is absent and the gap can be described
  // by offsets alone.
  return head_body_separator_doc(f, head_end, body_start);
}

Doc child_expr_or_empty(const Formatter& f, const NodeRef& node, const ChildAt& child, std::size_t depth) {
  return child ? format_expr_doc(f, NodeRef(node, child.index, child.start), depth) : Doc::literal("");
}

Doc body_or_empty(const Formatter& f, const NodeRef& node, const ChildAt& body, std::size_t depth) {
  // An absent body is printed as an empty block, so the head is still followed by braces.
  return body ? format_block_doc(f, NodeRef(node, body.index, body.start), depth) : Doc::literal("{}");
}

/// A condition slot that an accessor filled with the body block (broken
/// text) counts as missing.
ChildAt distinct(const ChildAt& e, const ChildAt& body) {
  // In `while {}` the lookup for the condition finds the block that is also the body. Without this
  // test the block would be printed twice, once in each place.
  if (e && body && e.index == body.index) return ChildAt{};
  return e;
}

Doc object_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt list = find_node<ast::ObjectFieldList>(e);
  // The fields stand inside the braces, one level deeper than the object. An object without a
  // field list goes through the same layout with no items.
  ListItems items = list ? object_field_items(f, NodeRef(e, list.index, list.start), depth + 1) : ListItems{};
  DelimitedNodeShape shape{"#{", "}", e, TokenKind::HashBrace, TokenKind::RBrace};
  // The shape is given the object node rather than the field list, since `#{` and `}` are children
  // of the object.
  return format_delimited_node_doc(f, shape, std::move(items), true);
}

Doc switch_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  // The scrutinee is formatted at the depth of the `switch` itself; the arms below are one level
  // deeper.
  Doc head = group_keyword_clause_doc("switch", child_expr_or_empty(f, e, find_node<ast::Expr>(e), depth));
  const ChildAt list_at = find_node<ast::SwitchArmList>(e);
  std::optional<NodeRef> list;
  PoolList<ChildAt> arms;
  SlotRanges ranges;
  if (list_at) {
    list.emplace(e, list_at.index, list_at.start);
    for (ChildWalk w(*list); w.current(); w.advance()) {
      // Commas and other children of the list are passed over. `arms` and `ranges` are filled
      // together, so entry i of one belongs to entry i of the other, and the trivia below is
      // divided by these ranges.
      if (ast::detail::green_node_kind(*w.current().element) != zarn_syntax::SyntaxKind::SwitchArm) continue;
      arms.push_back(w.current());
      ranges.list().push_back(w.current().range());
    }
  }
  auto [open, close] = token_ranges(e.green(), e.start(), TokenKind::LBrace, TokenKind::RBrace);
  // If a brace is absent, the node's own start or end bounds the search for comments instead.
  TextSize start = open ? open->end : e.start();
  TextSize end = close ? close->start : e.end();
  // Divides the text between the braces by the arms' ranges: `leading` comes before the first arm,
  // `between[i - 1]` stands before arm i, and `trailing` follows the last one.
  auto owned = f.trivia().owned_trivia_for_ranges(start, end, ranges.list());
  // Without arms, a pair of braces on the head's line is enough unless there are comments to keep,
  // which get indented lines of their own.
  if (arms.empty()) {
    if (!owned.leading.has_comments()) return Doc::concat_of(std::move(head), Doc::literal(" {}"));
    return Doc::concat_of(
        std::move(head), Doc::literal(" {"),
        Doc::indent_break_of(1, Doc::Kind::HardLine, format_empty_sequence_body_doc(f.source, owned.leading)),
        Doc::hard_line(), Doc::literal("}"));
  }
  // Dereferences `list` without a check. That holds because it is called after the return for
  // empty `arms`, and an arm can come only from a list that exists.
  auto arm_doc = [&](std::size_t i) {
    return format_switch_arm_doc(f, NodeRef(*list, arms[i].index, arms[i].start), depth + 1);
  };
  // The indented body: a hard line, then separator, arm and comma for each
  // arm, linked into the indent as they are made.
  Doc body = Doc::indent_break_of(1, Doc::Kind::HardLine, gap_separator_doc(f.source, owned.leading, 1, false, true),
                                  arm_doc(0));
  for (std::size_t i = 1; i < arms.size(); ++i) {
    // The comma is added before the separator that carries the comments of the gap. In the other
    // order a line comment after the arm would swallow the comma. The last arm gets none.
    body.add_to_indent(Doc::literal(","));
    body.add_to_indent(gap_separator_doc(f.source, owned.between[i - 1], 1, true, true));
    body.add_to_indent(arm_doc(i));
  }
  // Still part of the indent, so comments after the last arm line up with the arms. The hard line
  // before `}` is outside it, which brings the brace back to the level of the `switch`.
  body.add_to_indent(sequence_trailing_doc(f.source, owned.trailing));
  return Doc::concat_of(std::move(head), Doc::literal(" {"), std::move(body), Doc::hard_line(), Doc::literal("}"));
}

Doc while_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt body = find_node<ast::BlockExpr>(e);
  const ChildAt cond = distinct(find_node<ast::Expr>(e), body);
  const ChildAt keyword = find_token(e, TokenKind::WhileKw);
  // The end of the head falls back from the condition to the keyword and then to the start of the
  // node, so there is a valid offset for broken text as well.
  TextSize head_end = cond ? cond.end() : (keyword ? keyword.end() : e.start());
  TextSize body_start = body ? body.start : e.end();
  // Without a condition the keyword takes its place as head, so the gap between `while` and the
  // body is still read between two children.
  Doc sep = head_body_separator(f, e, cond ? cond : keyword, body, head_end, body_start);
  return Doc::concat_of(group_keyword_clause_doc("while", child_expr_or_empty(f, e, cond, depth)), std::move(sep),
                        body_or_empty(f, e, body, depth));
}

Doc loop_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt body = find_node<ast::BlockExpr>(e);
  const ChildAt keyword = find_token(e, TokenKind::LoopKw);
  TextSize head_end = keyword ? keyword.end() : e.start();
  TextSize body_start = body ? body.start : e.end();
  // `loop` has no head expression, so the separator is taken between the keyword and the body.
  return Doc::concat_of(Doc::literal("loop"), head_body_separator(f, e, keyword, body, head_end, body_start),
                        body_or_empty(f, e, body, depth));
}

Doc for_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt body = find_node<ast::BlockExpr>(e);
  const ChildAt iterable = distinct(find_node<ast::Expr>(e), body);
  const ChildAt bindings = find_node<ast::ForBindings>(e);
  // The null overload builds the bindings part for a loop that has none, so the head below keeps
  // one shape.
  Doc bindings_doc = bindings ? format_for_bindings_doc(f, NodeRef(e, bindings.index, bindings.start))
                              : format_for_bindings_doc(f, nullptr);
  // Both line breaks belong to one group and break together: either `for x in xs` stands on one
  // line, or `x` and `in xs` each get an indented line of their own. `in ` is part of the last
  // piece and moves with the iterable.
  Doc head = Doc::group_of(
      Doc::literal("for"), Doc::indent_break_of(1, Doc::Kind::Line, std::move(bindings_doc), Doc::line(),
                                                Doc::literal("in "), child_expr_or_empty(f, e, iterable, depth)));
  TextSize head_end = iterable ? iterable.end() : e.start();
  TextSize body_start = body ? body.start : e.end();
  return Doc::concat_of(std::move(head), head_body_separator(f, e, iterable, body, head_end, body_start),
                        body_or_empty(f, e, body, depth));
}

Doc do_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt body = find_node<ast::BlockExpr>(e);
  const ChildAt cond = find_node<ast::DoCondition>(e);
  const ChildAt keyword = find_token(e, TokenKind::DoKw);
  // A loop without its condition still ends in a bare `while`.
  Doc cond_doc = cond ? format_do_condition_doc(f, NodeRef(e, cond.index, cond.start), depth) : Doc::literal("while");
  TextSize head_end = keyword ? keyword.end() : e.start();
  TextSize body_start = body ? body.start : e.end();
  Doc first = head_body_separator(f, e, keyword, body, head_end, body_start);
  Doc second;
  // The second separator stands between the body's `}` and the condition's keyword. With both
  // children present the gap is read between them; otherwise the offsets below mark the text to
  // look through.
  if (body && cond) {
    second = inline_or_children_separator_doc(f, e, body, cond, block_follow_separator());
  } else {
    TextSize from = body ? body.end() : head_end;
    TextSize to = cond ? cond.start : e.end();
    second = inline_or_gap_separator_doc(f, from, to, block_follow_separator());
  }
  return Doc::concat_of(Doc::literal("do"), std::move(first), body_or_empty(f, e, body, depth), std::move(second),
                        std::move(cond_doc));
}

Doc closure_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt params_at = find_node<ast::ClosureParamList>(e);
  const ChildAt body_at = find_node<ast::Expr>(e);
  Doc params_doc = Doc::nil();
  if (params_at) {
    params_doc = format_closure_params_doc(f, NodeRef(e, params_at.index, params_at.start));
  } else {
    params_doc = format_closure_params_doc(f, nullptr);
  }
  Doc body_doc = body_at ? format_expr_doc(f, NodeRef(e, body_at.index, body_at.start), depth) : Doc::literal("");
  // A comment between the parameters and the body decides the layout before width does: the parts
  // are joined in order with the comment in between, and no group is made.
  if (params_at && body_at && has_comment_within(f.trivia(), e.range())) {
    GapTrivia gap = place_gap(f, e, params_at, body_at);
    if (gap.has_comments()) return Doc::concat_of(std::move(params_doc), tight(f, gap, true), std::move(body_doc));
  }
  // A body of one line may move below the parameters, as in `|x|` followed by an indented `x + 1`.
  // A longer body, such as a block, starts behind the parameters after one space, so its first
  // line is not pushed down.
  if (renders_single_line(f, body_doc, depth)) {
    return Doc::group_of(std::move(params_doc), Doc::indent_break_of(1, Doc::Kind::Line, std::move(body_doc)));
  }
  return Doc::concat_of(std::move(params_doc), Doc::literal(" "), std::move(body_doc));
}

Doc interpolated_string_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt parts = find_node<ast::StringPartList>(e);
  // The back-ticks join the texts at the ends of the parts.
  if (parts) return exprs_detail::string_parts_doc(f, NodeRef(e, parts.index, parts.start), depth, true, "`");
  return Doc::concat_of(Doc::literal("`"), Doc::literal("`"));
}

Doc assign_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt target = nth_node<ast::Expr>(e, 0);
  const ChildAt value = nth_node<ast::Expr>(e, 1);
  const ChildAt op = find_token(e, ast::detail::assign_operator_tokens);
  // An absent operator is printed as `=`.
  const std::string_view op_text = op ? source_text(f, op) : std::string_view("=");
  Doc target_doc = target ? format_expr_doc(f, NodeRef(e, target.index, target.start), depth) : Doc::literal("");
  Doc value_doc = value ? format_expr_doc(f, NodeRef(e, value.index, value.start), depth) : Doc::literal("");
  // With a part absent there are no neighbours to ask for comments, so what exists is joined
  // around the operator and no break is offered. The code below can rely on all three being
  // present.
  if (!target || !value || !op) {
    return Doc::concat_of(std::move(target_doc), joined_text(" ", op_text, " "), std::move(value_doc));
  }
  GapTrivia g1;
  GapTrivia g2;
  if (has_comment_within(f.trivia(), e.range())) {
    g1 = place_gap(f, e, target, op);
    g2 = place_gap(f, e, op, value);
  }
  if (g1.has_comments() || g2.has_comments()) {
    return Doc::concat_of(std::move(target_doc), g1.has_comments() ? tight(f, g1, true) : Doc::literal(" "),
                          Doc::text(op_text), g2.has_comments() ? tight(f, g2, true) : Doc::literal(" "),
                          std::move(value_doc));
  }
  // Both sides must fill one line each for the break before the operator to be offered. If the
  // value has line breaks of its own, they would break the group and push the operator down a line
  // even where `x = #{` fits.
  if (renders_single_line(f, target_doc, depth) && renders_single_line(f, value_doc, depth)) {
    return group_spaced_suffix_doc(std::move(target_doc), std::string(op_text) + " ", std::move(value_doc));
  }
  // `op.start - 1` is where the text ` = ` would begin in the source if exactly one space precedes
  // the operator: for an operator at offset 6 that is offset 5.
  return Doc::concat_of(std::move(target_doc), source_or_joined(f, op.start - 1, " ", op_text, " "),
                        std::move(value_doc));
}

Doc paren_doc(const Formatter& f, const NodeRef& e, std::size_t depth) {
  const ChildAt inner = find_node<ast::Expr>(e);
  if (!inner) return Doc::concat_of(Doc::literal("("), Doc::literal(")"));
  Doc inner_doc = format_expr_doc(f, NodeRef(e, inner.index, inner.start), depth);
  const ChildAt open = find_token(e, TokenKind::LParen);
  const ChildAt close = find_token(e, TokenKind::RParen);
  // With one parenthesis absent both are still printed. The gaps cannot be read without two
  // neighbours and are left out.
  if (!open || !close) return Doc::concat_of(Doc::literal("("), std::move(inner_doc), Doc::literal(")"));
  GapTrivia g1;
  GapTrivia g2;
  if (has_comment_within(f.trivia(), e.range())) {
    g1 = place_gap(f, e, open, inner);
    g2 = place_gap(f, e, inner, close);
  }
  // No line break is offered inside the parentheses; breaks come from the inner expression or from
  // comments. Both gaps pass through `tight` even when empty, so it has to add nothing for those.
  return Doc::concat_of(Doc::literal("("), tight(f, g1, true), std::move(inner_doc), tight(f, g2, true),
                        Doc::literal(")"));
}

}  // namespace

namespace exprs_detail {

std::string_view field_name_text(const Formatter& f, const NodeRef& field) {
  const ChildAt name = find_token(field, zarn_syntax::name_like_tokens);
  // An absent name gives an empty text, so `a.` prints as it stands, with nothing after the dot.
  return name ? source_text(f, name) : std::string_view();
}

Doc finish_field_doc(const Formatter& f, const NodeRef& node, Doc inner) {
  // The common case, answered from the green tree without building cursors. It has to give the
  // same text and the same group as the last return of this function, or a comment elsewhere in
  // the chain would change the layout of this link.
  if (!has_comment_within(f.trivia(), node.range())) {
    // Both gaps are empty then (see `gap_of`): only the kind of the first
    // access token and the name's text count.
    constexpr zarn_syntax::TokenSet access_tokens{TokenKind::Dot, TokenKind::QuestionDot};
    const ChildAt access = find_token(node, access_tokens);
    const bool question = access && access.element->kind() == zarn_syntax::to_raw(TokenKind::QuestionDot);
    std::string_view name_text = field_name_text(f, node);
    std::string_view access_text = question ? std::string_view("?.") : std::string_view(".");
    const TextSize at = access ? access.start : node.start();
    // The access token and the name are passed as one text, so a break can fall before the dot but
    // not between the dot and the name.
    return group_tight_suffix_doc(std::move(inner), source_or_joined(f, at, access_text, name_text));
  }
  const ast::FieldExpr e = *ast::FieldExpr::cast(node.red());
  auto access = token_of_either(node.red(), TokenKind::Dot, TokenKind::QuestionDot);
  std::string_view access_text =
      access && access->kind().token_kind() == TokenKind::QuestionDot ? std::string_view("?.") : std::string_view(".");
  auto name = e.name_token();
  std::string name_text = name ? std::string(name->text()) : std::string();
  auto receiver = e.receiver();
  // The gaps can be read only when all three parts exist; otherwise the plain layout below is
  // used.
  if (receiver && access && name) {
    GapTrivia g1 = gap_of(f, node.red(), receiver->syntax(), *access);
    GapTrivia g2 = gap_of(f, node.red(), *access, *name);
    // With a comment on either side of the access token the parts are joined in order, and the
    // field is no longer offered a line of its own.
    if (g1.has_comments() || g2.has_comments()) {
      return Doc::concat_of(std::move(inner), tight(f, g1, true), Doc::text(access_text), tight(f, g2, true),
                            Doc::owned_text(std::move(name_text)));
    }
  }
  return group_tight_suffix_doc(std::move(inner), Doc::owned_text(std::string(access_text) + name_text));
}

}  // namespace exprs_detail

// ---------------------------------------------------------------------------
// Dispatch.


namespace exprs_detail {

// Returns the token's own text from the green tree, so no position is needed.
// `leaf_operand_source` finds the same token and slices the source instead, for which it needs the
// child's start.
std::optional<std::string_view> leaf_token_text(const zarn_tree::GreenNode& green, bool name) {
  // The token `NameExpr::token` or `LiteralExpr::token` gives.
  const zarn_syntax::TokenSet kinds = name ? zarn_syntax::name_like_tokens : zarn_syntax::literal_tokens;
  for (const zarn_tree::GreenElement& c : green.children()) {
    if (ast::detail::is_token_in(c, kinds)) return c.as_token()->text();
  }
  return std::nullopt;
}

std::optional<std::string_view> leaf_operand_text(const zarn_tree::GreenElement& child) {
  const zarn_tree::GreenNode* green = child.as_node();
  // The same limit as in `format_expr_doc`: at the deepest level the shortcut is refused, so the
  // operand takes the way that prints it verbatim.
  if (green == nullptr || expr_nesting >= max_expr_nesting) return std::nullopt;
  auto kind = ast::detail::green_node_kind(child);
  if (!kind) return std::nullopt;
  if (*kind == zarn_syntax::SyntaxKind::NameExpr) return leaf_token_text(*green, true);
  if (*kind == zarn_syntax::SyntaxKind::LiteralExpr) return leaf_token_text(*green, false);
  return std::nullopt;
}

}  // namespace exprs_detail


Doc format_expr_doc(const Formatter& f, const ast::Expr& expr, std::size_t depth) {
  return format_expr_doc(f, NodeRef(expr.syntax()), depth);
}

// Decides in a fixed order: what is no expression, broken or too deep prints verbatim; names and
// literals give their token; then comes the verbatim test, and last the layout for the kind. The
// layouts come back here for their operands, so the limit and the tests hold at each level.
Doc format_expr_doc(const Formatter& f, const NodeRef& at, std::size_t depth) {
  auto syntax_kind = at.kind();
  auto kind = syntax_kind ? ast::Expr::kind_of(*syntax_kind) : std::nullopt;
  if (!kind || *kind == ast::Expr::Error || expr_nesting >= max_expr_nesting) return verbatim_doc(f, at);
  // A name or a literal never keeps its text for a comment (the verbatim
  // test always passes them), so they skip the test: they are half of all
  // expressions.
  if (*kind == ast::Expr::Name || *kind == ast::Expr::Literal) {
    const ChildAt leaf =
        find_token(at, *kind == ast::Expr::Name ? zarn_syntax::name_like_tokens : zarn_syntax::literal_tokens);
    // A name or literal node without its token prints whatever text the node holds.
    return leaf ? Doc::text(source_text(f, leaf)) : verbatim_doc(f, at);
  }
  // Set after the shortcut for names and literals, so leaves use up no level, and before the
  // layout calls, so each expression nested in this one sees the higher count.
  NestingGuard guard;
  if (requires_raw_at(f, at, *kind)) return verbatim_doc(f, at);
  switch (*kind) {
    case ast::Expr::Name:
    case ast::Expr::Literal:
      break;  // above
    case ast::Expr::Array: {
      // The brackets are printed even when the node has no item list.
      const ChildAt items = find_node<ast::ArrayItemList>(at);
      return items ? format_array_item_list_doc(f, NodeRef(at, items.index, items.start), depth) : Doc::literal("[]");
    }
    case ast::Expr::Object:
      return object_doc(f, at, depth);
    case ast::Expr::If:
      return format_if_expr_doc(f, at, depth);
    case ast::Expr::Switch:
      return switch_doc(f, at, depth);
    case ast::Expr::While:
      return while_doc(f, at, depth);
    case ast::Expr::Loop:
      return loop_doc(f, at, depth);
    case ast::Expr::For:
      return for_doc(f, at, depth);
    case ast::Expr::Do:
      return do_doc(f, at, depth);
    case ast::Expr::Path:
    case ast::Expr::Call:
    case ast::Expr::Index:
    case ast::Expr::Field:
      // All four kinds enter the same walk, which applies the outermost link last and picks its
      // finishing function by kind.
      return postfix_chain_doc(f, at, depth);
    case ast::Expr::Closure:
      return closure_doc(f, at, depth);
    case ast::Expr::InterpolatedString:
      return interpolated_string_doc(f, at, depth);
    case ast::Expr::Unary:
      return unary_chain_doc(f, at, depth);
    case ast::Expr::Binary:
      return format_binary_doc(f, at, depth);
    case ast::Expr::Assign:
      return assign_doc(f, at, depth);
    case ast::Expr::Paren:
      return paren_doc(f, at, depth);
    case ast::Expr::Block:
      return format_block_doc(f, at, depth);
    case ast::Expr::Error:
      // Errors have returned at the top already; the case keeps the switch complete and would end
      // in the verbatim return below.
      break;
  }
  return verbatim_doc(f, at);
}

}  // namespace zarn_fmt
