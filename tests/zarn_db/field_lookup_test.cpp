// The lookup of an object type's field by name, against a plain search of
// the field list, on generated objects whose names share prefixes and
// lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zarn_db/infer/read_targets.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer::helpers {
namespace {

using zarn_hir::ObjectField;
using zarn_hir::TypeRef;

/// The plain answer: the first field with that exact name.
const ObjectField* plain_find(std::span<const ObjectField> fields, std::string_view name) {
  const auto found = std::find_if(fields.begin(), fields.end(),
                                  [&](const ObjectField& f) { return f.name == name; });
  return found == fields.end() ? nullptr : &*found;
}

TEST(FindObjectField, AgreesWithAPlainSearchOnGeneratedObjects) {
  // Names from a small alphabet, so that many share a prefix, a length or
  // differ in their last byte only; the empty name among them.
  const std::vector<std::string> names = {"",     "a",   "b",     "ab",  "ba",  "aa",    "next",
                                          "nexT", "nex", "nexts", "tag", "tab", "value", "valuf"};
  std::vector<std::string> all;
  for (const std::string& n : names) all.push_back(n);
  // Longer names of four to seventeen bytes, each beside the names of its
  // length that differ from it in one byte: the first, one in the middle or
  // the last (the bytes of a word compare, its overlapping last word, or
  // past the first word).
  const std::string alphabet = "abcdefghijklmnopq";
  for (std::size_t length = 4; length <= alphabet.size(); ++length) {
    const std::string base = alphabet.substr(0, length);
    all.push_back(base);
    for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      std::string changed = base;
      changed[at] = 'X';
      all.push_back(changed);
    }
  }
  all.push_back(std::string("x\0y", 3));
  all.push_back(std::string("x\0z", 3));
  zarn_test_support::Xorshift rng{0x5eed1234u};
  for (int round = 0; round < 400; ++round) {
    // Up to 14 fields: both the scan of small objects and the search of
    // larger ones.
    const std::size_t count = rng.below(15);
    std::vector<ObjectField> fields;
    for (std::size_t i = 0; i < count; ++i) {
      fields.push_back(ObjectField{all[rng.below(all.size())], TypeRef::array(TypeRef::Int)});
    }
    const TypeRef object = TypeRef::object(std::move(fields));
    const std::span<const ObjectField> held = object.fields();
    for (const std::string& name : all) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", name '" << name << "'");
      EXPECT_EQ(find_object_field(held, name), plain_find(held, name));
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer::helpers
