// Fuzz target for source text: one input is one file. It goes through the
// whole per-file pipeline an editor session drives (parse, comment
// directives, lowering, semantic diagnostics, offset queries, indexes and
// rename plans) and checks what must hold for any text: the tree gives back
// the input byte for byte, every range lies inside the file, every id
// points into its table, and the offset queries answer the same with and
// without their position indexes.
#include "fuzz_check.h"

#include "zarn_hir/call_query.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_hir/rename.h"
#include "zarn_syntax/directives.h"
#include "zarn_syntax/syntax/parse.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_fuzz::check;
using namespace zarn_hir;

/// Offsets asked per input: both ends, one past the end, and a few spread
/// by a hash of the text, so the same input always asks the same places.
std::vector<TextSize> offsets_for(std::string_view text) {
  auto size = static_cast<TextSize>(text.size());
  std::vector<TextSize> offsets = {0, size, size + 1};
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  for (int i = 0; i < 9; ++i) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    offsets.push_back(static_cast<TextSize>((h >> 33) % (std::uint64_t{size} + 1)));
  }
  return offsets;
}

/// A name taken from the text (the first reference's), so renames also
/// try names the file already uses.
std::string name_from(const FileHir& hir) {
  return hir.references.empty() ? std::string("x") : hir.references.front().name.str();
}

void check_range(TextRange range, TextSize size, const char* what) {
  check(range.start <= range.end && range.end <= size, what);
}

template <class Id>
void check_id(const std::optional<Id>& id, std::size_t table_size, const char* what) {
  if (id) check(id->index() < table_size, what);
}

void check_tree(const zarn_syntax::Parse& parse, std::string_view text) {
  check(*parse.text == text, "parse text differs from input");
  check(parse.root().text() == text, "tree text differs from input");
  auto size = static_cast<TextSize>(text.size());
  for (const auto& error : parse.errors) check_range(error.range, size, "syntax error range");
  for (const auto& directive : zarn_syntax::collect_comment_directives(parse.root(), text)) {
    check_range(directive.range, size, "directive range");
  }
}

/// The answers of the indexed offset queries, to compare with a scan.
struct OffsetAnswers {
  std::optional<ReferenceId> reference;
  std::optional<ExprId> expr;
  std::optional<ScopeId> scope;
  std::optional<CallId> call;
  std::optional<SymbolId> symbol;
  friend bool operator==(const OffsetAnswers&, const OffsetAnswers&) = default;
};

OffsetAnswers offset_answers(const FileHir& hir, TextSize offset) {
  return {reference_at_offset(hir, offset), expr_at_offset(hir, offset),
          innermost_scope_at(hir, offset), call_index_at_offset(hir, offset),
          symbol_at_offset(hir, offset)};
}

void check_expr_queries(const FileHir& hir, ExprId expr) {
  if (auto parts = expr_path_parts(hir, expr)) check(!parts->empty(), "empty path parts");
  check_id(expr_root_symbol(hir, expr), hir.symbols.size(), "root symbol id");
  (void)qualified_path_name(hir, expr);
  if (auto imported = imported_module_path(hir, expr)) {
    check(imported->import.index() < hir.imports.size(), "imported module path import");
  }
  (void)member_completions_for_expr(hir, expr);
  check_id(largest_inner_expr(hir, expr), hir.exprs.size(), "inner expr id");
  (void)symbol_read(hir, expr);
}

void check_offset_queries(const FileHir& hir, TextSize offset) {
  OffsetAnswers answers = offset_answers(hir, offset);
  check_id(answers.reference, hir.references.size(), "reference id");
  check_id(answers.expr, hir.exprs.size(), "expr id");
  check_id(answers.scope, hir.scopes.size(), "scope id");
  check_id(answers.call, hir.calls.size(), "call index");
  check_id(answers.symbol, hir.symbols.size(), "symbol id");
  check_id(reference_at_cursor(hir, offset), hir.references.size(), "reference at cursor");
  check_id(definition_at_offset(hir, offset), hir.symbols.size(), "definition id");
  if (auto refs = find_references(hir, offset)) {
    for (const auto& r : refs->references) check_range(r.range, hir.range.end, "reference range");
  }
  for (const auto& [symbol, distance] : visible_symbols_with_scope_distance_at_cursor(hir, offset)) {
    check(symbol.index() < hir.symbols.size(), "visible symbol id");
  }
  (void)completion_symbols_at_cursor(hir, offset);
  check_id(call_at_cursor(hir, offset), hir.calls.size(), "call at cursor");
  (void)active_parameter_at_cursor(hir, offset);
  if (auto hint = parameter_hint_at_cursor(hir, offset)) {
    check(hint->call.index() < hir.calls.size(), "hint call index");
  }
  if (auto function = enclosing_function_symbol_at(hir, offset)) {
    check(function->index() < hir.symbols.size(), "enclosing function id");
    check(this_type_at(hir, offset).has_value(), "no this type inside a function");
  }
  if (answers.expr) check_expr_queries(hir, *answers.expr);
}

void check_renames(const FileHir& hir, const std::vector<TextSize>& offsets) {
  std::vector<SymbolId> symbols;
  for (std::size_t i = 0; i < offsets.size() && symbols.size() < 3; ++i) {
    if (auto symbol = definition_at_offset(hir, offsets[i])) symbols.push_back(*symbol);
  }
  if (!hir.symbols.empty()) symbols.push_back(SymbolId::from_index(hir.symbols.size() - 1));
  const std::array<std::string, 3> names = {"renamed", name_from(hir), "if"};
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    FileRenamePlan plan = rename_plan(hir, symbols[i], names[i % names.size()]);
    for (const auto& edit : plan.edits) check_range(edit.range, hir.range.end, "rename edit range");
    (void)linked_aliases_for(hir, symbols[i]);
  }
}

void check_model(FileHir& hir, std::string_view text) {
  auto size = static_cast<TextSize>(text.size());
  for (const auto& d : diagnostics(hir)) check_range(d.range, size, "diagnostic range");

  std::vector<TextSize> offsets = offsets_for(text);
  std::vector<OffsetAnswers> indexed;
  for (TextSize offset : offsets) {
    check_offset_queries(hir, offset);
    indexed.push_back(offset_answers(hir, offset));
  }
  // The same offsets once more with the tables scanned.
  LazyOffsetIndexes saved = std::exchange(hir.offset_index, LazyOffsetIndexes{});
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    check(offset_answers(hir, offsets[i]) == indexed[i], "indexed and scanned offset queries differ");
  }
  hir.offset_index = std::move(saved);

  for (std::size_t i = 0; i < hir.calls.size() && i < 8; ++i) {
    (void)call_signature(hir, CallId::from_index(i), nullptr);
  }
  (void)file_symbol_index(hir);
  (void)workspace_symbols(hir);
  (void)document_symbols(hir);
  (void)module_graph_index(hir);
  check_renames(hir, offsets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  check_tree(parse, text);
  FileHir hir = lowering::lower_file(parse);
  check(hir.range.end == text.size(), "model range is not the file");
  check_model(hir, text);
  return 0;
}
