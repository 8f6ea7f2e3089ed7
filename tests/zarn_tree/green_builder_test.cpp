// Trees built with plain references into one arena (`GreenArenaBuilder`)
// against the same trees built from counted handles (`GreenNode::make`):
// equal kinds, lengths, child offsets and texts, whatever the sizes (long
// tokens and wide nodes take the arena's own path, many small ones cross
// chunks); the shared root keeps the arena once the builder is gone.
#include "zarn_tree/green.h"
#include "green_text.h"
#include "zarn_tree/green_alloc.h"
#include "zarn_tree/green_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zarn_tree {
namespace {

using test::node_kind;
using test::text_of;
using test::token_kind;

/// Every element of a tree in preorder: kind, length, offset in its parent
/// and a token's text. Walked without recursion.
std::string describe(const GreenElement& root) {
  std::string out;
  struct Frame {
    const GreenElement* element;
    TextSize offset;
    std::size_t depth;
  };
  std::vector<Frame> stack{{&root, 0, 0}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    out += std::string(f.depth, ' ') + std::to_string(f.element->kind()) + "@" + std::to_string(f.offset) + "+" +
           std::to_string(f.element->text_len());
    if (const GreenNode* n = f.element->as_node()) {
      out += " [" + std::to_string(n->child_count()) + "]\n";
      // Each child's offset is the plain sum of the lengths before it,
      // whether the node keeps its offsets or sums them when asked.
      std::vector<TextSize> sums{0};
      for (const GreenElement& child : n->children()) sums.push_back(sums.back() + child.text_len());
      for (std::size_t i = 0; i <= n->child_count(); ++i) {
        if (n->child_offset(i) != sums[i]) {
          ADD_FAILURE() << "child " << i << " of " << n->child_count() << " at " << n->child_offset(i)
                        << ", its lengths sum to " << sums[i];
        }
      }
      for (std::size_t i = n->child_count(); i-- > 0;) {
        stack.push_back({&n->children()[i], n->child_offset(i), f.depth + 1});
      }
    } else {
      out += " \"" + std::string(f.element->as_token()->text()) + "\"\n";
    }
  }
  return out;
}

/// A token's text as `GreenArenaBuilder::draft_token` takes it: its first
/// eight bytes, and past eight its last eight.
struct DraftWords {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
};
DraftWords draft_words(const std::string& text) {
  DraftWords words;
  std::memcpy(&words.head, text.data(), std::min<std::size_t>(text.size(), 8));
  if (text.size() > 8) std::memcpy(&words.tail, text.data() + text.size() - 8, 8);
  return words;
}

/// One random tree, built the same way twice: with a builder's plain
/// references and with counted handles (in the builder's arena too).
struct TwoTrees {
  GreenNode built;
  GreenNode plain;
};

TwoTrees random_tree(std::mt19937& rng, std::size_t expected_bytes) {
  struct Part {
    GreenRef ref;
    GreenElement element;
    std::size_t size;  // elements of the tree below, counted as written out
  };
  std::vector<Part> parts;  // made so far, any of them reusable as a child
  GreenArenaBuilder builder(expected_bytes);
  auto word = [&rng]() {
    switch (rng() % 12) {
      case 0: {
        // One draw per statement, so the words do not depend on the
        // compiler's order of evaluating arguments.
        const std::size_t length = 1000 + rng() % 3000;  // past the inline limit
        return std::string(length, static_cast<char>('a' + rng() % 26));
      }
      case 1:
        return std::string();
      default: {
        const std::size_t length = 1 + rng() % 20;
        return std::string(length, static_cast<char>('a' + rng() % 26));
      }
    }
  };
  const int count = 50 + static_cast<int>(rng() % 400);
  for (int i = 0; i < count; ++i) {
    if (parts.empty() || rng() % 3 == 0) {
      std::string text = word();
      const auto kind = static_cast<RawKind>(token_kind + rng() % 3);
      GreenRef ref;
      // Short tokens are now and then drafted: kept, or dropped (the next
      // element goes over it) before the real one is made.
      const std::size_t draft = text.empty() || text.size() > GreenArenaBuilder::max_draft_text ? 0 : rng() % 3;
      if (draft != 0 && builder.can_draft()) {
        const std::string decoy(1 + rng() % GreenArenaBuilder::max_draft_text, '#');
        const DraftWords decoy_words = draft_words(decoy);
        builder.keep_draft(builder.draft_token(token_kind + 5, static_cast<std::uint32_t>(decoy.size()),
                                               decoy_words.head, decoy_words.tail),
                           false);
      }
      if (draft == 1 && builder.can_draft()) {
        const DraftWords words = draft_words(text);
        const GreenArenaBuilder::TokenDraft made =
            builder.draft_token(kind, static_cast<std::uint32_t>(text.size()), words.head, words.tail);
        builder.keep_draft(made, true);
        ref = made.ref();
      } else {
        ref = builder.token(kind, text);
      }
      parts.push_back({ref, GreenToken::make(kind, text), 1});
      continue;
    }
    // Mostly a few children (on both sides of the width from which a node
    // keeps its offsets), now and then many (past the inline limit), drawn
    // from the recent parts and now and then from anywhere, so elements
    // are shared.
    const std::size_t width = rng() % 10 == 0 ? 60 + rng() % 400 : rng() % 13;
    std::vector<GreenRef> refs;
    std::vector<GreenElement> elements;
    std::size_t size = 1;
    for (std::size_t c = 0; c < width; ++c) {
      const std::size_t recent = std::min<std::size_t>(parts.size(), 8);
      const std::size_t at = rng() % 5 == 0 ? rng() % parts.size() : parts.size() - 1 - rng() % recent;
      // Shared parts would make the written-out tree grow exponentially.
      if (size + parts[at].size > 5000) continue;
      size += parts[at].size;
      refs.push_back(parts[at].ref);
      elements.push_back(parts[at].element);
    }
    const auto kind = static_cast<RawKind>(node_kind + 10 + rng() % 3);
    GreenRef ref;
    const std::uint32_t way = rng() % 3;
    if (refs.size() == 1 && way == 2) {
      ref = builder.node_of_one(kind, refs[0], refs[0].text_len());
    } else if (refs.size() <= detail::max_children_without_offsets && way == 2) {
      GreenArenaBuilder::SmallNodeWriter writer = builder.begin_small_node(kind, refs.size());
      for (GreenRef r : refs) {
        (void)builder.token(token_kind, "between");
        writer.push(r, r.text_len());
      }
      ref = writer.finish();
    } else if (way == 0) {
      ref = builder.node(kind, refs);
    } else if (refs.size() <= detail::max_children_without_offsets && size % 2 == 0) {
      // The length given up front, as the parser knows it from the range.
      TextSize len = 0;
      for (GreenRef r : refs) len += r.text_len();
      GreenArenaBuilder::SizedNodeWriter writer = builder.begin_sized_node(kind, refs.size(), len);
      for (GreenRef r : refs) {
        (void)builder.token(token_kind, "between");
        writer.push(r, 0);
      }
      ref = writer.finish();
    } else {
      GreenArenaBuilder::NodeWriter writer = builder.begin_node(kind, refs.size());
      for (GreenRef r : refs) {
        (void)builder.token(token_kind, "between");  // other elements made while a node is filled
        writer.push(r);
      }
      ref = writer.finish();
    }
    parts.push_back({ref, GreenNode::make(kind, std::span<const GreenElement>(elements)), size});
  }
  // The root takes the last few parts.
  std::vector<GreenRef> refs;
  std::vector<GreenElement> elements;
  for (std::size_t i = parts.size() - std::min<std::size_t>(parts.size(), 5); i < parts.size(); ++i) {
    refs.push_back(parts[i].ref);
    elements.push_back(parts[i].element);
  }
  TwoTrees out{builder.share(builder.node(node_kind, refs)), GreenNode::make(node_kind, std::span<const GreenElement>(elements))};
  return out;
}

TEST(GreenBuilder, TreesEqualThoseMadeWithCountedHandles) {
  const std::int64_t arenas_before = detail::green_arenas_live();
  const std::uint64_t freed_before = detail::green_elements_freed_singly();
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    // A small first chunk makes the arena grow; 0 starts with a standard one.
    const std::size_t expected = round % 3 == 0 ? 0 : (round % 3 == 1 ? 256 : 1 << 20);
    TwoTrees trees = random_tree(rng, expected);
    ASSERT_EQ(describe(trees.built), describe(trees.plain));
  }
  EXPECT_EQ(detail::green_arenas_live(), arenas_before);
  EXPECT_EQ(detail::green_elements_freed_singly(), freed_before);
}

