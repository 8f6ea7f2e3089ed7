/*
 * Checks folding_ranges against small sources with hand-written results, and against a second,
 * plainer implementation on generated and deliberately damaged sources. The plain one gathers
 * comment runs token by token, then walks the typed syntax tree and appends regions to the same
 * vector, which is finally sorted and stripped of repeats. The comparison is exact, so a change to
 * what folds, or to the order of ranges, has to be made on both sides. Separate tests bound the
 * number of visits and feed in very long and very deep input.
 */
#include "zarn_ide/folding.h"

#include "corpus.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/ext.h"

#include "zarn_syntax/parser/parser.h"
#include "zarn_test_support/growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide {
namespace {

// Each range as its kind and its text, line feeds shown as `⏎`, one per line.
std::string check_folding(std::string_view source) {
  const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
  std::string out;
  for (const FoldingRange& range : folding_ranges(parse)) {
    out += range.kind == FoldingRangeKind::Comment ? "comment " : "region ";
    // The end offset is exclusive. In "let x = [1, 2];" the array is 8 to 14, so substr(8, 6)
    // yields "[1, 2]".
    for (char c : source.substr(range.start, range.end - range.start)) {
      // A line feed copied as it is would look like the separator written after each range, and a
      // multi-line range could pass for several.
      if (c == '\n') {
        out += "⏎";
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

TEST(FoldingRanges, CommentsAndConstructs) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
  };
  // Expected strings list ranges in result order, so a wrong order fails just as a missing range
  // does. Statements such as let, return and export open no region themselves; what folds is the
  // array or call inside them. In the block-condition case, {a} is listed once, as the condition,
  // and {b} is not listed.
  const Case cases[] = {
      {"three line comments are one run", "// a\n// b\n/// c\nx;",
       "comment // a⏎// b⏎/// c\n"},
      {"a blank line splits the run", "// a\n\n// b\n", "comment // a\ncomment // b\n"},
      {"trailing comment joins the lines below", "x; // a\n// b\ny;",
       "comment // a⏎// b\n"},
      {"a block comment ends the run", "// a\n/* b */\n// c\n", "comment // a\ncomment // c\n"},
      {"code between comments ends the run", "// a\nx;\n// b\n", "comment // a\ncomment // b\n"},
      {"function and its body", "fn f() {\n  1\n}", "region fn f() {⏎  1⏎}\nregion {⏎  1⏎}\n"},
      {"one-line array", "let x = [1, 2];", "region [1, 2]\n"},
      {"object map values", "let o = #{ a: [1], b: 2 };",
       "region #{ a: [1], b: 2 }\nregion [1]\n"},
      {"try and catch", "try { a } catch (e) { b }",
       "region try { a } catch (e) { b }\nregion { a }\nregion catch (e) { b }\nregion { b }\n"},
      {"if with else if", "if a { 1 } else if b { 2 } else { 3 }",
       "region if a { 1 } else if b { 2 } else { 3 }\nregion { 1 }\n"
       "region if b { 2 } else { 3 }\nregion { 2 }\nregion { 3 }\n"},
      {"if whose condition is a block", "if {a} {b}", "region if {a} {b}\nregion {a}\n"},
      {"switch arms", "switch x { 1 => [a], _ => b }",
       "region switch x { 1 => [a], _ => b }\nregion 1 => [a]\nregion [a]\nregion _ => b\n"},
      {"loops", "while a { x } loop { y } for i in [1] { z } do { w } while c;",
       "region while a { x }\nregion { x }\nregion loop { y }\nregion { y }\n"
       "region for i in [1] { z }\nregion [1]\nregion { z }\nregion do { w } while c\n"
       "region { w }\n"},
      {"closure, call and index", "f(|x| x, a[0]);",
       "region f(|x| x, a[0])\nregion |x| x\nregion a[0]\n"},
      {"interpolation bodies", "let s = `a ${ [1] } b`;",
       "region `a ${ [1] } b`\nregion  [1] \nregion [1]\n"},
      {"operators pass through", "x = -(a + [b]) ?? c.d;", "region [b]\n"},
      {"export declaration", "export const x = [1];", "region [1]\n"},
      {"import module expression", "import f([a]) as m;", "region f([a])\nregion [a]\n"},
      {"returns, breaks, throws", "fn f() { return [1]; throw [2]; }",
       "region fn f() { return [1]; throw [2]; }\nregion { return [1]; throw [2]; }\n"
       "region [1]\nregion [2]\n"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT_EQ lets the remaining rows run after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_folding(c.source), c.expected);
  }
}

TEST(FoldingRanges, SortedWithoutRepeatsKindsKeptApart) {
  // A block as an expression statement and the statement's block give one
  // region; ranges come out sorted by start, then end.
  const zarn_syntax::Parse parse = zarn_syntax::parse_text("{ {} }\n// c\n");
  const std::vector<FoldingRange> ranges = folding_ranges(parse);
  // The indexing below would read out of bounds on a shorter result, so a wrong size ends the test
  // here.
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0], (FoldingRange{0, 6, FoldingRangeKind::Region}));
  EXPECT_EQ(ranges[1], (FoldingRange{2, 4, FoldingRangeKind::Region}));
  // The line feed at offset 6 lies between the two ranges, and the one at 11 stays outside the
  // comment: "// c" is bytes 7 to 10, with 11 as the exclusive end.
  EXPECT_EQ(ranges[2], (FoldingRange{7, 11, FoldingRangeKind::Comment}));
}

TEST(FoldingRanges, NestingGrowsLinearly) {
  // Returns counters rather than times, so the verdict on growth does not depend on the speed of
  // the machine.
  auto counts = [](const std::string& source) {
    const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
    FoldingWalkStats stats;
    const std::vector<FoldingRange> ranges = folding_ranges(parse, stats);
    return zarn_test_support::GrowthCounts{{"visits", stats.visits}, {"ranges", ranges.size()}};
  };
  // Acts as a gate: if this call reports failure the test stops, and the run with the parser's
  // nesting limit is not started.
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(counts, 8));
  zarn_test_support::expect_linear_growth(counts, zarn_syntax::parser::max_nesting_depth);
}

