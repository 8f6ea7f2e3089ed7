// Pieces of the per-file inference index checked against the model's own
// queries: the innermost scope by offset, answered from the scope steps
// one sweep lists, is the one the model's scope lookup finds, also for
// scopes that come out of order or overlap (where the index asks the model).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer {
namespace {

using testing::lower;
using zarn_hir::FileHir;
using zarn_hir::ScopeId;

/// Every offset of the text, one past its end and one further.
void expect_scopes_as_the_model(const FileHir& hir, const FileIndex& index, std::size_t size) {
  for (zarn_hir::TextSize offset = 0; offset <= size + 1; ++offset) {
    ASSERT_EQ(index.scope_at(hir, offset), zarn_hir::innermost_scope_at(hir, offset))
        << "at " << offset;
  }
}

TEST(InferFileIndex, ScopeStepsGiveTheModelsInnermostScope) {
  std::vector<std::string> sources = testing::lookup_snippets();
  sources.push_back("");
  sources.push_back("fn f() {}");
  // Scopes that end where the next begins, nested ones sharing a start or
  // an end, and unclosed ones running to the end of the text.
  sources.push_back("fn f(a) {{}}{|x| {x}}for i in [] {loop {while a {}}}");
  sources.push_back("fn f( { let g = || { [1, {");
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    sources.push_back(zarn_bench::generate_source(3000, seed));
  }
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    EXPECT_TRUE(index.scope_steps_swept);
    expect_scopes_as_the_model(hir, index, source.size());
  }
}

