#include "zarn_ide/folding.h"

#include "zarn_syntax/syntax/kinds.h"
#include "zarn_tree/green.h"

#include <algorithm>
#include <utility>

namespace zarn_ide {

namespace {

using zarn_base::TextSize;
using zarn_syntax::SyntaxKind;
using zarn_syntax::TokenKind;
using zarn_tree::GreenNode;

void add(std::vector<FoldingRange>& out, std::uint32_t start, std::uint32_t end,
         FoldingRangeKind kind) {
  if (start < end) out.push_back({start, end, kind});
}

// Runs of line comments: a comment joins the run before it when only
// whitespace with at most one line feed lies between them. Reads the trivia
// store's flat token list: a gap between two trivia tokens is code, which
// ends the run like any other token.
void collect_comment_runs(const zarn_syntax::Parse& parse, std::vector<FoldingRange>& out) {
  const std::string_view text = *parse.text;
  bool open = false;
  zarn_base::TextRange run;
  bool continues = false;
  auto close = [&] {
    if (open) add(out, run.start, run.end, FoldingRangeKind::Comment);
    open = false;
  };
  zarn_base::TextSize previous_end = 0;
  for (const zarn_syntax::TriviaToken& token : parse.trivia.trivia()) {
    if (token.range.start != previous_end) close();
    previous_end = token.range.end;
    if (token.kind == TokenKind::LineComment || token.kind == TokenKind::DocLineComment) {
      if (open && continues) {
        run.end = token.range.end;
      } else {
        close();
        open = true;
        run = token.range;
      }
      continues = false;
    } else if (token.kind == TokenKind::Whitespace) {
      if (open) {
        const std::string_view ws = zarn_base::slice(text, token.range);
        continues = std::count(ws.begin(), ws.end(), '\n') < 2;
      }
    } else {
      close();
    }
  }
  close();
}

// What a pending stack entry is. `Item` and `Stmt` entries hold an item or
// statement node, `Expr` any expression node (blocks included), the others
// a node of their own kind.
enum class Visit : std::uint8_t { Item, Stmt, Expr, Block, CatchClause, SwitchArm, Interpolation };

struct Entry {
  const GreenNode* node;
  TextSize offset;
  Visit visit;
};

constexpr std::uint16_t node_base = static_cast<std::uint16_t>(zarn_syntax::token_kind_count);

constexpr std::uint16_t raw(SyntaxKind kind) {
  return static_cast<std::uint16_t>(node_base + static_cast<std::uint16_t>(kind));
}

// The node kind of a green child; `Root` for tokens, which no child of a
// walked node is.
SyntaxKind child_kind(const zarn_tree::GreenElement& element) {
  if (!element.is_node()) return SyntaxKind::Root;
  const std::uint16_t kind = element.kind();
  if (kind < node_base || kind >= node_base + zarn_syntax::syntax_kind_count) return SyntaxKind::Root;
  return static_cast<SyntaxKind>(kind - node_base);
}

bool is_expr(SyntaxKind kind) {
  return (kind >= SyntaxKind::NameExpr && kind <= SyntaxKind::FieldExpr) || kind == SyntaxKind::BlockExpr ||
         kind == SyntaxKind::Error;
}
bool is_stmt(SyntaxKind kind) { return kind >= SyntaxKind::LetStmt && kind <= SyntaxKind::ExprStmt; }
bool is_item(SyntaxKind kind) { return kind == SyntaxKind::FnItem || is_stmt(kind); }

constexpr std::size_t none = static_cast<std::size_t>(-1);

// By start, then end; of equal spans the comment run first.
bool by_position(const FoldingRange& a, const FoldingRange& b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end < b.end;
  return a.kind < b.kind;
}

// Preorder walk over the green tree on an explicit stack: no cursors are
// made, offsets are summed on the way down. Each child accessor of the
// typed layer is its rule here: "the first child node of kind K" or "the
// n-th expression child". Children are pushed in reverse so they pop in
// source order; ranges come out of a node before those of its children.
class GreenWalker {
 public:
  GreenWalker(std::vector<FoldingRange>& out, FoldingWalkStats& stats)
      : out_(out), stats_(stats), regions_begin_(out.size()), group_begin_(out.size()) {}

  void run(const GreenNode& item_list, TextSize offset) {
    push_children(item_list, offset, is_item, Visit::Item);
    while (!stack_.empty()) {
      const Entry entry = stack_.back();
      stack_.pop_back();
      ++stats_.visits;
      step(entry);
    }
    close_group();
  }

