// Lifetime of green elements made in an arena: the whole arena lives while
// any handle (green or red) to any of its elements does, and goes at once,
// with no element freed on its own; trees may mix elements of several
// arenas and loose ones; handles may move between threads. The counters of
// live arenas and of elements freed one by one show leaks and per-element
// work directly; instrumented builds turn any early free into a reported
// use after free.
#include "zarn_tree/green.h"
#include "green_text.h"
#include "zarn_tree/green_alloc.h"
#include "zarn_tree/red.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zarn_tree {
namespace {

using test::node_kind;
using test::text_of;
using test::token_kind;

// A tree of `count` statements, each a node of a few tokens (one of them
// long enough to get a block of its own now and then), grouped ten to a
// block node. Built by moving children, as a parser does.
GreenNode make_tree(int count, std::string& expected) {
  std::vector<GreenElement> blocks;
  std::vector<GreenElement> statements;
  for (int i = 0; i < count; ++i) {
    std::string word = i % 499 == 0 ? std::string(3000, 'y') : "v" + std::to_string(i);
    expected += word + ";";
    std::vector<GreenElement> parts;
    parts.emplace_back(GreenToken::make(token_kind, word));
    parts.emplace_back(GreenToken::make(token_kind, ";"));
    statements.emplace_back(GreenNode::make_from(node_kind, parts));
    if (statements.size() == 10 || i + 1 == count) {
      blocks.emplace_back(GreenNode::make_from(node_kind, statements));
      statements.clear();
    }
  }
  return GreenNode::make_from(node_kind, blocks);
}

struct Counts {
  std::int64_t arenas = detail::green_arenas_live();
  std::uint64_t freed_singly = detail::green_elements_freed_singly();
};

// Whatever handle is the last one left, the arena stays whole until it
// goes, and then goes at once: no element is freed on its own.
TEST(GreenArena, AnyHandleKeepsTheWholeArenaAndTheLastOneFreesItAtOnce) {
  struct Keeper {
    const char* name;
    // Takes something out of the tree; the returned function reads it back.
    std::function<std::function<std::string()>(const GreenNode& root)> keep;
    std::string expected;  // what the kept part reads, "" for the whole text
  };
  const std::vector<Keeper> keepers = {
      {"the root",
       [](const GreenNode& root) { return [root] { return text_of(root); }; }, ""},
      {"a child node",
       [](const GreenNode& root) {
         GreenElement child = root.children()[3];
         return [child] { return text_of(child); };
       },
       "v30;v31;v32;v33;v34;v35;v36;v37;v38;v39;"},
      {"a token deep inside",
       [](const GreenNode& root) {
         GreenToken token = *root.children()[2].as_node()->children()[4].as_node()->children()[0].as_token();
         return [token] { return std::string(token.text()); };
       },
       "v24"},
      {"a red cursor on an inner node",
       [](const GreenNode& root) {
         RawSyntaxNode red = RawSyntaxNode::new_root(root).children().to_vector()[5].children().to_vector()[1];
         return [red] { return red.text(); };
       },
       "v51;"},
      {"a red token cursor",
       [](const GreenNode& root) {
         RawSyntaxToken red = *RawSyntaxNode::new_root(root).first_token();
         return [red] { return std::string(red.text()); };
       },
       std::string(3000, 'y')},
  };
  for (const Keeper& keeper : keepers) {
    SCOPED_TRACE(keeper.name);
    const Counts before;
    std::string text;
    std::optional<GreenNode> root;
    {
      GreenArenaScope scope;
      root = make_tree(2000, text);
    }
    EXPECT_EQ(detail::green_arenas_live(), before.arenas + 1);
    std::function<std::string()> read = keeper.keep(*root);
    root.reset();
    EXPECT_EQ(detail::green_arenas_live(), before.arenas + 1) << "freed while a handle was left";
    EXPECT_EQ(read(), keeper.expected.empty() ? text : keeper.expected);
    read = nullptr;
    EXPECT_EQ(detail::green_arenas_live(), before.arenas);
    EXPECT_EQ(detail::green_elements_freed_singly(), before.freed_singly);
  }
}

// A tree made in one arena from parts of trees of other arenas and loose
// elements (as a reparse reusing the old tree's subtrees does), and a loose
// tree holding parts of an arena, keep every part alive on their own.
TEST(GreenArena, TreesMixingArenasAndLooseElements) {
  const Counts before;
  GreenToken loose = GreenToken::make(token_kind, "loose");
  std::string old_text;
  std::string old_first;
  std::string old_last;
  std::optional<GreenNode> old_root;
  {
    GreenArenaScope scope;
    old_root = make_tree(500, old_text);
  }
  old_first = text_of(old_root->children()[0]);
  old_last = text_of(old_root->children()[49]);

  std::optional<GreenNode> mixed;
  std::string fresh_text;
  {
    GreenArenaScope scope;
    GreenNode fresh = make_tree(30, fresh_text);
    std::vector<GreenElement> children;
    children.push_back(old_root->children()[0]);  // copied from the old tree
    children.emplace_back(fresh);
    children.emplace_back(loose);
    children.push_back(old_root->children()[49]);
    GreenNode by_move = GreenNode::make_from(node_kind, children);
    mixed = GreenNode::make(node_kind, {by_move, GreenToken::make(token_kind, "!"), loose});
  }
  EXPECT_EQ(detail::green_arenas_live(), before.arenas + 2);
  old_root.reset();
  EXPECT_EQ(detail::green_arenas_live(), before.arenas + 2) << "the new tree holds parts of the old one";
  const std::string mixed_text = old_first + fresh_text + "loose" + old_last + "!loose";
  EXPECT_EQ(text_of(*mixed), mixed_text);

  // A loose node made of parts of the mixed tree.
  GreenNode outside = GreenNode::make(node_kind, {mixed->children()[0].as_node()->children()[3], loose});
  mixed.reset();
  EXPECT_EQ(detail::green_arenas_live(), before.arenas + 1) << "only the old arena is still held";
  EXPECT_EQ(text_of(outside), old_last + "loose");
  outside = GreenNode();
  EXPECT_EQ(detail::green_arenas_live(), before.arenas);
  // The loose node went alone; the loose token is still held here.
  EXPECT_EQ(detail::green_elements_freed_singly(), before.freed_singly + 1);
  EXPECT_EQ(loose.text(), "loose");
  loose = GreenToken();
  EXPECT_EQ(detail::green_elements_freed_singly(), before.freed_singly + 2);
}

// Trees made on one thread, read, copied and dropped on others, including
// while the arena is still being built; the arena goes exactly once, after
// the last copy anywhere.
TEST(GreenArena, HandlesMovedAcrossThreads) {
  const Counts before;
  std::string text;
  std::optional<GreenNode> root;
  std::thread maker([&] {
    GreenArenaScope scope;
    root = make_tree(3000, text);
    // Another thread copies and drops parts while this scope is open.
    std::thread early([part = root->children()[7]]() mutable {
      GreenElement copy = part;
      part = GreenElement();
    });
    early.join();
  });
  maker.join();
  ASSERT_EQ(detail::green_arenas_live(), before.arenas + 1);

  constexpr int threads = 4;
  std::vector<std::thread> readers;
  std::vector<std::string> seen(threads);
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([&seen, t, mine = *root]() mutable {
      for (int round = 0; round < 200; ++round) {
        GreenElement child = mine.children()[static_cast<std::size_t>(round % 300)];
        GreenNode again = mine;
        (void)again;
      }
      seen[static_cast<std::size_t>(t)] = text_of(mine);
      mine = GreenNode();
    });
  }
  root.reset();
  for (std::thread& r : readers) r.join();
  for (const std::string& s : seen) EXPECT_EQ(s, text);
  EXPECT_EQ(detail::green_arenas_live(), before.arenas);
  EXPECT_EQ(detail::green_elements_freed_singly(), before.freed_singly);
}

