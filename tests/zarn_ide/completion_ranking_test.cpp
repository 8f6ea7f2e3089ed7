/*
 * Checks how completion items are scored, matched against the typed prefix, compared by type and
 * finally ordered. Signals gathered in a CompletionRelevance are turned into a score, and
 * rank_completion_items combines that score with match, source and kind into a sort text and sorts
 * the list in place. Tables pin single rules with exact values. Two further tests generate many
 * inputs from a fixed seed and compare the results with a plain, slower way of computing them.
 */
#include "zarn_ide/completion/ranking.h"

#include "zarn_base/strings.h"
#include "zarn_test_support/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {
namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::SymbolKind;
using zarn_hir::TypeRef;

TypeRef fun(std::vector<TypeRef> params, TypeRef ret) {
  return TypeRef::function(FunctionTypeRef{std::move(params), std::move(ret)});
}

CompletionContext context_at(std::string_view fixture_text) {
  const zarn_test_support::Fixture fixture = zarn_test_support::parse_fixture(fixture_text);
  return completion_context(fixture.text(), fixture.cursor);
}

TEST(CompletionRanking, ScoreOfEachSignal) {
  // The neutral score, 2147483647, lies in the middle of the unsigned range, so signals can add to
  // it or take from it without wrapping.
  const std::uint32_t base = 0x7FFFFFFFu;
  struct Case {
    std::string_view name;
    CompletionRelevance relevance;
    std::uint32_t expected;
  };
  // Starts from default signals and sets just those a row names, so each expected value shows the
  // effect of these alone.
  auto with = [](auto set) {
    CompletionRelevance r;
    set(r);
    return r;
  };
  // The first local row adds up to 15: 2147483647 + 15 = 2147483662. An import costs 24, of which
  // a module depth of 2 gives back 4. The four call signals together add 10 + 6 + 10 + 3 = 29.
  const Case cases[] = {
      {"nothing", {}, base},
      {"local in the innermost scope, prefix",
       with([](auto& r) {
         r.is_local = true;
         r.scope_distance = 0;
         r.name_match = NameMatch::Prefix;
       }),
       2147483662u},
      {"far scope adds nothing", with([](auto& r) { r.scope_distance = 9; }), base},
      {"import needed, depth 2", with([](auto& r) {
         r.needs_import = true;
         r.module_depth = 2;
       }),
       base - 24 + 4},
      {"call signals", with([](auto& r) {
         r.callable_at_call = true;
         r.arity_matches = true;
         r.signature_match = MatchLevel::Exact;
         r.active_argument_match = MatchLevel::Compatible;
       }),
       base + 10 + 6 + 10 + 3},
      {"expected type", with([](auto& r) { r.expected_type_match = MatchLevel::Exact; }), base + 18},
      {"postfix exact", with([](auto& r) { r.postfix_match = MatchLevel::Exact; }), base + 100},
      {"postfix other", with([](auto& r) { r.postfix_match = MatchLevel::Compatible; }), base - 5},
      {"subsequence", with([](auto& r) { r.name_match = NameMatch::Subsequence; }), base + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(completion_score(c.relevance), c.expected);
  }
}

TEST(CompletionRanking, NameMatch) {
  struct Case {
    std::string_view label;
    std::string_view fixture;
    NameMatch expected;
  };
  // Case is ignored, so `count` matches `Count` exactly. For `mcn` the letters occur in order in
  // `my_count`, which makes it a subsequence, while `xc` fails on `count` for want of an `x`. An
  // empty prefix gives None, not a prefix match. The last label starts with a two-byte letter that
  // the scan has to step over.
  const Case cases[] = {
      {"count", "co$0", NameMatch::Prefix},     {"Count", "count$0", NameMatch::Exact},
      {"MyCount", "mycO$0", NameMatch::Prefix}, {"my_count", "mcn$0", NameMatch::Subsequence},
      {"count", "xc$0", NameMatch::None},       {"count", "$0", NameMatch::None},
      {"\xC3\x89t", "t$0", NameMatch::Subsequence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(completion_name_match(c.label, context_at(c.fixture)), c.expected);
  }
}

/// The name match spelt out on lower-cased copies.
NameMatch plain_name_match(std::string_view label, std::string_view prefix) {
  // Has to come first: each label starts with the empty string and would otherwise count as a
  // prefix match.
  if (prefix.empty()) return NameMatch::None;
  const std::string lower_label = zarn_base::ascii_lowercase(label);
  const std::string lower_prefix = zarn_base::ascii_lowercase(prefix);
  // The tests run from strict to loose. An exact match is also a prefix match, and a prefix match
  // is also a subsequence, so another order would report the weaker kind.
  if (lower_label == lower_prefix) return NameMatch::Exact;
  if (std::string_view(lower_label).starts_with(lower_prefix)) return NameMatch::Prefix;
  // Takes each prefix letter at the first place it fits. With `mcn` and `my_count` that is at
  // positions 0, 3 and 6, so all three are matched.
  std::size_t matched = 0;
  for (char c : lower_label) {
    if (matched < lower_prefix.size() && c == lower_prefix[matched]) ++matched;
  }
  return matched == lower_prefix.size() ? NameMatch::Subsequence : NameMatch::None;
}

TEST(CompletionRanking, NameMatchAgreesWithThePlainOneOnGeneratedNames) {
  // Short names over a small alphabet of both cases, so that every kind of
  // match occurs.
  const std::string alphabet = "aAbB_\xC3";
  // A fixed seed makes each run produce the same names, so a failure can be repeated.
  std::uint32_t state = 7;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short cycles.
    return (state >> 16) & 0x7FFFu;
  };
  // Gives a word of 0 to max letters, so empty labels and empty prefixes occur too.
  auto word = [&](std::size_t max) {
    std::string out;
    for (std::size_t n = next() % (max + 1); n > 0; --n) out += alphabet[next() % alphabet.size()];
    return out;
  };
  // One counter for each kind of match, indexed by the enum's value. A fifth kind would need a
  // larger array.
  std::size_t seen[4] = {};
  for (int i = 0; i < 4000; ++i) {
    const std::string label = word(6);
    CompletionContext context;
    const std::string prefix = word(3);
    context.prefix = prefix;
    const NameMatch expected = plain_name_match(label, prefix);
    ++seen[static_cast<int>(expected)];
    ASSERT_EQ(completion_name_match(label, context), expected) << label << " / " << prefix;
  }
  for (std::size_t count : seen) EXPECT_GT(count, 0u);
}

TEST(CompletionRanking, TypesCouldUnify) {
  const TypeRef small = TypeRef::object({ObjectField{"a", TypeRef::Int}});
  const TypeRef big = TypeRef::object({ObjectField{"a", TypeRef::Int}, ObjectField{"b", TypeRef::String}});
  struct Case {
    std::string_view name;
    TypeRef a;
    TypeRef b;
    bool expected;
  };
  // The relation is not symmetric, so the order of the operands matters. For objects, each field
  // of the first must be found in the second: `{a}` goes into `{a, b}`, but not the other way
  // round. A union or an ambiguous type fits when one of its members does, and functions and
  // generics must agree in their number of parameters or arguments.
  const Case cases[] = {
      {"nullable and inner", TypeRef::nullable(TypeRef::Int), TypeRef::Int, true},
      {"int into union", TypeRef::Int, TypeRef::union_of({TypeRef::String, TypeRef::Int}), true},
      {"unknown is no int", TypeRef::Unknown, TypeRef::Int, false},
      {"fewer fields into more", small, big, true},
      {"more fields into fewer", big, small, false},
      // With only `b` nullable the operands swap, so the object rule runs the
      // other way round: this pins that reading.
      {"nullable b swaps the operands", small, TypeRef::nullable(big), false},
      {"nullable b swapped, other way", big, TypeRef::nullable(small), true},
      {"function into Fn", fun({TypeRef::Int}, TypeRef::Int), TypeRef::FnPtr, true},
      {"Fn into function", TypeRef::FnPtr, fun({}, TypeRef::Unit), true},
      {"functions by parameters and return", fun({TypeRef::nullable(TypeRef::Int)}, TypeRef::Int),
       fun({TypeRef::Int}, TypeRef::Int), true},
      {"functions of other arity", fun({}, TypeRef::Int), fun({TypeRef::Int}, TypeRef::Int), false},
      {"named and generic of one name", TypeRef::generic("Box", {TypeRef::Int}), TypeRef::named("Box"),
       true},
      {"generic arguments", TypeRef::generic("P", {TypeRef::Int}),
       TypeRef::generic("P", {TypeRef::union_of({TypeRef::Int, TypeRef::Bool})}), true},
      {"generic of other arity", TypeRef::generic("P", {TypeRef::Int}), TypeRef::generic("P", {}),
       false},
      {"arrays by element", TypeRef::array(TypeRef::nullable(TypeRef::Int)),
       TypeRef::array(TypeRef::Int), true},
      {"maps by key and value", TypeRef::map(TypeRef::String, TypeRef::Int),
       TypeRef::map(TypeRef::String, TypeRef::Float), false},
      {"ambiguous member", TypeRef::ambiguous({TypeRef::Float, TypeRef::Int}), TypeRef::Int, true},
      {"scalars", TypeRef::Int, TypeRef::Float, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(types_could_unify(c.a, c.b), c.expected);
  }
}

TEST(CompletionRanking, CallAndTypeSignals) {
  const TypeRef fn = fun({TypeRef::Int, TypeRef::String}, TypeRef::Bool);
  CompletionCallInfo call;
  call.argument_count = 2;
  // Counted from zero, so the active argument is the second one, the String.
  call.active_parameter = 1;
  call.argument_types = std::vector<std::optional<TypeRef>>{TypeRef::Int, TypeRef::String};

  CompletionRelevance r;
  // No symbol kind is given here, so the item counts as callable by its function type alone.
  apply_call_signals(r, context_at("f$0(1, \"\")"), &fn, std::nullopt, call);
  EXPECT_TRUE(r.callable_at_call);
  EXPECT_TRUE(r.arity_matches);
  EXPECT_EQ(r.signature_match, MatchLevel::Exact);
  EXPECT_EQ(r.active_argument_match, MatchLevel::Exact);

  // Without a `(` after the cursor no call signal is set.
  CompletionRelevance none;
  // Type and symbol kind would both make it callable, so only the missing paren can keep the
  // signals at their defaults.
  apply_call_signals(none, context_at("f$0"), &fn, SymbolKind::Function, call);
  EXPECT_EQ(none, CompletionRelevance{});

  // A function symbol of unknown type is callable but matches nothing.
  CompletionRelevance untyped;
  apply_call_signals(untyped, context_at("f$0("), nullptr, SymbolKind::Function, call);
  EXPECT_TRUE(untyped.callable_at_call);
  EXPECT_FALSE(untyped.arity_matches);

  // A vague argument type matches no parameter.
  call.argument_types = std::vector<std::optional<TypeRef>>{TypeRef::Int, TypeRef::Dynamic};
  CompletionRelevance vague;
  apply_call_signals(vague, context_at("f$0("), &fn, std::nullopt, call);
  EXPECT_EQ(vague.active_argument_match, MatchLevel::None);

  EXPECT_EQ(expected_type_match(&TypeRef::Int, &TypeRef::Int), MatchLevel::Exact);
  // The function takes pointers, so the nullable type needs a named object that outlives the call.
  const TypeRef maybe_int = TypeRef::nullable(TypeRef::Int);
  EXPECT_EQ(expected_type_match(&TypeRef::Int, &maybe_int), MatchLevel::Compatible);
  EXPECT_EQ(expected_type_match(&TypeRef::Int, &TypeRef::String), MatchLevel::None);
  EXPECT_EQ(expected_type_match(nullptr, &TypeRef::Int), MatchLevel::None);
}

// Builds an item with just the fields that ranking is tested on; the sort text is left for
// rank_completion_items to fill in.
CompletionItem item(std::string label, CompletionSource source, CompletionKind kind,
                    CompletionRelevance relevance = {}) {
  CompletionItem out;
  out.label = std::move(label);
  out.source = source;
  out.kind = kind;
  out.relevance = relevance;
  return out;
}

// Puts labels and sort texts into one string, so that a failure shows the whole order at once.
std::string order(const std::vector<CompletionItem>& items) {
  std::string out;
  for (const CompletionItem& i : items) out += i.label + " " + i.sort_text + "\n";
  return out;
}

TEST(CompletionRanking, SortTextAndOrder) {
  CompletionRelevance local;
  local.is_local = true;
  local.scope_distance = 0;
  local.name_match = NameMatch::Prefix;
  std::vector<CompletionItem> items = {
      item("cos", CompletionSource::Builtin, CompletionKind::Function),
      item("count", CompletionSource::Visible, CompletionKind::Variable, local),
      item("Color", CompletionSource::Project, CompletionKind::Constant),
      item("xco", CompletionSource::Visible, CompletionKind::Function),
  };
  // The sort text starts with 4294967295 minus the score, so higher scores sort first: for
  // `count`, 4294967295 - 2147483662 = 2147483633. Then come the ranks of match, source and kind,
  // and the label in lower case. `Color` and `cos` tie on score and match, so the source decides,
  // 2 before 4. `xco` has the better source but goes last, as its match rank 2 is compared
  // earlier.
  rank_completion_items(items, context_at("co$0"));
  EXPECT_EQ(order(items),
            "count 2147483633:1:0:0:count\n"
            "Color 2147483648:1:2:1:color\n"
            "cos 2147483648:1:4:2:cos\n"
            "xco 2147483648:2:0:2:xco\n");

  // In a member access members come before builtins and postfix templates of
  // equal score; items equal in everything keep their order.
  std::vector<CompletionItem> members = {
      item("len", CompletionSource::Postfix, CompletionKind::Snippet),
      item("len", CompletionSource::Builtin, CompletionKind::Function),
      item("len", CompletionSource::Member, CompletionKind::Member),
      item("len", CompletionSource::Member, CompletionKind::Member),
  };
  // The two members are equal in all that ranking compares, so a text is needed to tell them apart
  // and to show that the first one stays first.
  members[2].documentation = "first";
  members[3].documentation = "second";
  rank_completion_items(members, context_at("x.$0"));
  EXPECT_EQ(members[0].documentation, "first");
  EXPECT_EQ(members[1].documentation, "second");
  EXPECT_EQ(members[2].source, CompletionSource::Builtin);
  EXPECT_EQ(members[3].source, CompletionSource::Postfix);
}

// Compares the ranking with a plain sort by the sort texts it produced. Whatever way
// rank_completion_items compares items, it must agree with the order a reader of these texts would
// get.
TEST(CompletionRanking, OrderAgreesWithTheSortTextOrderOnGeneratedItems) {
  // Labels over a small alphabet of both cases with long shared starts, so
  // that scores, ranks and the first bytes of labels tie often.
  const std::string_view starts[] = {"", "a", "ab", "abcdefgh", "abcdefghij", "ABCDEFGH", "\xC3\x89"};
  const std::string alphabet = "aAbB_z";
  std::uint32_t state = 11;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFFu;
  };
  // Covers a typed prefix, a member access and an empty prefix. The generator is not reset between
  // them, so each gets a different list.
  for (const std::string_view fixture : {"a$0", "x.$0", "$0"}) {
    SCOPED_TRACE(fixture);
    const CompletionContext context = context_at(fixture);
    std::vector<CompletionItem> items;
    for (int i = 0; i < 600; ++i) {
      CompletionItem it;
      it.label = std::string(starts[next() % std::size(starts)]);
      for (std::size_t n = next() % 4; n > 0; --n) it.label += alphabet[next() % alphabet.size()];
      it.source = static_cast<CompletionSource>(next() % 7);
      it.kind = static_cast<CompletionKind>(next() % 4);
      // Set at random and not derived from the label, so scores vary independently of how the
      // label really matches.
      it.relevance.name_match = static_cast<NameMatch>(next() % 4);
      it.relevance.is_local = next() % 3 == 0;
      it.relevance.scope_distance = next() % 2;
      // The item's index serves as its identity: labels repeat, and ranking moves the items
      // around.
      it.documentation = std::to_string(i);
      items.push_back(std::move(it));
    }
    // Ranks a copy, because the unsorted list is still needed. Its indexes lead each sort text
    // back to the item it belongs to, and its order decides between equal items.
    std::vector<CompletionItem> ranked = items;
    rank_completion_items(ranked, context);
    // The plain order: by sort text, then label, keeping equal items in
    // their order (equal sort texts have equal source ranks).
    for (const CompletionItem& r : ranked) items[std::stoul(*r.documentation)].sort_text = r.sort_text;
    std::vector<CompletionItem> plain = items;
    // The sort has to be stable, or equal items could change places and the comparison would fail
    // by chance. Comparing the leading numbers as text is sound because scores near the neutral
    // value leave ten digits in each.
    std::stable_sort(plain.begin(), plain.end(), [](const CompletionItem& x, const CompletionItem& y) {
      if (x.sort_text != y.sort_text) return x.sort_text < y.sort_text;
      return x.label < y.label;
    });
    ASSERT_EQ(plain.size(), ranked.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      // Compares the indexes kept in the documentation, which also notices two items of the same
      // label and sort text being swapped.
      ASSERT_EQ(plain[i].documentation, ranked[i].documentation) << i << " " << plain[i].sort_text;
    }
  }
}

}  // namespace
}  // namespace zarn_ide::completion