  /// Whether the regions, each group of one start reversed, came out
  /// sorted by `by_position`.
  bool sorted() const { return sorted_; }

 private:
  // The first child of `node` whose kind passes `test`, from child `from` on.
  template <class Test>
  static std::size_t find(const GreenNode& node, Test test, std::size_t from = 0) {
    const auto children = node.children();
    for (std::size_t i = from; i < children.size(); ++i) {
      if (test(child_kind(children[i]))) return i;
    }
    return none;
  }
  static std::size_t find_kind(const GreenNode& node, SyntaxKind kind) {
    return find(node, [kind](SyntaxKind k) { return k == kind; });
  }

  void region(const GreenNode& node, TextSize offset) {
    const TextSize end = offset + node.text_len();
    if (offset >= end) return;
    if (group_begin_ != out_.size() && out_[group_begin_].start != offset) close_group();
    out_.push_back({offset, end, FoldingRangeKind::Region});
  }

  // The regions come in preorder: by start, and of those with one start
  // (nested) the outer first, so reversing each group of one start sorts
  // them, unless broken code put children out of source order. Each group
  // is reversed and checked as soon as it ends, while it is still cached.
  void close_group() {
    if (group_begin_ == out_.size()) return;
    const auto group = out_.begin() + static_cast<std::ptrdiff_t>(group_begin_);
    std::reverse(group, out_.end());
    if (group_begin_ != regions_begin_ && by_position(*group, *(group - 1))) sorted_ = false;
    for (auto it = group + 1; sorted_ && it != out_.end(); ++it) {
      if (by_position(*it, *(it - 1))) sorted_ = false;
    }
    group_begin_ = out_.size();
  }

  // Pending children of one node; pushed reversed by `flush`. The children
  // of a held node are what its visit reads first: their loads start here,
  // while its siblings are held and visited, since past a few hundred KiB
  // the tree no longer fits in the caches and each read is a miss.
  void hold(const GreenNode& node, TextSize offset, std::size_t index, Visit visit) {
    if (index == none) return;
    const GreenNode* child = node.children()[index].as_node();
    for (const zarn_tree::GreenElement& grandchild : child->children()) {
      __builtin_prefetch(grandchild.identity());
    }
    stack_.push_back({child, offset + node.child_offset(index), visit});
  }
  void flush(std::size_t first) {
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }
  template <class Test>
  void push_children(const GreenNode& node, TextSize offset, Test test, Visit visit) {
    const std::size_t first = stack_.size();
    hold_children(node, offset, test, visit);
    flush(first);
  }
  template <class Test>
  void hold_children(const GreenNode& node, TextSize offset, Test test, Visit visit) {
    const auto children = node.children();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (test(child_kind(children[i]))) hold(node, offset, i, visit);
    }
  }
  // The child of kind `kind` (first one), as a node and its offset.
  static std::pair<const GreenNode*, TextSize> child_of_kind(const GreenNode& node, TextSize offset,
                                                           SyntaxKind kind) {
    const std::size_t i = find_kind(node, kind);
    if (i == none) return {nullptr, 0};
    return {node.children()[i].as_node(), offset + node.child_offset(i)};
  }
  void push_first_expr(const GreenNode& node, TextSize offset) {
    hold(node, offset, find(node, is_expr), Visit::Expr);
  }
  void push_first_block(const GreenNode& node, TextSize offset) {
    hold(node, offset, find_kind(node, SyntaxKind::BlockExpr), Visit::Block);
  }
  // The expressions of a list child of kind `list`.
  void hold_list_exprs(const GreenNode& node, TextSize offset, SyntaxKind list) {
    const auto [list_node, list_offset] = child_of_kind(node, offset, list);
    if (list_node != nullptr) hold_children(*list_node, list_offset, is_expr, Visit::Expr);
  }

