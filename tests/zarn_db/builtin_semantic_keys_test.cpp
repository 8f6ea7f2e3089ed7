// Classification of index, binary-operator and assignment uses by operand
// types, the "may be" predicates, and the hover topics built on them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "zarn_db/builtin/semantic_keys.h"
#include "zarn_db/builtin/topics.h"
#include "zarn_hir/operators.h"
#include "zarn_hir/ty.h"

namespace zarn_db::builtin {
namespace {

using semantic_keys::BuiltinSemanticKey;
using zarn_hir::AssignOperator;
using zarn_hir::BinaryOperator;
using zarn_hir::TypeRef;
using zarn_hir::UnaryOperator;
using Key = BuiltinSemanticKey;

/// An operand type from its annotation text; "-" is an absent operand,
/// "object" an object type with one field, "amb:A | B" the ambiguous type of
/// the members of the union A | B.
std::optional<TypeRef> operand(std::string_view text) {
  // An empty optional stands for an operand whose type is unknown. `ptr` turns it into the null
  // pointer that the classifiers take for a missing operand.
  if (text == "-") return std::nullopt;
  // Handled before the parser sees it, so "object" in the tables is a word of this helper, not an
  // annotation to be parsed. Its single field is the one that the "field of object" topic case
  // asks for.
  if (text == "object") return TypeRef::object({{"name", TypeRef::String}});
  // The text after the four-character prefix is parsed as an ordinary union, and its members are
  // then rebuilt as an ambiguous type. So "amb:bool | blob" parses `bool | blob` and returns the
  // ambiguous type of those two members.
  if (text.substr(0, 4) == "amb:") {
    const auto members = zarn_hir::parse_type_ref(text.substr(4));
    EXPECT_TRUE(members.has_value()) << text;
    const auto span = members->members();
    return TypeRef::ambiguous({span.begin(), span.end()});
  }
  auto parsed = zarn_hir::parse_type_ref(text);
  // ASSERT_TRUE cannot stand here because it returns without a value. A text that does not parse
  // is therefore reported and returned as an empty optional, which the later code cannot tell from
  // "-".
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed;
}

// The pointer leads into the optional that was passed in and is valid only while that optional
// lives. The tests keep the result of `operand` in a local across the call that uses the pointer.
const TypeRef* ptr(const std::optional<TypeRef>& type) { return type ? &*type : nullptr; }

// Both sides of a comparison go through this function, so a failure prints key names, or "none"
// for no key, instead of raw optionals.
std::string describe(std::optional<Key> key) {
  return key ? std::string(semantic_keys::key_name(*key)) : "none";
}

TEST(BuiltinSemanticKeys, Predicates) {
  // Columns: int, blob, bool, array, range, numeric, stringy, map-like,
  // operator-topic type.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"int", "100001001"},
      {"int??", "100001001"},
      {"float", "000001001"},
      {"decimal?", "000001001"},
      {"int | bool", "101001001"},
      {"amb:bool | blob", "011000001"},
      {"(string | array<int>?)?", "000100101"},
      {"char", "000000101"},
      {"range=", "000010000"},
      {"range | ()", "000010000"},
      {"object", "000000011"},
      {"map<string, int>", "000000011"},
      {"bool", "001000000"},
      {"any", "000000000"},
      {"Dynamic", "000000000"},
      {"Point", "000000000"},
      {"Pair<int, string>", "000000000"},
      {"array<int>", "000100001"},
      {"timestamp", "000000000"},
      {"Fn", "000000000"},
      {"fun(int) -> int", "000000000"},
      {"()", "000000000"},
      {"never", "000000000"},
      {"never | decimal?", "000001001"},
  };
  for (const auto& [text, flags] : cases) {
    SCOPED_TRACE(text);
    // Dereferencing is allowed because no row uses "-", the one text for which `operand` returns
    // nothing by design.
    const TypeRef type = *operand(text);
    // The order here must match the column list above the table, because the digits are compared
    // by position. A new predicate needs an entry here and one more digit in each row.
    const bool actual[] = {
        semantic_keys::type_may_be_int(type),      semantic_keys::type_may_be_blob(type),
        semantic_keys::type_may_be_bool(type),     semantic_keys::type_may_be_array(type),
        semantic_keys::type_may_be_range(type),    semantic_keys::type_may_be_numeric(type),
        semantic_keys::type_may_be_stringy(type),  semantic_keys::type_may_be_map_like(type),
        semantic_keys::is_operator_topic_type(type),
    };
    // Joining the flags into one string lets a single comparison show the whole row, so one
    // failure reveals every predicate that differs.
    std::string got;
    for (bool flag : actual) got += flag ? '1' : '0';
    EXPECT_EQ(got, flags);
  }
}

// The receiver picks the family and the index picks between element and range. The receiver has to
// be the plain type: `int?` and `int | string` give no key even though they may be ints. A missing
// index counts as a single element, and `int | range` counts as a range. Only int receivers turn
// down an unsuitable index such as `string`; a string indexed by `bool` still gets StringIndex,
// and maps give MapIndex even for a range.
TEST(BuiltinSemanticKeys, IndexKeysByReceiverAndIndex) {
  struct Case {
    std::string_view receiver;
    std::string_view index;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {"int", "-", Key::IntBitIndex},
      {"int", "int", Key::IntBitIndex},
      {"int", "int?", Key::IntBitIndex},
      {"int", "range", Key::IntBitRangeIndex},
      {"int", "range=?", Key::IntBitRangeIndex},
      {"int", "int | range", Key::IntBitRangeIndex},
      {"int", "string", std::nullopt},
      {"int", "any", std::nullopt},
      {"string", "-", Key::StringIndex},
      {"string", "bool", Key::StringIndex},
      {"string", "range", Key::StringRangeIndex},
      {"blob", "int", Key::BlobIndex},
      {"blob", "range=", Key::BlobRangeIndex},
      {"array<int>", "-", Key::ArrayIndex},
      {"array<int>", "range?", Key::ArrayRangeIndex},
      {"map<string, int>", "range", Key::MapIndex},
      {"object", "-", Key::MapIndex},
      {"int?", "int", std::nullopt},
      {"int | string", "int", std::nullopt},
      {"float", "int", std::nullopt},
      {"any", "int", std::nullopt},
      {"char", "int", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.receiver) + "[" + std::string(c.index) + "]");
    // Only the index may be absent, so it stays an optional in a local that outlives the pointer
    // made from it. The receiver is dereferenced directly, as no row leaves it out.
    const auto index = operand(c.index);
    EXPECT_EQ(describe(semantic_keys::builtin_index_semantic_key(*operand(c.receiver), ptr(index))),
              describe(c.key));
  }
}

