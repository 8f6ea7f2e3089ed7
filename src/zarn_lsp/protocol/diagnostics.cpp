#include "zarn_lsp/protocol/diagnostics.h"

#include "zarn_lsp/protocol/text.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace zarn_lsp::protocol::diagnostics {
namespace {

std::string code_of(const zarn_syntax::SyntaxErrorCode& code) {
  if (code.is_other()) return "syntax/other:" + std::string(code.other_message());
  return "syntax/" + std::string(code.code_name());
}

std::string code_of(const zarn_hir::SemanticDiagnosticCode& code) {
  return "semantic/" + std::string(zarn_hir::code_name(code.tag));
}

std::string code_of(standin::ProjectCode code) {
  switch (code) {
    case standin::ProjectCode::LinkedImportBroken: return "linked-import/broken";
    case standin::ProjectCode::LinkedImportAmbiguous: return "linked-import/ambiguous";
    case standin::ProjectCode::ImportMemberUnresolved: return "import-member/unresolved";
    case standin::ProjectCode::CallerScopeRequired: return "call/caller-scope-required";
  }
  return "linked-import/broken";
}

Json position_json(text::Position p) { return {{"line", p.line}, {"character", p.character}}; }

}  // namespace

std::string diagnostic_code_string(const state::Diagnostic& diagnostic) {
  return std::visit([](const auto& code) { return code_of(code); }, diagnostic.code);
}

std::optional<Json> diagnostic_to_lsp(std::string_view content, const state::Diagnostic& diagnostic) {
  return diagnostic_to_lsp(content, text::line_start_offsets(content), diagnostic);
}

std::optional<Json> diagnostic_to_lsp(std::string_view content, const std::vector<std::size_t>& starts,
                                      const state::Diagnostic& diagnostic) {
  auto start = text::offset_to_position(content, starts, diagnostic.range.start);
  if (!start) return std::nullopt;
  auto end = text::offset_to_position(content, starts, diagnostic.range.end);
  if (!end) return std::nullopt;
  Json out = {
      {"range", {{"start", position_json(*start)}, {"end", position_json(*end)}}},
      {"severity", diagnostic.severity == 0 ? 1 : 2},
      {"code", diagnostic_code_string(diagnostic)},
      {"source", diagnostic_source},
      {"message", diagnostic.message},
  };
  if (!diagnostic.tags.empty()) {
    Json tags = Json::array();
    for (std::size_t i = 0; i < diagnostic.tags.size(); ++i) tags.push_back(1);
    out["tags"] = std::move(tags);
  }
  return out;
}

}  // namespace zarn_lsp::protocol::diagnostics
