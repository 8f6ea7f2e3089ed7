/*
 * Finds a file's import block and computes the edits that reorganise it or drop imports with
 * unused aliases. Everything works on byte offsets into one snapshot's text, so edits are computed
 * independently against the unchanged text and joined afterwards. organize_imports replaces the
 * whole block with statements rebuilt by render_import, which is why it gives up when a comment
 * would be lost. The removal paths share has_unused_alias and remove_import_edit; the bulk one
 * also needs merge_edits, while each single assist stands alone.
 */
#include "zarn_ide/imports.h"

#include <algorithm>
#include <utility>

#include "zarn_base/strings.h"

namespace zarn_ide::imports {
namespace {

using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_hir::FileHir;
using zarn_hir::ImportDirective;
using zarn_hir::ImportId;

// Steps by the length white_space_len reports at each position; a zero both answers the question
// and keeps the loop from standing still. Empty text counts as white space, so statements that
// touch directly still form a block.
bool only_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = zarn_base::white_space_len(text, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

/// Whether some comment of the parse starts inside [range.start, range.end).
bool has_comment_inside(const zarn_syntax::Parse& parse, TextRange range) {
  auto comments = parse.trivia.comments();
  // One look is enough: when the first comment from range.start on begins at or past range.end,
  // the later ones do too.
  std::size_t first = parse.trivia.first_comment_from(range.start);
  return first < comments.size() && comments[first].range.start < range.end;
}

}  // namespace

std::optional<ImportBlock> import_block(const zarn_base::IdVector<ImportId, ImportDirective>& imports,
                                        std::string_view text) {
  if (imports.empty()) return std::nullopt;
  ImportBlock block;
  block.statements.reserve(imports.size());
  for (ImportId id : imports.ids()) block.statements.push_back(id);
  // The loop below compares neighbours only, so it finds overlaps and gaps correctly only when the
  // statements are in text order.
  std::stable_sort(block.statements.begin(), block.statements.end(),
                   [&](ImportId a, ImportId b) { return imports[a].range.start < imports[b].range.start; });
  for (std::size_t i = 1; i < block.statements.size(); ++i) {
    TextRange previous = imports[block.statements[i - 1]].range;
    TextRange next = imports[block.statements[i]].range;
    if (next.start < previous.end) return std::nullopt;
    // The bound is tested before substr runs. Together with the overlap test above it gives
    // previous.end <= next.start <= text.size(), so substr cannot throw and the length cannot wrap
    // around.
    if (next.start > text.size() || !only_white_space(text.substr(previous.end, next.start - previous.end))) {
      return std::nullopt;
    }
  }
  block.range = TextRange{imports[block.statements.front()].range.start, imports[block.statements.back()].range.end};
  return block;
}

std::string render_import(const FileHir& hir, const ImportDirective& import) {
  std::string module;
  if (import.module_path) {
    module = *import.module_path;
  } else if (import.module_reference) {
    if (const auto* reference = hir.reference(*import.module_reference)) module = reference->name;
  }
  std::string out = "import ";
  out += module;
  if (import.alias) {
    if (const auto* alias = hir.symbol(*import.alias)) {
      out += " as ";
      out += alias->name;
    }
  }
  out += ';';
  return out;
}

TextEdit remove_import_edit(TextSize start, TextSize end, std::string_view text) {
  // Only a statement that is the text's last gives up the line breaks before
  // it; one followed by its own line break keeps those.
  const bool ends_text = end >= text.size();
  if (end < text.size()) {
    // The pair is tested first so that "\r\n" goes as one line break and no lone '\n' stays
    // behind. In "import a;\nimport b;", removing [0, 9) finds '\n' at 9 and gives [0, 10).
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      end += 2;
    } else if (is_line_break(text[end])) {
      end += 1;
    }
  }
  // In "import a;\nimport b;", removing the second statement [10, 19) moves start back to 9, so no
  // empty last line remains.
  if (ends_text) {
    while (start > 0 && start <= text.size() && is_line_break(text[start - 1])) --start;
  }
  return TextEdit{std::string(), TextRange{start, end}};
}

void merge_edits(std::vector<TextEdit>& edits) {
  sort_text_edits(edits);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // After the sort only the last kept edit can reach the current one. "<=" also joins edits that
    // merely touch: [0, 10) and [9, 19) become [0, 19), and so would [0, 10) and [10, 19).
    if (kept > 0 && edits[i].range.start <= edits[kept - 1].range.end) {
      TextEdit& into = edits[kept - 1];
      // The maximum is needed because a later edit may lie wholly inside the kept one and end
      // before it.
      into.range.end = std::max(into.range.end, edits[i].range.end);
      into.new_text += edits[i].new_text;
      continue;
    }
    // The test avoids moving an edit onto itself while nothing has been joined yet.
    if (kept != i) edits[kept] = std::move(edits[i]);
    ++kept;
  }
  edits.resize(kept);
}