// Operators fall into groups with different rules for the operands. Addition and arithmetic need
// both operands, and each operand only has to be possibly of the right kind. Equality and
// comparison can work from one operand alone, membership uses the right one, and coalescing and
// ranges need neither.
TEST(BuiltinSemanticKeys, BinaryKeysByOperatorAndOperands) {
  struct Case {
    BinaryOperator op;
    std::string_view left;
    std::string_view right;
    std::optional<Key> key;
  };
  // Order matters when several kinds fit. `int | array<int>` plus `array<int> | int` passes both
  // the numeric and the array test, and numeric wins because it comes first. `int | string` plus
  // `string` fails the numeric test on the right side and falls through to concatenation. For
  // equality, the expected keys fit taking the left operand if it is an operator-topic type and
  // the right one otherwise: `any == char` is decided by `char`, while `int? == int` is decided by
  // the nullable, which has no key.
  const Case cases[] = {
      // Add tries numeric, stringy, array, blob, map-like in that order.
      {BinaryOperator::Add, "int | string", "int", Key::NumericAddition},
      {BinaryOperator::Add, "int | string", "string", Key::StringConcatenation},
      {BinaryOperator::Add, "int | array<int>", "array<int> | int", Key::NumericAddition},
      {BinaryOperator::Add, "string | array<int>", "array<int>", Key::ArrayConcatenation},
      {BinaryOperator::Add, "string", "char?", Key::StringConcatenation},
      {BinaryOperator::Add, "blob", "blob | ()", Key::BlobConcatenation},
      {BinaryOperator::Add, "object", "map<string, int>", Key::MapMerge},
      {BinaryOperator::Add, "int", "-", std::nullopt},
      {BinaryOperator::Add, "-", "-", std::nullopt},
      {BinaryOperator::Add, "int", "string", std::nullopt},
      {BinaryOperator::Add, "bool", "bool", std::nullopt},
      // Arithmetic, bitwise and shift operators test for numbers.
      {BinaryOperator::Sub, "float", "int", Key::NumericArithmetic},
      {BinaryOperator::BitOr, "float", "int", Key::NumericArithmetic},
      {BinaryOperator::Shr, "decimal?", "int", Key::NumericArithmetic},
      {BinaryOperator::Shl, "string", "int", std::nullopt},
      {BinaryOperator::Pow, "int", "-", std::nullopt},
      // Equality and comparison decide by the chosen operand's own variant.
      {BinaryOperator::Eq, "int?", "int", std::nullopt},
      {BinaryOperator::Eq, "bool", "int", Key::EqualityScalar},
      {BinaryOperator::Eq, "bool", "bool", std::nullopt},
      {BinaryOperator::Eq, "any", "char", Key::EqualityString},
      {BinaryOperator::Eq, "int | string", "int", std::nullopt},
      {BinaryOperator::NotEq, "string", "-", Key::EqualityString},
      {BinaryOperator::NotEq, "-", "array<int>", Key::EqualityContainer},
      {BinaryOperator::Eq, "object", "object", Key::EqualityContainer},
      {BinaryOperator::Eq, "blob", "int", Key::EqualityContainer},
      {BinaryOperator::Lt, "int", "float", Key::ComparisonNumber},
      {BinaryOperator::GtEq, "-", "decimal", Key::ComparisonNumber},
      {BinaryOperator::Gt, "string", "-", Key::ComparisonString},
      {BinaryOperator::LtEq, "blob", "blob", std::nullopt},
      {BinaryOperator::Lt, "bool", "bool", std::nullopt},
      // Membership looks at the right operand only.
      {BinaryOperator::In, "int", "array<int>?", std::nullopt},
      {BinaryOperator::In, "int", "array<int> | string", Key::ContainsArray},
      {BinaryOperator::In, "-", "string", Key::ContainsString},
      {BinaryOperator::In, "bool", "char", std::nullopt},
      {BinaryOperator::In, "int", "bool | range=", Key::ContainsRange},
      {BinaryOperator::In, "int", "amb:blob | array<int>", Key::ContainsBlob},
      {BinaryOperator::In, "string", "object", Key::ContainsMap},
      {BinaryOperator::In, "string", "map<string, int>", Key::ContainsMap},
      {BinaryOperator::In, "int", "-", std::nullopt},
      // Always classified.
      {BinaryOperator::NullCoalesce, "-", "-", Key::NullCoalesce},
      {BinaryOperator::Range, "-", "-", Key::RangeOperator},
      {BinaryOperator::RangeInclusive, "string", "bool", Key::RangeInclusiveOperator},
      // Never classified.
      {BinaryOperator::Or, "bool", "bool", std::nullopt},
      {BinaryOperator::And, "int", "int", std::nullopt},
      // A code past the last operator is no operator at all.
      {static_cast<BinaryOperator>(23), "int", "int", std::nullopt},
      {static_cast<BinaryOperator>(255), "-", "-", std::nullopt},
  };
  for (const Case& c : cases) {
    // The operator is shown by its number, which also works for the codes 23 and 255 that have no
    // enumerator.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + ": " + std::string(c.left) + ", " +
                 std::string(c.right));
    // Both operands need locals, since the classifier receives pointers into them.
    const auto left = operand(c.left);
    const auto right = operand(c.right);
    EXPECT_EQ(describe(semantic_keys::builtin_binary_semantic_key(c.op, ptr(left), ptr(right))),
              describe(c.key));
  }
}

