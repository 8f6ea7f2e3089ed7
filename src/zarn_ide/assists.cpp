/*
 * Builds the import-related quick fixes and source actions: importing or qualifying an unresolved
 * name, deleting a bad import statement, tidying the import block. `assists_for_range` serves a
 * cursor or selection and `fixes_for_diagnostic` a single diagnostic; both draw on the same
 * builders. Lists gathered from several builders end in `sort_and_dedupe_assists`, so the same
 * offer appears once. Edits are only described, as a `SourceChange` in each assist; nothing here
 * applies them.
 */
#include "zarn_ide/assists.h"

#include <algorithm>
#include <tuple>

#include "zarn_hir/query.h"
#include "zarn_ide/imports.h"

namespace zarn_ide::assists {
namespace {

using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_db::db::ProjectDiagnosticKind;

/// Whether `range` touches the request [start, end): overlap for a
/// non-empty request, containment with both ends for an empty one.
bool touches(TextRange range, TextSize start, TextSize end) {
  // With a name at 4..8, a cursor at 8 touches it, since a cursor right behind a name still means
  // that name. A selection 8..10 does not, because 8 < 8 fails.
  if (start == end) return range.start <= start && start <= range.end;
  return range.start < end && start < range.end;
}

/// The ranges of the file's import statements, sorted.
std::vector<TextRange> import_statement_ranges(const zarn_hir::FileHir& hir) {
  std::vector<TextRange> out;
  out.reserve(hir.imports.size());
  for (const auto& import : hir.imports) out.push_back(import.range);
  // `is_import_statement` searches this list by halving, so it must be in the order of
  // `TextRange`'s own `<`.
  std::sort(out.begin(), out.end());
  return out;
}

// Matches whole statements only: with an import at 0..20, the range 7..12 inside it is not found.
// That keeps a cleanup from treating a name within a statement as the statement.
bool is_import_statement(const std::vector<TextRange>& sorted_imports, TextRange range) {
  return std::binary_search(sorted_imports.begin(), sorted_imports.end(), range);
}

// The group is the same for every assist built here; `id` tells the actions apart and is the first
// key they are sorted by.
Assist import_assist(std::string title, SourceChange change, std::string_view id, TextRange target, AssistKind kind) {
  Assist assist;
  assist.title = std::move(title);
  assist.source_change = std::move(change);
  assist.group = std::string(kImportGroup);
  assist.id = id;
  assist.target = target;
  assist.kind = kind;
  return assist;
}

}  // namespace

std::vector<Assist> auto_import_assists(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                        TextSize start, TextSize end) {
  std::vector<Assist> out;
  auto hir = snapshot.hir(file);
  if (!hir) return out;
  for (zarn_hir::ReferenceId id : hir->references.ids()) {
    const auto& reference = hir->references[id];
    // A reference that already has a target needs no import.
    if (reference.target) continue;
    if (reference.kind != zarn_hir::ReferenceKind::Name && reference.kind != zarn_hir::ReferenceKind::PathSegment) {
      continue;
    }
    if (!touches(reference.range, start, end)) continue;
    if (!zarn_hir::reference_at(*hir, reference.range)) continue;
    // Each candidate gives an assist of its own, so a name that two modules offer yields two
    // choices.
    for (const auto& candidate : snapshot.auto_import_candidates(file, reference.range.start)) {
      SourceChange change;
      FileTextEdit edits{file, {}};
      std::string title;
      // Import text means two edits: the name is replaced and the statement inserted. Both
      // positions refer to the text before either edit, so with a name at 40..43 and an insertion
      // at 0, neither is shifted by the other.
      if (!candidate.import_text.empty()) {
        title = "Import `" + candidate.module_name + "`";
        edits.edits.push_back(TextEdit{candidate.qualified_text, candidate.replace_range});
        edits.edits.push_back(TextEdit{candidate.import_text, TextRange::empty_at(candidate.insert_offset)});
        // In position order: a name at the very start of the file has the
        // insertion at its own start, and an editor applies edits at one
        // position in list order, which would put the import text after
        // the qualified name.
        sort_text_edits(edits.edits);
      } else {
        // Without import text no statement is to be added, and writing the qualified form over the
        // name is the whole change.
        title = "Qualify with `" + candidate.alias + "`";
        edits.edits.push_back(TextEdit{candidate.qualified_text, candidate.replace_range});
      }
      change.file_edits.push_back(std::move(edits));
      // The target is the name, not the place of insertion, so the offers for one name share a
      // target.
      out.push_back(import_assist(std::move(title), std::move(change), kAutoImportId, reference.range,
                                  AssistKind::QuickFix));
    }
  }
  return out;
}

namespace {

/// The cleanup of a diagnostic whose related range is known to be an import
/// statement of the file.
Assist cleanup_assist(zarn_vfs::FileId file, std::string_view text, ProjectDiagnosticKind kind, TextSize start,
                      TextSize end, TextRange statement) {
  // The last branch stands for `AmbiguousLinkedImport`: both callers turn `Syntax` away before
  // they get here.
  const char* title = kind == ProjectDiagnosticKind::Semantic             ? "Remove unresolved import"
                      : kind == ProjectDiagnosticKind::BrokenLinkedImport ? "Remove broken import"
                                                                          : "Remove ambiguous import";
  // The edit deletes the statement, while the target is the diagnostic's range; the two may lie
  // apart in the file.
  return import_assist(title,
                       SourceChange::from_text_edit(file, imports::remove_import_edit(statement.start, statement.end, text)),
                       kRemoveBrokenImportId, TextRange{start, end}, AssistKind::QuickFix);
}

}  // namespace

std::vector<Assist> import_cleanup_assists_for_diagnostic(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                          zarn_vfs::FileId file, ProjectDiagnosticKind kind,
                                                          TextSize start, TextSize end,
                                                          std::optional<TextRange> related) {
  std::vector<Assist> out;
  // Decided from the arguments alone, before the text and the semantic model are fetched.
  if (!related || kind == ProjectDiagnosticKind::Syntax) return out;
  auto text = snapshot.file_text(file);
  auto hir = snapshot.hir(file);
  if (!text || !hir) return out;
  // The related range of other diagnostics is a name, an export statement
  // or a place in another file: deleting it would destroy code that is no
  // import.
  if (!is_import_statement(import_statement_ranges(*hir), *related)) return out;
  out.push_back(cleanup_assist(file, *text, kind, start, end, *related));
  return out;
}

std::vector<Assist> assists_for_range(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                      TextSize start, TextSize end) {
  std::vector<Assist> out = auto_import_assists(snapshot, file, start, end);
  auto hir = snapshot.hir(file);
  auto text = snapshot.file_text(file);
  // Without import statements no diagnostic has a cleanup, and the file's
  // diagnostics need not be computed.
  if (hir && text && !hir->imports.empty()) {
    // Built once for the whole loop. Calling `import_cleanup_assists_for_diagnostic` for each
    // diagnostic would collect and sort the imports again each time.
    const std::vector<TextRange> statements = import_statement_ranges(*hir);
    for (const auto& diagnostic : snapshot.project_diagnostics(file)) {
      // Only diagnostics about an import statement of this file have a
      // cleanup; those also match through their statement.
      if (diagnostic.kind == ProjectDiagnosticKind::Syntax || !diagnostic.related_range) continue;
      if (!is_import_statement(statements, *diagnostic.related_range)) continue;
      // With an import at 0..20 and its diagnostic at 100..103, a cursor at 5 gets the cleanup
      // just as one at 101 does.
      if (!touches(diagnostic.range, start, end) && !touches(*diagnostic.related_range, start, end)) continue;
      out.push_back(cleanup_assist(file, *text, diagnostic.kind, diagnostic.range.start, diagnostic.range.end,
                                   *diagnostic.related_range));
    }
  }
  if (hir && text) {
    // The two block-wide actions are worked out only when the request touches the import block,
    // and each is offered only if it yields a change.
    if (auto block = imports::import_block(hir->imports, *text); block && touches(block->range, start, end)) {
      if (auto change = imports::remove_unused_imports(snapshot, file)) {
        out.push_back(import_assist("Remove unused imports", std::move(*change), kRemoveUnusedImportId, block->range,
                                    AssistKind::Source));
      }
      if (auto change = imports::organize_imports(snapshot, file)) {
        out.push_back(import_assist("Organize imports", std::move(*change), kOrganizeImportsId, block->range,
                                    AssistKind::Source));
      }
    }
  }
  sort_and_dedupe_assists(out);
  return out;
}


void sort_and_dedupe_assists(std::vector<Assist>& assists) {
  // Assists equal in all four keys keep the order in which they were found, because the sort is
  // stable.
  std::stable_sort(assists.begin(), assists.end(), [](const Assist& a, const Assist& b) {
    return std::tie(a.id, a.title, a.target.start, a.target.end) <
           std::tie(b.id, b.title, b.target.start, b.target.end);
  });
  // Compares more than the sort does: two assists with the same id, title and target but different
  // edits are both kept.
  auto same = [](const Assist& a, const Assist& b) {
    return a.id == b.id && a.kind == b.kind && a.title == b.title && a.target == b.target &&
           a.source_change == b.source_change;
  };
  // `std::unique` drops only neighbours that are equal, which is why the sort has to come first.
  assists.erase(std::unique(assists.begin(), assists.end(), same), assists.end());
}

std::vector<Assist> fixes_for_diagnostic(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                         const zarn_db::db::ProjectDiagnostic& diagnostic) {
  const TextRange range = diagnostic.range;
  switch (diagnostic.kind) {
    case ProjectDiagnosticKind::Syntax:
      return {};
    case ProjectDiagnosticKind::Semantic: {
      // A semantic diagnostic can be about an unresolved name, an unused import or an unresolved
      // one. All three sources are asked, and their results are joined.
      std::vector<Assist> out = auto_import_assists(snapshot, file, range.start, range.end);
      for (auto& assist : imports::unused_import_assists_for_diagnostic(snapshot, file, range.start, range.end)) {
        out.push_back(std::move(assist));
      }
      for (auto& assist : import_cleanup_assists_for_diagnostic(snapshot, file, diagnostic.kind, range.start, range.end,
                                                                diagnostic.related_range)) {
        out.push_back(std::move(assist));
      }
      sort_and_dedupe_assists(out);
      return out;
    }
    case ProjectDiagnosticKind::BrokenLinkedImport:
    case ProjectDiagnosticKind::AmbiguousLinkedImport:
      // This source gives at most one assist, so there is nothing to sort or dedupe.
      return import_cleanup_assists_for_diagnostic(snapshot, file, diagnostic.kind, range.start, range.end,
                                                   diagnostic.related_range);
  }
  return {};
}

// Prints the id, the quoted title and the target, then one bracket per edited file and one per
// moved file. Group and kind are left out, so assists that differ only there print alike.
std::ostream& operator<<(std::ostream& os, const Assist& assist) {
  os << assist.id << " \"" << assist.title << "\" " << assist.target;
  for (const auto& file : assist.source_change.file_edits) {
    os << " [" << file.file_id.value << ":";
    for (const auto& edit : file.edits) os << " " << edit;
    os << "]";
  }
  for (const auto& rename : assist.source_change.file_renames) {
    os << " [move " << rename.file_id.value << " -> " << rename.new_path << "]";
  }
  return os;
}

}  // namespace zarn_ide::assists