  void step(const Entry& entry) {
    const GreenNode& node = *entry.node;
    const TextSize offset = entry.offset;
    const SyntaxKind kind = static_cast<SyntaxKind>(node.kind() - node_base);
    const std::size_t first = stack_.size();
    switch (entry.visit) {
      case Visit::Item:
        if (kind == SyntaxKind::FnItem) {
          region(node, offset);
          push_first_block(node, offset);
        } else {
          stmt(node, offset, kind);
        }
        break;
      case Visit::Stmt: stmt(node, offset, kind); break;
      case Visit::Expr: expr(node, offset, kind); break;
      case Visit::Block: block(node, offset); break;
      case Visit::CatchClause:
        region(node, offset);
        push_first_block(node, offset);
        break;
      case Visit::SwitchArm:
        region(node, offset);
        hold_list_exprs(node, offset, SyntaxKind::SwitchPatternList);
        push_first_expr(node, offset);
        break;
      case Visit::Interpolation: {
        region(node, offset);
        const auto [list, list_offset] = child_of_kind(node, offset, SyntaxKind::InterpolationItemList);
        if (list != nullptr) hold_children(*list, list_offset, is_item, Visit::Item);
        break;
      }
    }
    flush(first);
  }

  void block(const GreenNode& node, TextSize offset) {
    region(node, offset);
    const auto [list, list_offset] = child_of_kind(node, offset, SyntaxKind::BlockItemList);
    if (list != nullptr) hold_children(*list, list_offset, is_item, Visit::Item);
  }

  void stmt(const GreenNode& node, TextSize offset, SyntaxKind kind) {
    if (kind == SyntaxKind::TryStmt) {
      region(node, offset);
      push_first_block(node, offset);
      hold(node, offset, find_kind(node, SyntaxKind::CatchClause), Visit::CatchClause);
    } else if (kind == SyntaxKind::ExportStmt) {
      push_first_expr(node, offset);
      hold(node, offset, find(node, is_stmt), Visit::Stmt);
    } else if (kind != SyntaxKind::ContinueStmt) {
      push_first_expr(node, offset);
    }
  }

  // A first expression child and a first block child that are one node
  // (an `if` whose condition is a block) count once, as the expression.
  void hold_distinct_block(const GreenNode& node, TextSize offset, std::size_t first_expr) {
    const std::size_t body = find_kind(node, SyntaxKind::BlockExpr);
    if (body != first_expr) hold(node, offset, body, Visit::Block);
  }

  // The two operands of a binary or assignment expression, the receiver and
  // index of an index expression: the first and second expression children.
  void hold_two_exprs(const GreenNode& node, TextSize offset) {
    const std::size_t lhs = find(node, is_expr);
    if (lhs == none) return;
    hold(node, offset, lhs, Visit::Expr);
    hold(node, offset, find(node, is_expr, lhs + 1), Visit::Expr);
  }

  void object_fields(const GreenNode& node, TextSize offset) {
    const auto [fields, fields_offset] = child_of_kind(node, offset, SyntaxKind::ObjectFieldList);
    if (fields == nullptr) return;
    const auto children = fields->children();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (child_kind(children[i]) != SyntaxKind::ObjectField) continue;
      push_first_expr(*children[i].as_node(), fields_offset + fields->child_offset(i));
    }
  }

