// Semantic tokens in the protocol's relative encoding, and the per-document
// cache of the last full answer that delta requests are computed against.
#pragma once

#include "zarn_base/result.h"
#include "zarn_base/text_range.h"
#include "zarn_lsp/protocol/json_fwd.h"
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

/// The flat protocol array of `tokens` (five numbers per token).
Json semantic_token_data(const std::vector<EncodedSemanticToken>& tokens);

/// The answer of a range request: data without a result id.
Json semantic_tokens_range_json(const std::vector<EncodedSemanticToken>& tokens);

}  // namespace zarn_lsp::handlers::queries

namespace zarn_lsp::state {

/// The last full or delta answer per document URI, and the one result-id
/// counter of the server (the first answer is "1").
class SemanticTokenCache {
 public:
  using Tokens = std::vector<handlers::queries::EncodedSemanticToken>;

  /// A full answer: the tokens under a fresh result id, which replaces the
  /// URI's cache entry. JSON: {"resultId", "data"}.
  Json full(const std::string& uri, Tokens tokens);

  /// A delta answer against `previous_result_id`: when the URI's entry has
  /// exactly that id, one edit replacing the changed middle (JSON:
  /// {"resultId", "edits": [{"start", "deleteCount", "data"?}]}); otherwise,
  /// stale or unknown ids included, a full answer. Either way the entry
  /// holds the new tokens under a fresh id.
  Json delta(const std::string& uri, std::string_view previous_result_id, Tokens tokens);

  /// Drops the URI's entry: the next delta request gets a full answer.
  void forget(std::string_view uri);

  bool has_entry(std::string_view uri) const;

 private:
  struct Entry {
    std::string result_id;
    Tokens tokens;
  };

  std::string take_result_id();

  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t next_result_id_ = 1;
};

}  // namespace zarn_lsp::state
