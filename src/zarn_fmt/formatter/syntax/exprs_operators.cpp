// Binary operator chains. Nested binary expressions are flattened into one
// chain of operands and operators and laid out as one group: one line when
// it fits, else every operator starting a line one level deeper. A binary
// expression with a comment next to its operator keeps its own layout and
// stands in the chain as one operand.
//
// The parser builds long chains as deep trees, so the walk keeps its own
// stack: each frame is a chain being collected or a commented expression
// being assembled, and a finished frame hands its document to the one
// below it.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"

#include <algorithm>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;
using namespace exprs_detail;

namespace exprs_detail {

bool binary_has_operator_comments(const zarn_syntax::TriviaStore& trivia, const SyntaxNode& binary) {
  if (!has_comment_within(trivia, binary.text_range())) return false;
  auto e = ast::BinaryExpr::cast(binary);
  if (!e) return false;
  auto lhs = e->lhs();
  auto rhs = e->rhs();
  auto op = e->operator_token();
  if (!lhs || !rhs || !op) return false;
  return trivia.boundary_has_comments(TriviaBoundary{lhs->syntax(), *op}) ||
         trivia.boundary_has_comments(TriviaBoundary{*op, rhs->syntax()});
}

Doc joined_text(std::string_view first, std::string_view second, std::string_view third, std::string_view fourth) {
  char buffer[64];
  const std::size_t n = first.size() + second.size() + third.size() + fourth.size();
  if (n > sizeof buffer) {
    return Doc::owned_text(std::string(first) + std::string(second) + std::string(third) + std::string(fourth));
  }
  char* at = buffer;
  for (std::string_view piece : {first, second, third, fourth}) {
    std::copy(piece.begin(), piece.end(), at);
    at += piece.size();
  }
  return Doc::text(std::string_view(buffer, n));
}

Doc source_or_joined(const Formatter& f, TextSize at, std::string_view first, std::string_view second,
                     std::string_view third) {
  const std::string_view source = f.source;
  const std::size_t n = first.size() + second.size() + third.size();
  if (at <= source.size() && n <= source.size() - at) {
    const std::string_view view = source.substr(at, n);
    if (view.starts_with(first) && view.substr(first.size()).starts_with(second) && view.ends_with(third)) {
      return Doc::text(view);
    }
  }
  return joined_text(first, second, third);
}

BinaryPartIndices binary_part_indices(const SyntaxNode& node) { return binary_part_indices(node.green()); }

BinaryPartIndices binary_part_indices(const zarn_tree::GreenNode& node) {
  auto children = node.children();
  BinaryPartIndices at{children.size(), children.size(), children.size()};
  for (std::size_t i = 0; i < children.size() && (at.rhs == children.size() || at.op == children.size()); ++i) {
    const zarn_tree::GreenElement& c = children[i];
    if (c.is_node()) {
      auto kind = ast::detail::green_node_kind(c);
      if (!kind || !ast::Expr::can_cast(*kind)) continue;
      if (at.lhs == children.size()) {
        at.lhs = i;
      } else if (at.rhs == children.size()) {
        at.rhs = i;
      }
    } else if (at.op == children.size() && ast::detail::is_token_in(c, ast::detail::binary_operator_tokens)) {
      at.op = i;
    }
  }
  return at;
}

}  // namespace exprs_detail

