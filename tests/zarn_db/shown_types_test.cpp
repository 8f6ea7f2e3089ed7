#include "zarn_db/infer/shown_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/body_returns.h"
#include "zarn_db/infer/infer.h"
#include "zarn_hir/ty.h"
#include "zarn_hir/type_text.h"

namespace zarn_db::infer {
namespace {

using testing::infer_source;
using zarn_hir::SymbolKind;
using zarn_hir::TypeRef;

struct Entry {
  std::uint32_t offset;
  ShownTypeKind kind;
  TypeRef type;

  friend bool operator==(const Entry&, const Entry&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Entry& entry) {
    return os << entry.offset << ' ' << static_cast<int>(entry.kind) << ' '
              << zarn_hir::ty::format(entry.type);
  }
};

std::vector<Entry> entries(const ShownTypeTable& table) {
  std::vector<Entry> out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    out.push_back({table.offsets[i], table.kinds[i], table.type(i)});
  }
  return out;
}

// The table read plainly: each symbol's record, then the returns, and one
// stable sort by offset.
std::vector<Entry> plain_entries(const zarn_hir::FileHir& hir, const FileTypeInference& inference,
                                 const BodyReturnTable& returns) {
  std::vector<Entry> out;
  for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
    const zarn_hir::Symbol& symbol = *hir.symbol(zarn_hir::SymbolId{i});
    const bool variable = symbol.kind == SymbolKind::Variable;
    if (!variable && symbol.kind != SymbolKind::Parameter) continue;
    if (!variable && !returns.shows_parameters(symbol.scope.index())) continue;
    const TypeRef* type = inference.symbol_types.find(zarn_hir::SymbolId{i});
    if (type == nullptr && symbol.annotation) type = &*symbol.annotation;
    if (type == nullptr || tells_nothing(*type)) continue;
    out.push_back(
        {symbol.range.end, variable ? ShownTypeKind::Variable : ShownTypeKind::Parameter, *type});
  }
  for (std::size_t k = 0; k < returns.starts.size(); ++k) {
    out.push_back({returns.starts[k], ShownTypeKind::Return, returns.types[k]});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  return out;
}

// The distinct pairs of type and side, as `type|side`, in first-seen order.
std::vector<std::string> plain_labels(const std::vector<Entry>& list) {
  std::vector<std::pair<TypeRef, bool>> seen;
  std::vector<std::string> out;
  for (const Entry& entry : list) {
    const std::pair<TypeRef, bool> label{entry.type, entry.kind == ShownTypeKind::Return};
    if (std::find(seen.begin(), seen.end(), label) != seen.end()) continue;
    seen.push_back(label);
    out.push_back(zarn_hir::ty::format(label.first) + (label.second ? "|body" : "|name"));
  }
  return out;
}

std::vector<std::string> labels(const ShownTypeTable& table) {
  std::vector<std::string> out;
  for (const ShownLabel& label : table.labels) {
    out.push_back(zarn_hir::ty::format(label.type) + (label.at_body ? "|body" : "|name"));
  }
  return out;
}

// Generated files whole, broken and cut, and hand-written corners
// (annotations, closures, parameters of blocks that show none, several
// entries at one offset).
std::vector<std::string> table_sources() {
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    std::string source = zarn_bench::generate_source(32 << 10, seed);
    if (seed % 2 == 0) {
      for (std::size_t i = seed; i < source.size(); i += 67) source[i] = "{(\"`/\n[]|#;:."[i % 13];
    }
    sources.push_back(std::move(source));
  }
  for (std::uint64_t seed = 5; seed <= 7; ++seed) {
    std::string source = zarn_bench::generate_source(32 << 10, seed);
    source.resize(source.size() * (seed - 2) / 6);
    sources.push_back(std::move(source));
  }
  sources.push_back(
      "/// @param a int\n/// @return string\nfn f(a, b) { let c = a; to_string(b) }\n"
      "/// @type int\nlet annotated;\nlet g = |x, y| { if x { return y; } [x] };\n"
      "let h = |p| |q| p;\nfn twice(n) { n * 2 } let t = twice(2);\n"
      "for i in [1, 2] { let j = i; }\nlet nested = || { let inner = 1; inner };\n");
  return sources;
}

TEST(ShownTypeTable, AnswersAsAPlainReadingOfTheRecords) {
  // Generated files whole, broken and cut, and hand-written corners
  // (annotations, closures, parameters of blocks that show none, several
  // entries at one offset): the inference's table, one built again from a
  // model without briefs and one built from an inference without a body
  // table, against the records read one by one and a stable sort.
  const std::vector<std::string> sources = table_sources();
  std::size_t compared = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 80));
    const testing::Inferred inferred = infer_source(source);
    const ShownTypeTable& table = inferred.types.shown_types;
    ASSERT_TRUE(table.fits(inferred.hir));
    const std::vector<Entry> expected =
        plain_entries(inferred.hir, inferred.types, inferred.types.body_returns);
    compared += expected.size();
    EXPECT_EQ(entries(table), expected);
    EXPECT_EQ(labels(table), plain_labels(expected));

    zarn_hir::FileHir bare = inferred.hir;
    bare.symbol_briefs.clear();
    bare.owned_bodies.clear();
    FileTypeInference without_tables = inferred.types;
    without_tables.body_returns = {};
    without_tables.shown_types = {};
    for (const zarn_hir::FileHir* hir :
         {&inferred.hir, static_cast<const zarn_hir::FileHir*>(&bare)}) {
      for (const FileTypeInference* inference :
           {&inferred.types, static_cast<const FileTypeInference*>(&without_tables)}) {
        const ShownTypeTable built = build_shown_type_table(*hir, *inference);
        EXPECT_TRUE(built.fits(inferred.hir));
        EXPECT_EQ(entries(built), expected);
        EXPECT_EQ(labels(built), labels(table));
      }
    }
    // Without an inference annotations show.
    const FileTypeInference none;
    const BodyReturnTable no_returns = build_body_return_table(inferred.hir, none);
    EXPECT_EQ(entries(build_shown_type_table(bare, none)),
              plain_entries(inferred.hir, none, no_returns));
  }
  EXPECT_GT(compared, 300u);
}