// A tree of many megabytes: its arena grows past its chunks into large
// blocks, and reads the same as the tree of counted handles.
TEST(GreenBuilder, LargeTreeEqualsThePlainOne) {
  const std::int64_t arenas_before = detail::green_arenas_live();
  GreenNode built;
  {
    GreenArenaBuilder builder;
    std::vector<GreenRef> statements;
    for (int i = 0; i < 150'000; ++i) {
      GreenRef name = builder.token(token_kind, "v" + std::to_string(i));
      GreenRef semi = builder.token(token_kind + 1, ";");
      statements.push_back(builder.node(node_kind, std::vector<GreenRef>{name, semi}));
    }
    built = builder.share(builder.node(node_kind + 1, statements));
  }
  std::vector<GreenElement> statements;
  for (int i = 0; i < 150'000; ++i) {
    statements.emplace_back(GreenNode::make(node_kind, {GreenToken::make(token_kind, "v" + std::to_string(i)),
                                                        GreenToken::make(token_kind + 1, ";")}));
  }
  GreenNode plain = GreenNode::make_from(node_kind + 1, statements);
  EXPECT_EQ(describe(built), describe(plain));
  built = GreenNode();
  EXPECT_EQ(detail::green_arenas_live(), arenas_before);
}

// Trees planned large enough for the arena to take large blocks: they read
// the same as the tree of counted handles whether they outgrow the plan
// (and go on in chunks), about fill it, or leave most of it unused; the
// arena holds no more than the larger of the tree and its plan (and a
// little slack), then nothing once the tree is dropped.
TEST(GreenBuilder, TreesInLargeBlocksEqualThePlainOnes) {
  constexpr int count = 100'000;  // about 7 MiB of tree
  std::vector<GreenElement> statements;
  for (int i = 0; i < count; ++i) {
    statements.emplace_back(GreenNode::make(node_kind, {GreenToken::make(token_kind, "v" + std::to_string(i)),
                                                        GreenToken::make(token_kind + 1, ";")}));
  }
  const std::string plain = describe(GreenNode::make_from(node_kind + 1, statements));
  const struct {
    const char* name;
    std::size_t expected_bytes;
  } cases[] = {
      {"outgrows the plan", std::size_t{4} << 20},
      {"fills most of the plan", std::size_t{7} << 20},
      {"uses a sixth of the plan", std::size_t{42} << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t arenas_before = detail::green_arenas_live();
    const std::int64_t bytes_before = detail::green_arena_bytes();
    GreenNode built;
    std::size_t used = 0;
    {
      GreenArenaBuilder builder(c.expected_bytes);
      std::vector<GreenRef> refs;
      for (int i = 0; i < count; ++i) {
        GreenRef name = builder.token(token_kind, "v" + std::to_string(i));
        GreenRef semi = builder.token(token_kind + 1, ";");
        refs.push_back(builder.node(node_kind, std::vector<GreenRef>{name, semi}));
        used += 2 * 16 + (12 + ("v" + std::to_string(i)).size() + 7) / 8 * 8 + 16;
      }
      built = builder.share(builder.node(node_kind + 1, refs));
      used += 16 + count * 12;
    }
    EXPECT_EQ(describe(built), plain);
    const std::int64_t held = detail::green_arena_bytes() - bytes_before;
    const double bound = std::max(static_cast<double>(used) * 1.02, static_cast<double>(c.expected_bytes)) + 8192;
    EXPECT_LE(static_cast<double>(held), bound) << "held " << held << " for a tree of " << used;
    built = GreenNode();
    EXPECT_EQ(detail::green_arenas_live(), arenas_before);
    EXPECT_EQ(detail::green_arena_bytes(), bytes_before);
  }
}

// The large blocks of a freed tree are kept on its thread for the next large
// tree. Trees built one after another, larger and smaller, each read the same
// as the tree of counted handles and hold no more than their plan, whichever
// kept blocks they take; two alive at once never share one; the same plan
// again takes no new block from the system.
TEST(GreenBuilder, LargeBlocksOfFreedTreesAreReused) {
  constexpr int count = 60'000;  // about 4.5 MiB of tree
  std::size_t used = 16 + count * 12;
  std::vector<GreenElement> statements;
  for (int i = 0; i < count; ++i) {
    statements.emplace_back(GreenNode::make(node_kind, {GreenToken::make(token_kind, "v" + std::to_string(i)),
                                                        GreenToken::make(token_kind + 1, ";")}));
    used += 2 * 16 + (12 + ("v" + std::to_string(i)).size() + 7) / 8 * 8 + 16;
  }
  const std::string plain = describe(GreenNode::make_from(node_kind + 1, statements));
  const auto build = [&](std::size_t expected_bytes) {
    GreenArenaBuilder builder(expected_bytes);
    std::vector<GreenRef> refs;
    for (int i = 0; i < count; ++i) {
      GreenRef name = builder.token(token_kind, "v" + std::to_string(i));
      GreenRef semi = builder.token(token_kind + 1, ";");
      refs.push_back(builder.node(node_kind, std::vector<GreenRef>{name, semi}));
    }
    return builder.share(builder.node(node_kind + 1, refs));
  };
  const std::int64_t bytes_before = detail::green_arena_bytes();
  for (const std::size_t plan : {std::size_t{40} << 20, std::size_t{12} << 20, std::size_t{5} << 20,
                                 std::size_t{40} << 20, std::size_t{3} << 20}) {
    SCOPED_TRACE(plan);
    const GreenNode built = build(plan);
    EXPECT_EQ(describe(built), plain);
    const auto held = static_cast<double>(detail::green_arena_bytes() - bytes_before);
    EXPECT_LE(held, std::max(static_cast<double>(used) * 1.02, static_cast<double>(plan)) + 8192);
  }
  {
    const GreenNode first = build(std::size_t{12} << 20);
    const GreenNode second = build(std::size_t{12} << 20);
    EXPECT_EQ(describe(first), plain);
    EXPECT_EQ(describe(second), plain);
  }
  EXPECT_EQ(detail::green_arena_bytes(), bytes_before);
  // Both blocks of the two trees just freed are kept: a tree of the same
  // plan takes them again.
  const std::uint64_t mapped_before = detail::green_large_blocks_mapped();
  {
    const GreenNode again = build(std::size_t{12} << 20);
    EXPECT_EQ(describe(again), plain);
  }
  EXPECT_EQ(detail::green_large_blocks_mapped(), mapped_before);
}

// Kept large blocks are handed out once each: trees alive at once, built
// after blocks of two sizes were kept, take the kept ones and then map their
// own, and each reads as the tree of counted handles. Run on a thread of its
// own, whose kept blocks are only the ones freed here.
TEST(GreenBuilder, KeptLargeBlocksAreHandedOutOnce) {
  const auto texts_of = [](const std::string& tag) {
    std::vector<std::string> out;
    for (int i = 0; i < 20'000; ++i) out.push_back(tag + std::to_string(i));
    return out;
  };
  const auto plain_tree = [](const std::vector<std::string>& texts) {
    std::vector<GreenElement> tokens;
    for (const std::string& text : texts) tokens.emplace_back(GreenToken::make(token_kind, text));
    return describe(GreenNode::make_from(node_kind, tokens));
  };
  const auto build = [](std::size_t plan, const std::vector<std::string>& texts) {
    GreenArenaBuilder builder(plan);
    std::vector<GreenRef> refs;
    for (const std::string& text : texts) refs.push_back(builder.token(token_kind, text));
    return builder.share(builder.node(node_kind, refs));
  };
  std::thread([&] {
    constexpr std::size_t large = std::size_t{12} << 20;  // one block of 10 MiB
    constexpr std::size_t small = std::size_t{5} << 20;   // one block of 4 MiB
    std::vector<std::vector<std::string>> texts;
    std::vector<std::string> plain;
    for (const char* tag : {"a", "b", "c", "d", "e"}) {
      texts.push_back(texts_of(tag));
      plain.push_back(plain_tree(texts.back()));
    }
    {
      const GreenNode first = build(large, texts[0]);
      const GreenNode second = build(small, texts[1]);
    }
    const std::uint64_t mapped = detail::green_large_blocks_mapped();
    const GreenNode large_again = build(large, texts[2]);
    const GreenNode small_again = build(small, texts[3]);
    EXPECT_EQ(detail::green_large_blocks_mapped(), mapped) << "a kept block was not taken again";
    // Both kept blocks are in use: this tree maps one of its own.
    const GreenNode small_more = build(small, texts[4]);
    EXPECT_EQ(detail::green_large_blocks_mapped(), mapped + 1);
    EXPECT_TRUE(describe(large_again) == plain[2]);
    EXPECT_TRUE(describe(small_again) == plain[3]);
    EXPECT_TRUE(describe(small_more) == plain[4]);
  }).join();
}

// The root handle keeps the whole arena once the builder is gone, as any
// handle does; a builder in an open scope builds into that scope's arena.
TEST(GreenBuilder, SharedRootOutlivesTheBuilder) {
  const std::int64_t arenas_before = detail::green_arenas_live();
  const std::uint64_t freed_before = detail::green_elements_freed_singly();
  GreenNode root;
  GreenToken inner;
  {
    GreenArenaBuilder builder;
    GreenRef a = builder.token(token_kind, "a");
    GreenRef b = builder.token(token_kind, std::string(5000, 'b'));
    GreenRef mid = builder.node(node_kind, std::vector<GreenRef>{a, b, a});
    root = builder.share(builder.node(node_kind, std::vector<GreenRef>{mid, a}));
    EXPECT_EQ(detail::green_arenas_live(), arenas_before + 1);
  }
  EXPECT_EQ(text_of(root), "a" + std::string(5000, 'b') + "aa");
  inner = *root.children()[0].as_node()->children()[1].as_token();
  root = GreenNode();
  EXPECT_EQ(detail::green_arenas_live(), arenas_before + 1) << "freed while a token was held";
  EXPECT_EQ(inner.text(), std::string(5000, 'b'));
  inner = GreenToken();
  EXPECT_EQ(detail::green_arenas_live(), arenas_before);

  {
    GreenArenaScope outer;
    GreenToken before = GreenToken::make(token_kind, "x");
    GreenNode joined;
    {
      GreenArenaBuilder builder;
      EXPECT_EQ(detail::green_arenas_live(), arenas_before + 1) << "a nested builder opens no arena";
      joined = builder.share(builder.node(node_kind, std::vector<GreenRef>{builder.token(token_kind, "y")}));
    }
    root = GreenNode::make(node_kind, {before, joined});
  }
  EXPECT_EQ(text_of(root), "xy");
  root = GreenNode();
  EXPECT_EQ(detail::green_arenas_live(), arenas_before);
  EXPECT_EQ(detail::green_elements_freed_singly(), freed_before);
}

}  // namespace
}  // namespace zarn_tree
