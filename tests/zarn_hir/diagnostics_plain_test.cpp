// The semantic diagnostics against a plain version of every check, written
// as directly as possible: one pass per check appending to a vector, a
// fresh evaluation per condition and import, a hash map of `@param` counts
// per doc block and a scan of every enclosing scope for the declarations a
// caller's scope lends. On the benchmark generator's files and on random
// programs full of doc tags, constant conditions, imports and exports the
// two agree on every diagnostic: order, message, code, ranges and kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "corpus.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir {
namespace {

using Tag = SemanticDiagnosticTag;
using Kind = SemanticDiagnosticKind;

// Joins the parts of a message and sets the name in backticks, as in "unused symbol `a`".
std::string quoted(std::string_view before, std::string_view name, std::string_view after) {
  return std::string(before) + "`" + std::string(name) + "`" + std::string(after);
}

/// Whether an unresolved name reaches `target` through its caller's scope:
/// from the scope around the innermost fn item outward, the first scope
/// with a same-named declaration visible at the name answers with the last
/// such declaration in its list.
std::vector<bool> scanned_caller_scope_symbols(const FileHir& hir) {
  std::vector<bool> out(hir.symbols.size(), false);
  // Supplies the offset from which each declaration can be seen, which the loop below compares
  // with the start of the name.
  const DeclarationStarts starts(hir);
  for (const Reference& reference : hir.references) {
    if (reference.kind != ReferenceKind::Name || reference.target) continue;
    const Scope* scope = hir.scope(reference.scope);
    // Climbs out of blocks and closures to the innermost function scope. A name at file level ends
    // at a scope without a parent and is dropped by the check that follows, since no caller lends
    // it anything.
    while (scope && scope->kind != ScopeKind::Function && scope->parent) {
      scope = hir.scope(*scope->parent);
    }
    if (!scope || scope->kind != ScopeKind::Function || !scope->parent) continue;
    // Starts outside the function and moves outward. For an unresolved `a` in `let a = 1; fn f() {
    // a; }` the walk goes from the scope of `f` to the file scope, finds the `let`, and marks it.
    for (const Scope* outer = hir.scope(*scope->parent); outer;
         outer = outer->parent ? hir.scope(*outer->parent) : nullptr) {
      std::optional<SymbolId> last;
      for (SymbolId id : outer->symbols) {
        if (hir.symbols[id].name == reference.name &&
            starts.visible_from(id) <= reference.range.start) {
          // Overwriting keeps the last visible match in the list, so an earlier declaration of the
          // same name in this scope is not marked by this reference.
          last = id;
        }
      }
      if (last) {
        out[last->index()] = true;
        // The nearest scope with a match answers alone. Going on would also mark same-named
        // declarations further out and hide their unused-symbol diagnostics.
        break;
      }
    }
  }
  return out;
}

/// One expected diagnostic, with its own strings.
struct PlainDiagnostic {
  std::string message;
  SemanticDiagnosticCode code;
  TextRange range;
  std::optional<TextRange> related_range;
  Kind kind;

