// Symbol indexes of one file: the outline, the flat index, stable keys that
// survive edits elsewhere, export flags and the module graph facts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/lowered.h"

namespace zarn_hir {
namespace {

using zarn_test_support::lower_source;

std::optional<SymbolId> find_symbol(const FileHir& hir, std::string_view name,
                                    std::size_t nth = 0) {
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    if (hir.symbols[SymbolId::from_index(i)].name == name && nth-- == 0) return SymbolId::from_index(i);
  }
  return std::nullopt;
}

void render_outline(const std::vector<DocumentSymbol>& nodes, int depth, std::ostream& os) {
  for (const auto& node : nodes) {
    os << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.key;
    if (node.exported) os << " exported";
    os << " @" << node.range.start << '\n';
    render_outline(node.children, depth + 1, os);
  }
}

std::string outline(const FileHir& hir) {
  std::ostringstream os;
  render_outline(document_symbols(hir), 0, os);
  return os.str();
}

// Every declaration form: file-level let/const, fns (typed method, private,
// duplicate), parameters, locals, closures, nested constants and fns,
// imports and exports inside and outside functions.
constexpr std::string_view every_form = R"zarn(import "lib" as lib;
let top = 1;
const LIMIT = 2;
fn f(a, b) {
  let local = a;
  const INNER = 3;
  let g = |p| { const DEEP = p; DEEP };
  import "other" as other;
  fn nested() { const N = 1; }
  INNER
}
private fn hidden() {}
fn int.method(x) { this + x }
fn f(a) { a }
export top as renamed;
export const EXPORTED = 4;
)zarn";

TEST(Indexing, OutlineOfEveryDeclarationForm) {
  FileHir hir = lower_source(every_form);
  EXPECT_EQ(outline(hir),
            "ImportAlias lib#0 @16\n"
            "Variable top#0 exported @25\n"
            "Constant LIMIT#0 @40\n"
            "Function f#0 exported @54\n"
            "  Constant f::INNER#0 @89\n"
            "  Constant f::DEEP#0 @122\n"
            "  ImportAlias f::other#0 @160\n"
            "  Function f::nested#0 @172\n"
            "    Constant f::nested::N#0 @189\n"
            "Function hidden#0 @219\n"
            "Function method#0 exported @238\n"
            "Function f#1 exported @264\n"
            "ExportAlias renamed#0 exported @289\n"
            "Constant EXPORTED#0 exported @311\n");
}

TEST(Indexing, FlatIndexListsIndexableSymbolsInIdOrder) {
  FileHir hir = lower_source(every_form);
  auto index = file_symbol_index(hir);
  auto workspace = workspace_symbols(hir);
  ASSERT_EQ(index.entries.size(), workspace.size());
  for (std::size_t i = 0; i < workspace.size(); ++i) {
    const auto& e = index.entries[i];
    const auto& w = workspace[i];
    EXPECT_EQ(e.position, i);
    EXPECT_EQ(w.position, i);
    EXPECT_EQ(e.key, w.key);
    EXPECT_EQ(e.symbol, w.symbol);
    EXPECT_EQ(e.container_name, w.container_name);
    EXPECT_EQ(e.range, e.selection_range);
    EXPECT_EQ(e.range, hir.symbols[e.symbol].range);
    if (i > 0) {
      EXPECT_LT(index.entries[i - 1].symbol, e.symbol);
    }
  }
  auto indexable = indexable_symbols(hir);
  ASSERT_EQ(indexable.size(), index.entries.size());
  for (std::size_t i = 0; i < indexable.size(); ++i) {
    EXPECT_EQ(indexable[i].symbol, index.entries[i].symbol);
    EXPECT_EQ(indexable[i].exported, index.entries[i].exported);
    EXPECT_EQ(indexable[i].container.has_value(), index.entries[i].container_name.has_value());
  }
  // Parameters, locals and closure parameters are not indexed; their
  // functions are.
  for (std::string_view name : {"a", "b", "local", "g", "p", "x"}) {
    for (const auto& e : index.entries) EXPECT_NE(e.name, name);
  }
  auto deep = find_symbol(hir, "DEEP");
  ASSERT_TRUE(deep);
  bool found = false;
  for (const auto& e : index.entries) {
    if (e.symbol != *deep) continue;
    found = true;
    EXPECT_EQ(e.container_name, "f");
  }
  EXPECT_TRUE(found);
  for (const auto& e : index.entries) {
    if (e.container_name) continue;
    EXPECT_TRUE(e.key.container_path.empty()) << e;
  }
}

