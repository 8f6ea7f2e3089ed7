// The one door between the language server and the analysis.
// `AnalysisHost` owns the mutable database and is the only place it
// changes; `Analysis` is the read-only view of one snapshot through which
// every editor question is answered, one method per feature.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/change.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/navigation_types.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_fmt/options.h"
#include "zarn_ide/assists.h"
#include "zarn_ide/change.h"
#include "zarn_ide/completion/item.h"
#include "zarn_ide/folding.h"
#include "zarn_ide/hints/inlay_hints.h"
#include "zarn_ide/hints/signature_help.h"
#include "zarn_ide/hover.h"
#include "zarn_ide/navigation.h"
#include "zarn_ide/navigation/call_hierarchy.h"
#include "zarn_ide/navigation/highlights.h"
#include "zarn_ide/navigation/rename.h"
#include "zarn_ide/syntax_highlighting.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide {

using assists::Assist;
using navigation::call_hierarchy::CallHierarchyItem;
using navigation::call_hierarchy::IncomingCall;
using navigation::call_hierarchy::OutgoingCall;
using navigation::highlights::DocumentHighlight;
using navigation::rename::PreparedRename;

/// The IDE form of a project diagnostic.
struct Diagnostic {
  std::string message;
  /// One entry per tag of the database record.
  std::vector<zarn_db::db::ProjectDiagnosticTag> tags;
  zarn_db::db::ProjectDiagnosticCode code;
  zarn_base::TextRange range;
  /// 0 error, 1 warning.
  std::uint8_t severity = 0;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct DiagnosticWithFixes {
  Diagnostic diagnostic;
  std::vector<Assist> fixes;

  friend bool operator==(const DiagnosticWithFixes&, const DiagnosticWithFixes&) = default;
};

/// The read-only view of one database snapshot. Lives for one request step.
/// An unknown file id gives an empty or absent answer, never an error.
class Analysis {
 public:
  explicit Analysis(zarn_db::db::DatabaseSnapshot snapshot) : snapshot_(std::move(snapshot)) {}

  /// The snapshot, for features that take the analysis.
  const zarn_db::db::DatabaseSnapshot& snapshot() const { return snapshot_; }

  std::vector<completion::CompletionItem> completions(FileId file_id, std::uint32_t offset) const;
  completion::CompletionItem resolve_completion(completion::CompletionItem item) const;
  std::optional<HoverResult> hover(FileId file_id, std::uint32_t offset) const;
  std::optional<SignatureHelp> signature_help(FileId file_id, std::uint32_t offset) const;
  InlayHints inlay_hints(FileId file_id) const;
  std::vector<FoldingRange> folding_ranges(FileId file_id) const;
  std::vector<SemanticToken> semantic_tokens(FileId file_id) const;
  std::vector<DocumentHighlight> document_highlights(FileId file_id, std::uint32_t offset) const;
  std::vector<CallHierarchyItem> prepare_call_hierarchy(FileId file_id, std::uint32_t offset) const;
  std::vector<IncomingCall> incoming_calls(const CallHierarchyItem& item) const;
  std::vector<OutgoingCall> outgoing_calls(const CallHierarchyItem& item) const;
  std::optional<PreparedRename> prepare_rename(FileId file_id, std::uint32_t offset) const;
  std::vector<Assist> assists(FileId file_id, std::uint32_t start, std::uint32_t end) const;
  std::optional<SourceChange> organize_imports(FileId file_id) const;
  std::optional<SourceChange> remove_unused_imports(FileId file_id) const;
  /// The file's project diagnostics in the database's order; empty for a
  /// file without text.
  std::vector<Diagnostic> diagnostics(FileId file_id) const;
  /// The same, each with the assists that fix it.
  std::vector<DiagnosticWithFixes> diagnostics_with_fixes(FileId file_id) const;
  std::vector<NavigationTarget> goto_definition(FileId file_id, std::uint32_t offset) const;
  std::vector<NavigationTarget> goto_type_definition(FileId file_id, std::uint32_t offset) const;
  std::optional<ReferencesResult> find_references(FileId file_id, std::uint32_t offset) const;
  std::vector<DocumentSymbol> document_symbols(FileId file_id) const;
  /// Every workspace symbol, in the database's stored order.
  std::vector<WorkspaceSymbol> workspace_symbols() const;
  std::vector<WorkspaceSymbol> workspace_symbols_matching(std::string_view query) const;
  std::shared_ptr<const std::string> file_text(FileId file_id) const;
  std::optional<std::string> normalized_path(FileId file_id) const;
  /// The path is normalised first.
  std::optional<FileId> file_id_for_path(std::string_view path) const;
  std::optional<SourceChange> format_document_with_options(FileId file_id,
                                                           const zarn_fmt::FormatOptions& options) const;
  std::optional<SourceChange> format_range_with_options(FileId file_id, std::uint32_t start, std::uint32_t end,
                                                        const zarn_fmt::FormatOptions& options) const;

 private:
  zarn_db::db::DatabaseSnapshot snapshot_;
};

/// Owns the one mutable database; every operation forwards to it.
class AnalysisHost {
 public:
  AnalysisHost() = default;
  AnalysisHost(const AnalysisHost&) = default;
  AnalysisHost(AnalysisHost&&) = default;
  AnalysisHost& operator=(const AnalysisHost&) = default;
  AnalysisHost& operator=(AnalysisHost&&) = default;
  /// Also lets go of what completion keeps of the latest snapshot, so a
  /// server that ends leaves nothing of its database behind.
  ~AnalysisHost();

  zarn_db::ChangeImpact apply_change_report(zarn_db::ChangeReport report);
  void warm_query_support(std::span<const FileId> files);
  std::vector<FileId> set_query_support_budget(std::optional<std::size_t> budget);
  Analysis snapshot() const;

  /// For tests and benchmarks.
  zarn_db::db::AnalyzerDatabase& database() { return db_; }
  const zarn_db::db::AnalyzerDatabase& database() const { return db_; }

 private:
  zarn_db::db::AnalyzerDatabase db_;
};

/// A semantic-model outline converted into the IDE's records (iteratively:
/// any nesting depth is safe).
std::vector<DocumentSymbol> convert_document_symbols(const std::vector<zarn_hir::DocumentSymbol>& symbols);

/// A project diagnostic converted into the IDE's record; the second takes
/// the message and the code over instead of copying them.
Diagnostic convert_diagnostic(const zarn_db::db::ProjectDiagnostic& diagnostic);
Diagnostic convert_diagnostic(zarn_db::db::ProjectDiagnostic&& diagnostic);

/// A database navigation target converted into the IDE's record.
NavigationTarget convert_navigation_target(const zarn_db::LocatedNavigationTarget& target);

/// Database references converted: declarations as targets whose full and
/// focus ranges are the declared name, references one to one.
ReferencesResult convert_references(const zarn_db::ProjectReferences& references);

/// One workspace symbol converted into the IDE's record.
WorkspaceSymbol convert_workspace_symbol(const zarn_db::LocatedWorkspaceSymbol& symbol);

}  // namespace zarn_ide
