#include "zarn_db/builtin/topics.h"

#include <array>
#include <span>

#include "zarn_db/builtin/semantic_keys.h"
#include "zarn_db/builtin/signatures/docs.h"

namespace zarn_db::builtin::topics {
namespace {

using semantic_keys::BuiltinSemanticKey;
using zarn_hir::AssignOperator;
using zarn_hir::BinaryOperator;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;
using zarn_hir::UnaryOperator;

/// The constant content of one topic entry. Unused trailing list entries
/// are empty.
struct TopicEntry {
  std::uint8_t topic = 0;
  std::string_view label;
  std::array<std::string_view, 2> notes{};
  std::string_view summary;
  std::array<std::string_view, 3> usage{};
  std::array<std::string_view, 7> examples{};
  std::string_view page;
};

template <std::size_t N>
std::span<const std::string_view> present(const std::array<std::string_view, N>& texts) {
  std::size_t n = 0;
  while (n < N && !texts[n].empty()) ++n;
  return std::span<const std::string_view>(texts.data(), n);
}

// Membership shares everything but the label.
constexpr std::array<std::string_view, 2> contains_notes{"Builtin membership operator."};
constexpr std::string_view contains_summary =
    "Check whether the right-hand collection, map, or range contains the left-hand value.";
constexpr std::array<std::string_view, 3> contains_usage{"let found = value in collection;"};
constexpr std::array<std::string_view, 7> contains_examples{
    "let ok = 2 in [1, 2, 3];",
    "// ok == true",
    R"(let has_name = "name" in #{ name: "Orbit" };)",
    "// has_name == true",
    "let inside = 3 in 1..=5;",
    "// inside == true"};
constexpr std::string_view contains_page = "language/expressions.html";

constexpr TopicEntry contains_entry(std::string_view label) {
  return TopicEntry{11, label, contains_notes, contains_summary, contains_usage, contains_examples,
                    contains_page};
}

constexpr TopicEntry numeric_entry(std::string_view label, std::string_view summary,
                                   std::string_view line, std::string_view result) {
  return TopicEntry{15, label, {"Builtin numeric operator."}, summary, {line}, {line, result},
                    "ref/numbers.html"};
}

constexpr TopicEntry numeric_assign_entry(std::string_view label, std::string_view summary,
                                          std::string_view init, std::string_view line,
                                          std::string_view result) {
  return TopicEntry{23, label, {"Builtin numeric assignment operator."}, summary, {line},
                    {init, line, result}, "ref/numbers.html"};
}

constexpr TopicEntry bitwise_assign_entry(std::string_view label, std::string_view summary,
                                          std::string_view init, std::string_view line,
                                          std::string_view result) {
  return TopicEntry{27, label, {"Builtin bitwise assignment operator."}, summary, {line},
                    {init, line, result}, "language/bit-fields.html"};
}

constexpr TopicEntry array_index_entry{
    0,
    "array[index] -> any",
    {"Builtin array indexing syntax."},
    "Index an array by zero-based position to read or write a single element. Negative indices "
    "count from the end of the array.",
    {"let value = items[0];", "items[1] = 42;"},
    {"let items = [10, 20, 30];", "let first = items[0];", "// first == 10", "items[-1] = 99;",
     "// items == [10, 20, 99]"},
    "ref/arrays.html"};

constexpr TopicEntry array_slice_entry{
    1,
    "array[range] -> array<any>",
    {"Builtin array slicing syntax."},
    "Slice an array with a range to produce a new array containing the selected elements.",
    {"let part = items[1..3];", "items[1..=2] = [7, 8];"},
    {"let items = [10, 20, 30, 40];", "let middle = items[1..3];", "// middle == [20, 30]",
     "items[1..=2] = [7, 8];", "// items == [10, 7, 8, 40]"},
    "ref/arrays.html"};

constexpr TopicEntry blob_index_entry{
    2,
    "blob[index] -> int",
    {"Builtin BLOB byte indexing syntax."},
    "Index a BLOB by byte position to read or write a single byte. Negative indices count from "
    "the end of the BLOB.",
    {"let byte = buf[0];", "buf[1] = 255;"},
    {"let buf = blob(3, 0);", "buf[1] = 255;", "// buf == [0, 255, 0]", "let byte = buf[-1];",
     "// byte == 0"},
    "language/blobs.html"};

constexpr TopicEntry blob_slice_entry{
    3,
    "blob[range] -> blob",
    {"Builtin BLOB slice indexing syntax."},
    "Slice a BLOB with a range to produce a new BLOB containing the selected bytes.",
    {"let part = buf[1..3];", "buf[1..=2] = blob(2, 9);"},
    {"let buf = blob(4, 7);", "let part = buf[1..3];", "// part contains the middle bytes",
     "buf[1..=2] = blob(2, 9);", "// buf now has 9 in the replaced positions"},
    "language/blobs.html"};

constexpr TopicEntry string_index_entry{
    4,
    "string[index] -> char",
    {"Builtin string character indexing syntax."},
    "Index a string by character position to read or write a single character. Negative indices "
    "count from the end of the string.",
    {"let ch = text[0];", "text[-1] = '!';"},
    {R"(let text = "hello";)", "let first = text[0];", "// first == 'h'", "text[-1] = '!';",
     R"(// text == "hell!")"},
    "ref/strings-chars.html"};

constexpr TopicEntry string_slice_entry{
    5,
    "string[range] -> string",
    {"Builtin string slice indexing syntax."},
    "Slice a string with a character range to produce a new string containing the selected "
    "characters.",
    {"let part = text[1..3];", R"(text[1..=2] = "HA";)"},
    {R"(let text = "hello";)", "let part = text[1..3];", R"(// part == "el")",
     R"(text[1..=2] = "HA";)", R"(// text == "hHAlo")"},
    "ref/strings-chars.html"};

constexpr TopicEntry map_index_entry{
    6,
    R"(map["field"] -> any | ())",
    {"Builtin object map indexing syntax.",
     "Equivalent property syntax: map.field when the field name is a valid identifier."},
    "Index an object map by property name to read or write a field. Missing fields read as `()` "
    "until written. This is the bracket form of object-map property access and is "
    "interchangeable with dot syntax when the field name is a valid identifier.",
    {R"(let value = record["name"];)", R"(record["active"] = true;)", "let same = record.name;"},
    {R"(let record = #{ name: "Orbit" };)", R"(let value = record["name"];)",
     R"(// value == "Orbit")", R"(record["active"] = true;)",
     R"(// record == #{ name: "Orbit", active: true })", "let same = record.name;",
     R"(// same == "Orbit")"},
    "ref/object-maps.html"};

constexpr TopicEntry tag_property_entry{
    7,
    "value.tag -> int",
    {"Builtin dynamic tag property available on Zarn values.",
     "Function-style access is also available through tag(value) and set_tag(value, int)."},
    "Read or write the dynamic tag stored on any Zarn value. The tag defaults to `0`, can also be "
    "accessed through `tag(value)` and `set_tag(value, int)`, and can be used as a bit-field "
    "through indexing syntax.",
    {"let current = value.tag;", "value.tag = 123;", "value.tag[3..5] = 2;"},
    {"let value = 42;", "let initial = value.tag;", "// initial == 0", "value.tag = 123;",
     "// value.tag == 123", "value.tag[3..5] = 2;", "// bits 3..=5 of the tag now store 2"},
    "language/dynamic-tag.html"};

constexpr TopicEntry map_property_entry{
    8,
    "map.field -> any | ()",
    {"Builtin object map property access syntax.",
     R"(Equivalent indexing syntax: map["field"] for dynamic or quoted property access.)"},
    "Access an object map property by name using dot syntax. Missing fields read as `()` until "
    "written. This is interchangeable with bracket indexing when the field name is a valid "
    "identifier.",
    {"let value = record.name;", "record.active = true;", R"(let same = record["name"];)"},
    {R"(let record = #{ name: "Orbit" };)", "let value = record.name;", R"(// value == "Orbit")",
     "record.active = true;", R"(// record == #{ name: "Orbit", active: true })",
     R"(let same = record["name"];)", R"(// same == "Orbit")"},
    "ref/object-maps.html"};

constexpr TopicEntry int_bit_entry{
    9,
    "int[index] -> bool",
    {"Builtin integer bit-field indexing syntax."},
    "Index an integer as a bit-field to read or write a single bit. Non-negative indices count "
    "from the least-significant bit, while negative indices count from the most-significant bit.",
    {"let flag = value[3];", "value[3] = true;"},
    {"let value = 0b1010;", "let flag = value[1];", "// flag == true", "let high = value[-1];",
     "// high reads from the most-significant side", "value[0] = true;",
     "// value now has bit 0 enabled"},
    "language/bit-fields.html"};

constexpr TopicEntry int_bit_range_entry{
    10,
    "int[range] -> int",
    {"Builtin integer bit-field range indexing syntax."},
    "Slice an integer bit-field with a range to extract or replace a group of bits. Range indices "
    "count from the least-significant bit.",
    {"let data = value[4..=11];", "value[4..=11] = 0b1010;"},
    {"let value = 0b110110;", "let middle = value[1..4];", "// middle == 0b011",
     "value[1..=3] = 0b000;", "// value now has the selected bits cleared"},
    "language/bit-fields.html"};

constexpr TopicEntry contains_array_entry = contains_entry("value in array -> bool");
constexpr TopicEntry contains_string_entry = contains_entry("char in string -> bool");
constexpr TopicEntry contains_blob_entry = contains_entry("byte in blob -> bool");
constexpr TopicEntry contains_map_entry = contains_entry("string in map -> bool");
constexpr TopicEntry contains_range_entry = contains_entry("int in range -> bool");

constexpr TopicEntry range_entry{
    12,
    "start .. end -> range",
    {"Builtin exclusive range operator."},
    "Construct an exclusive range value. The end value is not included.",
    {"let range = 0..10;"},
    {"let range = 0..5;", "// range contains 0, 1, 2, 3, 4", "for x in 0..3 { print(x); }",
     "// prints 0, then 1, then 2"},
    "ref/ranges.html"};

constexpr TopicEntry range_inclusive_entry{
    13,
    "start ..= end -> range=",
    {"Builtin inclusive range operator."},
    "Construct an inclusive range value. The end value is included.",
    {"let range = 0..=10;"},
    {"let range = 0..=3;", "// range contains 0, 1, 2, 3", "for x in 1..=2 { print(x); }",
     "// prints 1, then 2"},
    "ref/ranges.html"};

constexpr TopicEntry addition_entry{14,
                                    "number + number -> number",
                                    {"Builtin numeric addition operator."},
                                    "Add two numeric values together.",
                                    {"let total = 20 + 22;"},
                                    {"let total = 20 + 22;", "// total == 42"},
                                    "ref/numbers.html"};

constexpr TopicEntry bit_or_entry =
    numeric_entry("int | int -> int", "Combine two integers with bitwise OR.",
                  "let flags = 0b0101 | 0b0011;", "// flags == 0b0111");
constexpr TopicEntry bit_xor_entry =
    numeric_entry("int ^ int -> int", "Combine two integers with bitwise XOR.",
                  "let flags = 0b0101 ^ 0b0011;", "// flags == 0b0110");
constexpr TopicEntry bit_and_entry =
    numeric_entry("int & int -> int", "Combine two integers with bitwise AND.",
                  "let flags = 0b0101 & 0b0011;", "// flags == 0b0001");
constexpr TopicEntry sub_entry = numeric_entry(
    "number - number -> number",
    "Subtract the right-hand numeric value from the left-hand numeric value.",
    "let diff = 10 - 3;", "// diff == 7");
constexpr TopicEntry mul_entry = numeric_entry("number * number -> number",
                                               "Multiply two numeric values.",
                                               "let product = 6 * 7;", "// product == 42");
constexpr TopicEntry div_entry = numeric_entry("number / number -> number",
                                               "Divide one numeric value by another.",
                                               "let ratio = 21 / 3;", "// ratio == 7");
constexpr TopicEntry rem_entry =
    numeric_entry("number % number -> number", "Compute the remainder left after division.",
                  "let remainder = 10 % 4;", "// remainder == 2");
constexpr TopicEntry pow_entry = numeric_entry(
    "number ** number -> number",
    "Raise the left-hand numeric value to the power of the right-hand numeric value.",
    "let result = 2 ** 3;", "// result == 8");
constexpr TopicEntry shl_entry =
    numeric_entry("int << int -> int", "Shift an integer left by the specified number of bits.",
                  "let shifted = 1 << 3;", "// shifted == 8");
constexpr TopicEntry shr_entry =
    numeric_entry("int >> int -> int", "Shift an integer right by the specified number of bits.",
                  "let shifted = 16 >> 2;", "// shifted == 4");

constexpr TopicEntry equality_string_entry{
    16,
    "string == string -> bool",
    {"Builtin equality operator."},
    "Compare strings or characters for equality or inequality.",
    {"let same = left == right;", "let different = left != right;"},
    {R"(let same = "zarn" == "zarn";)", "// same == true", "let different = 'a' != 'b';",
     "// different == true"},
    "ref/strings-chars.html"};

constexpr TopicEntry equality_scalar_entry{
    16,
    "value == value -> bool",
    {"Builtin equality operator."},
    "Compare builtin scalar values for equality or inequality.",
    {"let same = left == right;", "let different = left != right;"},
    {"let same = 2 == 2;", "// same == true", "let different = 2 != 3;", "// different == true"},
    "ref/numbers.html"};

constexpr TopicEntry equality_container_entry{
    16,
    "value == value -> bool",
    {"Builtin equality operator."},
    "Compare builtin container values for equality or inequality.",
    {"let same = left == right;", "let different = left != right;"},
    {"let same = [1, 2] == [1, 2];", "// same == true", "let changed = #{ a: 1 } != #{ a: 2 };",
     "// changed == true"},
    "language/expressions.html"};

constexpr TopicEntry comparison_string_entry{
    17,
    "string < string -> bool",
    {"Builtin comparison operator."},
    "Compare strings or characters using lexical ordering.",
    {"let ordered = left < right;"},
    {R"(let ordered = "alpha" < "beta";)", "// ordered == true", "let after = 'z' > 'a';",
     "// after == true"},
    "ref/strings-chars.html"};

constexpr TopicEntry comparison_number_entry{
    17,
    "number < number -> bool",
    {"Builtin comparison operator."},
    "Compare numeric values using ordering operators.",
    {"let ordered = left < right;"},
    {"let ordered = 2 < 5;", "// ordered == true", "let at_least = 3 >= 3;",
     "// at_least == true"},
    "ref/numbers.html"};

constexpr TopicEntry string_concat_entry{
    18,
    "string + string -> string",
    {"Builtin string concatenation operator."},
    "Concatenate strings or characters into a new string value.",
    {R"(let full = first + " " + last;)"},
    {R"(let full = "Ada " + "Lovelace";)", R"(// full == "Ada Lovelace")"},
    "ref/strings-chars.html"};

constexpr TopicEntry array_concat_entry{19,
                                        "array + array -> array",
                                        {"Builtin array concatenation operator."},
                                        "Concatenate two arrays into a new array value.",
                                        {"let all = left + right;"},
                                        {"let all = [1, 2] + [3, 4];", "// all == [1, 2, 3, 4]"},
                                        "ref/arrays.html"};

constexpr TopicEntry blob_concat_entry{
    20,
    "blob + blob -> blob",
    {"Builtin BLOB concatenation operator."},
    "Concatenate two BLOB values into a new byte array.",
    {"let merged = left + right;"},
    {"let merged = blob(2, 1) + blob(2, 2);", "// merged contains the bytes from both blobs"},
    "language/blobs.html"};

constexpr TopicEntry map_merge_entry{
    21,
    "map + map -> map",
    {"Builtin object-map merge operator."},
    "Merge object maps into a new object map value.",
    {"let merged = defaults + overrides;"},
    {"let defaults = #{ retries: 3 };", "let merged = defaults + #{ retries: 5, debug: true };",
     "// merged == #{ retries: 5, debug: true }"},
    "ref/object-maps.html"};

constexpr TopicEntry null_coalesce_entry{
    22,
    "value ?? fallback -> value",
    {"Builtin null-coalescing operator."},
    "Return the left-hand value unless it is `()`, otherwise evaluate and return the fallback.",
    {R"(let result = maybe_name ?? "Guest";)"},
    {"let maybe_name = ();", R"(let result = maybe_name ?? "Guest";)", R"(// result == "Guest")"},
    "language/expressions.html"};

constexpr TopicEntry add_assign_entry = numeric_assign_entry(
    "number += number", "Add the right-hand numeric value into the left-hand variable in place.",
    "let total = 10;", "total += 5;", "// total == 15");
constexpr TopicEntry sub_assign_entry = numeric_assign_entry(
    "number -= number",
    "Subtract the right-hand numeric value from the left-hand variable in place.",
    "let count = 3;", "count -= 1;", "// count == 2");
constexpr TopicEntry mul_assign_entry = numeric_assign_entry(
    "number *= number", "Multiply the left-hand numeric variable by the right-hand value in place.",
    "let score = 7;", "score *= 2;", "// score == 14");
constexpr TopicEntry div_assign_entry = numeric_assign_entry(
    "number /= number", "Divide the left-hand numeric variable by the right-hand value in place.",
    "let ratio = 8;", "ratio /= 2;", "// ratio == 4");
constexpr TopicEntry rem_assign_entry = numeric_assign_entry(
    "number %= number",
    "Update the left-hand numeric variable with the remainder after division.",
    "let remainder = 10;", "remainder %= 3;", "// remainder == 1");
constexpr TopicEntry pow_assign_entry = numeric_assign_entry(
    "number **= number", "Raise the left-hand numeric variable to a power in place.",
    "let value = 2;", "value **= 3;", "// value == 8");

constexpr TopicEntry string_append_entry{
    24,
    "string += string",
    {"Builtin string append assignment operator."},
    "Append characters or another string onto the left-hand string in place.",
    {R"(message += "!";)"},
    {R"(let message = "Hi";)", R"(message += "!";)", R"(// message == "Hi!")"},
    "ref/strings-chars.html"};

constexpr TopicEntry array_append_entry{
    25,
    "array += array",
    {"Builtin array append assignment operator."},
    "Append array elements onto the left-hand array in place.",
    {"values += [3, 4];"},
    {"let values = [1, 2];", "values += [3, 4];", "// values == [1, 2, 3, 4]"},
    "ref/arrays.html"};

constexpr TopicEntry blob_append_entry{
    26,
    "blob += blob",
    {"Builtin BLOB append assignment operator."},
    "Append bytes from the right-hand BLOB onto the left-hand BLOB in place.",
    {"buf += blob(2, 9);"},
    {"let buf = blob(2, 1);", "buf += blob(2, 9);",
     "// buf now contains the original and appended bytes"},
    "language/blobs.html"};

constexpr TopicEntry shl_assign_entry = bitwise_assign_entry(
    "int <<= int", "Shift the left-hand integer left by the specified number of bits in place.",
    "let flags = 0b0011;", "flags <<= 1;", "// flags == 0b0110");
constexpr TopicEntry shr_assign_entry = bitwise_assign_entry(
    "int >>= int", "Shift the left-hand integer right by the specified number of bits in place.",
    "let flags = 0b0110;", "flags >>= 1;", "// flags == 0b0011");
constexpr TopicEntry bit_or_assign_entry =
    bitwise_assign_entry("int |= int", "Apply bitwise OR to the left-hand integer in place.",
                         "let flags = 0b0001;", "flags |= 0b0100;", "// flags == 0b0101");
constexpr TopicEntry bit_xor_assign_entry =
    bitwise_assign_entry("int ^= int", "Apply bitwise XOR to the left-hand integer in place.",
                         "let flags = 0b0111;", "flags ^= 0b0101;", "// flags == 0b0010");
constexpr TopicEntry bit_and_assign_entry =
    bitwise_assign_entry("int &= int", "Apply bitwise AND to the left-hand integer in place.",
                         "let flags = 0b0111;", "flags &= 0b0011;", "// flags == 0b0011");

constexpr TopicEntry null_coalesce_assign_entry{
    28,
    "value ?" "?= fallback",  // split: "??=" would read as a trigraph
    {"Builtin null-coalescing assignment operator."},
    "Assign the fallback only when the left-hand variable currently holds `()`.",
    {R"(name ??= "Guest";)"},
    {"let name = ();", R"(name ??= "Guest";)", R"(// name == "Guest")"},
    "language/expressions.html"};

constexpr TopicEntry unary_plus_entry{
    29,
    "+number -> number",
    {"Builtin unary numeric operator."},
    "Apply unary plus to a numeric value. This keeps the value unchanged but can make numeric "
    "intent explicit.",
    {"let copy = +value;"},
    {"let value = 42;", "let copy = +value;", "// copy == 42"},
    "ref/numbers.html"};

constexpr TopicEntry unary_minus_entry{30,
                                       "-number -> number",
                                       {"Builtin unary numeric negation operator."},
                                       "Negate a numeric value.",
                                       {"let delta = -value;"},
                                       {"let value = 42;", "let delta = -value;", "// delta == -42"},
                                       "ref/numbers.html"};

constexpr TopicEntry logical_not_entry{31,
                                       "!bool -> bool",
                                       {"Builtin logical negation operator."},
                                       "Invert a boolean value.",
                                       {"let ready = !pending;"},
                                       {"let pending = false;", "let ready = !pending;",
                                        "// ready == true"},
                                       "language/expressions.html"};

BuiltinTopic build(const TopicEntry& entry) {
  BuiltinTopic topic;
  topic.label = std::string(entry.label);
  topic.docs = signatures::docs::builtin_topic_docs(entry.summary, present(entry.usage),
                                                    present(entry.examples), entry.page);
  for (std::string_view note : present(entry.notes)) topic.notes.emplace_back(note);
  topic.topic = entry.topic;
  return topic;
}

const TopicEntry& numeric_arithmetic_entry(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::BitOr:
      return bit_or_entry;
    case BinaryOperator::BitXor:
      return bit_xor_entry;
    case BinaryOperator::BitAnd:
      return bit_and_entry;
    case BinaryOperator::Sub:
      return sub_entry;
    case BinaryOperator::Mul:
      return mul_entry;
    case BinaryOperator::Div:
      return div_entry;
    case BinaryOperator::Rem:
      return rem_entry;
    case BinaryOperator::Pow:
      return pow_entry;
    case BinaryOperator::Shl:
      return shl_entry;
    case BinaryOperator::Shr:
      return shr_entry;
    case BinaryOperator::Or:
    case BinaryOperator::And:
    case BinaryOperator::Eq:
    case BinaryOperator::NotEq:
    case BinaryOperator::In:
    case BinaryOperator::Gt:
    case BinaryOperator::GtEq:
    case BinaryOperator::Lt:
    case BinaryOperator::LtEq:
    case BinaryOperator::NullCoalesce:
    case BinaryOperator::Range:
    case BinaryOperator::RangeInclusive:
    case BinaryOperator::Add:
      break;
  }
  // Only the operators above classify as NumericArithmetic.
  return sub_entry;
}

const TopicEntry* numeric_assignment_entry(AssignOperator op) {
  switch (op) {
    case AssignOperator::AddAssign:
      return &add_assign_entry;
    case AssignOperator::SubAssign:
      return &sub_assign_entry;
    case AssignOperator::MulAssign:
      return &mul_assign_entry;
    case AssignOperator::DivAssign:
      return &div_assign_entry;
    case AssignOperator::RemAssign:
      return &rem_assign_entry;
    case AssignOperator::PowAssign:
      return &pow_assign_entry;
    case AssignOperator::ShlAssign:
      return &shl_assign_entry;
    case AssignOperator::ShrAssign:
      return &shr_assign_entry;
    case AssignOperator::BitOrAssign:
      return &bit_or_assign_entry;
    case AssignOperator::BitXorAssign:
      return &bit_xor_assign_entry;
    case AssignOperator::BitAndAssign:
      return &bit_and_assign_entry;
    case AssignOperator::Assign:
    case AssignOperator::NullCoalesceAssign:
      return nullptr;
  }
  return nullptr;
}

/// Marks the keys whose entry the operator picks.
struct ByOperator {};
constexpr ByOperator by_operator;

constexpr const TopicEntry* entry_pointer(const TopicEntry& entry) { return &entry; }
constexpr const TopicEntry* entry_pointer(ByOperator) { return nullptr; }

/// The entry of each key, for the keys whose entry does not depend on the
/// operator; null for the others.
constexpr const TopicEntry* key_entries[] = {
#define ZARN_BUILTIN_SEMANTIC_KEY(name, topic) entry_pointer(topic),
#include "zarn_db/builtin/semantic_keys.def"
};

const TopicEntry* entry_for_key(BuiltinSemanticKey key) {
  return key_entries[static_cast<std::size_t>(key)];
}

std::optional<BuiltinTopic> topic_for_key(std::optional<BuiltinSemanticKey> key) {
  if (!key) return std::nullopt;
  const TopicEntry* entry = entry_for_key(*key);
  if (entry == nullptr) return std::nullopt;
  return build(*entry);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const BuiltinTopic& topic) {
  return os << "topic " << static_cast<int>(topic.topic) << " \"" << topic.label << "\"";
}

std::optional<BuiltinTopic> builtin_indexer_topic(const TypeRef& receiver, const TypeRef* index) {
  return topic_for_key(semantic_keys::builtin_index_semantic_key(receiver, index));
}

std::optional<BuiltinTopic> builtin_unary_operator_topic(UnaryOperator op, const TypeRef* operand) {
  if (operand == nullptr) return std::nullopt;
  switch (op) {
    case UnaryOperator::Plus:
      if (!semantic_keys::type_may_be_numeric(*operand)) return std::nullopt;
      return build(unary_plus_entry);
    case UnaryOperator::Minus:
      if (!semantic_keys::type_may_be_numeric(*operand)) return std::nullopt;
      return build(unary_minus_entry);
    case UnaryOperator::Not:
      if (!semantic_keys::type_may_be_bool(*operand)) return std::nullopt;
      return build(logical_not_entry);
  }
  return std::nullopt;
}

std::optional<BuiltinTopic> builtin_binary_operator_topic(BinaryOperator op, const TypeRef* left,
                                                          const TypeRef* right) {
  const auto key = semantic_keys::builtin_binary_semantic_key(op, left, right);
  if (key == BuiltinSemanticKey::NumericArithmetic) return build(numeric_arithmetic_entry(op));
  return topic_for_key(key);
}

std::optional<BuiltinTopic> builtin_property_access_topic(const TypeRef& receiver,
                                                          std::string_view name) {
  if (name == "tag") {
    return build(semantic_keys::type_may_be_map_like(receiver) ? map_property_entry
                                                               : tag_property_entry);
  }
  if (receiver.kind() == TypeKind::Object || receiver.kind() == TypeKind::Map) {
    return build(map_property_entry);
  }
  return std::nullopt;
}

std::optional<BuiltinTopic> builtin_assignment_operator_topic(AssignOperator op,
                                                              const TypeRef* target,
                                                              const TypeRef* value) {
  const auto key = semantic_keys::builtin_assignment_semantic_key(op, target, value);
  if (key == BuiltinSemanticKey::NumericAssignment || key == BuiltinSemanticKey::BitwiseAssignment) {
    const TopicEntry* entry = numeric_assignment_entry(op);
    if (entry == nullptr) return std::nullopt;
    return build(*entry);
  }
  return topic_for_key(key);
}

}  // namespace zarn_db::builtin::topics
