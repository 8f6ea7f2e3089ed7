/*
 * Collects the occurrences of the name at an offset within one file and marks each as written,
 * read or mentioned. The file's own model answers first; functions and names it cannot resolve go
 * on to the database's reference records, filtered to this file. Both paths end in
 * dedupe_document_highlights, so the result has the same order and no repeats whichever source
 * answered.
 */
#include "zarn_ide/navigation/highlights.h"

#include <algorithm>
#include <tuple>

#include "zarn_hir/query.h"

namespace zarn_ide::navigation::highlights {
namespace {

/// Write sorts before Read before Text.
int kind_rank(DocumentHighlightKind kind) {
  // The ranks are spelled out because the enum's own values put Read (0) before Write (1).
  switch (kind) {
    case DocumentHighlightKind::Write:
      return 0;
    case DocumentHighlightKind::Read:
      return 1;
    case DocumentHighlightKind::Text:
      return 2;
  }
  // Reached only by a value outside the three enumerators, which then sorts last.
  return 3;
}

}  // namespace

std::vector<DocumentHighlight> dedupe_document_highlights(std::vector<DocumentHighlight> highlights) {
  std::sort(highlights.begin(), highlights.end(), [](const DocumentHighlight& a, const DocumentHighlight& b) {
    return std::tuple(a.range.start, a.range.end, kind_rank(a.kind)) <
           std::tuple(b.range.start, b.range.end, kind_rank(b.kind));
  });
  // The kind is part of both the sort key and the equality, so equal entries stand side by side
  // here. For one range marked Read, Write, Read, the result is Write, Read: the repeat goes, but
  // differing kinds both stay.
  highlights.erase(std::unique(highlights.begin(), highlights.end()), highlights.end());
  return highlights;
}

std::vector<DocumentHighlight> document_highlights(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                   zarn_vfs::FileId file, std::uint32_t offset) {
  std::vector<DocumentHighlight> out;
  if (auto hir = snapshot.hir(file)) {
    auto found = zarn_hir::find_references(*hir, offset);
    // A function's names count where overload choice leads them, which the
    // database's records follow and the model's reference lists do not.
    const zarn_hir::Symbol* symbol = found ? hir->symbol(found->symbol) : nullptr;
    // Clearing found skips the block below and lets control reach the database lookup.
    if (symbol != nullptr && symbol->kind == zarn_hir::SymbolKind::Function) found.reset();
    if (found) {
      out.reserve(found->references.size() + 1);
      out.push_back({found->declaration.full_range, DocumentHighlightKind::Write});
      for (const auto& reference : found->references) {
        out.push_back({reference.range, reference.kind == zarn_hir::ReferenceKind::PathSegment
                                            ? DocumentHighlightKind::Text
                                            : DocumentHighlightKind::Read});
      }
      // Once the model has answered, the database is not asked, even if the declaration is the
      // only highlight.
      return dedupe_document_highlights(std::move(out));
    }
  }
  // Functions, and names the file's model does not resolve (members of
  // imported modules, fields): the database's reference records that lie
  // in this file.
  auto references = snapshot.find_references(file, offset);
  if (!references) return out;
  for (const auto& reference : references->references) {
    // Ranges carry no file of their own, so a record from another file would mark unrelated text
    // here.
    if (reference.file_id != file) continue;
    // Kinds other than 0 and 1 all become Text.
    DocumentHighlightKind kind = reference.kind == 0   ? DocumentHighlightKind::Write
                                 : reference.kind == 1 ? DocumentHighlightKind::Read
                                                       : DocumentHighlightKind::Text;
    out.push_back({reference.range, kind});
  }
  return dedupe_document_highlights(std::move(out));
}

std::ostream& operator<<(std::ostream& os, const DocumentHighlight& highlight) {
  switch (highlight.kind) {
    case DocumentHighlightKind::Read:
      os << "read ";
      break;
    case DocumentHighlightKind::Write:
      os << "write ";
      break;
    case DocumentHighlightKind::Text:
      os << "text ";
      break;
  }
  return os << highlight.range;
}

}  // namespace zarn_ide::navigation::highlights