namespace {

/// A name or literal operand, its text read from the green tree (see
/// `leaf_operand_text`).
struct LeafOperand {
  std::string_view text;
};
/// The work left in a chain: an expression to collect, an operator text to
/// append, or a leaf operand to append.
using ChainWork = std::variant<ast::Expr, std::string_view, LeafOperand>;

/// One binary expression whose document is being built.
struct Frame {
  ast::BinaryExpr node;
  /// A commented expression (kept whole) rather than a chain.
  bool commented = false;
  // Commented: the parts so far and how many operands are placed.
  DocList parts;
  int step = 0;
  // Chain: operands, operators, and the work left (an expression to
  // collect, or an operator text to append), last item next.
  // Operator texts point into the tree, which outlives the formatting.
  DocList operands;
  std::vector<std::string_view> operators;
  std::vector<ChainWork> work;
};

/// An operand expression of the walk without frames: child `index` of the
/// binary expression at `parent`, starting at `start`.
struct OperandAt {
  const NodeRef* parent;
  std::size_t index;
  TextSize start;
};
/// The work left in the walk without frames.
using PlaceWork = std::variant<OperandAt, std::string_view, LeafOperand>;

/// The lists of finished chains, emptied, kept per thread for the next
/// chains (every binary expression collects one).
struct ChainLists {
  std::vector<std::string_view> operators;
  std::vector<ChainWork> work;
  /// The walk without frames: its work, and the places of the nested
  /// binary expressions it entered (the parents of their operands' places,
  /// at addresses that never move).
  std::vector<PlaceWork> place_work;
  PlaceList places;
  /// Only the walk without frames uses these: the operands, and the texts
  /// of those that are names or literals (null for the others; the list
  /// may end early).
  DocList operands;
  std::vector<std::string_view> leaves;
};
constexpr std::size_t max_spare_lists = 64;
thread_local std::vector<ChainLists> spare_lists;

Frame make_frame(const Formatter& f, ast::BinaryExpr node) {
  Frame frame{std::move(node), false, {}, 0, {}, {}, {}};
  frame.commented = binary_has_operator_comments(f.trivia(), frame.node.syntax());
  if (!frame.commented) {
    if (!spare_lists.empty()) {
      frame.operators = std::move(spare_lists.back().operators);
      frame.work = std::move(spare_lists.back().work);
      spare_lists.pop_back();
    } else {
      // A chain of a few operators fills these without growing them.
      frame.work.reserve(8);
      frame.operators.reserve(4);
    }
    frame.operands.reserve(5);
    frame.work.emplace_back(*ast::Expr::cast(frame.node.syntax()));
  }
  return frame;
}

/// Drops the finished top frame, keeping its chain lists for reuse.
void pop_frame(std::vector<Frame>& stack) {
  Frame& top = stack.back();
  if (!top.commented && spare_lists.size() < max_spare_lists) {
    top.operators.clear();
    top.work.clear();
    spare_lists.push_back(ChainLists{std::move(top.operators), std::move(top.work), {}, {}, {}, {}});
  }
  stack.pop_back();
}

/// The layout of a finished chain of `operands` and `operators` (of the
/// binary expression `node`, printed verbatim without operands). Where
/// `leaves` holds a text (not null), that operand is that text and its
/// entry in `operands` is unused. An operand that is a short text prints
/// as one text with the operator before it (it always follows it on the
/// same line).
Doc chain_layout(const Formatter& f, DocList& operands, std::span<const std::string_view> leaves,
                 const std::vector<std::string_view>& operators, const NodeRef& node, std::size_t depth,
                 std::size_t max_joined = max_joined_operand) {
  if (operands.empty()) return verbatim_doc(f, node);
  auto leaf = [&](std::size_t i) { return i < leaves.size() && leaves[i].data() != nullptr; };
  bool all_single = true;
  for (std::size_t i = 0; i < operands.size() && all_single; ++i) {
    all_single = leaf(i) ? leaves[i].find('\n') == std::string_view::npos : renders_single_line(f, operands[i], depth);
  }
  /// The text of operand `i` when it is short enough to join.
  auto joinable = [&](std::size_t i) -> std::optional<std::string_view> {
    std::string_view text;
    if (leaf(i)) {
      text = leaves[i];
    } else if (operands[i].kind() == Doc::Kind::Text) {
      text = operands[i].text_value();
    } else {
      return std::nullopt;
    }
    if (text.size() > max_joined) return std::nullopt;
    return text;
  };
  // Parts appended as they come (no part list): to the group itself when
  // the chain is one (no concatenation element made for it), else to a
  // concatenation.
  std::size_t pairs = std::min(operators.size(), operands.size() - 1);
  Doc first = leaf(0) ? Doc::text(leaves[0]) : std::move(operands[0]);
  if (all_single) {
    Doc doc = Doc::group_of(std::move(first));
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::optional<std::string_view> text = joinable(i + 1);
      if (text) {
        doc.add_to_group(Doc::indent_break_of(1, Doc::Kind::Line, joined_text(operators[i], " ", *text)));
        continue;
      }
      Doc operand = leaf(i + 1) ? Doc::text(leaves[i + 1]) : std::move(operands[i + 1]);
      doc.add_to_group(
          Doc::indent_break_of(1, Doc::Kind::Line, joined_text("", operators[i], " "), std::move(operand)));
    }
    return doc;
  }
  Doc doc = Doc::concat_of(std::move(first));
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::optional<std::string_view> text = joinable(i + 1);
    if (text) {
      doc.push(joined_text(" ", operators[i], " ", *text));
      continue;
    }
    doc.push(joined_text(" ", operators[i], " "));
    doc.push(leaf(i + 1) ? Doc::text(leaves[i + 1]) : std::move(operands[i + 1]));
  }
  return doc;
}