TEST(Indexing, ContainerPathsPassThroughClosuresAndBlocks) {
  FileHir hir = lower_source(every_form);
  struct Case {
    std::string_view name;
    std::vector<std::string> path;
  };
  const Case cases[] = {
      {"top", {}},        {"f", {}},      {"a", {"f"}},          {"local", {"f"}},
      {"p", {"f"}},       {"DEEP", {"f"}}, {"N", {"f", "nested"}}, {"x", {"method"}},
      {"renamed", {}},    {"lib", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = find_symbol(hir, c.name);
    ASSERT_TRUE(id);
    EXPECT_EQ(container_path_of(hir, *id), c.path);
    EXPECT_EQ(stable_symbol_key(hir, *id).container_path, c.path);
  }
  EXPECT_EQ(nearest_enclosing_function(hir, *find_symbol(hir, "f")), std::nullopt);
  EXPECT_EQ(nearest_enclosing_function(hir, *find_symbol(hir, "N")), find_symbol(hir, "nested"));
}

TEST(Indexing, OrdinalsCountEqualNameKindAndPath) {
  FileHir hir = lower_source(R"zarn(fn f() { let v = 1; }
let f = 1;
fn g() { fn f() {} let v = 2; }
fn f(a) {}
fn g(x, y) { let v = 3; let v = 4; }
)zarn");
  struct Case {
    std::string_view name;
    std::size_t nth;
    std::uint32_t ordinal;
  };
  const Case cases[] = {
      {"f", 0, 0},  // fn f at file level
      {"f", 1, 0},  // variable f: other kind
      {"f", 2, 0},  // fn f inside g: other path
      {"f", 3, 1},  // second file-level fn f
      {"g", 1, 1},  // second fn g
      {"v", 0, 0},  // f::v
      {"v", 1, 0},  // g::v
      {"v", 2, 1},  // g::v again, in the second g
      {"v", 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "#" + std::to_string(c.nth));
    auto id = find_symbol(hir, c.name, c.nth);
    ASSERT_TRUE(id);
    EXPECT_EQ(stable_symbol_key(hir, *id).ordinal, c.ordinal);
  }
  // The whole-file index agrees with the key of each symbol alone.
  for (const auto& e : file_symbol_index(hir).entries) {
    EXPECT_EQ(e.key, stable_symbol_key(hir, e.symbol));
    EXPECT_EQ(file_backed_symbol_identity(hir, e.symbol).key, e.key);
  }
}

TEST(Indexing, WholeFileKeysMatchTheKeyOfEachSymbolOnGeneratedSources) {
  // The whole-file pass counts ordinals per container path; the single-symbol key
  // counts the earlier equals one by one.
  for (std::uint64_t seed : {1u, 7u}) {
    std::string source = zarn_bench::generate_source(48 << 10, seed);
    for (int i = 0; i < 40; ++i) source += "fn dup(a) { let v = a; fn dup() { let v = 1; } }\n";
    FileHir hir = lower_source(source);
    std::vector<SymbolId> all;
    for (SymbolId id : hir.symbols.ids()) all.push_back(id);
    auto identities = file_backed_symbol_identities(hir, all);
    ASSERT_EQ(identities.size(), all.size());
    std::size_t repeated = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ(identities[i].key, stable_symbol_key(hir, all[i])) << hir.symbols[all[i]].name;
      repeated += identities[i].key.ordinal > 0;
    }
    EXPECT_GT(repeated, 100u);
  }
}

