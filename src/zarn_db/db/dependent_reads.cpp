/*
 * Compares two states of a file, first by their text tokens and then by their model records. The
 * token comparison lexes both texts itself, while the declared-type comparison takes two finished
 * analyses and pairs their records by id, so it depends on tables that line up. The last function
 * compares nothing and turns one file's unresolved-name diagnostics into a list of functions with
 * their positions.
 */
#include "zarn_db/db/dependent_reads.h"

#include "zarn_hir/call_query.h"
#include "zarn_syntax/lexer.h"

namespace zarn_db::db {

namespace {

using zarn_syntax::LexToken;
using zarn_syntax::TokenKind;

bool is_number(TokenKind kind) { return kind == TokenKind::Int || kind == TokenKind::Float; }

std::string_view text_of(std::string_view text, const LexToken& token) {
  return text.substr(token.start, token.end - token.start);
}

}  // namespace

bool same_significant_tokens(std::string_view before, std::string_view after) {
  const zarn_syntax::Lexed a = zarn_syntax::lex_text(before);
  const zarn_syntax::Lexed b = zarn_syntax::lex_text(after);
  std::size_t i = 0;
  std::size_t j = 0;
  // No token precedes the first one, and Error is neither Dot nor QuestionDot, so a number that
  // opens the text counts as value only.
  TokenKind previous = TokenKind::Error;
  while (true) {
    while (i < a.tokens.size() && zarn_syntax::is_trivia(a.tokens[i].kind)) ++i;
    while (j < b.tokens.size() && zarn_syntax::is_trivia(b.tokens[j].kind)) ++j;
    if (i == a.tokens.size() || j == b.tokens.size()) return i == a.tokens.size() && j == b.tokens.size();
    const LexToken& x = a.tokens[i];
    const LexToken& y = b.tokens[j];
    if (x.kind != y.kind) return false;
    // A change from `1` to `2` passes here, but from `t.0` to `t.1` it fails, because the text
    // after a dot is compared.
    const bool value_only = is_number(x.kind) && previous != TokenKind::Dot && previous != TokenKind::QuestionDot;
    if (!value_only && text_of(before, x) != text_of(after, y)) return false;
    previous = x.kind;
    ++i;
    ++j;
  }
}

bool same_declared_types(const CachedFileAnalysis& before, const CachedFileAnalysis& after) {
  const zarn_hir::FileHir& a = *before.hir;
  const zarn_hir::FileHir& b = *after.hir;
  // Equal sizes let the ids of `a` index the tables of `b` in the loops below.
  if (a.doc_blocks.size() != b.doc_blocks.size() || a.symbols.size() != b.symbols.size()) return false;
  for (zarn_hir::DocBlockId id : a.doc_blocks.ids()) {
    if (a.doc_blocks[id].tags != b.doc_blocks[id].tags) return false;
  }
  for (zarn_hir::SymbolId id : a.symbols.ids()) {
    if (a.symbols[id].annotation != b.symbols[id].annotation) return false;
  }
  return *before.comment_directives == *after.comment_directives;
}

std::vector<std::pair<std::string, zarn_hir::TextRange>> functions_reading_outer_names(const CachedFileAnalysis& analysis) {
  std::vector<std::pair<std::string, zarn_hir::TextRange>> out;
  const zarn_hir::FileHir& hir = *analysis.hir;
  for (const zarn_hir::SemanticDiagnostic& d : *analysis.diagnostics) {
    if (d.kind != zarn_hir::SemanticDiagnosticKind::UnresolvedName) continue;
    std::optional<zarn_hir::SymbolId> function = zarn_hir::enclosing_function_symbol_at(hir, d.range.start);
    // A name unresolved outside every function is dropped, and a function with two unresolved
    // names is listed twice.
    if (!function) continue;
    const zarn_hir::Symbol* symbol = hir.symbol(*function);
    if (symbol != nullptr) out.emplace_back(symbol->name, symbol->range);
  }
  return out;
}

}  // namespace zarn_db::db
