// The import-statement machinery of the assists: the contiguous import
// block, the text form of one statement, organising the block (sorted,
// without repeats) and removing single or unused imports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/model.h"
#include "zarn_ide/assists.h"
#include "zarn_ide/change.h"

namespace zarn_ide::imports {

/// The import statements of a file that stand next to each other with only
/// white space between them.
struct ImportBlock {
  /// In order of their statement's start.
  std::vector<zarn_hir::ImportId> statements;
  /// From the first statement's start to the last one's end.
  zarn_base::TextRange range;

  friend bool operator==(const ImportBlock&, const ImportBlock&) = default;
};

/// The file's import block; none without imports, or when anything but
/// white space stands between two of them (a comment, another statement) or
/// two of them overlap.
std::optional<ImportBlock> import_block(const zarn_base::IdVector<zarn_hir::ImportId, zarn_hir::ImportDirective>& imports,
                                        std::string_view text);

/// "import {module};" or "import {module} as {alias};". The module is the
/// module expression's source text, else its module reference's name, else
/// empty.
std::string render_import(const zarn_hir::FileHir& hir, const zarn_hir::ImportDirective& import);

/// Deletes the statement [start, end) with the line break after it; a
/// statement that ends the text takes the line breaks before it instead.
TextEdit remove_import_edit(zarn_base::TextSize start, zarn_base::TextSize end, std::string_view text);

/// Sorts edits by range start, then end, and joins those that overlap or
/// touch (deletions only: the joined edit's text is the first one's text
/// followed by the others').
void merge_edits(std::vector<TextEdit>& edits);

/// Whether the import's alias is declared, unused and not marked unused on
/// purpose by a leading "_".
bool has_unused_alias(const zarn_hir::FileHir& hir, const zarn_hir::ImportDirective& import);

/// The import block rewritten sorted and without repeated statements; none
/// when it already is, when there is no block, or when a comment stands
/// inside the block (it would be lost).
std::optional<SourceChange> organize_imports(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// Deletes every import whose alias is unused; none when there is none.
std::optional<SourceChange> remove_unused_imports(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                  zarn_vfs::FileId file);

/// "Remove unused import" for each unused import whose alias name range is
/// exactly [start, end).
std::vector<assists::Assist> unused_import_assists_for_diagnostic(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                  zarn_vfs::FileId file, zarn_base::TextSize start,
                                                                  zarn_base::TextSize end);

}  // namespace zarn_ide::imports