// Each arena of a long chain holds the previous one's root, as the trees
// of many reparses would; dropping the newest frees them all without
// recursing, in arenas and in loose nodes alike.
TEST(GreenArena, LongChainsOfArenasFreeWithoutRecursion) {
  const Counts before;
  constexpr int length = 100'000;
  GreenNode newest = GreenNode::make(node_kind, {GreenToken::make(token_kind, "x")});
  for (int i = 0; i < length; ++i) {
    if (i % 3 == 0) {
      newest = GreenNode::make(node_kind, {newest});  // a loose link
      continue;
    }
    GreenArenaScope scope(64);  // a small first chunk: there are many of them
    newest = GreenNode::make(node_kind, {newest, GreenToken::make(token_kind, "y")});
  }
  EXPECT_EQ(newest.text_len(), 1u + 66'666u);
  EXPECT_EQ(detail::green_arenas_live(), before.arenas + 66'666);
  newest = GreenNode();
  EXPECT_EQ(detail::green_arenas_live(), before.arenas);
  EXPECT_EQ(detail::green_elements_freed_singly(), before.freed_singly + 1 + 1 + 33'334);
}

// A scope opened inside another adds to the open arena.
TEST(GreenArena, NestedScopeJoinsTheOpenArena) {
  const Counts before;
  std::optional<GreenNode> outer_tree;
  {
    GreenArenaScope outer;
    GreenToken first = GreenToken::make(token_kind, "a");
    std::optional<GreenNode> inner_tree;
    {
      GreenArenaScope inner;
      inner_tree = GreenNode::make(node_kind, {first, GreenToken::make(token_kind, "b")});
      EXPECT_EQ(detail::green_arenas_live(), before.arenas + 1);
    }
    outer_tree = GreenNode::make(node_kind, {*inner_tree, first});
  }
  EXPECT_EQ(text_of(*outer_tree), "aba");
  EXPECT_EQ(detail::green_arenas_live(), before.arenas + 1);
  outer_tree.reset();
  EXPECT_EQ(detail::green_arenas_live(), before.arenas);
}

// Random trees made from random parts, in and out of arenas, dropped in
// random order: every handle still held reads what it read when made (the
// plain reference is the text recorded then), and once all are dropped
// nothing is left alive.
TEST(GreenArena, RandomMixesKeepEveryHeldPartIntact) {
  const Counts before;
  std::mt19937 rng(7);
  struct Held {
    GreenElement element;
    std::string text;
  };
  std::vector<Held> held;
  auto pick = [&]() -> Held& { return held[std::uniform_int_distribution<std::size_t>(0, held.size() - 1)(rng)]; };
  for (int round = 0; round < 300; ++round) {
    const bool in_arena = rng() % 3 != 0;
    std::optional<GreenArenaScope> scope;
    if (in_arena) scope.emplace(rng() % 2 == 0 ? 0 : 512);
    const int made = 1 + static_cast<int>(rng() % 20);
    for (int m = 0; m < made; ++m) {
      if (held.empty() || rng() % 4 == 0) {
        std::string word(1 + rng() % (rng() % 10 == 0 ? 4000 : 12), static_cast<char>('a' + rng() % 26));
        held.push_back({GreenToken::make(token_kind, word), word});
        continue;
      }
      std::vector<GreenElement> children;
      std::string text;
      const std::size_t width = rng() % 6;
      for (std::size_t c = 0; c < width; ++c) {
        Held& part = pick();
        if (text.size() + part.text.size() > 8192) continue;  // texts would grow exponentially
        children.push_back(part.element);
        text += part.text;
      }
      GreenNode node = rng() % 2 == 0 ? GreenNode::make_from(node_kind, children)
                                      : GreenNode::make(node_kind, std::span<const GreenElement>(children));
      held.push_back({std::move(node), text});
    }
    // Drop about a third of what is held.
    for (std::size_t i = 0; i < held.size();) {
      if (rng() % 3 == 0) {
        held[i] = std::move(held.back());
        held.pop_back();
      } else {
        ++i;
      }
    }
    for (const Held& h : held) ASSERT_EQ(text_of(h.element), h.text) << "round " << round;
  }
  held.clear();
  EXPECT_EQ(detail::green_arenas_live(), before.arenas);
}

}  // namespace
}  // namespace zarn_tree