TEST(InferFileIndex, ScopesOutOfOrderAreLookedUpInTheModel) {
  const std::string source = zarn_bench::generate_source(3000, 5);
  const FileHir lowered = lower(source);
  ASSERT_GT(lowered.scopes.size(), 8u);
  struct Case {
    const char* what;
    void (*change)(FileHir&);
  };
  const Case cases[] = {
      {"the last two swapped",
       [](FileHir& hir) {
         const auto n = static_cast<std::uint32_t>(hir.scopes.size());
         std::swap(hir.scopes[ScopeId(n - 1)].range, hir.scopes[ScopeId(n - 2)].range);
       }},
      {"a scope running past its parent",
       [](FileHir& hir) {
         const auto n = static_cast<std::uint32_t>(hir.scopes.size());
         hir.scopes[ScopeId(n - 1)].range.end = hir.range.end + 5;
       }},
      {"an inner scope starting before the outer",
       [](FileHir& hir) {
         const auto n = static_cast<std::uint32_t>(hir.scopes.size());
         hir.scopes[ScopeId(n / 2)].range.start = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHir hir = lowered;
    c.change(hir);
    const FileIndex index = build_file_index(hir);
    EXPECT_FALSE(index.scope_steps_swept);
    expect_scopes_as_the_model(hir, index, source.size());
  }
}

TEST(InferFileIndex, SymbolsByNameAsAPlainMap) {
  // Lowered names share their characters; names given to a model by hand
  // own theirs, so equal names come with different characters too.
  struct Case {
    const char* what;
    std::uint64_t seed;
    bool renamed;
  };
  for (const Case& c : {Case{"lowered", 1, false}, Case{"lowered", 2, false},
                        Case{"every third symbol renamed by hand", 3, true}}) {
    SCOPED_TRACE(c.what);
    FileHir hir = lower(zarn_bench::generate_source(6000, c.seed));
    if (c.renamed) {
      for (std::size_t s = 0; s < hir.symbols.size(); s += 3) {
        const std::string name = "n" + std::to_string(s % 11);
        hir.symbols[zarn_hir::SymbolId(static_cast<std::uint32_t>(s))].name = zarn_hir::Name(name);
      }
    }
    std::map<std::string, std::vector<zarn_hir::SymbolId>> plain;
    for (const zarn_hir::SymbolId id : hir.symbols.ids()) {
      plain[std::string(hir.symbols[id].name.view())].push_back(id);
    }
    FileIndex index;
    build_symbol_names(hir, index);
    EXPECT_EQ(index.name_start.size(), plain.size() + 1);
    for (const auto& [name, ids] : plain) {
      const auto found = index.symbols_named(name);
      EXPECT_EQ(std::vector<zarn_hir::SymbolId>(found.begin(), found.end()), ids) << name;
      // A name no symbol has, and one a symbol's name starts with.
      EXPECT_TRUE(index.symbols_named(name + "\x01").empty()) << name;
      if (name.size() > 1 && !plain.contains(name.substr(0, name.size() - 1))) {
        EXPECT_TRUE(index.symbols_named(name.substr(0, name.size() - 1)).empty()) << name;
      }
    }
    for (const zarn_hir::SymbolId id : hir.symbols.ids()) {
      EXPECT_EQ(index.name_of(index.symbol_name[id.index()]), hir.symbols[id].name.view());
    }
  }
  EXPECT_TRUE(FileIndex{}.symbols_named("a").empty());
}

TEST(InferFileIndex, NamedScopesFromTheScopeWalkAsFromSortingEachName) {
  // The walk over the scopes' lists deals each name its symbols in the
  // order a sort of each name's symbols gives; a model where a symbol's
  // scope is not the scope listing it is sorted name by name.
  struct Case {
    const char* what;
    std::uint64_t seed;
    bool moved;  // every fifth nested symbol said to be in the file scope
  };
  for (const Case& c :
       {Case{"lowered", 1, false}, Case{"lowered", 2, false}, Case{"symbols moved", 3, true}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> sources = {zarn_bench::generate_source(6000, c.seed)};
    if (c.seed == 1) {
      const auto snippets = testing::lookup_snippets();
      sources.insert(sources.end(), snippets.begin(), snippets.end());
    }
    for (const std::string& source : sources) {
      FileHir hir = lower(source);
      if (c.moved) {
        for (std::size_t s = 0; s < hir.symbols.size(); s += 5) {
          zarn_hir::Symbol& symbol = hir.symbols[zarn_hir::SymbolId(static_cast<std::uint32_t>(s))];
          if (symbol.scope.value != 0) symbol.scope = ScopeId(0);
        }
      }
      const FileIndex walked = build_file_index(hir);
      FileIndex sorted = walked;
      build_named_visibility(hir, sorted, true);
      EXPECT_EQ(walked.named_scope_begin, sorted.named_scope_begin);
      EXPECT_EQ(walked.named_scope_list, sorted.named_scope_list);
      EXPECT_EQ(walked.named_entries, sorted.named_entries);
    }
  }
}

/// The narrowest flow container holding `range`, other than `self`; the
/// lowest id on equal widths: a scan of the whole table.
std::uint32_t scan_container(const FileHir& hir, zarn_hir::TextRange range,
                             std::optional<zarn_hir::ExprId> self) {
  std::uint32_t best = FlowIndex::none;
  for (const zarn_hir::ExprId c : hir.exprs.ids()) {
    const zarn_hir::ExprInfo& info = hir.exprs[c];
    if ((self && c == *self) || !is_flow_container(info.kind) || info.range.is_empty() ||
        !info.range.contains_range(range)) {
      continue;
    }
    if (best == FlowIndex::none ||
        info.range.len() < hir.exprs[zarn_hir::ExprId(best)].range.len()) {
      best = c.value;
    }
  }
  return best;
}

TEST(InferFileIndex, WritesAndMutationsFindTheirContainers) {
  // Writes and nested mutations amid containers: a `let` of a closure is
  // recorded after the writes inside it, and mutations come in a table of
  // their own, both merged into the sweep over the expressions.
  std::string many;
  for (int i = 0; i < 60; ++i) {
    const std::string o = "o" + std::to_string(i % 7);
    many += "let " + o + " = #{}; if " + o + " { " + o + ".f = " + std::to_string(i) + "; switch " +
            o + " { 1 => { " + o + ".g.h = 1; }, _ => " + o + " = 2 } } " + o + ".k = || { " + o +
            ".m = 1; let q = || { " + o + ".n.p = q; }; };\n";
  }
  const std::string sources[] = {
      "let a = #{}; a.b = 1; if a { a.c = 2; let b = a; b.x.y = 3; }",
      "let a = #{}; while a { a.d = || { a.e = 1; a = 2; }; } a.f = 3;",
      "let f = || { let g = || { let h = 1; h = 2; }; g.x = 1; }; f.y = 2;",
      "let a = []; for x in a { a[0] = x; do { a.b.c = x; } while a; } a = 1;",
      many,
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    const FlowIndex flow = build_flow_index(hir);
    std::vector<std::uint32_t> writes;
    std::vector<std::uint32_t> mutations;
    for (const zarn_hir::SymbolWrite& write : hir.writes) {
      writes.push_back(write.range.is_empty() ? FlowIndex::none
                                              : scan_container(hir, write.range, std::nullopt));
    }
    for (const zarn_hir::SymbolRead& mutation : hir.mutations) {
      mutations.push_back(mutation.range.is_empty()
                              ? FlowIndex::none
                              : scan_container(hir, mutation.range, std::nullopt));
    }
    EXPECT_FALSE(hir.mutations.empty());
    EXPECT_EQ(flow.write_container, writes);
    EXPECT_EQ(flow.mutation_container, mutations);
  }
}

TEST(InferFileIndex, OwnerGroupsAsPlainListsPerOwner) {
  // Pairs by owner (the sweep that fills runs of owners at once) and out
  // of order (the counting layout), with owners without items first, in
  // between and last.
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* what;
    std::size_t owners;
    Pairs pairs;
  };
  std::vector<Case> cases = {
      {"no owners", 0, {}},
      {"no pairs", 5, {}},
      {"one owner", 1, {{0, 7}, {0, 3}}},
      {"gaps first, between and last", 9, {{2, 1}, {2, 0}, {5, 4}, {6, 6}, {6, 2}}},
      {"every owner", 3, {{0, 1}, {1, 2}, {2, 3}}},
      {"out of order", 6, {{4, 1}, {1, 2}, {4, 3}, {0, 4}, {5, 5}}},
  };
  // Generated: sparse owners, and the same pairs shuffled.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state](std::uint32_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state % bound);
  };
  for (const std::uint32_t owners : {40u, 2000u}) {
    Pairs pairs;
    for (std::uint32_t owner = 0; owner < owners; ++owner) {
      if (next(4) != 0) continue;
      for (std::uint32_t k = next(3) + 1; k-- > 0;) pairs.emplace_back(owner, next(1000));
    }
    cases.push_back({"generated by owner", owners, pairs});
    for (std::size_t i = pairs.size(); i > 1; --i) std::swap(pairs[i - 1], pairs[next(static_cast<std::uint32_t>(i))]);
    cases.push_back({"generated shuffled", owners, pairs});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::uint32_t>> plain(c.owners);
    for (const auto& [owner, item] : c.pairs) plain[owner].push_back(item);
    std::vector<std::uint32_t> begin = {99, 98};
    std::vector<std::uint32_t> items = {97};
    detail::group_by_owner(c.owners, c.pairs, begin, items);
    ASSERT_EQ(begin.size(), c.owners + 1);
    EXPECT_EQ(items.size(), c.pairs.size());
    for (std::size_t owner = 0; owner < c.owners; ++owner) {
      const auto got = detail::owned_slice(begin, items, owner);
      EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), plain[owner]) << "owner " << owner;
    }
    EXPECT_TRUE(detail::owned_slice(begin, items, c.owners).empty());
  }
}