TEST(FoldingRanges, LongChainsAndDeepNestingFinish) {
  std::string chain = "x = a";
  for (int i = 0; i < 100000; ++i) chain += " + [a]";
  chain += ";";
  // Each "[a]" gives one region, while the assignment, the additions and the bare names give none,
  // so the count equals the number of loop rounds.
  EXPECT_EQ(folding_ranges(zarn_syntax::parse_text(chain)).size(), 100000u);
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "if {";
  // None of these blocks is closed, so the parser works on broken input. The test asks just that
  // the call returns and still finds something, not for an exact count.
  EXPECT_FALSE(folding_ranges(zarn_syntax::parse_text(deep)).empty());
}

// The comment runs by the plain reading: every token through a cursor.
std::vector<FoldingRange> literal_comment_runs(const zarn_syntax::Parse& parse) {
  std::vector<FoldingRange> out;
  // While this is set, run holds a comment run that has not been stored yet.
  bool open = false;
  // Set when the whitespace after the run's last comment has fewer than two line feeds. It is read
  // only together with open, so a stale value left by a closed run does no harm.
  bool continues = false;
  FoldingRange run{0, 0, FoldingRangeKind::Comment};
  // Stores the pending run if there is one. Calling it with no open run does nothing, which the
  // final call and the branch for other tokens rely on.
  auto close = [&] {
    if (open && run.start < run.end) out.push_back(run);
    open = false;
  };
  for (const zarn_syntax::SyntaxToken& token : zarn_syntax::raw_tokens(parse.root())) {
    const auto kind = token.kind().token_kind();
    if (kind == zarn_syntax::TokenKind::LineComment ||
        kind == zarn_syntax::TokenKind::DocLineComment) {
      // Extending moves the end and keeps the start. For "// a\n// b" the run is first 0 to 4,
      // then 0 to 9.
      if (open && continues) {
        run.end = token.text_range().end;
      } else {
        close();
        open = true;
        run.start = token.text_range().start;
        run.end = token.text_range().end;
      }
      // Each further comment needs its own joining whitespace; without this reset the answer for
      // an earlier gap would be reused.
      continues = false;
    } else if (kind == zarn_syntax::TokenKind::Whitespace && open) {
      const std::string_view text = token.text();
      // One line feed means the next line follows directly; two mean a blank line between. The run
      // stays open either way, and the next comment decides whether to extend it or to close it
      // and start anew.
      continues = std::count(text.begin(), text.end(), '\n') < 2;
    } else {
      // Code and block comments end the run. Whitespace with no run open lands here too, where
      // closing has no effect.
      close();
    }
  }
  // A run that reaches the end of the text has no later token to close it.
  close();
  return out;
}

