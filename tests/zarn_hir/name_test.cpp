// The names of a model: lowering interns them in one pool per model, so a
// lowered name must read exactly as the text lowering took it from, equal
// names must share their characters, and every copy of the model must keep
// them readable. A name made from a string owns a copy and behaves like
// one.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corpus.h"
#include "zarn_base/strings.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir {
namespace {

std::string source_at(std::string_view text, TextRange range) {
  return std::string(text.substr(range.start, range.end - range.start));
}

/// Checks every name of `hir` against the string lowering would have made
/// of the source (the token at the record's range), and that equal names
/// share one copy of their characters.
void expect_names_match_source(const FileHir& hir, std::string_view text) {
  std::unordered_map<std::string, const char*> first_seen;
  auto check = [&](const Name& name, std::string expected, const char* what, std::size_t i) {
    ASSERT_EQ(name.view(), expected) << what << ' ' << i;
    ASSERT_EQ(std::string(name), expected) << what << ' ' << i;
    ASSERT_EQ(name.c_str()[name.size()], '\0') << what << ' ' << i;
    if (expected.empty()) return;
    auto [seen, fresh] = first_seen.try_emplace(expected, name.data());
    if (!fresh) {
      ASSERT_EQ(seen->second, name.data()) << "not shared: " << expected;
    }
  };
  for (std::size_t i = 0; i < hir.references.size(); ++i) {
    const Reference& ref = hir.references.raw()[i];
    check(ref.name, source_at(text, ref.range), "reference", i);
  }
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    const Symbol& symbol = hir.symbols.raw()[i];
    check(symbol.name, source_at(text, symbol.range), "symbol", i);
  }
  for (std::size_t i = 0; i < hir.literals.size(); ++i) {
    const LiteralInfo& literal = hir.literals[i];
    ASSERT_TRUE(literal.text.has_value()) << i;
    check(*literal.text, source_at(text, literal.range), "literal", i);
  }
  for (std::size_t i = 0; i < hir.object_fields.size(); ++i) {
    const ObjectFieldInfo& field = hir.object_fields[i];
    std::string expected = source_at(text, field.range);
    if (expected.size() >= 2 && expected.front() == '"' && expected.back() == '"') {
      expected = expected.substr(1, expected.size() - 2);
    }
    check(field.name, expected, "object field", i);
  }
  for (const auto* table : {&hir.reads, &hir.mutations}) {
    for (const SymbolRead& read : *table) {
      for (const ReadPathSegment& segment : read.segments) {
        if (const auto* field = segment.as_field()) {
          ASSERT_FALSE(field->name.empty());
          ASSERT_EQ(first_seen.count(std::string(field->name)), 1u) << field->name;
          ASSERT_EQ(first_seen[std::string(field->name)], field->name.data());
        }
      }
    }
  }
}

TEST(ModelNames, MatchTheSourceTextOnGeneratedSources) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    const std::string source = zarn_bench::generate_source(8000, seed);
    // Whole, and cut anywhere (broken code).
    for (std::size_t cut : {source.size(), source.size() / 3, source.size() / 2 + 5}) {
      SCOPED_TRACE(cut);
      const std::string text = source.substr(0, cut);
      auto parse = zarn_syntax::parse_text(text);
      const FileHir hir = lowering::lower_file(parse);
      ASSERT_NE(hir.names, nullptr);
      ASSERT_FALSE(hir.references.empty());
      ASSERT_FALSE(hir.symbols.empty());
      expect_names_match_source(hir, text);
    }
  }
}

TEST(ModelNames, HandWrittenKindsMatchTheSourceText) {
  // Quoted object fields, string literals, member paths, a long name and
  // one that appears in every role.
  const std::string source =
      "/// @type Num\n"
      "let a_rather_long_name_for_a_variable = #{ \"quoted\": 1, plain: \"s\", x: 'c', \"\": #\"raw\"#, x };\n"
      "fn x(x) { x.x.x = a_rather_long_name_for_a_variable.plain; x[0].quoted }\n"
      "let s = `t ${x(1)}`; import lib as x; export let y = x::x::z;\n";
  auto parse = zarn_syntax::parse_text(source);
  const FileHir hir = lowering::lower_file(parse);
  ASSERT_FALSE(hir.object_fields.empty());
  ASSERT_FALSE(hir.literals.empty());
  expect_names_match_source(hir, source);
}

