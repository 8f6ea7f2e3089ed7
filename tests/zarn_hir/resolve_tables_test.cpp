// The name tables of resolution and of the semantic diagnostics against
// plain scans: on the benchmark generator's files and on random programs
// made of a few names, every name reaches the declaration a scan of the
// scopes finds, every call the overload a scan finds, every shadow mark is
// the scan's, and the symbols reached through a caller's scope are those a
// per-scope hash map finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corpus.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir {
namespace {

/// The declaration a name at `at` in scope `from` refers to, by scanning
/// each scope's symbols: the newest function of that name, or the newest
/// other declaration visible at `at`; past a fn item's boundary only
/// functions and the file's import aliases named before `at`.
std::optional<SymbolId> scan_walk(const FileHir& hir, const DeclarationStarts& starts,
                                  ScopeId from, std::string_view name, TextSize at) {
  bool crossed = false;
  const Scope* scope = hir.scope(from);
  for (std::size_t steps = 0; scope && steps <= hir.scopes.size(); ++steps) {
    std::optional<std::size_t> hit;
    for (std::size_t i = 0; i < scope->symbols.size(); ++i) {
      const Symbol& symbol = hir.symbols[scope->symbols[i]];
      if (symbol.name != name) continue;
      bool visible = false;
      if (symbol.kind == SymbolKind::Function) {
        visible = true;
      } else if (!crossed) {
        visible = starts.visible_from(scope->symbols[i]) <= at;
      } else if (scope->kind == ScopeKind::File && symbol.kind == SymbolKind::ImportAlias) {
        visible = symbol.range.start <= at;
      }
      if (visible) hit = i;
    }
    if (hit) return scope->symbols[*hit];
    if (!scope->parent) return std::nullopt;
    if (scope->kind == ScopeKind::Function) crossed = true;
    scope = hir.scope(*scope->parent);
  }
  return std::nullopt;
}

/// The newest function of that name and parameter count, innermost scope
/// first, by scanning.
std::optional<SymbolId> scan_overload(const FileHir& hir, const ConflictKeys& keys, ScopeId from,
                                      std::string_view name, std::uint32_t arity) {
  const Scope* scope = hir.scope(from);
  for (std::size_t steps = 0; scope && steps <= hir.scopes.size(); ++steps) {
    for (auto it = scope->symbols.rbegin(); it != scope->symbols.rend(); ++it) {
      const Symbol& symbol = hir.symbols[*it];
      if (symbol.kind == SymbolKind::Function && symbol.name == name &&
          keys.parameter_count(*it) == arity) {
        return *it;
      }
    }
    if (!scope->parent) return std::nullopt;
    scope = hir.scope(*scope->parent);
  }
  return std::nullopt;
}

/// The symbols reached through a caller's scope, with a hash map of names
/// per scope (the way the diagnostics first found them).
std::unordered_set<SymbolId> hashed_caller_scope_symbols(const FileHir& hir) {
  std::unordered_set<SymbolId> out;
  std::unordered_set<std::string_view> names;
  for (const Reference& reference : hir.references) {
    if (reference.kind == ReferenceKind::Name && !reference.target) names.insert(reference.name);
  }
  if (names.empty()) return out;
  DeclarationStarts starts(hir);
  using Positions = std::vector<std::pair<TextSize, std::uint32_t>>;
  std::unordered_map<ScopeId, std::unordered_map<std::string_view, Positions>> index;
  for (ScopeId s : hir.scopes.ids()) {
    const auto& symbols = hir.scopes[s].symbols;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const Symbol* symbol = hir.symbol(symbols[i]);
      if (!symbol || !names.count(symbol->name)) continue;
      index[s][symbol->name].emplace_back(starts.visible_from(symbols[i]),
                                          static_cast<std::uint32_t>(i));
    }
  }
  for (auto& [scope, by_name] : index) {
    for (auto& [name, list] : by_name) {
      std::sort(list.begin(), list.end());
      for (std::size_t i = 1; i < list.size(); ++i) {
        list[i].second = std::max(list[i].second, list[i - 1].second);
      }
    }
  }
  for (const Reference& reference : hir.references) {
    if (reference.kind != ReferenceKind::Name || reference.target) continue;
    const Scope* scope = hir.scope(reference.scope);
    std::size_t steps = 0;
    while (scope && scope->kind != ScopeKind::Function && scope->parent &&
           steps++ <= hir.scopes.size()) {
      scope = hir.scope(*scope->parent);
    }
    if (!scope || scope->kind != ScopeKind::Function || !scope->parent) continue;
    std::optional<ScopeId> current = scope->parent;
    for (steps = 0; current && steps <= hir.scopes.size(); ++steps) {
      const Scope* outer = hir.scope(*current);
      if (!outer) break;
      auto by_name = index.find(*current);
      if (by_name != index.end()) {
        auto list = by_name->second.find(reference.name);
        if (list != by_name->second.end()) {
          const Positions& entries = list->second;
          auto it = std::upper_bound(
              entries.begin(), entries.end(), reference.range.start,
              [](TextSize value, const auto& entry) { return value < entry.first; });
          if (it != entries.begin()) {
            out.insert(outer->symbols[std::prev(it)->second]);
            break;
          }
        }
      }
      current = outer->parent;
    }
  }
  return out;
}