TEST(FoldingRanges, CommentRunsMatchTheTokenByTokenReading) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::string source = zarn_bench::generate_source(16 << 10, seed);
    // Comments in every spacing: after code, on their own lines, split by
    // blank lines, inside blocks.
    source += "\n// a\n\n// b\n   /// c\nx; // d\n// e\n/* f */ // g\n{ // h\n}\n";
    // Broken code too: flip every 97th byte to a character that opens or
    // closes something.
    if (seed % 2 == 0) {
      // Even seeds get damaged text, odd seeds keep theirs. As 97 leaves remainder 1 when divided
      // by 6, successive hits step through the six characters in turn: seed 2 writes a double
      // quote at 2, then a backtick at 99.
      for (std::size_t i = seed; i < source.size(); i += 97) source[i] = "{(\"`/\n"[i % 6];
    }
    const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
    std::vector<FoldingRange> comments;
    // Filtering keeps the relative order of the results, so the comparison below checks the order
    // of the comment ranges as well as their extent.
    for (const FoldingRange& range : folding_ranges(parse)) {
      if (range.kind == FoldingRangeKind::Comment) comments.push_back(range);
    }
    std::vector<FoldingRange> expected = literal_comment_runs(parse);
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // Two empty vectors would compare equal and prove nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(comments, expected);
  }
}

// The regions by the plain reading: the typed syntax layer's accessors on
// cursors, one stack entry per visited node.
namespace literal {

using zarn_syntax::SyntaxNode;
namespace ast = zarn_syntax::ast;

void add_region(std::vector<FoldingRange>& out, const SyntaxNode& node) {
  const zarn_base::TextRange range = node.text_range();
  // A node that covers no text has equal start and end and gives no region; comment runs are held
  // to the same test.
  if (range.start < range.end) out.push_back({range.start, range.end, FoldingRangeKind::Region});
}

// What a pending stack entry is; the entry's node has the matching kind.
enum class Visit : std::uint8_t { Item, Stmt, Expr, Block, CatchClause, SwitchArm, Interpolation };

struct Entry {
  // Selects the case in step, which casts the node again. A node that does not fit its tag fails
  // that cast and is dropped without a region or children.
  Visit visit;
  SyntaxNode node;
};

// Preorder walk on an explicit stack. Children are pushed in reverse so they
// pop in source order, which keeps the ranges in the order a recursive walk
// would produce them.
class Walker {
 public:
  // Both references must outlive the walker. Ranges are appended, so whatever the caller has
  // already put into the vector stays in front.
  Walker(std::vector<FoldingRange>& out, FoldingWalkStats& stats) : out_(out), stats_(stats) {}

  // Each round pops one entry, counts it and lets step push its children. Nested source therefore
  // lengthens the heap-allocated stack instead of deepening the call stack.
  void run(const ast::RootItemList& list) {
    push_items(list.items());
    while (!stack_.empty()) {
      // The entry is moved out before the pop and the step, because step pushes onto the same
      // vector; a reference to its last element would dangle after the pop or a reallocation.
      Entry entry = std::move(stack_.back());
      stack_.pop_back();
      ++stats_.visits;
      step(entry);
    }
  }

 private:
  template <class Items>
  void push_items(Items items) {
    // Marks where this call's entries begin, so the reversal leaves older pending entries alone.
    // With X pending and items a and b, the stack becomes X, a, b and then X, b, a, and a pops
    // next.
    const std::size_t first = stack_.size();
    for (const ast::Item& item : items) stack_.push_back({Visit::Item, item.syntax()});
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }

  // Pushes the given optional children so that the first one pops first.
  template <class... Children>
  void push_in_order(Children&&... children) {
    // The fold over the comma operator runs left to right, so entries stand in argument order
    // until the reversal. Absent children push nothing.
    const std::size_t first = stack_.size();
    (push_one(children), ...);
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }

  // The static type of the optional picks the overload and with it the tag: a general expression
  // is dispatched on its concrete type later, a known block goes straight to the block handler.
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