/// The layout of a finished chain frame.
Doc chain_doc(const Formatter& f, Frame& frame, std::size_t depth) {
  return chain_layout(f, frame.operands, {}, frame.operators, NodeRef(frame.node.syntax()), depth);
}

/// Pushes the work of a binary expression whose operator has no comment
/// next to it: its right operand, its operator and its left operand (the
/// left one comes off first). A name or literal operand is read from the
/// green tree, with no cursor made for it.
void push_binary_work(std::vector<ChainWork>& work, const SyntaxNode& node) {
  auto children = node.green().children();
  const BinaryPartIndices at = binary_part_indices(node);
  auto push_operand = [&](std::size_t i) {
    if (i >= children.size()) return;
    if (auto leaf = leaf_operand_text(children[i])) {
      work.emplace_back(LeafOperand{*leaf});
    } else {
      work.emplace_back(*ast::Expr::cast(ast::detail::node_at(node, i)));
    }
  };
  push_operand(at.rhs);
  work.emplace_back(at.op < children.size() ? children[at.op].as_token()->text() : std::string_view());
  push_operand(at.lhs);
}

/// Frames open at once. Chains and commented expressions alternate only
/// where operators carry comments; past this many nested ones the rest
/// prints verbatim, since every chain asks whether each operand renders on
/// one line, which renders everything below it again.
constexpr std::size_t max_frames = 64;

/// How an operand expression becomes a document: directly, or through a
/// new frame when it is a binary expression that is not verbatim.
std::optional<ast::BinaryExpr> needs_frame(const Formatter& f, const ast::Expr& e) {
  if (e.kind() != ast::Expr::Binary || expr_requires_raw_fallback(f, e)) return std::nullopt;
  return e.as<ast::BinaryExpr>();
}

/// The document of an operand that `needs_frame` sent to no frame.
Doc operand_doc(const Formatter& f, const std::optional<ast::Expr>& e, std::size_t depth) {
  if (e && e->kind() == ast::Expr::Binary) return raw_doc(f, e->syntax());
  return expr_or_empty(f, e, depth);
}

}  // namespace

namespace {

/// The frame stacks of the binary expressions being formatted on this
/// thread, one per nesting (an operand formatted on its own may hold a
/// binary expression of its own): kept, emptied, for the next ones, which
/// then allocate no stack.
struct FrameStacks {
  std::deque<std::vector<Frame>> stacks;
  std::size_t depth = 0;
};
thread_local FrameStacks frame_stacks;

/// This nesting's stack, given back (emptied) when it goes.
class LentFrameStack {
 public:
  LentFrameStack() {
    FrameStacks& s = frame_stacks;
    if (s.stacks.size() <= s.depth) s.stacks.resize(s.depth + 1);
    stack_ = &s.stacks[s.depth];
    ++s.depth;
  }
  ~LentFrameStack() {
    stack_->clear();
    --frame_stacks.depth;
  }
  LentFrameStack(const LentFrameStack&) = delete;
  LentFrameStack& operator=(const LentFrameStack&) = delete;
  std::vector<Frame>& get() { return *stack_; }