  void interpolations(const GreenNode& node, TextSize offset) {
    const auto [parts, parts_offset] = child_of_kind(node, offset, SyntaxKind::StringPartList);
    if (parts == nullptr) return;
    const auto children = parts->children();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (child_kind(children[i]) != SyntaxKind::StringInterpolation) continue;
      const GreenNode& part = *children[i].as_node();
      hold(part, parts_offset + parts->child_offset(i), find_kind(part, SyntaxKind::InterpolationBody),
           Visit::Interpolation);
    }
  }

  void expr(const GreenNode& node, TextSize offset, SyntaxKind kind) {
    if (kind == SyntaxKind::BlockExpr) return block(node, offset);
    if (kind == SyntaxKind::UnaryExpr || kind == SyntaxKind::ParenExpr || kind == SyntaxKind::FieldExpr ||
        kind == SyntaxKind::PathExpr) {
      return push_first_expr(node, offset);
    }
    if (kind == SyntaxKind::BinaryExpr || kind == SyntaxKind::AssignExpr) return hold_two_exprs(node, offset);
    if (kind == SyntaxKind::NameExpr || kind == SyntaxKind::LiteralExpr || kind == SyntaxKind::Error) return;
    // Every other expression folds as a whole.
    region(node, offset);
    if (kind == SyntaxKind::ArrayExpr) {
      hold_list_exprs(node, offset, SyntaxKind::ArrayItemList);
    } else if (kind == SyntaxKind::ObjectExpr) {
      object_fields(node, offset);
    } else if (kind == SyntaxKind::IfExpr) {
      const std::size_t condition = find(node, is_expr);
      hold(node, offset, condition, Visit::Expr);
      hold_distinct_block(node, offset, condition);
      const auto [branch, branch_offset] = child_of_kind(node, offset, SyntaxKind::ElseBranch);
      if (branch != nullptr) push_first_expr(*branch, branch_offset);
    } else if (kind == SyntaxKind::SwitchExpr) {
      push_first_expr(node, offset);
      const auto [arms, arms_offset] = child_of_kind(node, offset, SyntaxKind::SwitchArmList);
      if (arms != nullptr) {
        hold_children(*arms, arms_offset, [](SyntaxKind k) { return k == SyntaxKind::SwitchArm; },
                      Visit::SwitchArm);
      }
    } else if (kind == SyntaxKind::WhileExpr || kind == SyntaxKind::ForExpr) {
      const std::size_t head = find(node, is_expr);
      hold(node, offset, head, Visit::Expr);
      hold_distinct_block(node, offset, head);
    } else if (kind == SyntaxKind::LoopExpr) {
      push_first_block(node, offset);
    } else if (kind == SyntaxKind::DoExpr) {
      push_first_block(node, offset);
      const auto [condition, condition_offset] = child_of_kind(node, offset, SyntaxKind::DoCondition);
      if (condition != nullptr) push_first_expr(*condition, condition_offset);
    } else if (kind == SyntaxKind::ClosureExpr) {
      push_first_expr(node, offset);
    } else if (kind == SyntaxKind::InterpolatedStringExpr) {
      interpolations(node, offset);
    } else if (kind == SyntaxKind::CallExpr) {
      push_first_expr(node, offset);
      hold_list_exprs(node, offset, SyntaxKind::ArgList);
    } else if (kind == SyntaxKind::IndexExpr) {
      hold_two_exprs(node, offset);
    }
  }

  std::vector<FoldingRange>& out_;
  FoldingWalkStats& stats_;
  std::vector<Entry> stack_;
  std::size_t regions_begin_;
  /// Where the regions of the latest start begin in `out_`.
  std::size_t group_begin_;
  bool sorted_ = true;
};

}  // namespace

std::ostream& operator<<(std::ostream& os, const FoldingRange& range) {
  os << (range.kind == FoldingRangeKind::Comment ? "comment " : "region ");
  return os << range.start << ".." << range.end;
}

std::vector<FoldingRange> folding_ranges(const zarn_syntax::Parse& parse) {
  FoldingWalkStats stats;
  return folding_ranges(parse, stats);
}

std::vector<FoldingRange> folding_ranges(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  const auto parse = snapshot.parse(file);
  if (!parse) return {};
  return folding_ranges(*parse);
}

std::vector<FoldingRange> folding_ranges(const zarn_syntax::Parse& parse, FoldingWalkStats& stats) {
  std::vector<FoldingRange> out;
  collect_comment_runs(parse, out);
  const auto comments_end = static_cast<std::ptrdiff_t>(out.size());
  bool sorted = true;
  const GreenNode& root = parse.green;
  if (root.kind() == raw(SyntaxKind::Root)) {
    const auto children = root.children();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (child_kind(children[i]) != SyntaxKind::RootItemList) continue;
      GreenWalker walker(out, stats);
      walker.run(*children[i].as_node(), root.child_offset(i));
      sorted = walker.sorted();
      break;
    }
  }
  // The comment runs come sorted, and so do the regions as the walk left
  // them, unless it found them out of order; then they are sorted in full.
  const auto regions = out.begin() + comments_end;
  if (!sorted) std::sort(regions, out.end(), by_position);
  // The comment runs move aside and the two sorted lists are merged from
  // the front of `out`; the write position never passes the next region to
  // read. A range equal to the one written last is written once.
  const std::vector<FoldingRange> comments(out.begin(), regions);
  auto write = out.begin();
  const auto emit = [&](const FoldingRange& range) {
    if (write == out.begin() || !(*(write - 1) == range)) *write++ = range;
  };
  auto comment = comments.begin();
  for (auto region = regions; region != out.end(); ++region) {
    while (comment != comments.end() && !by_position(*region, *comment)) emit(*comment++);
    emit(*region);
  }
  for (; comment != comments.end(); ++comment) emit(*comment);
  out.erase(write, out.end());
  return out;
}

}  // namespace zarn_ide