  // Repacks the fields into the type the real check returns, so that one `==` compares message,
  // code, ranges and kind.
  SemanticDiagnostic view() const {
    return SemanticDiagnostic{message, {code.tag, code.name, code.function}, range, related_range, kind};
  }
};

// Builds the expected list, one loop per check. The order of the loops is part of the expectation,
// because the test compares the two lists position by position: moving a loop means that the order
// in `diagnostics` has to change with it.
std::vector<PlainDiagnostic> plain_diagnostics(const FileHir& hir) {
  std::vector<PlainDiagnostic> out;
  auto add = [&](Tag tag, std::string message, TextRange range, std::optional<TextRange> related,
                 Kind kind, std::string name = {}, std::string function = {}) {
    out.push_back(PlainDiagnostic{std::move(message),
                                  SemanticDiagnosticCode{tag, std::move(name), std::move(function)},
                                  range, related, kind});
  };

  for (const ImportDirective& import : hir.imports) {
    if (!import.module_reference) continue;
    const Reference& reference = hir.references[*import.module_reference];
    if (reference.target) continue;
    add(Tag::UnresolvedImportModule, quoted("unresolved import module ", reference.name, ""),
        reference.range, import.range, Kind::UnresolvedImportModule);
  }
  for (const ExportDirective& exported : hir.exports) {
    if (exported.symbol || !exported.target) continue;
    const Reference& reference = hir.references[*exported.target];
    if (reference.target) continue;
    add(Tag::UnresolvedExportTarget, quoted("unresolved export target ", reference.name, ""),
        reference.range, exported.range, Kind::UnresolvedExportTarget);
  }
  for (const ImportDirective& import : hir.imports) {
    if (!import.module_range || !import.module_expr) continue;
    // A new list for each import, so that the symbols followed for one module expression have no
    // effect on the next.
    std::vector<SymbolId> followed;
    auto type = static_import_module_type(hir, *import.module_expr, followed);
    // An expression whose type can't be told statically is left alone. Only a known type other
    // than string is reported.
    if (!type || type->is_string()) continue;
    add(Tag::InvalidImportModuleType,
        quoted("import module expression ", import.module_path ? *import.module_path : "<expr>",
               " must evaluate to string, found ") +
            std::string(type->word),
        *import.module_range, import.range, Kind::InvalidImportModuleType);
  }
  for (const ExportDirective& exported : hir.exports) {
    if (!exported.target) continue;
    const Reference& reference = hir.references[*exported.target];
    // Unresolved targets already have their diagnostic from the second loop, so this one judges
    // only targets that were found.
    if (!reference.target) continue;
    const Symbol& symbol = hir.symbols[*reference.target];
    // Both conditions must hold. A function fails on its kind, and a `let` inside a block fails on
    // its scope.
    if ((symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Constant) &&
        hir.scopes[symbol.scope].kind == ScopeKind::File) {
      continue;
    }
    add(Tag::InvalidExportTarget,
        quoted("export target ", reference.name, " must refer to a global variable or constant"),
        reference.range, exported.range, Kind::InvalidExportTarget);
  }

  // Has three results: true, false, or nothing when the condition is missing or not constant.
  // Callers must test for a value before they read it.
  auto evaluate = [&](std::optional<ExprId> condition) -> std::optional<bool> {
    if (!condition) return std::nullopt;
    std::vector<SymbolId> followed;
    return static_bool_condition(hir, *condition, followed);
  };
  // Tells whether a `break` leaves this very loop. The scope comparison matters for nesting: in
  // `while true { while a { break; } }` the `break` belongs to the inner loop and does not excuse
  // the outer one.
  auto breaks_own_loop = [&](std::optional<BodyId> id) {
    if (!id) return false;
    const Body& body = hir.bodies[*id];
    for (const BodyExit& exit : hir.flow_of(body).exits) {
      if (exit.kind == ExitKind::Break && exit.loop_scope == body.scope) return true;
    }
    return false;
  };
  auto condition = [&](ExprId expr, std::string message) {
    add(Tag::ConstantCondition, std::move(message), hir.exprs[expr].range, std::nullopt,
        Kind::ConstantCondition);
  };
  for (const IfExprInfo& record : hir.ifs) {
    if (auto value = evaluate(record.condition)) {
      condition(*record.condition, *value ? "if condition is always true" : "if condition is always false");
    }
  }
  for (const WhileExprInfo& record : hir.whiles) {
    auto value = evaluate(record.condition);
    // A condition that is always false is reported whether or not the body has a `break`. One that
    // is always true is reported only without a `break`, because `while true` with an exit is a
    // normal loop.
    if (value && !*value) condition(*record.condition, "while condition is always false");
    if (value && *value && !breaks_own_loop(record.body)) {
      condition(*record.condition, "while condition is always true");
    }
  }
  for (const DoExprInfo& record : hir.do_loops) {
    if (!record.keyword) continue;
    auto value = evaluate(record.condition);
    if (!value) continue;
    bool is_while = *record.keyword == DoConditionKind::While;
    // Equal values mean a loop that never ends by its condition: `while true` or `until false`.
    // Only then does a `break` excuse it. For `do { } until true` the two sides are false and
    // true, so the loop runs once and is reported even with a `break`.
    if (is_while == *value && breaks_own_loop(record.body)) continue;
    condition(*record.condition, std::string(is_while ? "do-while" : "do-until") + " condition is always " +
                                     (*value ? "true" : "false"));
  }

  // Marks references that belong to the import and export checks. Without it an undeclared name in
  // `export a;` would be reported twice, as an unresolved export target and as an unresolved name.
  std::vector<bool> exempt(hir.references.size(), false);
  for (const ImportDirective& import : hir.imports) {
    if (import.module_reference) exempt[import.module_reference->index()] = true;
  }
  for (const ExportDirective& exported : hir.exports) {
    if (!exported.symbol && exported.target) exempt[exported.target->index()] = true;
  }
  for (ReferenceId r : hir.references.ids()) {
    const Reference& reference = hir.references[r];
    if (reference.kind != ReferenceKind::Name && reference.kind != ReferenceKind::This) continue;
    if (reference.target || reference.name == "this" || exempt[r.index()]) continue;
    add(Tag::UnresolvedName, quoted("unresolved name ", reference.name, ""), reference.range,
        std::nullopt, Kind::UnresolvedName);
  }

  for (const Symbol& symbol : hir.symbols) {
    // Repeated `let` and `const` names are not reported as duplicates, even where `duplicate_of`
    // is set.
    if (symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Constant) continue;
    if (!symbol.duplicate_of) continue;
    add(Tag::DuplicateDefinition, quoted("duplicate definition of ", symbol.name, ""), symbol.range,
        hir.symbols[*symbol.duplicate_of].range, Kind::DuplicateDefinition);
  }

  const ConflictKeys keys(hir);
  for (SymbolId s : hir.symbols.ids()) {
    const Symbol& symbol = hir.symbols[s];
    if (!symbol.docs) continue;
    const DocBlock& block = hir.doc_blocks[*symbol.docs];
    // Doc diagnostics point at the whole doc block and give the symbol as the related range.
    auto doc = [&](Tag tag, std::string message, std::string name = {}, std::string function = {}) {
      add(tag, std::move(message), block.range, symbol.range, Kind::DocTag, std::move(name),
          std::move(function));
    };
    std::unordered_map<std::string, int> counts;
    // A hash map has no dependable order, so this list keeps the names in order of first
    // appearance. Tags for `b`, `a`, `b` leave the order `b`, `a` with counts 2 and 1, and `b` is
    // reported once. A third `b` would not add another report.
    std::vector<std::string> order;
    int returns = 0;
    for (const DocTag& tag : block.tags) {
      if (const auto* param = std::get_if<DocTag::Param>(&tag.value)) {
        if (counts[param->name]++ == 0) order.push_back(param->name);
      } else if (std::holds_alternative<DocTag::Return>(tag.value)) {
        ++returns;
      }
    }
    for (const std::string& name : order) {
      if (counts[name] >= 2) doc(Tag::DuplicateDocParamTag, quoted("duplicate `@param` tag for ", name, ""), name);
    }
    if (returns >= 2) doc(Tag::DuplicateDocReturnTag, "duplicate `@return` tags");
    // One diagnostic covers all the function tags on a binding, and the `continue` skips the
    // checks that need a function. Two `@return` tags on a `let` thus give the duplicate report
    // first and then this one.
    if (symbol.kind != SymbolKind::Function) {
      if (!order.empty() || returns > 0) {
        doc(Tag::FunctionDocTagsOnNonFunction,
            quoted("function doc tags cannot be attached to ", symbol.name, ""), symbol.name);
      }
      continue;
    }
    if (symbol.annotation && symbol.annotation->kind() != TypeKind::Function) {
      doc(Tag::FunctionHasNonFunctionTypeAnnotation,
          quoted("function ", symbol.name, " has a non-function type annotation"), symbol.name);
    }
    auto body = keys.body_of(s);
    // Without a body there is no scope to search for parameters, so the tags can't be matched and
    // are not reported.
    if (!body) continue;
    const Scope& scope = hir.scopes[hir.bodies[*body].scope];
    // Goes through the tags and not through `order`, so repeats count. Two `@param z` tags on `fn
    // f(a)` give one duplicate diagnostic and two mismatches.
    for (const DocTag& tag : block.tags) {
      const auto* param = std::get_if<DocTag::Param>(&tag.value);
      if (!param) continue;
      // The kind is tested as well as the name, so a local of the body's scope that shares the
      // tag's name does not pass for a parameter.
      bool matched = std::any_of(scope.symbols.begin(), scope.symbols.end(), [&](SymbolId id) {
        return hir.symbols[id].kind == SymbolKind::Parameter && hir.symbols[id].name == param->name;
      });
      if (matched) continue;
      // The two quoted parts join to, for example, "doc tag `@param z` does not match any
      // parameter of `f`".
      doc(Tag::DocParamDoesNotMatchFunction,
          quoted("doc tag ", "@param " + param->name, "") +
              quoted(" does not match any parameter of ", symbol.name, ""),
          param->name, symbol.name);
    }
  }

  const std::vector<bool> lent = scanned_caller_scope_symbols(hir);
  for (SymbolId s : hir.symbols.ids()) {
    const Symbol& symbol = hir.symbols[s];
    if (symbol.kind == SymbolKind::Function || symbol.kind == SymbolKind::ExportAlias) continue;
    // Three things excuse a symbol: a leading underscore, a reference, or an unresolved name that
    // reaches it through a caller's scope. The last kind leaves no entry in `references`, which is
    // why `lent` is needed.
    if (symbol.name.starts_with('_') || !symbol.references.empty() || lent[s.index()]) continue;
    add(Tag::UnusedSymbol, quoted("unused symbol ", symbol.name, ""), symbol.range, std::nullopt,
        Kind::UnusedSymbol);
  }
  return out;
}

/// Random statements over a few names: doc blocks with repeated and stray
/// `@param` tags, `@return` and `@type` tags on functions and bindings,
/// constant and variable conditions of every loop form, imports of every
/// module type, exports of good and bad targets, nested fn items reading
/// names of their caller's scope, and names nobody declares.
std::string random_program(std::uint32_t seed) {
  // The pool is small so that programs often declare a name twice and refer to names that exist.
  // `_u` exercises the underscore exemption.
  static constexpr std::string_view names[] = {"a", "b", "c", "f", "g", "t", "_u", "longer_name_q"};
  static constexpr std::string_view values[] = {"true", "false", "1", "\"m\"", "a", "t", "!t",
                                                "t && true", "(t)", "{ t }", "[1]", "#{}", "f"};
  // The seed alone decides the numbers drawn, so a failing program can be generated again.
  std::mt19937 rng(seed);
  auto pick = [&] { return std::string(names[rng() % std::size(names)]); };
  auto value = [&] { return std::string(values[rng() % std::size(values)]); };
  std::string out;
  // Counts the braces left open by functions and bare blocks. Later statements fall inside them
  // until a closing case is drawn, which gives the nested scopes.
  int depth = 0;
  for (int i = 0; i < 90; ++i) {
    switch (rng() % 16) {
      case 0:
      case 1: {
        // `z` is not among the names a parameter can get, so a `@param z` on a function matches
        // nothing, while `a` and `b` sometimes match.
        static constexpr std::string_view params[] = {"z", "b", "a"};
        // Draws 0 to 7 tags. With three parameter names, more than three `@param` tags must repeat
        // one.
        int tags = static_cast<int>(rng() % 8);
        for (int t = 0; t < tags; ++t) {
          switch (rng() % 4) {
            case 0:
            case 1:
              out += "/// @param " + std::string(params[rng() % std::size(params)]) + " int\n";
              break;
            case 2: out += "/// @return int\n"; break;
            case 3: out += "/// @type " + std::string(rng() % 2 ? "int" : "fun(int) -> int") + "\n"; break;
          }
        }
        // About a third of these declarations are bindings, which puts function tags on symbols
        // that are not functions.
        if (rng() % 3 == 0) {
          out += std::string(rng() % 2 ? "let " : "const ") + pick() + " = " + value() + ";\n";
        } else {
          out += "fn " + pick() + "(" + pick() + (rng() % 2 ? ", " + pick() : "") + ") {\n";
          ++depth;
        }
        break;
      }
      case 2: out += "let " + pick() + " = " + value() + ";\n"; break;
      case 3: out += "if " + value() + " { " + pick() + "; }\n"; break;
      case 4: out += "while " + value() + " { if " + pick() + " { break; } }\n"; break;
      case 5: out += "while " + value() + " { " + pick() + "; }\n"; break;
      case 6: out += std::string("do { ") + pick() + "; } " + (rng() % 2 ? "while " : "until ") + value() + ";\n"; break;
      case 7: out += "import " + value() + " as " + pick() + ";\n"; break;
      case 8: out += "export " + pick() + ";\n"; break;
      case 9: out += "export " + std::string(rng() % 2 ? "let " : "const ") + pick() + " = 1;\n"; break;
      case 10: out += pick() + "(" + pick() + ");\n"; break;
      case 11: out += pick() + "!(" + value() + ");\n"; break;
      case 12: out += "{\n"; ++depth; break;
      case 13:
      case 14:
        // Closes a brace only when one is open. Those still open at the end are closed after the
        // loop.
        if (depth > 0) {
          out += "}\n";
          --depth;
        }
        break;
      case 15: out += pick() + " = " + value() + ";\n"; break;
    }
  }
  while (depth-- > 0) out += "}\n";
  return out;
}

TEST(DiagnosticsPlain, EveryCheckMatchesAPlainPassOnGeneratedFiles) {
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) sources.push_back(zarn_bench::generate_source(20000, seed));
  for (std::uint32_t seed = 1; seed <= 150; ++seed) sources.push_back(random_program(seed));
  // Indexed by the numeric value of the tag, so tag values must stay below 16; a larger enum needs
  // a larger vector.
  std::vector<std::size_t> per_tag(16, 0);
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const auto parse = zarn_syntax::parse_text(source);
    const FileHir hir = lowering::lower_file(parse);
    const auto found = diagnostics(hir);
    const auto expected = plain_diagnostics(hir);
    // Stops here when the lengths differ, because the loop below uses the indexes of `found` for
    // `expected` as well.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i], expected[i].view()) << i << ": " << found[i] << " vs " << expected[i].view();
    }
    for (const auto& d : found) ++per_tag[static_cast<std::size_t>(d.code.tag)];
  }
  // The inputs reach every code but the unresolved import module (the
  // random imports name no module).
  for (Tag tag : {Tag::ConstantCondition, Tag::UnresolvedName, Tag::DuplicateDefinition,
                  Tag::UnresolvedExportTarget, Tag::InvalidExportTarget,
                  Tag::InvalidImportModuleType, Tag::UnusedSymbol, Tag::DuplicateDocParamTag,
                  Tag::DuplicateDocReturnTag, Tag::DocParamDoesNotMatchFunction,
                  Tag::FunctionHasNonFunctionTypeAnnotation, Tag::FunctionDocTagsOnNonFunction}) {
    // Agreement means little for a check that never fires, so each listed tag must have appeared
    // at least once. A change to the generator that loses one fails here.
    EXPECT_GT(per_tag[static_cast<std::size_t>(tag)], 0u) << code_name(tag);
  }
}

}  // namespace
}  // namespace zarn_hir