 private:
  std::vector<Frame>* stack_;
};

}  // namespace

namespace exprs_detail {

Doc comment_free_binary_doc(const Formatter& f, const SyntaxNode& binary, std::size_t depth,
                            std::size_t max_joined) {
  return comment_free_binary_doc(f, NodeRef(binary), depth, max_joined);
}

Doc comment_free_binary_doc(const Formatter& f, const NodeRef& binary, std::size_t depth, std::size_t max_joined) {
  if (!binary.is(zarn_syntax::SyntaxKind::BinaryExpr)) return verbatim_doc(f, binary);
  // No comment anywhere inside: no operator keeps a layout of its own and
  // no operand prints verbatim for a comment, so the chain is collected in
  // one walk, without frames, reading the green children.
  ChainLists lists;
  if (!spare_lists.empty()) {
    lists = std::move(spare_lists.back());
    spare_lists.pop_back();
  }
  DocList& operands = lists.operands;
  // The right operand, the operator and the left operand of the binary
  // expression at `node` (the left one comes off first). A name or literal
  // operand is read as its text.
  auto push_parts = [&](const NodeRef& node) {
    const zarn_tree::GreenNode& green = node.green();
    auto children = green.children();
    const BinaryPartIndices at = binary_part_indices(green);
    auto push_operand = [&](std::size_t i) {
      if (i >= children.size()) return;
      const ChildAt child{&children[i], i, node.start() + green.child_offset(i)};
      if (auto leaf = leaf_operand_source(f, child)) {
        lists.place_work.emplace_back(LeafOperand{*leaf});
      } else {
        lists.place_work.emplace_back(OperandAt{&node, i, child.start});
      }
    };
    push_operand(at.rhs);
    if (at.op < children.size()) {
      const ChildAt op{&children[at.op], at.op, node.start() + green.child_offset(at.op)};
      lists.place_work.emplace_back(source_text(f, op));
    } else {
      lists.place_work.emplace_back(std::string_view());
    }
    push_operand(at.lhs);
  };
  push_parts(binary);
  while (!lists.place_work.empty()) {
    PlaceWork item = lists.place_work.back();
    lists.place_work.pop_back();
    if (auto* text = std::get_if<std::string_view>(&item)) {
      lists.operators.push_back(*text);
    } else if (auto* leaf = std::get_if<LeafOperand>(&item)) {
      // Its text goes straight into the layout.
      lists.leaves.resize(operands.size());
      lists.leaves.push_back(leaf->text);
      operands.emplace_back();
    } else {
      const OperandAt& e = std::get<OperandAt>(item);
      const zarn_tree::GreenElement& child = e.parent->green().children()[e.index];
      if (child.kind() == zarn_syntax::to_raw(zarn_syntax::SyntaxKind::BinaryExpr)) {
        push_parts(lists.places.emplace_back(*e.parent, e.index, e.start));
      } else {
        operands.push_back(format_expr_doc(f, NodeRef(*e.parent, e.index, e.start), depth));
      }
    }
  }
  Doc doc = chain_layout(f, operands, lists.leaves, lists.operators, binary, depth, max_joined);
  if (spare_lists.size() < max_spare_lists) {
    lists.operators.clear();
    lists.operands.clear();
    lists.leaves.clear();
    lists.places.clear();
    spare_lists.push_back(std::move(lists));
  }
  return doc;
}

Doc framed_binary_doc(const Formatter& f, const SyntaxNode& binary, std::size_t depth) {
  auto root = ast::BinaryExpr::cast(binary);
  if (!root) return raw_doc(f, binary);
  LentFrameStack lent;
  std::vector<Frame>& stack = lent.get();
  stack.clear();
  stack.push_back(make_frame(f, *root));
  std::optional<Doc> result;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.commented) {
      if (result) {
        top.parts.push_back(std::move(*result));
        result.reset();
      }
      auto lhs = top.node.lhs();
      auto rhs = top.node.rhs();
      auto op = top.node.operator_token();
      if (top.step == 0) {
        top.step = 1;
        if (lhs && stack.size() < max_frames) {
          if (auto sub = needs_frame(f, *lhs)) {
            stack.push_back(make_frame(f, *sub));
            continue;
          }
        }
        top.parts.push_back(operand_doc(f, lhs, depth));
      }
      if (top.step == 1) {
        top.step = 2;
        const SyntaxNode& node = top.node.syntax();
        GapTrivia g1 = lhs && op ? gap_of(f, node, lhs->syntax(), *op) : GapTrivia{};
        GapTrivia g2 = rhs && op ? gap_of(f, node, *op, rhs->syntax()) : GapTrivia{};
        top.parts.push_back(g1.has_comments() ? tight(f, g1, true) : Doc::literal(" "));
        top.parts.push_back(op ? Doc::text(op->text()) : Doc::literal(""));
        top.parts.push_back(g2.has_comments() ? tight(f, g2, true) : Doc::literal(" "));
        if (rhs && stack.size() < max_frames) {
          if (auto sub = needs_frame(f, *rhs)) {
            stack.push_back(make_frame(f, *sub));
            continue;
          }
        }
        top.parts.push_back(operand_doc(f, rhs, depth));
      }
      result = Doc::concat(std::move(top.parts));
      pop_frame(stack);
      continue;
    }