// Compound assignment follows the binary rules with two differences. `+=` on maps has no key,
// although `+` on maps is MapMerge, and the bitwise and shift forms have a key of their own,
// BitwiseAssignment.
TEST(BuiltinSemanticKeys, AssignmentKeysByOperatorAndOperands) {
  struct Case {
    AssignOperator op;
    std::string_view target;
    std::string_view value;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {AssignOperator::Assign, "int", "int", std::nullopt},
      {AssignOperator::NullCoalesceAssign, "-", "-", Key::NullCoalesceAssignment},
      {AssignOperator::AddAssign, "int", "float", Key::NumericAssignment},
      {AssignOperator::AddAssign, "string", "char", Key::StringAppendAssignment},
      {AssignOperator::AddAssign, "array<int>", "array<string>", Key::ArrayAppendAssignment},
      {AssignOperator::AddAssign, "blob?", "blob", Key::BlobAppendAssignment},
      {AssignOperator::AddAssign, "map<string, int>", "object", std::nullopt},
      {AssignOperator::AddAssign, "int", "-", std::nullopt},
      {AssignOperator::SubAssign, "float", "int", Key::NumericAssignment},
      {AssignOperator::SubAssign, "string", "string", std::nullopt},
      {AssignOperator::PowAssign, "decimal", "int | string", Key::NumericAssignment},
      {AssignOperator::ShlAssign, "float", "float", Key::BitwiseAssignment},
      {AssignOperator::BitOrAssign, "int?", "int", Key::BitwiseAssignment},
      {AssignOperator::BitAndAssign, "int", "string", std::nullopt},
      {AssignOperator::BitXorAssign, "-", "int", std::nullopt},
      {static_cast<AssignOperator>(13), "int", "int", std::nullopt},
      {static_cast<AssignOperator>(255), "-", "-", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + ": " + std::string(c.target) + ", " +
                 std::string(c.value));
    const auto target = operand(c.target);
    const auto value = operand(c.value);
    EXPECT_EQ(
        describe(semantic_keys::builtin_assignment_semantic_key(c.op, ptr(target), ptr(value))),
        describe(c.key));
  }
}