// The plain readings the model's table replaces, asked per symbol: the
// walk out from the symbol's scope asking each scope for its first body,
// the chain of enclosing functions, the count of earlier equal symbols and
// the scan of the export directives.
std::optional<SymbolId> literal_enclosing_function(const FileHir& hir, SymbolId symbol) {
  const Symbol* sym = hir.symbol(symbol);
  if (sym == nullptr) return std::nullopt;
  std::optional<ScopeId> scope = sym->scope;
  for (std::size_t steps = 0; scope && hir.scope(*scope) != nullptr && steps <= hir.scopes.size(); ++steps) {
    for (BodyId b : hir.bodies.ids()) {
      if (hir.bodies[b].scope != *scope) continue;
      const std::optional<SymbolId>& owner = hir.bodies[b].owner;
      if (owner && *owner != symbol) return owner;
      break;  // only the scope's first body counts
    }
    scope = hir.scopes[*scope].parent;
  }
  return std::nullopt;
}

std::vector<std::string> literal_container_path(const FileHir& hir, SymbolId symbol) {
  std::vector<std::string> out;
  std::optional<SymbolId> at = literal_enclosing_function(hir, symbol);
  for (std::size_t steps = 0; at && steps <= hir.symbols.size(); ++steps) {
    out.insert(out.begin(), hir.symbols[*at].name);
    at = literal_enclosing_function(hir, *at);
  }
  return out;
}

std::vector<StableSymbolKey> literal_keys(const FileHir& hir) {
  std::vector<std::vector<std::string>> paths;
  for (SymbolId id : hir.symbols.ids()) paths.push_back(literal_container_path(hir, id));
  std::vector<StableSymbolKey> out;
  for (SymbolId id : hir.symbols.ids()) {
    const Symbol& sym = hir.symbols[id];
    std::uint32_t ordinal = 0;
    for (SymbolId other : hir.symbols.ids()) {
      if (other == id) break;
      const Symbol& o = hir.symbols[other];
      ordinal += o.kind == sym.kind && o.name == sym.name && paths[other.index()] == paths[id.index()];
    }
    out.push_back(StableSymbolKey{sym.name, paths[id.index()], ordinal, sym.kind});
  }
  return out;
}

bool literal_exported(const FileHir& hir, SymbolId symbol) {
  const Symbol& sym = hir.symbols[symbol];
  const Scope* scope = hir.scope(sym.scope);
  if (sym.kind == SymbolKind::Function && !sym.is_private && scope != nullptr && scope->kind == ScopeKind::File) {
    return true;
  }
  for (const ExportDirective& directive : hir.exports) {
    if (directive.alias == symbol || explicit_export_target_symbol(hir, directive) == symbol) return true;
  }
  return false;
}

std::optional<ImportId> literal_import_of_alias(const FileHir& hir, SymbolId alias) {
  for (ImportId i : hir.imports.ids()) {
    if (hir.imports[i].alias == alias) return i;
  }
  return std::nullopt;
}

TEST(Indexing, KeptTableAnswersAsThePlainPerSymbolWalks) {
  // Generated files, duplicated functions, nested closures and functions,
  // imports and exports inside and outside functions.
  std::vector<std::string> sources{std::string(every_form)};
  for (std::uint64_t seed : {2u, 5u}) {
    std::string source = zarn_bench::generate_source(24 << 10, seed);
    for (int i = 0; i < 20; ++i) {
      source += "fn dup(a) { let v = |x| { fn inner() { const C = 1; } x }; import \"m\" as m; m }\n";
      source += "export const E" + std::to_string(i % 3) + " = 1;\n";
    }
    sources.push_back(std::move(source));
  }
  for (const std::string& source : sources) {
    const FileHir hir = lower_source(source);
    const std::vector<StableSymbolKey> keys = literal_keys(hir);
    for (SymbolId id : hir.symbols.ids()) {
      SCOPED_TRACE(hir.symbols[id].name);
      EXPECT_EQ(nearest_enclosing_function(hir, id), literal_enclosing_function(hir, id));
      EXPECT_EQ(container_path_of(hir, id), keys[id.index()].container_path);
      EXPECT_EQ(stable_symbol_key(hir, id), keys[id.index()]);
      EXPECT_EQ(is_exported_symbol(hir, id), literal_exported(hir, id));
      EXPECT_EQ(file_backed_symbol_identity(hir, id).exported, literal_exported(hir, id));
      EXPECT_EQ(import_of_alias(hir, id), literal_import_of_alias(hir, id));
    }
  }
}