/// Random statements over a handful of names: nested fn items and blocks,
/// bindings, overloads, imports, closures, calls and names nobody declares,
/// left unbalanced at times.
std::string random_program(std::uint32_t seed) {
  static constexpr std::string_view names[] = {"a", "b", "f", "g", "x", "_y", "m"};
  std::mt19937 rng(seed);
  auto pick = [&] { return std::string(names[rng() % std::size(names)]); };
  std::string out;
  int depth = 0;
  for (int i = 0; i < 120; ++i) {
    switch (rng() % 14) {
      case 0: out += "fn " + pick() + "(" + pick() + ") {\n"; ++depth; break;
      case 1: out += "fn " + pick() + "(" + pick() + ", " + pick() + ") { " + pick() + " }\n"; break;
      case 2: out += "fn " + pick() + "() {}\n"; break;
      case 3: out += "{\n"; ++depth; break;
      case 4:
        if (depth > 0) {
          out += "}\n";
          --depth;
        }
        break;
      case 5: out += "let " + pick() + " = " + pick() + ";\n"; break;
      case 6: out += "const " + pick() + " = 1;\n"; break;
      case 7: out += "import \"" + pick() + "\" as " + pick() + ";\n"; break;
      case 8: out += pick() + "(" + pick() + ");\n"; break;
      case 9: out += pick() + "(" + pick() + ", 2);\n"; break;
      case 10: out += "let " + pick() + " = |" + pick() + "| " + pick() + ";\n"; break;
      case 11: out += pick() + " = " + pick() + ";\n"; break;
      case 12: out += "if " + pick() + " { " + pick() + "; }\n"; break;
      case 13: out += "call!(" + pick() + ", 1);\n"; break;
    }
  }
  while (depth-- > 0) out += "}\n";
  return out;
}

std::vector<std::string> generated_sources() {
  std::vector<std::string> out;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    out.push_back(zarn_bench::generate_source(6000, seed));
  }
  for (std::uint32_t seed = 1; seed <= 60; ++seed) out.push_back(random_program(seed));
  return out;
}

