// The memory of a parsed tree: one arena per parse, alive while anything of
// the tree is held (the parse, a subtree, a cursor, a tree built later from
// its parts) and freed at once, with no element freed on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "corpus.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_tree/green_alloc.h"

namespace zarn_syntax {
namespace {

struct Counts {
  std::int64_t arenas = zarn_tree::detail::green_arenas_live();
  std::uint64_t freed_singly = zarn_tree::detail::green_elements_freed_singly();
};

TEST(ParseMemory, AParsedTreeIsFreedAtOnceWhenTheLastPartGoes) {
  const std::string text = zarn_bench::generate_source(200 << 10, 3);
  const Counts before;
  std::optional<Parse> parse = parse_text(text);
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas + 1);
  // A function of the middle of the file, held as a cursor, outlives the
  // parse and its root handle.
  std::optional<SyntaxNode> kept;
  for (const SyntaxNode& node : parse->root().descendants()) {
    if (node.kind() == SyntaxKind::FnItem && node.text_range().start > text.size() / 2) {
      kept = node;
      break;
    }
  }
  ASSERT_TRUE(kept.has_value());
  const zarn_base::TextRange range = kept->text_range();
  parse.reset();
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas + 1);
  EXPECT_EQ(kept->text(), text.substr(range.start, range.end - range.start));
  kept.reset();
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas);
  EXPECT_EQ(zarn_tree::detail::green_elements_freed_singly(), before.freed_singly)
      << "elements of a parse freed one by one";
}

// A reparse of one function spliced into the old tree: the new tree holds
// the old parse's other items and the new parse's function, outlives both
// parses, and matches a fresh parse of the spliced text.
TEST(ParseMemory, ATreeSplicedFromTwoParsesOutlivesBoth) {
  const std::string old_text = "fn a() { 1 }\nfn b() { 2 }\n// end\nfn c() { 3 }\n";
  const std::string new_item = "fn b(x) { x + 20 }\n";
  const std::string spliced_text = "fn a() { 1 }\nfn b(x) { x + 20 }\n// end\nfn c() { 3 }\n";
  const Counts before;
  std::optional<Parse> old_parse = parse_text(old_text);
  std::optional<Parse> new_parse = parse_text(new_item);
  std::optional<Parse> spliced;
  {
    // The splice is built in an arena of its own, as a reparse would be.
    zarn_tree::GreenArenaScope scope;
    const zarn_tree::GreenNode& old_list = *old_parse->green.children()[0].as_node();
    const zarn_tree::GreenNode& new_list = *new_parse->green.children()[0].as_node();
    std::vector<zarn_tree::GreenElement> items(old_list.children().begin(), old_list.children().end());
    std::size_t fn_items = 0;
    for (zarn_tree::GreenElement& item : items) {
      if (item.kind() != to_raw(SyntaxKind::FnItem) || fn_items++ != 1) continue;
      item = new_list.children()[0];
    }
    ASSERT_EQ(fn_items, 3u);
    zarn_tree::GreenNode list = zarn_tree::GreenNode::make_from(to_raw(SyntaxKind::RootItemList), items);
    zarn_tree::GreenNode root = zarn_tree::GreenNode::make(to_raw(SyntaxKind::Root), {list});
    spliced.emplace(std::make_shared<const std::string>(spliced_text), root, std::vector<SyntaxError>{});
  }
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas + 3);
  old_parse.reset();
  new_parse.reset();
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas + 3) << "the splice holds parts of both";
  EXPECT_EQ(debug_dump(*spliced), debug_dump(parse_text(spliced_text)));
  spliced.reset();
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas);
  EXPECT_EQ(zarn_tree::detail::green_elements_freed_singly(), before.freed_singly);
}