TEST(Indexing, PerSymbolQueriesBuildTheWholeFileTableOnce) {
  // 10,000 functions calling one function: asking the key, path, container
  // and identity of every symbol builds one table, whose work is linear.
  auto counts = [](std::size_t k) {
    std::string source = "fn f() {}\n";
    for (std::size_t i = 0; i < k; ++i) source += "fn r" + std::to_string(i) + "() { f() }\n";
    const FileHir hir = lower_source(source);
    const QueryWork before = query_work();
    for (SymbolId id : hir.symbols.ids()) {
      (void)stable_symbol_key(hir, id);
      (void)container_path_of(hir, id);
      (void)nearest_enclosing_function(hir, id);
      (void)file_backed_symbol_identity(hir, id);
      (void)is_exported_symbol(hir, id);
    }
    const QueryWork after = query_work();
    return std::make_pair(after.whole_file_builds - before.whole_file_builds, after.entries - before.entries);
  };
  const auto small = counts(2500);
  const auto large = counts(10000);
  EXPECT_EQ(small.first, 1u);
  EXPECT_EQ(large.first, 1u);
  EXPECT_LE(large.second, 4 * small.second + 16);
}

TEST(Indexing, CopiesAndChangedModelsDoNotReadAStaleTable) {
  FileHir hir = lower_source("fn f() { const A = 1; }\nconst B = 2;\n");
  const SymbolId a = *find_symbol(hir, "A");
  EXPECT_EQ(container_path_of(hir, a), std::vector<std::string>{"f"});
  FileHir copy = hir;
  EXPECT_EQ(container_path_of(copy, a), std::vector<std::string>{"f"});
  // A symbol added by hand to the copy: the copy's table is built anew, the
  // original keeps its own.
  copy.symbols.push_back(hir.symbols[a]);
  const SymbolId added = SymbolId::from_index(copy.symbols.size() - 1);
  EXPECT_EQ(stable_symbol_key(copy, added).ordinal, 1u);
  EXPECT_EQ(stable_symbol_key(hir, a).ordinal, 0u);
  EXPECT_EQ(stable_symbol_key(hir, added), StableSymbolKey{});
}

TEST(Indexing, KeysSurviveEditsElsewhereInTheFile) {
  // The same declarations before and after edits that move them, add other
  // symbols and change bodies: every key of the first version is found
  // again, for the same declaration.
  FileHir before = lower_source(R"zarn(const A = 1;
fn f(x) { const C = x; C }
fn f() { 0 }
fn g() { let y = 2; }
)zarn");
  FileHir after = lower_source(R"zarn(// a new comment moves everything
let inserted = 0;
const A = 10;
fn h() { const C = 5; }
fn f(x) { let extra = x * 2; const C = extra; C }
fn f() { 1 + 1 }
fn g() { let y = 2; let z = y; }
)zarn");
  auto keys_before = file_symbol_index(before).entries;
  auto keys_after = file_symbol_index(after).entries;
  for (const auto& e : keys_before) {
    SCOPED_TRACE(::testing::PrintToString(e));
    int matches = 0;
    for (const auto& a : keys_after) {
      if (a.key != e.key) continue;
      ++matches;
      EXPECT_EQ(after.symbols[a.symbol].name, e.name);
      EXPECT_NE(a.range, e.range);  // it did move
    }
    EXPECT_EQ(matches, 1);
  }
  // The two fns f keep ordinals 0 and 1 by order, and h's C does not disturb
  // f's C (other path).
  auto second_f = find_symbol(after, "f", 1);
  ASSERT_TRUE(second_f);
  EXPECT_EQ(stable_symbol_key(after, *second_f).ordinal, 1u);
  auto fc = find_symbol(after, "C", 1);
  ASSERT_TRUE(fc);
  EXPECT_EQ(stable_symbol_key(after, *fc).container_path, std::vector<std::string>{"f"});
  EXPECT_EQ(stable_symbol_key(after, *fc).ordinal, 0u);
}

