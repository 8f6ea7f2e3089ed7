/*
 * Answers the language server's questions by handing each one to the code that knows the feature,
 * and turns database records into the IDE's own. `AnalysisHost` takes changes into its database,
 * and `snapshot()` wraps the resulting state in an `Analysis`, whose const methods read only that
 * snapshot. Completion, hover, hints, assists and formatting pass the snapshot on and return the
 * feature's result as it comes. Diagnostics, navigation targets, references and symbols come from
 * the snapshot itself and go through the `convert_` functions on the way out.
 */
#include "zarn_ide/analysis.h"

#include "zarn_ide/completion/completion.h"
#include "zarn_ide/completion/file_cache.h"
#include "zarn_ide/hints/inlay_hints.h"
#include "zarn_ide/hints/signature_help.h"
#include "zarn_ide/hover.h"
#include "zarn_ide/imports.h"
#include "zarn_ide/syntax_highlighting.h"
#include "zarn_ide/support/formatting.h"

#include <utility>

namespace zarn_ide {

// ---------------------------------------------------------------------------
// AnalysisHost

AnalysisHost::~AnalysisHost() { completion::release_kept_workspace_summary_table(); }

zarn_db::ChangeImpact AnalysisHost::apply_change_report(zarn_db::ChangeReport report) {
  // Released before the database changes, so completion does not go on holding a table kept for
  // the state being replaced. The call names no host: what it releases is not a member of this
  // one, and destroying any copy of a host releases it as well.
  completion::release_kept_workspace_summary_table();
  return db_.apply_change_report(std::move(report));
}

void AnalysisHost::warm_query_support(std::span<const FileId> files) { db_.warm_query_support(files); }

std::vector<FileId> AnalysisHost::set_query_support_budget(std::optional<std::size_t> budget) {
  return db_.set_query_support_budget(budget);
}

// An `Analysis` keeps the snapshot it was built with. After `apply_change_report` the caller has
// to take a new one to be answered from the new state.
Analysis AnalysisHost::snapshot() const { return Analysis(db_.snapshot()); }

// ---------------------------------------------------------------------------
// Conversions

std::vector<DocumentSymbol> convert_document_symbols(const std::vector<zarn_hir::DocumentSymbol>& symbols) {
  // Each frame converts one source list into one destination list; the
  // destination vectors are sized up front so the pointers stay valid while
  // deeper frames fill them.
  struct Frame {
    // Borrowed from the caller's outline, which must stay unchanged until the conversion returns.
    const std::vector<zarn_hir::DocumentSymbol>* from;
    // Points at `out` or at the `children` of a target already in its final place.
    std::vector<DocumentSymbol>* into;
  };
  std::vector<DocumentSymbol> out;
  // For an outline A (with children B and C) and D, the first frame sizes `out` to 2, fills A and
  // D and pushes A's children; the second sizes A's `children` to 2 and fills B and C. The order
  // in which frames are popped does not matter, because each target is written by its index.
  std::vector<Frame> stack{{&symbols, &out}};
  while (!stack.empty()) {
    // Copied, not referenced: `pop_back` ends the element's life, and the `push_back` below may
    // move the stack's storage.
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
      // A symbol without children pushes no frame and keeps the empty list it was created with.
      // The address taken here stays good because the list holding `target` is sized once, by its
      // only frame.
      if (!source.children.empty()) stack.push_back({&source.children, &target.children});
    }
  }
  return out;
}

Diagnostic convert_diagnostic(const zarn_db::db::ProjectDiagnostic& diagnostic) {
  Diagnostic out;
  out.message = diagnostic.message;
  // Absent tags become an empty list, so the IDE record does not tell "no tags" from "an empty set
  // of tags".
  if (diagnostic.tags) out.tags = *diagnostic.tags;
  out.code = diagnostic.code;
  out.range = diagnostic.range;
  out.severity = diagnostic.severity;
  return out;
}

// Leaves the message and the code of the source moved from, so the caller must not read them
// afterwards. The tags are still copied.
Diagnostic convert_diagnostic(zarn_db::db::ProjectDiagnostic&& diagnostic) {
  Diagnostic out;
  out.message = std::move(diagnostic.message);
  if (diagnostic.tags) out.tags = *diagnostic.tags;
  out.code = std::move(diagnostic.code);
  out.range = diagnostic.range;
  out.severity = diagnostic.severity;
  return out;
}

// The IDE record holds the kind as a plain 8-bit number, so the enumerators must stay within 0 to
// 255 or the cast would fold two kinds into one.
NavigationTarget convert_navigation_target(const zarn_db::LocatedNavigationTarget& target) {
  return NavigationTarget{target.file_id, target.full_range, target.focus_range,
                          static_cast<std::uint8_t>(target.kind)};
}

// Both lists keep the database's order and length: nothing is filtered or merged here.
ReferencesResult convert_references(const zarn_db::ProjectReferences& references) {
  ReferencesResult out;
  out.declarations.reserve(references.declarations.size());
  for (const zarn_db::LocatedSymbolIdentity& declaration : references.declarations) {
    const zarn_hir::FileBackedSymbolIdentity& identity = declaration.identity;
    out.declarations.push_back(NavigationTarget{declaration.file_id, identity.range, identity.range,
                                                static_cast<std::uint8_t>(identity.kind)});
  }
  out.references.reserve(references.references.size());
  for (const zarn_db::LocatedReference& reference : references.references) {
    out.references.push_back(FileReference{reference.file_id, reference.range, reference.kind});
  }
  return out;
}

// The file id comes from the outer record and the rest from the symbol inside it. The symbol's
// `range` becomes the full range, its `selection_range` the focus range.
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