// Parses made on several threads at once, each handed to another thread
// that reads and drops it, while parts of it are read on the first.
TEST(ParseMemory, ParsesMadeAndDroppedOnDifferentThreads) {
  constexpr int threads = 4;
  std::vector<std::string> texts;
  for (int t = 0; t < threads; ++t) texts.push_back(zarn_bench::generate_source(64 << 10, 10 + t));
  const Counts before;
  std::vector<std::optional<Parse>> parses(threads);
  std::vector<std::optional<SyntaxNode>> firsts(threads);
  {
    std::vector<std::thread> makers;
    for (int t = 0; t < threads; ++t) {
      makers.emplace_back([&, t] {
        auto i = static_cast<std::size_t>(t);
        parses[i] = parse_text(texts[i]);
        firsts[i] = parses[i]->root().first_child();
      });
    }
    for (std::thread& m : makers) m.join();
  }
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas + threads);
  std::vector<std::string> seen(threads);
  {
    std::vector<std::thread> droppers;
    for (int t = 0; t < threads; ++t) {
      droppers.emplace_back([&, t, mine = std::move(parses[static_cast<std::size_t>((t + 1) % threads)])]() mutable {
        seen[static_cast<std::size_t>((t + 1) % threads)] = mine->root().text();
        mine.reset();
      });
    }
    for (std::thread& d : droppers) d.join();
  }
  for (int t = 0; t < threads; ++t) {
    auto i = static_cast<std::size_t>(t);
    EXPECT_EQ(seen[i], texts[i]);
    EXPECT_EQ(firsts[i]->text(), texts[i]) << "the item list spans the file";
    firsts[i].reset();
  }
  EXPECT_EQ(zarn_tree::detail::green_arenas_live(), before.arenas);
  EXPECT_EQ(zarn_tree::detail::green_elements_freed_singly(), before.freed_singly);
}

/// The bytes the elements of `root` take in an arena: each distinct node
/// and each distinct token once (a parse shares the nodes of one name or
/// literal), in 8-byte blocks.
std::size_t tree_bytes(const zarn_tree::GreenNode& root) {
  auto block = [](std::size_t bytes) { return (bytes + 7) / 8 * 8; };
  std::size_t bytes = 0;
  std::unordered_set<const void*> tokens;
  std::unordered_set<const void*> nodes;
  std::vector<const zarn_tree::GreenNode*> stack{&root};
  while (!stack.empty()) {
    const zarn_tree::GreenNode* node = stack.back();
    stack.pop_back();
    if (!nodes.insert(node->identity()).second) continue;
    // A child reference each, and an offset each in a node wider than
    // the few that sum their children's lengths instead.
    const std::size_t n = node->child_count();
    const bool keeps_offsets = n > zarn_tree::detail::max_children_without_offsets;
    bytes += block(sizeof(zarn_tree::detail::GreenNodeHead) +
                   n * (sizeof(zarn_tree::GreenElement) + (keeps_offsets ? sizeof(TextSize) : 0)));
    for (const zarn_tree::GreenElement& child : node->children()) {
      if (const zarn_tree::GreenNode* inner = child.as_node()) {
        stack.push_back(inner);
      } else if (tokens.insert(child.identity()).second) {
        bytes += block(zarn_tree::detail::token_text_offset + child.text_len());
      }
    }
  }
  return bytes;
}

