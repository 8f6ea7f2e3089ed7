#include "zarn_lsp/handlers/semantic_tokens.h"

#include "zarn_ide/analysis.h"
#include "zarn_lsp/handlers/queries.h"
#include "zarn_lsp/protocol/text.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zarn_lsp::handlers::queries {
namespace {

struct Piece {
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t token_type = 0;
  std::uint32_t modifier_bits = 0;
};

}  // namespace

std::vector<EncodedSemanticToken> encode_semantic_tokens(std::string_view text, std::vector<ClassifiedRange> tokens) {
  std::stable_sort(tokens.begin(), tokens.end(), [](const ClassifiedRange& a, const ClassifiedRange& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.range.end < b.range.end;
  });
  const auto line_starts = protocol::text::line_start_offsets(text);
  protocol::text::PositionCursor cursor(text, line_starts);
  std::vector<Piece> pieces;
  pieces.reserve(tokens.size());
  for (const auto& token : tokens) {
    std::size_t at = token.range.start;
    const std::size_t token_end = token.range.end;
    while (at <= text.size()) {
      auto next = std::upper_bound(line_starts.begin(), line_starts.end(), at);
      bool last_line = next == line_starts.end();
      // A line ends at its line feed; the last line at the end of the text.
      std::size_t line_end = last_line ? text.size() : *next - 1;
      std::size_t piece_end = std::min(token_end, line_end);
      if (piece_end > at) {
        auto from = cursor.position(at);
        auto to = from ? cursor.position(piece_end) : std::nullopt;
        if (!from || !to) break;  // inside a character: the rest is dropped
        pieces.push_back({from->line, from->character, to->character - from->character, token.token_type,
                          token.modifier_bits});
      }
      if (line_end >= token_end || last_line) break;
      at = *next;
    }
  }
  std::vector<EncodedSemanticToken> out;
  out.reserve(pieces.size());
  std::optional<Piece> previous;
  for (const auto& piece : pieces) {
    EncodedSemanticToken encoded;
    if (!previous) {
      encoded.delta_line = piece.line;
      encoded.delta_start = piece.start;
    } else {
      encoded.delta_line = piece.line > previous->line ? piece.line - previous->line : 0;
      if (encoded.delta_line == 0) {
        encoded.delta_start = piece.start > previous->start ? piece.start - previous->start : 0;
      } else {
        encoded.delta_start = piece.start;
      }
    }
    encoded.length = piece.length;
    encoded.token_type = piece.token_type;
    encoded.modifier_bits = piece.modifier_bits;
    out.push_back(encoded);
    previous = piece;
  }
  return out;
}

zarn_base::Result<std::vector<EncodedSemanticToken>> semantic_tokens_of_file(
    const zarn_ide::Analysis& analysis, zarn_vfs::FileId file, std::string_view uri,
    const std::optional<protocol::text::Range>& range) {
  auto text = analysis.file_text(file);
  if (text == nullptr) return zarn_base::Error{fmt::format("document `{}` is missing file text", uri)};
  std::optional<zarn_base::TextRange> wanted;
  if (range) {
    auto converted = lsp_range_to_text_range(*text, *range);
    if (!converted) return converted.error();
    wanted = *converted;
  }
  std::vector<ClassifiedRange> classified;
  for (const auto& token : analysis.semantic_tokens(file)) {
    // Overlap: an empty range keeps only tokens that strictly hold it.
    if (wanted && !(token.range.start < wanted->end && wanted->start < token.range.end)) continue;
    std::uint32_t bits = 0;
    for (auto modifier : token.modifiers) bits |= 1u << static_cast<std::uint32_t>(modifier);
    classified.push_back({token.range, static_cast<std::uint32_t>(token.token_type), bits});
  }
  return encode_semantic_tokens(*text, std::move(classified));
}

Json semantic_token_data(const std::vector<EncodedSemanticToken>& tokens) {
  Json data = Json::array();
  for (const auto& token : tokens) {
    data.push_back(token.delta_line);
    data.push_back(token.delta_start);
    data.push_back(token.length);
    data.push_back(token.token_type);
    data.push_back(token.modifier_bits);
  }
  return data;
}

Json semantic_tokens_range_json(const std::vector<EncodedSemanticToken>& tokens) {
  return {{"data", semantic_token_data(tokens)}};
}

}  // namespace zarn_lsp::handlers::queries

namespace zarn_lsp::state {

std::string SemanticTokenCache::take_result_id() { return std::to_string(next_result_id_++); }

Json SemanticTokenCache::full(const std::string& uri, Tokens tokens) {
  std::string id = take_result_id();
  Json answer = {{"resultId", id}, {"data", handlers::queries::semantic_token_data(tokens)}};
  entries_[uri] = Entry{std::move(id), std::move(tokens)};
  return answer;
}

Json SemanticTokenCache::delta(const std::string& uri, std::string_view previous_result_id, Tokens tokens) {
  auto found = entries_.find(uri);
  if (found == entries_.end() || found->second.result_id != previous_result_id) return full(uri, std::move(tokens));
  std::string id = take_result_id();
  const Tokens& old_tokens = found->second.tokens;
  const std::size_t n = old_tokens.size();
  const std::size_t m = tokens.size();
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && old_tokens[prefix] == tokens[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (prefix + suffix < n && prefix + suffix < m && old_tokens[n - 1 - suffix] == tokens[m - 1 - suffix]) {
    ++suffix;
  }
  Json edit = {{"start", 5 * prefix}, {"deleteCount", 5 * (n - prefix - suffix)}};
  if (prefix + suffix < m) {
    Tokens inserted(tokens.begin() + static_cast<std::ptrdiff_t>(prefix),
                    tokens.end() - static_cast<std::ptrdiff_t>(suffix));
    edit["data"] = handlers::queries::semantic_token_data(inserted);
  }
  Json answer = {{"resultId", id}, {"edits", Json::array({std::move(edit)})}};
  found->second = Entry{std::move(id), std::move(tokens)};
  return answer;
}

void SemanticTokenCache::forget(std::string_view uri) { entries_.erase(std::string(uri)); }

bool SemanticTokenCache::has_entry(std::string_view uri) const { return entries_.count(std::string(uri)) != 0; }

}  // namespace zarn_lsp::state
