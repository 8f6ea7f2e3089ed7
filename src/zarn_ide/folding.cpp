#include "zarn_ide/folding.h"

#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/ext.h"

#include <algorithm>
#include <optional>

namespace zarn_ide {

namespace {

using zarn_syntax::SyntaxNode;
using zarn_syntax::SyntaxToken;
using zarn_syntax::TokenKind;
namespace ast = zarn_syntax::ast;

void add(std::vector<FoldingRange>& out, std::uint32_t start, std::uint32_t end,
         FoldingRangeKind kind) {
  if (start < end) out.push_back({start, end, kind});
}

void add_region(std::vector<FoldingRange>& out, const SyntaxNode& node) {
  const zarn_base::TextRange range = node.text_range();
  add(out, range.start, range.end, FoldingRangeKind::Region);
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

// What a pending stack entry is; the entry's node has the matching kind.
enum class Visit : std::uint8_t { Item, Stmt, Expr, Block, CatchClause, SwitchArm, Interpolation };

struct Entry {
  Visit visit;
  SyntaxNode node;
};

// Preorder walk on an explicit stack. Children are pushed in reverse so they
// pop in source order, which keeps the ranges in the order a recursive walk
// would produce them.
class Walker {
 public:
  Walker(std::vector<FoldingRange>& out, FoldingWalkStats& stats) : out_(out), stats_(stats) {}

  void run(const ast::RootItemList& list) {
    push_items(list.items());
    while (!stack_.empty()) {
      Entry entry = std::move(stack_.back());
      stack_.pop_back();
      ++stats_.visits;
      step(entry);
    }
  }

 private:
  template <class Items>
  void push_items(Items items) {
    const std::size_t first = stack_.size();
    for (const ast::Item& item : items) stack_.push_back({Visit::Item, item.syntax()});
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }

  // Pushes the given optional children so that the first one pops first.
  template <class... Children>
  void push_in_order(Children&&... children) {
    const std::size_t first = stack_.size();
    (push_one(children), ...);
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }

  void push_one(const std::optional<ast::Expr>& expr) {
    if (expr) stack_.push_back({Visit::Expr, expr->syntax()});
  }
  void push_one(const std::optional<ast::BlockExpr>& block) {
    if (block) stack_.push_back({Visit::Block, block->syntax()});
  }
  void push_one(const std::optional<ast::Stmt>& stmt) {
    if (stmt) stack_.push_back({Visit::Stmt, stmt->syntax()});
  }
  void push_one(const std::optional<ast::CatchClause>& clause) {
    if (clause) stack_.push_back({Visit::CatchClause, clause->syntax()});
  }

  void step(const Entry& entry) {
    switch (entry.visit) {
      case Visit::Item: return item(entry.node);
      case Visit::Stmt:
        if (auto stmt = ast::Stmt::cast(entry.node)) stmt->visit([this](const auto& s) { this->stmt(s); });
        return;
      case Visit::Expr:
        if (auto expr = ast::Expr::cast(entry.node)) expr->visit([this](const auto& e) { this->expr(e); });
        return;
      case Visit::Block:
        if (auto block = ast::BlockExpr::cast(entry.node)) this->block(*block);
        return;
      case Visit::CatchClause:
        if (auto clause = ast::CatchClause::cast(entry.node)) {
          add_region(out_, clause->syntax());
          push_in_order(clause->body());
        }
        return;
      case Visit::SwitchArm:
        if (auto arm = ast::SwitchArm::cast(entry.node)) switch_arm(*arm);
        return;
      case Visit::Interpolation:
        if (auto body = ast::InterpolationBody::cast(entry.node)) {
          add_region(out_, body->syntax());
          if (auto list = body->item_list()) push_items(list->items());
        }
        return;
    }
  }

  void item(const SyntaxNode& node) {
    auto item = ast::Item::cast(node);
    if (!item) return;
    if (auto fn = item->fn()) {
      add_region(out_, fn->syntax());
      push_in_order(fn->body());
    } else if (auto stmt = item->stmt()) {
      stmt->visit([this](const auto& s) { this->stmt(s); });
    }
  }

  void block(const ast::BlockExpr& block) {
    add_region(out_, block.syntax());
    if (auto list = block.item_list()) push_items(list->items());
  }

  void switch_arm(const ast::SwitchArm& arm) {
    add_region(out_, arm.syntax());
    const std::size_t first = stack_.size();
    if (auto patterns = arm.patterns()) {
      for (const ast::Expr& pattern : patterns->exprs()) push_one(std::optional(pattern));
    }
    push_one(arm.value());
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }

  // Statements.
  void stmt(const ast::TryStmt& s) {
    add_region(out_, s.syntax());
    push_in_order(s.body(), s.catch_clause());
  }
  void stmt(const ast::ExportStmt& s) { push_in_order(s.target(), s.declaration()); }
  void stmt(const ast::ContinueStmt&) {}
  void stmt(const ast::LetStmt& s) { push_in_order(s.initializer()); }
  void stmt(const ast::ConstStmt& s) { push_in_order(s.value()); }
  void stmt(const ast::BreakStmt& s) { push_in_order(s.value()); }
  void stmt(const ast::ReturnStmt& s) { push_in_order(s.value()); }
  void stmt(const ast::ThrowStmt& s) { push_in_order(s.value()); }
  void stmt(const ast::ImportStmt& s) { push_in_order(s.module()); }
  void stmt(const ast::ExprStmt& s) { push_in_order(s.expr()); }

  // Expressions with a region of their own.
  void expr(const ast::ArrayExpr& e) {
    add_region(out_, e.syntax());
    const std::size_t first = stack_.size();
    if (auto items = e.items()) {
      for (const ast::Expr& item : items->exprs()) push_one(std::optional(item));
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }
  void expr(const ast::ObjectExpr& e) {
    add_region(out_, e.syntax());
    const std::size_t first = stack_.size();
    if (auto fields = e.field_list()) {
      for (const ast::ObjectField& field : fields->fields()) push_one(field.value());
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }
  void expr(const ast::IfExpr& e) {
    add_region(out_, e.syntax());
    std::optional<ast::Expr> else_body;
    if (auto branch = e.else_branch()) else_body = branch->body();
    // The then-branch is skipped when it is the condition itself.
    push_in_order(e.condition(), ast::distinct_then_branch(e), else_body);
  }
  void expr(const ast::SwitchExpr& e) {
    add_region(out_, e.syntax());
    const std::size_t first = stack_.size();
    push_one(e.scrutinee());
    if (auto arms = e.arm_list()) {
      for (const ast::SwitchArm& arm : arms->arms()) stack_.push_back({Visit::SwitchArm, arm.syntax()});
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }
  void expr(const ast::WhileExpr& e) {
    add_region(out_, e.syntax());
    push_in_order(e.condition(), ast::distinct_body(e));
  }
  void expr(const ast::LoopExpr& e) {
    add_region(out_, e.syntax());
    push_in_order(e.body());
  }
  void expr(const ast::ForExpr& e) {
    add_region(out_, e.syntax());
    push_in_order(e.iterable(), ast::distinct_body(e));
  }
  void expr(const ast::DoExpr& e) {
    add_region(out_, e.syntax());
    std::optional<ast::Expr> condition;
    if (auto c = e.condition()) condition = c->expr();
    push_in_order(e.body(), condition);
  }
  void expr(const ast::ClosureExpr& e) {
    add_region(out_, e.syntax());
    push_in_order(e.body());
  }
  void expr(const ast::InterpolatedStringExpr& e) {
    add_region(out_, e.syntax());
    const std::size_t first = stack_.size();
    if (auto parts = e.part_list()) {
      for (const ast::StringPart& part : parts->parts()) {
        if (auto interpolation = part.as<ast::StringInterpolation>()) {
          if (auto body = interpolation->body()) {
            stack_.push_back({Visit::Interpolation, body->syntax()});
          }
        }
      }
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }
  void expr(const ast::CallExpr& e) {
    add_region(out_, e.syntax());
    const std::size_t first = stack_.size();
    push_one(e.callee());
    if (auto args = e.args()) {
      for (const ast::Expr& arg : args->args()) push_one(std::optional(arg));
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }
  void expr(const ast::IndexExpr& e) {
    add_region(out_, e.syntax());
    push_in_order(e.receiver(), e.index());
  }
  void expr(const ast::BlockExpr& e) { block(e); }

  // Expressions that only pass through to their operands.
  void expr(const ast::UnaryExpr& e) { push_in_order(e.expr()); }
  void expr(const ast::ParenExpr& e) { push_in_order(e.expr()); }
  void expr(const ast::FieldExpr& e) { push_in_order(e.receiver()); }
  void expr(const ast::BinaryExpr& e) { push_in_order(e.lhs(), e.rhs()); }
  void expr(const ast::AssignExpr& e) { push_in_order(e.lhs(), e.rhs()); }
  void expr(const ast::PathExpr& e) { push_in_order(e.base()); }
  void expr(const ast::NameExpr&) {}
  void expr(const ast::LiteralExpr&) {}
  void expr(const ast::ErrorNode&) {}

  std::vector<FoldingRange>& out_;
  FoldingWalkStats& stats_;
  std::vector<Entry> stack_;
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

std::vector<FoldingRange> folding_ranges(const zarn_syntax::Parse& parse, FoldingWalkStats& stats) {
  std::vector<FoldingRange> out;
  const SyntaxNode root = parse.root();
  collect_comment_runs(parse, out);
  if (auto typed_root = ast::Root::cast(root)) {
    if (auto list = typed_root->item_list()) Walker(out, stats).run(*list);
  }
  std::stable_sort(out.begin(), out.end(), [](const FoldingRange& a, const FoldingRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace zarn_ide