    // A chain: collect until the work runs out or a commented operand
    // needs a frame of its own.
    if (result) {
      top.operands.push_back(std::move(*result));
      result.reset();
    }
    bool pushed = false;
    while (!top.work.empty()) {
      auto item = std::move(top.work.back());
      top.work.pop_back();
      if (auto* text = std::get_if<std::string_view>(&item)) {
        top.operators.push_back(*text);
        continue;
      }
      if (auto* leaf = std::get_if<LeafOperand>(&item)) {
        top.operands.push_back(Doc::text(leaf->text));
        continue;
      }
      ast::Expr e = std::get<ast::Expr>(std::move(item));
      // Any other expression: `format_expr_doc` keeps an error or an
      // expression with misplaced comments as written itself.
      if (e.kind() != ast::Expr::Binary) {
        top.operands.push_back(format_expr_doc(f, e, depth));
        continue;
      }
      if (expr_requires_raw_fallback(f, e)) {
        top.operands.push_back(raw_doc(f, e.syntax()));
        continue;
      }
      ast::BinaryExpr b = *e.as<ast::BinaryExpr>();
      if (binary_has_operator_comments(f.trivia(), b.syntax())) {
        if (stack.size() >= max_frames) {
          top.operands.push_back(raw_doc(f, b.syntax()));
          continue;
        }
        stack.push_back(make_frame(f, std::move(b)));
        pushed = true;
        break;
      }
      push_binary_work(top.work, b.syntax());
    }
    if (pushed) continue;
    result = chain_doc(f, stack.back(), depth);
    pop_frame(stack);
  }
  return result ? std::move(*result) : raw_doc(f, binary);
}

}  // namespace exprs_detail

Doc format_binary_doc(const Formatter& f, const SyntaxNode& binary, std::size_t depth) {
  return format_binary_doc(f, NodeRef(binary), depth);
}

Doc format_binary_doc(const Formatter& f, const NodeRef& binary, std::size_t depth) {
  if (!has_comment_within(f.trivia(), binary.range())) return comment_free_binary_doc(f, binary, depth);
  return framed_binary_doc(f, binary.red(), depth);
}

}  // namespace zarn_fmt