InlayHints Analysis::inlay_hints(FileId file_id) const {
  return hints::inlay_hints::inlay_hints(snapshot_, file_id);
}

std::vector<FoldingRange> Analysis::folding_ranges(FileId file_id) const {
  // The namespace must be spelled out: inside the class the plain name finds this method, which
  // hides the free function of the same name.
  return zarn_ide::folding_ranges(snapshot_, file_id);
}

std::vector<SemanticToken> Analysis::semantic_tokens(FileId file_id) const {
  return navigation::semantic_tokens::semantic_tokens(snapshot_, file_id);
}

std::vector<DocumentHighlight> Analysis::document_highlights(FileId file_id, std::uint32_t offset) const {
  return navigation::highlights::document_highlights(snapshot_, file_id, offset);
}

std::vector<CallHierarchyItem> Analysis::prepare_call_hierarchy(FileId file_id, std::uint32_t offset) const {
  return navigation::call_hierarchy::prepare_call_hierarchy(snapshot_, file_id, offset);
}

std::vector<IncomingCall> Analysis::incoming_calls(const CallHierarchyItem& item) const {
  return navigation::call_hierarchy::incoming_calls(snapshot_, item);
}

std::vector<OutgoingCall> Analysis::outgoing_calls(const CallHierarchyItem& item) const {
  return navigation::call_hierarchy::outgoing_calls(snapshot_, item);
}

// The plan is made from the whole analysis and then cut down to this file. When there is nothing
// to rename, the empty optional is passed on untouched.
std::optional<PreparedRename> Analysis::prepare_rename(FileId file_id, std::uint32_t offset) const {
  auto prepared = navigation::rename::prepare_rename_impl(*this, file_id, offset, std::nullopt);
  // The editor's prepare step and linked editing measure the plan's ranges
  // against this document's text: ranges of other files would land on
  // unrelated text.
  if (prepared) navigation::rename::keep_only_file(*prepared, file_id);
  return prepared;
}

// `start` equal to `end` stands for a bare cursor, which also matches a range that ends right at
// it.
std::vector<Assist> Analysis::assists(FileId file_id, std::uint32_t start, std::uint32_t end) const {
  return assists::assists_for_range(snapshot_, file_id, start, end);
}

std::optional<SourceChange> Analysis::organize_imports(FileId file_id) const {
  return imports::organize_imports(snapshot_, file_id);
}

std::optional<SourceChange> Analysis::remove_unused_imports(FileId file_id) const {
  return imports::remove_unused_imports(snapshot_, file_id);
}

namespace {

std::vector<NavigationTarget> convert_targets(const std::vector<zarn_db::LocatedNavigationTarget>& targets) {
  std::vector<NavigationTarget> out;
  out.reserve(targets.size());
  for (const auto& target : targets) out.push_back(convert_navigation_target(target));
  return out;
}

std::vector<WorkspaceSymbol> convert_workspace_symbols(const std::vector<zarn_db::LocatedWorkspaceSymbol>& symbols) {
  std::vector<WorkspaceSymbol> out;
  out.reserve(symbols.size());
  for (const auto& symbol : symbols) out.push_back(convert_workspace_symbol(symbol));
  return out;
}

}  // namespace

std::vector<Diagnostic> Analysis::diagnostics(FileId file_id) const {
  // Tested first, so an id without text never starts the computation of project diagnostics.
  if (!snapshot_.file_text(file_id)) return {};
  std::vector<zarn_db::db::ProjectDiagnostic> found = snapshot_.project_diagnostics(file_id);
  std::vector<Diagnostic> out;
  out.reserve(found.size());
  // The loop variable is not const on purpose: `std::move` of a const record would silently pick
  // the copying overload.
  for (zarn_db::db::ProjectDiagnostic& diagnostic : found) out.push_back(convert_diagnostic(std::move(diagnostic)));
  return out;
}

std::vector<DiagnosticWithFixes> Analysis::diagnostics_with_fixes(FileId file_id) const {
  std::vector<DiagnosticWithFixes> out;
  for (const zarn_db::db::ProjectDiagnostic& diagnostic : snapshot_.project_diagnostics(file_id)) {
    // The record is needed twice, so it is converted by copy. The moving overload would empty its
    // message and code before `fixes_for_diagnostic` receives it.
    DiagnosticWithFixes entry{convert_diagnostic(diagnostic), assists::fixes_for_diagnostic(snapshot_, file_id, diagnostic)};
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<NavigationTarget> Analysis::goto_definition(FileId file_id, std::uint32_t offset) const {
  return convert_targets(snapshot_.goto_definition(file_id, offset));
}

std::vector<NavigationTarget> Analysis::goto_type_definition(FileId file_id, std::uint32_t offset) const {
  return convert_targets(snapshot_.goto_type_definition(file_id, offset));
}

std::optional<ReferencesResult> Analysis::find_references(FileId file_id, std::uint32_t offset) const {
  std::optional<zarn_db::ProjectReferences> references = snapshot_.find_references(file_id, offset);
  // No answer stays distinct from a `ReferencesResult` whose lists are empty.
  if (!references) return std::nullopt;
  return convert_references(*references);
}

std::vector<DocumentSymbol> Analysis::document_symbols(FileId file_id) const {
  return convert_document_symbols(snapshot_.document_symbols(file_id));
}

std::vector<WorkspaceSymbol> Analysis::workspace_symbols() const { return convert_workspace_symbols(snapshot_.symbols()); }

std::vector<WorkspaceSymbol> Analysis::workspace_symbols_matching(std::string_view query) const {
  return convert_workspace_symbols(snapshot_.workspace_symbols_matching(query));
}

// The pointer shares ownership, so the text outlives this `Analysis` if the caller keeps it. It is
// null for a file without text, which callers must test as `diagnostics` does.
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
