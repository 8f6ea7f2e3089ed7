#include "zarn_ide/analysis.h"

#include "zarn_ide/completion/completion.h"
#include "zarn_ide/hints/inlay_hints.h"
#include "zarn_ide/hints/signature_help.h"
#include "zarn_ide/hover.h"
#include "zarn_ide/syntax_highlighting.h"
#include "zarn_ide/support/formatting.h"

#include <utility>

namespace zarn_ide {

// ---------------------------------------------------------------------------
// AnalysisHost

zarn_db::ChangeImpact AnalysisHost::apply_change_report(zarn_db::ChangeReport report) {
  return db_.apply_change_report(std::move(report));
}

void AnalysisHost::warm_query_support(std::span<const FileId> files) { db_.warm_query_support(files); }

std::vector<FileId> AnalysisHost::set_query_support_budget(std::optional<std::size_t> budget) {
  return db_.set_query_support_budget(budget);
}

Analysis AnalysisHost::snapshot() const { return Analysis(db_.snapshot()); }

// ---------------------------------------------------------------------------
// Conversions

std::vector<DocumentSymbol> convert_document_symbols(const std::vector<zarn_hir::DocumentSymbol>& symbols) {
  // Each frame converts one source list into one destination list; the
  // destination vectors are sized up front so the pointers stay valid while
  // deeper frames fill them.
  struct Frame {
    const std::vector<zarn_hir::DocumentSymbol>* from;
    std::vector<DocumentSymbol>* into;
  };
  std::vector<DocumentSymbol> out;
  std::vector<Frame> stack{{&symbols, &out}};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    frame.into->resize(frame.from->size());
    for (std::size_t i = 0; i < frame.from->size(); ++i) {
      const zarn_hir::DocumentSymbol& source = (*frame.from)[i];
      DocumentSymbol& target = (*frame.into)[i];
      target.name = source.name;
      target.full_range = source.range;
      target.selection_range = source.selection_range;
      target.kind = source.key.kind;
      if (!source.children.empty()) stack.push_back({&source.children, &target.children});
    }
  }
  return out;
}

WorkspaceSymbol convert_workspace_symbol(const zarn_db::LocatedWorkspaceSymbol& located) {
  const zarn_hir::WorkspaceSymbol& symbol = located.symbol;
  WorkspaceSymbol out;
  out.name = symbol.name;
  out.container_name = symbol.container_name;
  out.full_range = symbol.range;
  out.focus_range = symbol.selection_range;
  out.file_id = located.file_id;
  out.exported = symbol.exported ? 1 : 0;
  out.kind = symbol.kind;
  return out;
}

// ---------------------------------------------------------------------------
// Analysis

std::vector<completion::CompletionItem> Analysis::completions(FileId file_id, std::uint32_t offset) const {
  return completion::completion_items(snapshot_, file_id, offset, false);
}

completion::CompletionItem Analysis::resolve_completion(completion::CompletionItem item) const {
  return completion::resolve_completion(snapshot_, std::move(item));
}

std::optional<HoverResult> Analysis::hover(FileId file_id, std::uint32_t offset) const {
  return hover::hover(snapshot_, file_id, offset);
}

std::optional<SignatureHelp> Analysis::signature_help(FileId file_id, std::uint32_t offset) const {
  return hints::signature_help::signature_help(snapshot_, file_id, offset);
}

std::vector<InlayHint> Analysis::inlay_hints(FileId file_id) const {
  return hints::inlay_hints::inlay_hints(snapshot_, file_id);
}

std::vector<FoldingRange> Analysis::folding_ranges(FileId file_id) const {
  return zarn_ide::folding_ranges(snapshot_, file_id);
}

std::vector<SemanticToken> Analysis::semantic_tokens(FileId file_id) const {
  return navigation::semantic_tokens::semantic_tokens(snapshot_, file_id);
}

std::vector<DocumentHighlight> Analysis::document_highlights(FileId, std::uint32_t) const {
  return {};  // FIXME(ide3): document highlights
}

std::vector<CallHierarchyItem> Analysis::prepare_call_hierarchy(FileId, std::uint32_t) const {
  return {};  // FIXME(ide3): call hierarchy
}

std::vector<IncomingCall> Analysis::incoming_calls(const CallHierarchyItem&) const {
  return {};  // FIXME(ide3): call hierarchy
}

std::vector<OutgoingCall> Analysis::outgoing_calls(const CallHierarchyItem&) const {
  return {};  // FIXME(ide3): call hierarchy
}

std::optional<PreparedRename> Analysis::prepare_rename(FileId, std::uint32_t) const {
  return std::nullopt;  // FIXME(ide3): rename::prepare_rename_impl with no new name
}

std::vector<Assist> Analysis::assists(FileId, std::uint32_t, std::uint32_t) const {
  return {};  // FIXME(ide3): assists::assists_for_range
}

std::optional<SourceChange> Analysis::organize_imports(FileId) const {
  return std::nullopt;  // FIXME(ide3): imports::organize_imports
}

std::optional<SourceChange> Analysis::remove_unused_imports(FileId) const {
  return std::nullopt;  // FIXME(ide3): imports::remove_unused_imports
}

std::vector<NavigationTarget> Analysis::goto_definition(FileId, std::uint32_t) const {
  return {};  // FIXME(db2a): DatabaseSnapshot::goto_definition, converted
}

std::vector<NavigationTarget> Analysis::goto_type_definition(FileId, std::uint32_t) const {
  return {};  // FIXME(db2a): DatabaseSnapshot::goto_type_definition, converted
}

std::optional<ReferencesResult> Analysis::find_references(FileId, std::uint32_t) const {
  return std::nullopt;  // FIXME(db2a): DatabaseSnapshot::find_references, converted
}

std::vector<DocumentSymbol> Analysis::document_symbols(FileId file_id) const {
  // FIXME(db2a): DatabaseSnapshot::document_symbols once it lands.
  const zarn_db::db::CachedFileAnalysis* analysis = snapshot_.analysis(file_id);
  if (analysis == nullptr || !analysis->document_symbols) return {};
  return convert_document_symbols(*analysis->document_symbols);
}

std::vector<WorkspaceSymbol> Analysis::workspace_symbols() const {
  std::vector<WorkspaceSymbol> out;
  out.reserve(snapshot_.symbols().size());
  for (const zarn_db::LocatedWorkspaceSymbol& symbol : snapshot_.symbols()) {
    out.push_back(convert_workspace_symbol(symbol));
  }
  return out;
}

std::vector<WorkspaceSymbol> Analysis::workspace_symbols_matching(std::string_view) const {
  return {};  // FIXME(db2a): DatabaseSnapshot::workspace_symbols_matching, converted
}

std::shared_ptr<const std::string> Analysis::file_text(FileId file_id) const { return snapshot_.file_text(file_id); }

std::optional<std::string> Analysis::normalized_path(FileId file_id) const {
  return snapshot_.normalized_path(file_id);
}

std::optional<FileId> Analysis::file_id_for_path(std::string_view path) const { return snapshot_.vfs().file_id(path); }

std::optional<SourceChange> Analysis::format_document_with_options(FileId file_id,
                                                                   const zarn_fmt::FormatOptions& options) const {
  return support::formatting::format_document(snapshot_, file_id, options);
}

std::optional<SourceChange> Analysis::format_range_with_options(FileId file_id, std::uint32_t start,
                                                                std::uint32_t end,
                                                                const zarn_fmt::FormatOptions& options) const {
  return support::formatting::format_range(snapshot_, file_id, start, end, options);
}

}  // namespace zarn_ide