// The labels' texts rendered one by one, each type alone.
std::pair<std::string, std::vector<std::size_t>> plain_label_texts(const ShownTypeTable& table) {
  std::pair<std::string, std::vector<std::size_t>> out;
  for (const ShownLabel& label : table.labels) {
    out.first += label.at_body ? " -> " : ": ";
    out.first += zarn_hir::format_type_ref(label.type);
    out.second.push_back(out.first.size());
  }
  return out;
}

TEST(ShownTypeTable, HoldsTheTextsOfItsLabelsRenderedAlone) {
  // The texts the inference's table keeps, and those of tables built again
  // from a model without briefs or from an inference without a body table,
  // against each label's type rendered alone: types that come again inside
  // longer overload and union types are copied, not rendered again.
  std::size_t bytes = 0;
  for (const std::string& source : table_sources()) {
    SCOPED_TRACE(source.substr(0, 80));
    const testing::Inferred inferred = infer_source(source);
    zarn_hir::FileHir bare = inferred.hir;
    bare.symbol_briefs.clear();
    FileTypeInference without_tables = inferred.types;
    without_tables.body_returns = {};
    without_tables.shown_types = {};
    const FileTypeInference none;
    for (const ShownTypeTable& table :
         {inferred.types.shown_types, build_shown_type_table(bare, inferred.types),
          build_shown_type_table(inferred.hir, without_tables), build_shown_type_table(bare, none)}) {
      ASSERT_TRUE(table.rendered());
      const auto [text, ends] = plain_label_texts(table);
      EXPECT_EQ(*table.label_text, text);
      EXPECT_EQ(table.label_ends, ends);
      bytes += text.size();
    }
  }
  EXPECT_GT(bytes, 5000u);
}

TEST(ShownTypeTable, KeptOutOfTheInferenceEqualityAndReadOnlyWithItsModel) {
  const testing::Inferred inferred = infer_source("fn f(a) { a + 1 } let g = |x| f(x);");
  const FileTypeInference literal = testing::infer_file_types_literally(inferred.hir);
  EXPECT_FALSE(literal.shown_types.fits(inferred.hir));
  EXPECT_TRUE(inferred.types.shown_types.fits(inferred.hir));
  EXPECT_EQ(inferred.types, literal);
  EXPECT_GT(inferred.types.shown_types.table_bytes(), 0u);
  // Labels set after the table was built have no texts.
  EXPECT_TRUE(inferred.types.shown_types.rendered());
  ShownTypeTable relabelled = inferred.types.shown_types;
  relabelled.labels.push_back({TypeRef::Int, false});
  EXPECT_FALSE(relabelled.rendered());
  // A model with another count of symbols, bodies or scopes is not read
  // with it.
  for (int which = 0; which < 3; ++which) {
    zarn_hir::FileHir other = inferred.hir;
    if (which == 0) other.symbols.push_back(other.symbols.back());
    if (which == 1) other.bodies.push_back(other.bodies.back());
    if (which == 2) other.scopes.push_back(other.scopes.back());
    EXPECT_FALSE(inferred.types.shown_types.fits(other)) << which;
  }
}

TEST(ShownTypeTable, OffsetKeysSortAsAComparisonSort) {
  // Ascending runs up to the number merged and past it (sorted by bytes),
  // offsets of one to four bytes, repeats of one offset, none and one key.
  std::vector<std::vector<std::uint32_t>> lists = {{}, {7}, {3, 3, 3}, {5, 1}};
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (std::size_t runs : {1u, 2u, 3u, 8u, 9u, 40u}) {
    for (std::uint32_t limit : {200u, 60000u, 1u << 23, 0xFFFFFFFFu}) {
      std::vector<std::uint32_t> offsets;
      for (std::size_t run = 0; run < runs; ++run) {
        std::vector<std::uint32_t> part(50);
        for (auto& offset : part) offset = next() % limit;
        std::sort(part.begin(), part.end());
        offsets.insert(offsets.end(), part.begin(), part.end());
      }
      lists.push_back(std::move(offsets));
    }
  }
  for (const std::vector<std::uint32_t>& offsets : lists) {
    std::vector<std::uint64_t> keys;
    for (std::size_t i = 0; i < offsets.size(); ++i)
      keys.push_back(std::uint64_t{offsets[i]} << 32 | i);
    std::vector<std::uint64_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    sort_offset_keys(keys);
    EXPECT_EQ(keys, expected) << offsets.size() << " keys";
  }
}

}  // namespace
}  // namespace zarn_db::infer