TEST(ResolveTables, NamesCallsAndShadowsMatchAScanOnGeneratedFiles) {
  for (const std::string& source : generated_sources()) {
    SCOPED_TRACE(source);
    const auto parse = zarn_syntax::parse_text(source);
    const FileHir hir = lowering::lower_file(parse);
    const DeclarationStarts starts(hir);
    const ConflictKeys keys(hir);

    std::unordered_map<ReferenceId, const CallSite*> callee_of;
    for (const CallSite& call : hir.calls) {
      if (call.callee_reference) callee_of[*call.callee_reference] = &call;
    }
    std::size_t resolved = 0;
    for (ReferenceId r : hir.references.ids()) {
      const Reference& reference = hir.references[r];
      if (reference.kind != ReferenceKind::Name) continue;
      auto expected = scan_walk(hir, starts, reference.scope, reference.name, reference.range.start);
      resolved += expected.has_value();
      auto call = callee_of.find(r);
      if (call == callee_of.end()) {
        EXPECT_EQ(reference.target, expected) << reference;
        continue;
      }
      // A callee is the overload of its argument count where one exists;
      // `call!(f, ...)` names the function its first argument names.
      if (reference.name == "call") continue;
      auto arity = static_cast<std::uint32_t>(call->second->arg_ranges.size());
      auto overload = scan_overload(hir, keys, call->second->scope, reference.name, arity);
      EXPECT_TRUE(reference.target == expected || (overload && reference.target == overload))
          << reference;
    }
    EXPECT_GT(resolved, 0u);

    for (const Scope& scope : hir.scopes) {
      for (SymbolId id : scope.symbols) {
        const Symbol& symbol = hir.symbols[id];
        if (symbol.duplicate_of || !scope.parent || !keys.key(id)) continue;
        EXPECT_EQ(symbol.shadows,
                  scan_walk(hir, starts, *scope.parent, symbol.name, symbol.range.start))
            << symbol;
      }
    }
  }
}

TEST(ResolveTables, CallerScopeSymbolsAndUnusedSymbolsMatchTheHashedTables) {
  std::size_t reached = 0;
  for (const std::string& source : generated_sources()) {
    SCOPED_TRACE(source);
    const auto parse = zarn_syntax::parse_text(source);
    const FileHir hir = lowering::lower_file(parse);
    const auto expected = hashed_caller_scope_symbols(hir);
    reached += expected.size();

    std::vector<TextRange> unused;
    for (SymbolId s : hir.symbols.ids()) {
      const Symbol& symbol = hir.symbols[s];
      EXPECT_EQ(has_unresolved_caller_scope_reference(hir, s, symbol), expected.count(s) != 0)
          << symbol;
      bool may_be_unused = symbol.kind != SymbolKind::Function &&
                           symbol.kind != SymbolKind::ExportAlias;
      if (may_be_unused && !symbol.name.starts_with('_') && symbol.references.empty() &&
          !expected.count(s)) {
        unused.push_back(symbol.range);
      }
    }
    std::vector<TextRange> reported;
    for (const SemanticDiagnostic& d : diagnostics(hir)) {
      if (d.code.tag == SemanticDiagnosticTag::UnusedSymbol) reported.push_back(d.range);
    }
    EXPECT_EQ(reported, unused);
  }
  EXPECT_GT(reached, 0u);
}

TEST(ResolveTables, DeclarationStartsAsAPlainScanOfTheWrites) {
  // A `let`/`const` symbol with an initializer whose statement holds its
  // name is visible from the statement's end (the first such write); any
  // other symbol from the start of its name.
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const std::string source = zarn_bench::generate_source(6000, seed) +
                               "let a = 1; const b = a; let c; c = 2; fn f(p) { let q = p; }";
    const FileHir hir = lowering::lower_file(zarn_syntax::parse_text(source));
    const DeclarationStarts starts(hir);
    for (const SymbolId id : hir.symbols.ids()) {
      const Symbol& symbol = hir.symbols[id];
      TextSize plain = symbol.range.start;
      if (symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Constant) {
        for (const SymbolWrite& write : hir.writes) {
          if (write.symbol == id && write.kind == SymbolWriteKind::Initializer &&
              write.range.contains_range(symbol.range)) {
            plain = write.range.end;
            break;
          }
        }
      }
      EXPECT_EQ(starts.visible_from(id), plain) << symbol.name.view();
    }
  }
}

}  // namespace
}  // namespace zarn_hir
