// Types lent instead of copied: the walk of a read path that points into its
// root against a walk that copies at every segment, and the expression step,
// whose names, member reads, parentheses, blocks and calls lend the type
// they find, against the literal rounds on programs where the type lent
// lies in a type worked out on the way or in the slot it is stored into;
// and the object taken again from the last one built.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/read_targets.h"
#include "zarn_hir/model.h"
#include "zarn_test_support/random_types.h"

namespace zarn_db::infer {
namespace {

using zarn_hir::FileHir;
using zarn_hir::ObjectField;
using zarn_hir::ReadPathSegment;
using zarn_hir::TypeRef;

/// The read type as written: each segment read from a copy of the type
/// before it.
std::optional<TypeRef> literal_read_type(const FileHir& hir, const TypeRef& root,
                                         std::span<const ReadPathSegment> segments) {
  TypeRef current = root;
  for (const ReadPathSegment& segment : segments) {
    auto next = helpers::path_segment_read_type(hir, current, segment);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

/// A root the path walks into: objects holding the path's next field among
/// others, with now and then a map, an array, a nullable or a missing field
/// on the way (which the walk works out into a type of its own).
TypeRef root_along(std::span<const ReadPathSegment> segments,
                   zarn_test_support::RandomTypes& random) {
  TypeRef current = random.type(3);
  for (std::size_t i = segments.size(); i-- > 0;) {
    const auto* field = segments[i].as_field();
    switch (random.pick(8)) {
      case 0:
        current = TypeRef::map(TypeRef::String, std::move(current));
        continue;
      case 1:
        current = TypeRef::array(std::move(current));
        continue;
      case 2:
        current = TypeRef::nullable(std::move(current));
        continue;
      default:
        break;
    }
    std::vector<ObjectField> fields{{"other", random.type(2)}};
    if (field != nullptr && random.pick(6) != 0) {
      fields.push_back({std::string(field->name.view()), std::move(current)});
    }
    current = TypeRef::object(std::move(fields));
  }
  return current;
}

/// Whether `part` is `root` or a field type inside it reached through object
/// fields alone.
bool reached_through_fields(const TypeRef& root, const TypeRef* part) {
  std::vector<const TypeRef*> stack{&root};
  while (!stack.empty()) {
    const TypeRef* type = stack.back();
    stack.pop_back();
    if (type == part) return true;
    for (const ObjectField& field : type->fields()) stack.push_back(&field.type);
  }
  return false;
}

TEST(InferLentReads, PathWalkPointingIntoItsRootIsTheCopyingWalk) {
  zarn_test_support::RandomTypes random(11);
  std::vector<std::string> sources = testing::lookup_snippets();
  for (std::uint64_t seed = 1; seed <= 2; ++seed) {
    sources.push_back(zarn_bench::generate_source(32 << 10, seed));
  }
  // Member paths of one to six segments, fields and indexes mixed.
  std::string paths = "let a = #{ b: 1 };\nlet i = 0;\n";
  const char* const steps[] = {".b", ".c", "[0]", "[i]", "[\"k\"]", ".next"};
  for (std::size_t n = 1; n <= 6; ++n) {
    for (std::size_t first = 0; first < std::size(steps); ++first) {
      paths += "let r = a";
      for (std::size_t k = 0; k < n; ++k) paths += steps[(first + k * k) % std::size(steps)];
      paths += ";\n";
    }
  }
  sources.push_back(paths);
  std::size_t compared = 0;
  std::size_t lent = 0;
  for (const std::string& source : sources) {
    const FileHir hir = testing::lower(source);
    const FileTypeInference inferred = testing::infer_file_types_literally(hir);
    // Roots of every kind the file's own slots hold, and some the paths
    // walk deep into.
    std::vector<TypeRef> slot_roots;
    for (std::uint32_t slot = 0; slot < inferred.expr_types.size() && slot_roots.size() < 64;
         ++slot) {
      if (const TypeRef* type = inferred.expr_types.get(slot)) slot_roots.push_back(*type);
    }
    for (const zarn_hir::SymbolRead& read : hir.reads) {
      std::vector<TypeRef> roots = {random.type(4)};
      for (int k = 0; k < 6; ++k) roots.push_back(root_along(read.segments, random));
      if (!slot_roots.empty()) roots.push_back(slot_roots[random.pick(slot_roots.size())]);
      for (const TypeRef& root : roots) {
        const std::optional<TypeRef> expected = literal_read_type(hir, root, read.segments);
        std::optional<TypeRef> held;
        const TypeRef* got = helpers::read_type_view_from_segments(hir, root, read.segments, held);
        ASSERT_EQ(got != nullptr, expected.has_value()) << zarn_hir::ty::format(root);
        ++compared;
        if (got == nullptr) continue;
        ASSERT_TRUE(*got == *expected)
            << zarn_hir::ty::format(*got) << " vs " << zarn_hir::ty::format(*expected);
        // Without a type worked out, the walk lends a part of the root: the
        // root itself or a field reached through object fields.
        if (!held) {
          ASSERT_TRUE(reached_through_fields(root, got)) << zarn_hir::ty::format(root);
          ++lent;
        }
        const std::optional<TypeRef> owned =
            helpers::read_type_from_segments(hir, root, read.segments);
        ASSERT_TRUE(owned && *owned == *expected);
      }
    }
  }
  EXPECT_GT(compared, 200u);
  EXPECT_GT(lent, 50u);
}

/// The driven inference of `source` gives the literal rounds' types.
void expect_literal_rounds(const std::string& source) {
  const FileHir hir = testing::lower(source);
  EXPECT_TRUE(testing::infer_source(source).types == testing::infer_file_types_literally(hir))
      << source.substr(0, 200);
}

TEST(InferLentReads, ExpressionStepLendingIsTheLiteralRounds) {
  // Each program stores a type found in another place, or one worked out
  // on the way, into a slot that is then replaced by what it lends.
  const char* const programs[] = {
      // The type a member read lends lies in its own slot's type: the loop
      // writes the variable from its own field.
      "let a = #{ b: #{ b: #{ b: 1 } } };\nloop { a = a.b; if a == () { break; } }\nlet c = a.b;",
      "let n = #{ next: #{ next: 0 } };\nwhile true { n = n.next; n.next; }",
      // Roots worked out from several writes, narrowed reads, paths through
      // indexes, maps and missing fields.
      "let x = #{ p: 1 };\nif true { x = #{ p: \"s\" }; }\nlet y = x.p;\nlet z = (x).p;",
      "/// @type #{ q: int }?\nlet o = g();\nif o != () { let v = o.q; }\nlet w = o.q;",
      "let m = [#{ k: [1, 2] }];\nlet i = 0;\nlet e = m[i].k[0];\nlet f = m[0].k;",
      "let s = #{ a: 1 };\nlet t = s.missing;\nlet u = #{ tag: 1 }.tag;\nlet v = s.tag;",
      // Parentheses and block tails of stored types; names of `this`, of
      // functions, and of values with one write; a call of one target.
      "fn f(a) { #{ r: a } }\nlet p = (f(1));\nlet q = { let t = p; t };\nlet r = q.r;",
      "fn int.twice() { this * 2 }\nlet d = 3.twice();\nlet e = (d);\nlet g = { (e) };",
      "fn k() { [1] }\nfn k(a) { a }\nlet h = k();\nlet j = k(\"s\");\nlet l = (h)[0];",
  };
  for (const char* program : programs) expect_literal_rounds(program);
  // And generated files, whose reads are mostly of variables written once.
  for (std::uint64_t seed = 21; seed <= 22; ++seed) {
    expect_literal_rounds(zarn_bench::generate_source(48 << 10, seed));
  }
}

TEST(InferLentReads, ObjectsBuiltInARowAreTakenAgainOnlyWhenAlike) {
  // Objects one after the other whose fields differ in a name of the same
  // length, in a value's type, or in order and repeats only: the step takes
  // the last one built again exactly when the names and types agree.
  const char* const programs[] = {
      "let p = #{ a: 1 };\nlet q = #{ b: 1 };\nlet r = #{ a: 1 };\nlet s = #{ a: \"x\" };",
      "let p = #{ ab: 1, cd: 2 };\nlet q = #{ ab: 1, ce: 2 };\nlet r = #{ cd: 2, ab: 1 };",
      "let p = #{ a: 1, a: 2.0 };\nlet q = #{ a: 1, b: 2.0 };\nlet r = #{ a: 1 };",
      "let n = 1;\nlet p = #{ v: n };\nlet q = #{ w: n };\nlet r = [#{ v: n }, #{ w: n }];",
  };
  for (const char* program : programs) expect_literal_rounds(program);
}

}  // namespace
}  // namespace zarn_db::infer