bool has_unused_alias(const FileHir& hir, const ImportDirective& import) {
  if (!import.alias) return false;
  const auto* alias = hir.symbol(*import.alias);
  if (alias == nullptr) return false;
  // An alias starting with "_" is kept even without references.
  return alias->references.empty() && !alias->name.starts_with('_');
}

std::optional<SourceChange> organize_imports(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  auto hir = snapshot.hir(file);
  auto text = snapshot.file_text(file);
  if (!hir || !text) return std::nullopt;
  auto block = import_block(hir->imports, *text);
  if (!block) return std::nullopt;
  // Statements are rebuilt from their parts, so a comment inside one (or
  // anywhere in the block) would be lost.
  auto parse = snapshot.parse(file);
  if (!parse || has_comment_inside(*parse, block->range)) return std::nullopt;

  std::vector<std::string> lines;
  lines.reserve(block->statements.size());
  for (ImportId id : block->statements) lines.push_back(render_import(*hir, hir->imports[id]));
  // Plain byte order decides, over the whole statement including its ";". A space sorts before
  // ";", so "import a as b;" comes before "import a;". The sort must precede unique, which drops
  // only neighbouring repeats.
  std::stable_sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  // Layout counts as well as order: sorted imports with a blank line between them still differ
  // from the joined text, which has a single '\n' between statements, and are rewritten.
  if (zarn_base::slice(*text, block->range) == joined) return std::nullopt;
  // The range stops at the end of the last statement, so the line break after the block is left
  // alone.
  return SourceChange::from_text_edit(file, TextEdit{std::move(joined), block->range});
}

std::optional<SourceChange> remove_unused_imports(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                  zarn_vfs::FileId file) {
  auto hir = snapshot.hir(file);
  auto text = snapshot.file_text(file);
  if (!hir || !text) return std::nullopt;
  std::vector<TextEdit> edits;
  for (const ImportDirective& import : hir->imports) {
    if (!has_unused_alias(*hir, import)) continue;
    edits.push_back(remove_import_edit(import.range.start, import.range.end, *text));
  }
  if (edits.empty()) return std::nullopt;
  // Neighbouring statements give touching or overlapping deletions (the
  // last one also reaches back over the line break before it); an editor
  // refuses overlapping edits, so they are joined.
  merge_edits(edits);
  SourceChange change;
  change.file_edits.push_back(FileTextEdit{file, std::move(edits)});
  return change;
}

std::vector<assists::Assist> unused_import_assists_for_diagnostic(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                  zarn_vfs::FileId file, TextSize start,
                                                                  TextSize end) {
  std::vector<assists::Assist> out;
  auto hir = snapshot.hir(file);
  auto text = snapshot.file_text(file);
  if (!hir || !text) return out;
  TextRange requested{start, end};
  for (const ImportDirective& import : hir->imports) {
    if (!has_unused_alias(*hir, import)) continue;
    // The dereference relies on has_unused_alias having passed, since it returns true only when
    // the alias is set and its symbol exists.
    if (hir->symbols[*import.alias].range != requested) continue;
    assists::Assist assist;
    assist.title = "Remove unused import";
    assist.source_change =
        SourceChange::from_text_edit(file, remove_import_edit(import.range.start, import.range.end, *text));
    assist.group = std::string(assists::kImportGroup);
    assist.id = assists::kRemoveUnusedImportId;
    assist.target = requested;
    assist.kind = assists::AssistKind::QuickFix;
    out.push_back(std::move(assist));
  }
  return out;
}

}  // namespace zarn_ide::imports
