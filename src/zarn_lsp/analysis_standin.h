// FIXME(analysis-facade): a thin stand-in for the IDE facade
// (zarn_ide/analysis.h: AnalysisHost, Analysis, Diagnostic, HoverResult)
// with the operations the server state uses, until the facade lands on
// main. Delete this file and point the aliases in state.h at the facade.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/change.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_syntax/syntax/errors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarn_lsp::standin {

using zarn_vfs::FileId;

enum class ProjectDiagnosticTag : std::uint8_t { Unnecessary = 0 };

/// The four codes of import linking and calls besides syntax and semantic
/// codes.
enum class ProjectCode : std::uint8_t {
  LinkedImportBroken = 0,
  LinkedImportAmbiguous = 1,
  ImportMemberUnresolved = 2,
  CallerScopeRequired = 3,
};

using ProjectDiagnosticCode = std::variant<zarn_syntax::SyntaxErrorCode, zarn_hir::SemanticDiagnosticCode, ProjectCode>;

struct Diagnostic {
  std::string message;
  std::vector<ProjectDiagnosticTag> tags;
  ProjectDiagnosticCode code;
  zarn_base::TextRange range;
  std::uint8_t severity = 0;
};

enum class HoverTypeSource : std::uint8_t { Declared = 0, Inferred = 1, Structural = 2 };

struct HoverResult {
  std::string signature;
  std::vector<std::string> other_overloads;
  std::vector<std::string> notes;
  std::optional<std::string> documentation;
  std::optional<std::string> declared_signature;
  std::optional<std::string> inferred_signature;
  HoverTypeSource type_source = HoverTypeSource::Declared;
};

class Analysis {
 public:
  explicit Analysis(zarn_db::db::DatabaseSnapshot snapshot) : snapshot_(std::move(snapshot)) {}

  std::optional<FileId> file_id_for_path(std::string_view path) const { return snapshot_.file_id(path); }
  std::shared_ptr<const std::string> file_text(FileId file) const { return snapshot_.file_text(file); }
  std::optional<std::string> normalized_path(FileId file) const { return snapshot_.normalized_path(file); }

  /// Syntax errors, then semantic diagnostics, of the file.
  std::vector<Diagnostic> diagnostics(FileId file) const {
    std::vector<Diagnostic> out;
    const auto* analysis = snapshot_.analysis(file);
    if (analysis == nullptr || file_text(file) == nullptr) return out;
    if (analysis->syntax_errors) {
      for (const auto& error : *analysis->syntax_errors) {
        out.push_back({error.message, {}, error.code, error.range, 0});
      }
    }
    if (analysis->diagnostics) {
      for (const auto& d : *analysis->diagnostics) {
        bool unused = d.kind == zarn_hir::SemanticDiagnosticKind::UnusedSymbol;
        std::vector<ProjectDiagnosticTag> tags;
        if (unused) tags.push_back(ProjectDiagnosticTag::Unnecessary);
        out.push_back({d.message, std::move(tags), d.code, d.range, static_cast<std::uint8_t>(unused ? 1 : 0)});
      }
    }
    return out;
  }

  std::optional<HoverResult> hover(FileId, std::uint32_t) const { return std::nullopt; }

 private:
  zarn_db::db::DatabaseSnapshot snapshot_;
};

class AnalysisHost {
 public:
  zarn_db::ChangeImpact apply_change_report(zarn_db::ChangeReport report) {
    return db_.apply_change_report(std::move(report));
  }
  void warm_query_support(std::span<const FileId> files) { db_.warm_query_support(files); }
  std::vector<FileId> set_query_support_budget(std::optional<std::size_t> budget) {
    return db_.set_query_support_budget(budget);
  }
  Analysis snapshot() const { return Analysis(db_.snapshot()); }

 private:
  zarn_db::db::AnalyzerDatabase db_;
};

}  // namespace zarn_lsp::standin