// The numbers are pinned as well as the names. Inserting or moving a key so that one of these
// enumerators changes its value makes this test fail.
TEST(BuiltinSemanticKeys, KeyNamesFollowTheTags) {
  EXPECT_EQ(semantic_keys::key_name(Key::ArrayIndex), "ArrayIndex");
  EXPECT_EQ(static_cast<int>(Key::ContainsArray), 11);
  EXPECT_EQ(static_cast<int>(Key::NullCoalesce), 29);
  EXPECT_EQ(static_cast<int>(Key::LogicalNotBool), 38);
  EXPECT_EQ(semantic_keys::key_name(Key::LogicalNotBool), "LogicalNotBool");
}

// The table is built first and the topics later: each row stores a function that parses its
// operands and asks for the topic. The work thus happens inside the loop under SCOPED_TRACE, and a
// failure, including an operand text that does not parse, is reported with the row's name.
TEST(BuiltinTopics, TopicsByUseAndOperandTypes) {
  struct Case {
    std::string_view name;
    // The helpers below return closures of different types; std::function gives them one type so
    // that they fit in one table.
    std::function<std::optional<topics::BuiltinTopic>()> build;
    std::string_view label;  // empty: no topic
    // Read only when `label` is not empty. The 0 in rows without a topic is a filler, though 0 is
    // also the real id of the array index topic.
    int id;
  };
  // The inner lambda copies the string views, not the characters. That holds because the rows pass
  // string literals; a temporary std::string would be gone by the time the row is built.
  const auto index = [](std::string_view receiver, std::string_view idx) {
    return [=] {
      const auto i = operand(idx);
      return topics::builtin_indexer_topic(*operand(receiver), ptr(i));
    };
  };
  // Here "-" is a valid type text and becomes a null pointer, for which the "plus without type"
  // row expects no topic.
  const auto unary = [](UnaryOperator op, std::string_view type) {
    return [=] {
      const auto t = operand(type);
      return topics::builtin_unary_operator_topic(op, ptr(t));
    };
  };
  const auto binary = [](BinaryOperator op, std::string_view left, std::string_view right) {
    return [=] {
      const auto l = operand(left);
      const auto r = operand(right);
      return topics::builtin_binary_operator_topic(op, ptr(l), ptr(r));
    };
  };
  // The receiver is dereferenced, so unlike the operands of the other helpers it cannot be "-".
  const auto property = [](std::string_view receiver, std::string_view name) {
    return [=] { return topics::builtin_property_access_topic(*operand(receiver), name); };
  };
  const auto assign = [](AssignOperator op, std::string_view target, std::string_view value) {
    return [=] {
      const auto t = operand(target);
      const auto v = operand(value);
      return topics::builtin_assignment_operator_topic(op, ptr(t), ptr(v));
    };
  };
  using B = BinaryOperator;
  using A = AssignOperator;
  const Case cases[] = {
      {"array index", index("array<int>", "int"), "array[index] -> any", 0},
      {"array slice", index("array<int>", "range"), "array[range] -> array<any>", 1},
      {"blob index", index("blob", "-"), "blob[index] -> int", 2},
      {"blob slice", index("blob", "range="), "blob[range] -> blob", 3},
      {"string index", index("string", "int"), "string[index] -> char", 4},
      {"string slice", index("string", "range"), "string[range] -> string", 5},
      {"map index", index("object", "string"), R"(map["field"] -> any | ())", 6},
      {"int bit", index("int", "int"), "int[index] -> bool", 9},
      {"int bits", index("int", "range"), "int[range] -> int", 10},
      {"float index", index("float", "int"), "", 0},
      {"nullable int index", index("int?", "int"), "", 0},
      {"any index", index("any", "int"), "", 0},
      {"int by string", index("int", "string"), "", 0},
      {"tag on int", property("int", "tag"), "value.tag -> int", 7},
      {"tag on nullable int", property("int?", "tag"), "value.tag -> int", 7},
      {"tag on any", property("any", "tag"), "value.tag -> int", 7},
      {"tag on nullable map", property("map<string, int>?", "tag"), "map.field -> any | ()", 8},
      {"tag on int or map", property("int | map<string, int>", "tag"), "map.field -> any | ()", 8},
      {"field of object", property("object", "name"), "map.field -> any | ()", 8},
      {"field of map", property("map<string, int>", "name"), "map.field -> any | ()", 8},
      {"field of nullable map", property("map<string, int>?", "name"), "", 0},
      {"field of int", property("int", "name"), "", 0},
      {"in array", binary(B::In, "int", "array<int>"), "value in array -> bool", 11},
      {"in string", binary(B::In, "char", "string"), "char in string -> bool", 11},
      {"in blob", binary(B::In, "int", "blob"), "byte in blob -> bool", 11},
      {"in map", binary(B::In, "string", "object"), "string in map -> bool", 11},
      {"in range", binary(B::In, "int", "range="), "int in range -> bool", 11},
      {"range", binary(B::Range, "-", "-"), "start .. end -> range", 12},
      {"inclusive range", binary(B::RangeInclusive, "-", "-"), "start ..= end -> range=", 13},
      {"addition", binary(B::Add, "int", "float"), "number + number -> number", 14},
      {"bit or on floats", binary(B::BitOr, "float", "float"), "int | int -> int", 15},
      {"bit xor", binary(B::BitXor, "int", "int"), "int ^ int -> int", 15},
      {"bit and", binary(B::BitAnd, "int", "int"), "int & int -> int", 15},
      {"sub", binary(B::Sub, "int", "int"), "number - number -> number", 15},
      {"mul", binary(B::Mul, "int", "int"), "number * number -> number", 15},
      {"div", binary(B::Div, "int", "int"), "number / number -> number", 15},
      {"rem", binary(B::Rem, "int", "int"), "number % number -> number", 15},
      {"pow", binary(B::Pow, "int", "int"), "number ** number -> number", 15},
      {"shl", binary(B::Shl, "int", "int"), "int << int -> int", 15},
      {"shr", binary(B::Shr, "int", "int"), "int >> int -> int", 15},
      {"string equality", binary(B::Eq, "string", "string"), "string == string -> bool", 16},
      {"scalar inequality", binary(B::NotEq, "int", "int"), "value == value -> bool", 16},
      {"container inequality", binary(B::NotEq, "array<int>", "array<int>"),
       "value == value -> bool", 16},
      {"string comparison", binary(B::Lt, "string", "string"), "string < string -> bool", 17},
      {"number comparison", binary(B::GtEq, "int", "int"), "number < number -> bool", 17},
      {"concatenation", binary(B::Add, "string", "char"), "string + string -> string", 18},
      {"array concatenation", binary(B::Add, "array<int>", "array<int>"), "array + array -> array",
       19},
      {"blob concatenation", binary(B::Add, "blob", "blob"), "blob + blob -> blob", 20},
      {"map merge", binary(B::Add, "object", "map<string, int>"), "map + map -> map", 21},
      {"coalesce", binary(B::NullCoalesce, "-", "-"), "value ?? fallback -> value", 22},
      {"logical or", binary(B::Or, "bool", "bool"), "", 0},
      {"add assign", assign(A::AddAssign, "int", "int"), "number += number", 23},
      {"sub assign", assign(A::SubAssign, "float", "int"), "number -= number", 23},
      {"mul assign", assign(A::MulAssign, "int", "int"), "number *= number", 23},
      {"div assign", assign(A::DivAssign, "int", "int"), "number /= number", 23},
      {"rem assign", assign(A::RemAssign, "int", "int"), "number %= number", 23},
      {"pow assign", assign(A::PowAssign, "int", "int"), "number **= number", 23},
      {"string append", assign(A::AddAssign, "string", "string"), "string += string", 24},
      {"array append", assign(A::AddAssign, "array<int>", "array<int>"), "array += array", 25},
      {"blob append", assign(A::AddAssign, "blob", "blob"), "blob += blob", 26},
      {"shl assign", assign(A::ShlAssign, "int", "int"), "int <<= int", 27},
      {"shr assign", assign(A::ShrAssign, "int", "int"), "int >>= int", 27},
      {"bit or assign", assign(A::BitOrAssign, "int", "int"), "int |= int", 27},
      {"bit xor assign", assign(A::BitXorAssign, "int", "int"), "int ^= int", 27},
      {"bit and assign", assign(A::BitAndAssign, "int", "int"), "int &= int", 27},
      {"coalescing assign", assign(A::NullCoalesceAssign, "-", "-"), "value ?" "?= fallback", 28},
      {"plain assign", assign(A::Assign, "int", "int"), "", 0},
      {"unary plus", unary(UnaryOperator::Plus, "int"), "+number -> number", 29},
      {"unary minus on union", unary(UnaryOperator::Minus, "int | bool"), "-number -> number", 30},
      {"not on union", unary(UnaryOperator::Not, "int | bool"), "!bool -> bool", 31},
      {"not on int", unary(UnaryOperator::Not, "int"), "", 0},
      {"minus on string", unary(UnaryOperator::Minus, "string"), "", 0},
      {"plus without type", unary(UnaryOperator::Plus, "-"), "", 0},
      {"unary code past the last", unary(static_cast<UnaryOperator>(3), "int | bool"), "", 0},
      {"binary code past the last", binary(static_cast<B>(23), "int", "int"), "", 0},
      {"assignment code past the last", assign(static_cast<A>(13), "int", "int"), "", 0},
  };
  // This pass collects only the ids that the table expects. The next loop compares each built
  // topic with its row, and the two together show that every id is really produced.
  std::set<int> ids;
  for (const Case& c : cases) {
    // Without this filter the filler 0 of the rows that expect no topic would keep id 0 in the set
    // even if the array index row were removed.
    if (!c.label.empty()) ids.insert(c.id);
  }
  // The set counts distinct ids, so the five membership rows, all with id 11, add just one.
  EXPECT_EQ(ids.size(), 32u);  // every topic id 0..31 is reached above
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto topic = c.build();
    if (c.label.empty()) {
      // The message is evaluated only when the expectation fails, which is exactly when `topic`
      // holds a value, so the dereference is valid.
      EXPECT_FALSE(topic.has_value()) << *topic;
      // The checks below read through `topic`, which is empty here.
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines dereference the topic. A missing topic
    // therefore ends the test and the remaining rows are not tried.
    ASSERT_TRUE(topic.has_value());
    EXPECT_EQ(topic->label, c.label);
    EXPECT_EQ(topic->topic, c.id);
    EXPECT_FALSE(topic->notes.empty());
    EXPECT_LE(topic->notes.size(), 2u);
    // The Usage heading must follow the first blank line directly, so exactly one paragraph
    // precedes it. With a 20-character paragraph the blank line is found at 20 and the heading has
    // to be at 22. If both are missing, npos + 2 wraps around to 1, which differs from npos, so
    // the check still fails.
    EXPECT_EQ(topic->docs.find("## Usage"), topic->docs.find("\n\n") + 2);
    EXPECT_NE(topic->docs.find("## Examples"), std::string::npos);
  }
}

