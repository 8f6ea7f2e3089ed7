#include "zarn_lsp/protocol/diagnostics.h"

#include "zarn_lsp/protocol/text.h"

#include <nlohmann/json.hpp>


namespace zarn_lsp::protocol::diagnostics {
namespace {

Json position_json(text::Position p) { return {{"line", p.line}, {"character", p.character}}; }

}  // namespace

std::string diagnostic_code_string(const state::Diagnostic& diagnostic) {
  return zarn_db::db::project_diagnostic_code_string(diagnostic.code);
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