// A parse's arena is sized to its tree: a file of a few kilobytes, as most
// of a workspace's are, must not keep a mostly empty chunk for as long as
// its tree lives, and a large one grows in chunks without a large empty
// tail.
TEST(ParseMemory, TheArenaOfAParseHoldsLittleBeyondItsTree) {
  auto chain = [](int terms) {
    std::string text = "let total = a";
    for (int i = 0; i < terms; ++i) text += " + a";
    return text + ";\n";
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"tiny file", "fn f() { 1 }\n"},
      {"small file", zarn_bench::generate_source(3 << 10, 4)},
      {"file of a workspace", zarn_bench::generate_source(10'500, 5)},
      {"larger file", zarn_bench::generate_source(40 << 10, 6)},
      {"file of many chunks", zarn_bench::generate_source(1 << 20, 7)},
      {"file of large blocks", zarn_bench::generate_source(3 << 20, 8)},
      {"operator chain", chain(20'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = zarn_tree::detail::green_arena_bytes();
    const Parse parse = parse_text(c.text);
    const auto held = static_cast<double>(zarn_tree::detail::green_arena_bytes() - before);
    const auto used = static_cast<double>(tree_bytes(parse.green));
    EXPECT_LE(held, used * 1.08 + 1024) << "arena bytes per tree byte: " << held / used;
  }
}

/// The first difference between two green trees (kinds, lengths, child
/// counts and token texts, in preorder), or "" when they are equal.
/// Walked without recursion.
std::string first_difference(const zarn_tree::GreenNode& a, const zarn_tree::GreenNode& b) {
  std::vector<std::pair<const zarn_tree::GreenElement*, const zarn_tree::GreenElement*>> stack;
  const zarn_tree::GreenElement root_a(a);
  const zarn_tree::GreenElement root_b(b);
  stack.emplace_back(&root_a, &root_b);
  std::size_t visited = 0;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    ++visited;
    const std::string where = "element " + std::to_string(visited) + ": ";
    if (x->kind() != y->kind() || x->text_len() != y->text_len() || x->is_node() != y->is_node()) {
      return where + "kind " + std::to_string(x->kind()) + "+" + std::to_string(x->text_len()) + " vs " +
             std::to_string(y->kind()) + "+" + std::to_string(y->text_len());
    }
    if (const zarn_tree::GreenNode* nx = x->as_node()) {
      const zarn_tree::GreenNode* ny = y->as_node();
      if (nx->child_count() != ny->child_count()) return where + "child counts differ";
      for (std::size_t i = nx->child_count(); i-- > 0;) stack.emplace_back(&nx->children()[i], &ny->children()[i]);
    } else if (x->as_token()->text() != y->as_token()->text()) {
      return where + "token texts differ";
    }
  }
  return "";
}

// A name or literal wrapped in a node of its own shares that node with the
// other uses of its text, as its token is shared, as far as a small cache
// remembers it (always for a use right after the last); a node of another
// kind over the same token (`a` skipped as an `Error` after a switch arm),
// or of the same kind over another text, is never shared.
TEST(ParseMemory, NodesOfOneTokenAreSharedByKindAndText) {
  const Parse parse = parse_text(
      "let s = a + a * f(a, 1, b);\nlet t = switch x { 1 => a a 1 b };\nlet u = 1 + 1 + `a` + a.a + b;\n");
  std::vector<std::pair<std::string, const void*>> seen;  // kind and text, node; in text order
  for (const SyntaxNode& node : parse.root().descendants()) {
    if (node.green().child_count() != 1 || !node.green().children()[0].is_token()) continue;
    seen.emplace_back(std::string(kind_name(node.kind())) + " " + node.text(), node.green().identity());
  }
  std::map<std::string, std::vector<const void*>> uses;
  for (const auto& [x_key, x_node] : seen) {
    uses[x_key].push_back(x_node);
    for (const auto& [y_key, y_node] : seen) {
      if (x_key != y_key) {
        EXPECT_NE(x_node, y_node) << x_key << " and " << y_key;
      }
    }
  }
  // What the fixture is for: repeats of one kind and text (`a + a` and
  // `1 + 1` one right after the other), and one token under two kinds.
  ASSERT_EQ(uses["NameExpr a"].size(), 5u);
  EXPECT_EQ(uses["NameExpr a"][0], uses["NameExpr a"][1]);
  ASSERT_EQ(uses["LiteralExpr 1"].size(), 4u);
  EXPECT_EQ(uses["LiteralExpr 1"][2], uses["LiteralExpr 1"][3]);
  EXPECT_EQ(uses["Error a"].size(), 1u);
  EXPECT_EQ(uses["Error 1"].size(), 1u);
}

// A large file's tree goes into large blocks taken up front from its
// arena's plan; built inside an open scope, whose arena has no plan, the
// same parse takes chunks only. Both trees are the same, element for
// element, for files on both sides of the size where large blocks start.
TEST(ParseMemory, ATreeInLargeBlocksEqualsTheTreeInChunks) {
  for (const std::size_t size : {std::size_t{400} << 10, std::size_t{1} << 20, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string text = zarn_bench::generate_source(size, 21 + size % 7);
    const Parse planned = parse_text(text);
    std::optional<Parse> in_chunks;
    {
      zarn_tree::GreenArenaScope outer;
      in_chunks = parse_text(text);
    }
    EXPECT_EQ(first_difference(planned.green, in_chunks->green), "");
    EXPECT_EQ(planned.root().text(), text);
  }
}

// Two large trees alive at once, built after two earlier ones were made and
// freed, each equal the same parse built in chunks.
TEST(ParseMemory, TreesInLargeBlocksAfterOthersWereFreedEqualTheTreesInChunks) {
  const std::size_t size = std::size_t{3} << 20;
  {
    const Parse first = parse_text(zarn_bench::generate_source(size, 40));
    const Parse second = parse_text(zarn_bench::generate_source(size, 41));
  }
  const std::string texts[] = {zarn_bench::generate_source(size, 42), zarn_bench::generate_source(size, 43)};
  const Parse planned[] = {parse_text(texts[0]), parse_text(texts[1])};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::optional<Parse> in_chunks;
    {
      zarn_tree::GreenArenaScope outer;
      in_chunks = parse_text(texts[i]);
    }
    EXPECT_EQ(first_difference(planned[i].green, in_chunks->green), "");
    EXPECT_EQ(planned[i].root().text(), texts[i]);
  }
}

}  // namespace
}  // namespace zarn_syntax