// Scalar and container equality are separate keys whose topics have the same label. A lookup that
// went by label alone would give one of them the other's documentation, which the checks on the
// text would catch.
TEST(BuiltinTopics, SharedLabelsKeepTheirOwnEntries) {
  // Named variables are needed because the topic function takes the operand types by address.
  const TypeRef int_type = TypeRef::Int;
  const TypeRef array_type = *operand("array<int>");
  const auto scalar = topics::builtin_binary_operator_topic(BinaryOperator::NotEq, &int_type, &int_type);
  const auto container =
      topics::builtin_binary_operator_topic(BinaryOperator::NotEq, &array_type, &array_type);
  ASSERT_TRUE(scalar && container);
  EXPECT_EQ(scalar->label, container->label);
  // `rfind` with position 0 can match only at the very start, so this is a prefix test that does
  // not search the rest of the text.
  EXPECT_EQ(scalar->docs.rfind("Compare builtin scalar values", 0), 0u);
  EXPECT_EQ(container->docs.rfind("Compare builtin container values", 0), 0u);
  // The closing parenthesis belongs to the searched text: the link target has to end right after
  // the page name, so a link with a section anchor would not match.
  EXPECT_NE(container->docs.find("book/language/expressions.html)"), std::string::npos);
  EXPECT_NE(scalar->docs.find("book/ref/numbers.html)"), std::string::npos);

  // A null index is enough for a map, since its topic does not depend on the index type.
  const auto map_index = topics::builtin_indexer_topic(*operand("object"), nullptr);
  ASSERT_TRUE(map_index);
  // The whole vector is compared, so the number of notes and their order count as well as their
  // wording.
  EXPECT_EQ(map_index->notes,
            (std::vector<std::string>{
                "Builtin object map indexing syntax.",
                "Equivalent property syntax: map.field when the field name is a valid identifier."}));
}

}  // namespace
}  // namespace zarn_db::builtin