TEST(ModelNames, CopiesKeepTheirNamesAfterTheOriginalIsGone) {
  const std::string source =
      "let some_long_name_to_leave_the_small_buffer = #{field_name: \"text of a literal\"};\n"
      "fn f(p) { some_long_name_to_leave_the_small_buffer.field_name + p }\n";
  auto parse = zarn_syntax::parse_text(source);
  const std::string expected = dump_hir(lowering::lower_file(parse), source);
  FileHir copied;
  Name kept;
  {
    FileHir original = lowering::lower_file(parse);
    copied = original;
    kept = original.symbols.raw().front().name;
  }
  // Reuse the freed memory before reading the names again.
  for (int i = 0; i < 3; ++i) (void)lowering::lower_file(zarn_syntax::parse_text(source + source));
  EXPECT_EQ(dump_hir(copied, source), expected);
  EXPECT_EQ(kept, "some_long_name_to_leave_the_small_buffer");
  expect_names_match_source(copied, source);
}

TEST(Name, MadeFromAStringBehavesLikeTheString) {
  const std::string long_text = "a name longer than any small-string buffer";
  struct Case {
    const char* label;
    Name name;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", Name(), ""});
  cases.push_back({"empty string", Name(std::string()), ""});
  cases.push_back({"char pointer", Name("abc"), "abc"});
  cases.push_back({"string", Name(long_text), long_text});
  cases.push_back({"view", Name(std::string_view(long_text).substr(2, 4)), "name"});
  cases.push_back({"embedded nul", Name(std::string_view("a\0b", 3)), std::string("a\0b", 3)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Name& name = c.name;
    EXPECT_EQ(name.view(), c.text);
    EXPECT_EQ(name.size(), c.text.size());
    EXPECT_EQ(name.empty(), c.text.empty());
    EXPECT_EQ(name.c_str()[name.size()], '\0');
    EXPECT_TRUE(name == c.text);
    EXPECT_TRUE(c.text == name);
    EXPECT_FALSE(name != c.text);
    EXPECT_EQ(std::hash<Name>()(name), std::hash<std::string_view>()(c.text));
    EXPECT_EQ(std::string(name) + "!", c.text + "!");
    EXPECT_EQ("<" + name, "<" + c.text);
    std::ostringstream os;
    os << name;
    EXPECT_EQ(os.str(), c.text);

    // Copies own their characters: they outlive the original and compare
    // equal to it.
    auto* original = new Name(name);
    Name copy(*original);
    Name assigned;
    assigned = *original;
    delete original;
    EXPECT_EQ(copy, c.text);
    EXPECT_EQ(assigned, c.text);
    Name moved(std::move(copy));
    EXPECT_EQ(moved, c.text);
    EXPECT_TRUE(copy.empty());
    Name& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned, c.text);
  }
}

TEST(Name, OrdersAndKeysLikeStrings) {
  const std::vector<std::string> texts = {"b", "a", "ab", "", "B", "aa", "a"};
  std::set<std::string> plain(texts.begin(), texts.end());
  std::set<Name> names(texts.begin(), texts.end());
  ASSERT_EQ(names.size(), plain.size());
  auto it = names.begin();
  for (const std::string& text : plain) EXPECT_EQ(*it++, text);
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      EXPECT_EQ(Name(a) < Name(b), a < b) << a << ' ' << b;
      EXPECT_EQ(Name(a) < b, a < b) << a << ' ' << b;
      EXPECT_EQ(Name(a) == Name(b), a == b) << a << ' ' << b;
    }
  }
  // Looked up in maps keyed by strings.
  std::map<std::string, int> by_string{{"ab", 1}};
  EXPECT_EQ(by_string.count(Name("ab")), 1u);
  std::unordered_map<std::string, int> hashed{{"ab", 2}};
  EXPECT_EQ(hashed.at(Name("ab")), 2);
}

/// The pool's table of names grows many times over a file's names: every
/// text interned again, before and after the growth, must give back the
/// characters of its first interning, and different texts (of every length
/// around the hash's eight-byte steps, differing in one byte only) must
/// never share them.
TEST(NamePool, InternsEachTextOnceThroughEveryGrowth) {
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= 19; ++length) {
    for (char last = 'a'; last <= 'z'; ++last) {
      std::string text(length, 'x');
      text.back() = last;
      texts.push_back(text);
    }
  }
  for (int i = 0; i < 5000; ++i) texts.push_back("name" + std::to_string(i));
  NamePool pool;
  std::unordered_map<std::string, const char*> first;
  std::set<const char*> distinct;
  for (const std::string& text : texts) {
    const Name name = pool.intern(text);
    ASSERT_EQ(name.view(), text);
    auto [it, inserted] = first.emplace(text, name.data());
    ASSERT_TRUE(inserted || it->second == name.data()) << text;
    distinct.insert(name.data());
  }
  EXPECT_EQ(distinct.size(), first.size());
  // Again, in reverse, each from a fresh copy of its characters.
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    const std::string copy = *it;
    EXPECT_EQ(pool.intern(copy).data(), first.at(*it)) << *it;
  }
  EXPECT_TRUE(pool.intern("").empty());
}

}  // namespace
}  // namespace zarn_hir