  // Handlers record a region and push children; they do not descend themselves. For statements and
  // expressions the generic lambda picks the stmt or expr overload by concrete type, so a new node
  // type needs an overload for the visit to compile.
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
          // The clause and its body fold separately: "catch (e) { b }" and then "{ b }".
          add_region(out_, clause->syntax());
          push_in_order(clause->body());
        }
        return;
      case Visit::SwitchArm:
        if (auto arm = ast::SwitchArm::cast(entry.node)) switch_arm(*arm);
        return;
      case Visit::Interpolation:
        if (auto body = ast::InterpolationBody::cast(entry.node)) {
          // The region is the text between the braces with its spaces, such as " [1] " in the
          // fixed cases. The contents are an item list, so they are walked like those of a block.
          add_region(out_, body->syntax());
          if (auto list = body->item_list()) push_items(list->items());
        }
        return;
    }
  }

  void item(const SyntaxNode& node) {
    auto item = ast::Item::cast(node);
    if (!item) return;
    // A function gives two regions, the whole declaration and its body. A statement is handled on
    // the spot, without a stack entry of its own, so item and statement together count as one
    // visit.
    if (auto fn = item->fn()) {
      add_region(out_, fn->syntax());
      push_in_order(fn->body());
    } else if (auto stmt = item->stmt()) {
      stmt->visit([this](const auto& s) { this->stmt(s); });
    }
  }

  void block(const ast::BlockExpr& block) {
    // Shared by blocks pushed under the Block tag and blocks met as expressions, so a block gives
    // the same region by either route.
    add_region(out_, block.syntax());
    if (auto list = block.item_list()) push_items(list->items());
  }

  void switch_arm(const ast::SwitchArm& arm) {
    add_region(out_, arm.syntax());
    const std::size_t first = stack_.size();
    if (auto patterns = arm.patterns()) {
      // Wrapping the pattern in an optional lets it use the same push_one overload as optional
      // children. For "1 | [2] => #{ a: [3] }" the order is the arm, [2], the object, then [3].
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
  // Whichever of the two children is present gets pushed; an exported const reaches its value
  // through the declaration.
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
    // The number of elements is known only at run time, so the entries are pushed in a loop and
    // reversed by hand instead of through push_in_order. The other handlers with lists do the
    // same.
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
      // Only values are walked; a field without a value pushes nothing.
      for (const ast::ObjectField& field : fields->fields()) push_one(field.value());
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }
  void expr(const ast::IfExpr& e) {
    add_region(out_, e.syntax());
    // Stays empty when there is no else. In an else-if chain it holds the next if expression,
    // which then gives a region from its own "if" onward.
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
    // The condition is wrapped in a node of its own, which gives no region; the expression inside
    // it is pushed after the body, as in the source.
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
        // Parts that are not interpolations push nothing.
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
  // Nothing below an error node is walked, so a construct inside one gives no region.
  void expr(const ast::ErrorNode&) {}

  std::vector<FoldingRange>& out_;
  FoldingWalkStats& stats_;
  // Pending entries; the last element is the next one in source order.
  std::vector<Entry> stack_;
};


}  // namespace literal

std::vector<FoldingRange> literal_folding_ranges(const zarn_syntax::Parse& parse) {
  std::vector<FoldingRange> out = literal_comment_runs(parse);
  FoldingWalkStats stats;
  // Without a root or an item list the result is just the comment runs.
  if (auto root = zarn_syntax::ast::Root::cast(parse.root())) {
    if (auto list = root->item_list()) literal::Walker(out, stats).run(*list);
  }
  // The walk records an outer node before its children, so for "f(1)(2)" it yields 0 to 7 before 0
  // to 4. Ordering by end after start puts the shorter one first.
  std::stable_sort(out.begin(), out.end(), [](const FoldingRange& a, const FoldingRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  // std::unique drops equal neighbours only, so it has to come after the sort.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(FoldingRanges, MatchTheTypedLayerReadingOnGeneratedAndBrokenCode) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::string source = zarn_bench::generate_source(24 << 10, seed);
    source +=
        "\nif {a} {b}\nwhile {c} {d}\nfor x in {e} {f}\nexport const k = [1];\n"
        "let s = `a ${ [1] } ${ fn g() { [2] } }`;\ndo { h } until [i];\n"
        "switch x { 1 | [2] => #{ a: [3] }, _ => {} }\ntry { a } catch (e) { [b] }\n";
    // Broken code too: flip bytes to characters that open or close things.
    if (seed % 3 != 1) {
      // Seeds 1, 4, 7 and 10 keep their text. For the others the step depends on the seed, which
      // moves the damage about: seed 2 steps by 63, writing a double quote at 2 and a semicolon at
      // 65.
      for (std::size_t i = seed; i < source.size(); i += 61 + seed) source[i] = "{(\"`/\n[]|#;"[i % 11];
    }
    const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
    const std::vector<FoldingRange> expected = literal_folding_ranges(parse);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(folding_ranges(parse), expected);
  }
}

}  // namespace
}  // namespace zarn_ide