TEST(InferFileIndex, DeclarationOffsetsAsTheModelsDeclarationStarts) {
  // The index takes each symbol's offset from its own writes; the model's
  // declaration starts from the whole table. Models changed by hand give
  // symbols more than one initializer, initializers that do not hold the
  // name, and writes of other kinds.
  struct Case {
    const char* what;
    void (*change)(FileHir&);
  };
  using zarn_hir::SymbolWrite;
  using zarn_hir::SymbolWriteKind;
  const Case cases[] = {
      {"lowered", [](FileHir&) {}},
      {"a second, wider initializer after each",
       [](FileHir& hir) {
         const std::size_t count = hir.writes.size();
         for (std::size_t w = 0; w < count; ++w) {
           if (hir.writes[w].kind != SymbolWriteKind::Initializer) continue;
           SymbolWrite wider = hir.writes[w];
           wider.range.end += 3;
           hir.writes.push_back(wider);
         }
       }},
      {"an initializer before each that ends before the name",
       [](FileHir& hir) {
         std::vector<SymbolWrite> writes;
         for (const SymbolWrite& write : hir.writes) {
           if (write.kind == SymbolWriteKind::Initializer) {
             const zarn_hir::TextSize start = hir.symbols[write.symbol].range.start;
             const zarn_hir::TextRange before{start > 0 ? start - 1 : 0, start};
             writes.push_back(SymbolWrite{write.symbol, write.expr, before, write.kind});
           }
           writes.push_back(write);
         }
         hir.writes = std::move(writes);
       }},
      {"initializers turned into assignments",
       [](FileHir& hir) {
         for (SymbolWrite& write : hir.writes) write.kind = SymbolWriteKind::Assignment;
       }},
  };
  const std::string source = zarn_bench::generate_source(4000, 3) +
                             "let a = 1; const b = a; let c; c = 2; fn f(p) { let q = p; const r = q; }";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHir hir = lower(source);
    c.change(hir);
    const FileIndex index = build_file_index(hir);
    const zarn_hir::DeclarationStarts starts(hir);
    ASSERT_EQ(index.visible_from.size(), hir.symbols.size());
    for (const zarn_hir::SymbolId id : hir.symbols.ids()) {
      EXPECT_EQ(index.visible_from[id.index()], starts.visible_from(id)) << hir.symbols[id].name.view();
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