TEST(Indexing, IdentitiesInOneBatchEqualSingleOnes) {
  FileHir hir = lower_source(std::string(every_form) + "fn f() {}\nexport LIMIT as L;\n");
  std::vector<SymbolId> ids;
  for (std::size_t i = hir.symbols.size(); i-- > 0;) ids.push_back(SymbolId::from_index(i));
  ids.push_back(SymbolId(5000));  // foreign ids keep their place
  ids.push_back(ids.front());     // and so do repeated ones
  auto batch = file_backed_symbol_identities(hir, ids);
  ASSERT_EQ(batch.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(batch[i], file_backed_symbol_identity(hir, ids[i]));
  }
  EXPECT_TRUE(file_backed_symbol_identities(hir, {}).empty());
}

TEST(Indexing, ExportedSymbols) {
  FileHir hir = lower_source(R"zarn(fn f() {}
fn f() {}
private fn p() {}
fn outer() { fn inner() {} }
let x = 1;
let unexported = 2;
export x as y;
)zarn");
  struct Case {
    std::string_view name;
    std::size_t nth;
    bool exported;
  };
  const Case cases[] = {
      {"f", 0, true},      {"f", 1, true},  {"p", 0, false},           {"outer", 0, true},
      {"inner", 0, false}, {"y", 0, true},  {"unexported", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = find_symbol(hir, c.name, c.nth);
    ASSERT_TRUE(id);
    EXPECT_EQ(is_exported_symbol(hir, *id), c.exported);
    EXPECT_EQ(file_backed_symbol_identity(hir, *id).exported, c.exported);
  }
  auto f0 = file_backed_symbol_identity(hir, *find_symbol(hir, "f", 0));
  auto f1 = file_backed_symbol_identity(hir, *find_symbol(hir, "f", 1));
  EXPECT_EQ(f0.key.ordinal, 0u);
  EXPECT_EQ(f1.key.ordinal, 1u);
  EXPECT_NE(f0, f1);
}

std::string graph_text(const FileHir& hir) {
  std::ostringstream os;
  auto graph = module_graph_index(hir);
  for (const auto& edge : graph.imports) {
    os << "import " << edge.import.value << ' ' << kind_name(edge.module_kind);
    if (edge.module) os << " module " << *edge.module;
    if (edge.alias) os << " alias " << edge.alias->name;
    if (!edge.at_file_level) os << " local";
    os << '\n';
  }
  for (const auto& edge : graph.exports) {
    os << "export " << edge.order << ' ' << edge.target->name << " as " << *edge.exported_name;
    if (edge.alias) os << " alias " << edge.alias->key;
    os << '\n';
  }
  return os.str();
}

TEST(Indexing, ModuleGraphOfImportsAndExports) {
  FileHir hir = lower_source(R"zarn(let modname = "m";
import "a/b" as ab;
import `plain` as pl;
import modname as nm;
import unknown_name as un;
import 1 + 2 as dyn;
fn f() { import "inner"; let local = 1; export local; }
private fn p() {}
export missing;
export const C = 1;
export f;
let x = 1;
export x as y;
export x;
)zarn");
  // Directive numbers count every export (the one inside f, `missing` and
  // `f` give no edge); implicit edges follow at 6 + symbol id.
  EXPECT_EQ(graph_text(hir),
            "import 0 Path module path \"a/b\" alias ab\n"
            "import 1 Path module path `plain` alias pl\n"
            "import 2 Symbol module symbol Variable modname#0 (sym0 @4..11) alias nm\n"
            "import 3 Dynamic alias un\n"
            "import 4 Dynamic alias dyn\n"
            "import 5 Path module path \"inner\" local\n"
            "export 2 C as C\n"
            "export 4 x as y alias ExportAlias y#0\n"
            "export 5 x as x\n"
            "export 12 f as f\n");
}

TEST(Indexing, EmptyAndBrokenFiles) {
  for (std::string_view source : {"", "fn", "fn (", "let = ;", "export as;", "import as", "}}}{{{"}) {
    SCOPED_TRACE(source);
    FileHir hir = lower_source(source);
    EXPECT_NO_FATAL_FAILURE({
      (void)document_symbols(hir);
      (void)workspace_symbols(hir);
      (void)module_graph_index(hir);
    });
  }
  FileHir hir = lower_source("let a = 1;");
  // Ids from elsewhere answer empty values, never crash.
  SymbolId foreign(1000);
  EXPECT_EQ(stable_symbol_key(hir, foreign), StableSymbolKey{});
  EXPECT_TRUE(container_path_of(hir, foreign).empty());
  EXPECT_FALSE(is_exported_symbol(hir, foreign));
  EXPECT_EQ(file_backed_symbol_identity(hir, foreign).symbol, foreign);
  EXPECT_FALSE(nearest_enclosing_function(hir, foreign));
}

TEST(Indexing, MalformedParentChainsEnd) {
  // A hand-built model whose scopes form a cycle and whose body points
  // outside the scope table: the walks stop instead of looping.
  FileHir hir;
  hir.scopes.resize(3);
  hir.scopes[ScopeId(0)].kind = ScopeKind::File;
  hir.scopes[ScopeId(1)].parent = ScopeId(2);
  hir.scopes[ScopeId(2)].parent = ScopeId(1);
  hir.scopes[ScopeId(1)].kind = hir.scopes[ScopeId(2)].kind = ScopeKind::Block;
  hir.symbols.resize(2);
  hir.symbols[SymbolId(0)].name = "a";
  hir.symbols[SymbolId(0)].scope = ScopeId(1);
  hir.symbols[SymbolId(1)].name = "b";
  hir.symbols[SymbolId(1)].scope = ScopeId(7);
  hir.bodies.resize(1);
  hir.bodies[BodyId(0)].scope = ScopeId(9);
  hir.bodies[BodyId(0)].owner = SymbolId(0);
  EXPECT_FALSE(nearest_enclosing_function(hir, SymbolId(0)));
  EXPECT_TRUE(container_path_of(hir, SymbolId(0)).empty());
  EXPECT_TRUE(file_symbol_index(hir).entries.empty());  // neither is at file level
  (void)document_symbols(hir);
}

TEST(Indexing, DeeplyNestedClosuresAndManySymbols) {
  // Closures nested to the parser's depth inside one fn: the outline keeps
  // the constant under f.
  std::string source = "fn f() { ";
  constexpr int depth = 300;
  for (int i = 0; i < depth; ++i) source += "|x| { ";
  source += "const K = 1; K";
  for (int i = 0; i < depth; ++i) source += " }";
  source += " }\n";
  // Many same-named fns: ordinals count up.
  for (int i = 0; i < 2000; ++i) source += "fn dup() {}\n";
  FileHir hir = lower_source(source);
  auto roots = document_symbols(hir);
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.front().name, "f");
  ASSERT_EQ(roots.front().children.size(), 1u);
  EXPECT_EQ(roots.front().children[0].name, "K");
  EXPECT_EQ(roots.size(), 2001u);
  EXPECT_EQ(roots.back().key.ordinal, 1999u);
}

}  // namespace
}  // namespace zarn_hir