namespace zarn_db::builtin {
namespace {

// The first part checks only that the functions return for types built with more wrapping than the
// bound allows. The second part checks real answers just under the bound, and the third does so
// for a union with very many members.
TEST(BuiltinSemanticKeys, DeepAndWideTypesAreClassifiedSafely) {
  // Nesting up to and past the depth bound of TypeRef.
  TypeRef nullable = TypeRef::Int;
  TypeRef arrays = TypeRef::Int;
  TypeRef unions = TypeRef::Blob;
  // Each round wraps the previous result once more, giving three shapes of nesting: nullables,
  // arrays, and unions whose second member is the previous type.
  for (int i = 0; i < 300; ++i) {
    nullable = TypeRef::nullable(nullable);
    arrays = TypeRef::array(arrays);
    unions = TypeRef::union_of({TypeRef::Unit, unions});
  }
  for (const TypeRef* type : {&nullable, &arrays, &unions}) {
    // However often a type is wrapped, its depth must not pass the bound. The results of the calls
    // after this check are discarded on purpose: past the bound no particular answer is expected.
    EXPECT_LE(type->depth(), zarn_hir::ty::max_type_depth);
    (void)semantic_keys::is_operator_topic_type(*type);
    (void)semantic_keys::contains_semantic_key(*type);
    (void)semantic_keys::builtin_binary_semantic_key(BinaryOperator::Add, type, type);
    (void)topics::builtin_property_access_topic(*type, "tag");
  }
  // Just below the bound the answers are still exact.
  TypeRef deep_int = TypeRef::Int;
  TypeRef deep_blob = TypeRef::Blob;
  // Runs `max_type_depth - 2` times; a bound of 5 would give three wraps. Writing the condition as
  // `i + 1 <` avoids subtracting from an unsigned bound.
  for (std::uint32_t i = 1; i + 1 < zarn_hir::ty::max_type_depth; ++i) {
    deep_int = TypeRef::nullable(deep_int);
    deep_blob = TypeRef::union_of({TypeRef::Unit, deep_blob});
  }
  // The only int sits at the innermost level, so a walk that gave up before reaching it would
  // answer no.
  EXPECT_TRUE(semantic_keys::type_may_be_int(deep_int));
  EXPECT_TRUE(semantic_keys::type_may_be_blob(deep_blob));
  // The membership key has to be found through every nested union, although the other member at
  // each level is just the unit type.
  EXPECT_EQ(describe(semantic_keys::contains_semantic_key(deep_blob)), "ContainsBlob");

  // A very wide union.
  std::vector<TypeRef> members(100000, TypeRef::Bool);
  // The string comes after 100000 bools, and bool has no membership key. The answers below
  // therefore depend on a member at the very end of the list.
  members.push_back(TypeRef::String);
  // The vector is moved into the union, so `members` must not be relied on after this.
  const TypeRef wide = TypeRef::union_of(std::move(members));
  EXPECT_TRUE(semantic_keys::type_may_be_stringy(wide));
  EXPECT_EQ(describe(semantic_keys::contains_semantic_key(wide)), "ContainsString");
  // The same type serves as both operands. Neither side may be a number, so addition falls through
  // to the stringy test, which both sides pass because of that one string member.
  const auto topic = topics::builtin_binary_operator_topic(BinaryOperator::Add, &wide, &wide);
  ASSERT_TRUE(topic.has_value());
  // The id of string concatenation, the same as in the "concatenation" row of the topic table.
  EXPECT_EQ(topic->topic, 18);
}

}  // namespace
}  // namespace zarn_db::builtin
