// Semantic tokens in the protocol's relative encoding, and the per-document
// cache of the last full answer that delta requests are computed against.
#pragma once

#include "zarn_base/result.h"
#include "zarn_base/text_range.h"
#include "zarn_lsp/protocol/text.h"
#include "zarn_vfs/vfs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn_ide {
class Analysis;
}  // namespace zarn_ide

namespace zarn_lsp::handlers::queries {

/// One encoded token piece: five values in protocol order. Line, start and
/// length count UTF-16 units.
struct EncodedSemanticToken {
  std::uint32_t delta_line = 0;
  std::uint32_t delta_start = 0;
  std::uint32_t length = 0;
  std::uint32_t token_type = 0;
  std::uint32_t modifier_bits = 0;

  friend bool operator==(const EncodedSemanticToken&, const EncodedSemanticToken&) = default;
};

/// A classified byte range before encoding: its legend type index and the
/// or of its modifier bits.
struct ClassifiedRange {
  zarn_base::TextRange range;
  std::uint32_t token_type = 0;
  std::uint32_t modifier_bits = 0;
};

/// Encodes `tokens` against `text`: sorted stably by start, then end; each
/// token split into one piece per line (never holding a line feed; empty
/// pieces skipped; the rest of a token dropped at an offset inside a
/// character or past the text); deltas against the previous piece, stopping
/// at 0 where overlaps would make them negative. Linear in the text and the
/// tokens for tokens that do not overlap.
std::vector<EncodedSemanticToken> encode_semantic_tokens(std::string_view text, std::vector<ClassifiedRange> tokens);

/// The encoded tokens of `file` against its database text; with `range`
/// (converted against that text) only the tokens overlapping it, kept
/// whole. Fails with "document `{}` is missing file text" or the range
/// errors.
zarn_base::Result<std::vector<EncodedSemanticToken>> semantic_tokens_of_file(
    const zarn_ide::Analysis& analysis, zarn_vfs::FileId file, std::string_view uri,
    const std::optional<protocol::text::Range>& range);

// The answers are written as compact JSON text, keys in ascending order,
// without building a JSON value: a large document has hundreds of
// thousands of numbers.

/// {"data": [...], "resultId": id}, the flat data five numbers per token.
std::string semantic_tokens_with_id_text(const std::string& id, const std::vector<std::uint32_t>& flat);
/// The answer of a range request: {"data": [...]}, without a result id.
std::string semantic_tokens_range_text(const std::vector<EncodedSemanticToken>& tokens);

}  // namespace zarn_lsp::handlers::queries

namespace zarn_lsp::handlers::queries {

/// The tokens as stored in the cache: five values per token.
std::vector<std::uint32_t> flatten_semantic_tokens(const std::vector<EncodedSemanticToken>& tokens);

/// {"edits": [edit], "resultId": id} with the one edit from `old_flat` to
/// `new_flat` (both five values per token): the longest common prefix and
/// suffix of whole tokens, never overlapping, stay; the middle is
/// replaced. The edit: {"data"?, "deleteCount", "start"}, counted in
/// numbers, without data when nothing is inserted.
std::string semantic_tokens_delta_answer_text(const std::string& id, const std::vector<std::uint32_t>& old_flat,
                                              const std::vector<std::uint32_t>& new_flat);

/// A full answer under a fresh result id (decimal text of `next_id`, which
/// is incremented); the URI's cache entry is replaced. `Cache` maps URI
/// texts to entries with `result_id` and flat `tokens`.
template <typename Cache>
std::string semantic_tokens_full_text(Cache& cache, std::uint64_t& next_id, const std::string& uri,
                                      const std::vector<EncodedSemanticToken>& tokens) {
  std::string id = std::to_string(next_id++);
  auto& entry = cache[uri];
  entry.result_id = id;
  entry.tokens = flatten_semantic_tokens(tokens);
  return semantic_tokens_with_id_text(id, entry.tokens);
}

/// A delta answer against `previous_result_id` when the URI's entry has
/// exactly that id; otherwise (stale or unknown ids) a full answer. Either
/// way the entry then holds the new tokens under a fresh id.
template <typename Cache>
std::string semantic_tokens_delta_text(Cache& cache, std::uint64_t& next_id, const std::string& uri,
                                       std::string_view previous_result_id,
                                       const std::vector<EncodedSemanticToken>& tokens) {
  auto found = cache.find(uri);
  if (found == cache.end() || found->second.result_id != previous_result_id) {
    return semantic_tokens_full_text(cache, next_id, uri, tokens);
  }
  std::string id = std::to_string(next_id++);
  auto flat = flatten_semantic_tokens(tokens);
  std::string answer = semantic_tokens_delta_answer_text(id, found->second.tokens, flat);
  found->second.result_id = std::move(id);
  found->second.tokens = std::move(flat);
  return answer;
}

}  // namespace zarn_lsp::handlers::queries
