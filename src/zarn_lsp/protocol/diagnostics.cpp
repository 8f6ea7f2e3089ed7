/*
 * Turns one diagnostic into the protocol's JSON object, with byte offsets converted to line and
 * character against the given text. Both ends are converted before any JSON is built, so a
 * diagnostic that cannot be placed yields none and no partial object.
 */
#include "zarn_lsp/protocol/diagnostics.h"

#include "zarn_lsp/protocol/text.h"

#include <nlohmann/json.hpp>

namespace zarn_lsp::protocol::diagnostics {
namespace {

// Objects are built member by member: a nested initializer list copies
// every level, and a start-up publishes hundreds of thousands of these.
Json object_of(Json::object_t members) { return Json(std::move(members)); }

// Expects a position that is already converted; it does no checks of its own.
Json position_json(text::Position p) {
  Json::object_t members;
  members.emplace("line", p.line);
  members.emplace("character", p.character);
  return object_of(std::move(members));
}

}  // namespace

std::string diagnostic_code_string(const state::Diagnostic& diagnostic) {
  return zarn_db::db::project_diagnostic_code_string(diagnostic.code);
}

// Scans the whole text for line starts on each call. For many diagnostics of one text, build the
// starts once and use the overload below.
std::optional<Json> diagnostic_to_lsp(std::string_view content, const state::Diagnostic& diagnostic) {
  return diagnostic_to_lsp(content, text::line_start_offsets(content), diagnostic);
}

// `starts` must come from this same `content`, or the positions will be wrong.
std::optional<Json> diagnostic_to_lsp(std::string_view content, const std::vector<std::size_t>& starts,
                                      const state::Diagnostic& diagnostic) {
  auto start = text::offset_to_position(content, starts, diagnostic.range.start);
  if (!start) return std::nullopt;
  auto end = text::offset_to_position(content, starts, diagnostic.range.end);
  if (!end) return std::nullopt;
  Json::object_t range;
  range.emplace("start", position_json(*start));
  range.emplace("end", position_json(*end));
  Json::object_t out;
  out.emplace("range", object_of(std::move(range)));
  // Severity 0 becomes the protocol's 1 (error), and everything else 2 (warning).
  out.emplace("severity", diagnostic.severity == 0 ? 1 : 2);
  out.emplace("code", diagnostic_code_string(diagnostic));
  out.emplace("source", diagnostic_source);
  out.emplace("message", diagnostic.message);
  if (!diagnostic.tags.empty()) {
    Json::array_t tags(diagnostic.tags.size(), Json(1));
    out.emplace("tags", Json(std::move(tags)));
  }
  return object_of(std::move(out));
}

}  // namespace zarn_lsp::protocol::diagnostics
