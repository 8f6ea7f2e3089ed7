/*
 * Turns classified byte ranges into the relative five-number token encoding and writes the answers
 * as JSON text. semantic_tokens_of_file takes the analysis tokens, filters them by range and
 * passes them to encode_semantic_tokens, which cuts them at line ends and then computes deltas.
 * The result is flattened into one list of numbers, the form that the cache keeps and that
 * semantic_tokens_delta_answer_text compares. The functions here leave the cache alone; the
 * templates in the header call them and update the entry and its id.
 */
#include "zarn_lsp/handlers/semantic_tokens.h"

#include "zarn_ide/analysis.h"
#include "zarn_lsp/handlers/queries.h"
#include "zarn_lsp/protocol/text.h"
#include "zarn_lsp/transport/json_text.h"

#include <fmt/format.h>

#include <algorithm>

namespace zarn_lsp::handlers::queries {
namespace {

void append_numbers(std::string& out, const std::uint32_t* begin, const std::uint32_t* end) {
  out += '[';
  for (const std::uint32_t* at = begin; at != end; ++at) {
    if (at != begin) out += ',';
    transport::append_json_number(out, *at);
  }
  out += ']';
}

// The part of a token on a single line, in absolute positions. Deltas are taken only after all
// pieces exist, because each depends on the piece before it.
struct Piece {
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t token_type = 0;
  std::uint32_t modifier_bits = 0;
};

}  // namespace

std::vector<EncodedSemanticToken> encode_semantic_tokens(std::string_view text, std::vector<ClassifiedRange> tokens) {
  auto before = [](const ClassifiedRange& a, const ClassifiedRange& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.range.end < b.range.end;
  };
  // Classification hands them over in order already.
  if (!std::is_sorted(tokens.begin(), tokens.end(), before)) std::stable_sort(tokens.begin(), tokens.end(), before);
  const auto line_starts = protocol::text::line_start_offsets(text);
  const protocol::text::PositionIndex cursor(text, line_starts);
  protocol::text::PositionIndex::Walk walk;
  std::size_t current_line = 0;
  std::vector<Piece> pieces;
  pieces.reserve(tokens.size());
  for (const auto& token : tokens) {
    std::size_t at = token.range.start;
    const std::size_t token_end = token.range.end;
    while (at <= text.size()) {
      // The line of `at`: forward from the last one for sorted tokens, by
      // search when a token starts behind it (overlaps).
      if (at < line_starts[current_line]) {
        current_line = static_cast<std::size_t>(
            std::upper_bound(line_starts.begin(), line_starts.end(), at) - line_starts.begin() - 1);
      }
      while (current_line + 1 < line_starts.size() && line_starts[current_line + 1] <= at) ++current_line;
      auto next = line_starts.begin() + static_cast<std::ptrdiff_t>(current_line + 1);
      bool last_line = next == line_starts.end();
      // A line ends at its line feed; the last line at the end of the text.
      std::size_t line_end = last_line ? text.size() : *next - 1;
      std::size_t piece_end = std::min(token_end, line_end);
      // False on an empty line inside a token, which therefore adds no piece.
      if (piece_end > at) {
        auto from = cursor.position(at, walk);
        auto to = from ? cursor.position(piece_end, walk) : std::nullopt;
        if (!from || !to) break;  // inside a character: the rest is dropped
        // Both ends are on one line, since piece_end stops at the line feed at the latest, so the
        // difference of the two characters is the length and cannot go below zero.
        pieces.push_back({from->line, from->character, to->character - from->character, token.token_type,
                          token.modifier_bits});
      }
      // A token that ends just after a line feed makes one more pass, which adds nothing and stops
      // here. On the last line the loop must stop even if the token runs past the text, as there
      // is no next line start to read.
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
      // Overlapping tokens can place a piece before the previous one. The values are unsigned, so
      // a plain subtraction would wrap to a huge number; 0 is used instead.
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
    // The range is converted against the analysis text, the one the token offsets refer to, so the
    // two can be compared below.
    auto converted = lsp_range_to_text_range(*text, *range);
    if (!converted) return converted.error();
    wanted = *converted;
  }
  std::vector<ClassifiedRange> classified;
  for (const auto& token : analysis.semantic_tokens(file)) {
    // Overlap: an empty range keeps only tokens that strictly hold it.
    if (wanted && !(token.range.start < wanted->end && wanted->start < token.range.end)) continue;
    // Modifiers are gathered into a bit set: the enum values 0 and 2 give 1 | 4 = 5. Values must
    // stay below 32 for the shift to be defined.
    std::uint32_t bits = 0;
    for (auto modifier : token.modifiers) bits |= 1u << static_cast<std::uint32_t>(modifier);
    classified.push_back({token.range, static_cast<std::uint32_t>(token.token_type), bits});
  }
  return encode_semantic_tokens(*text, std::move(classified));
}

std::string semantic_tokens_range_text(const std::vector<EncodedSemanticToken>& tokens) {
  auto flat = flatten_semantic_tokens(tokens);
  std::string out = "{\"data\":";
  // An estimate of four bytes per number, comma included; the string still grows if the numbers
  // are longer.
  out.reserve(flat.size() * 4 + 16);
  append_numbers(out, flat.data(), flat.data() + flat.size());
  out += '}';
  return out;
}

std::string semantic_tokens_with_id_text(const std::string& id, const std::vector<std::uint32_t>& flat) {
  std::string out = "{\"data\":";
  out.reserve(flat.size() * 4 + id.size() + 32);
  append_numbers(out, flat.data(), flat.data() + flat.size());
  transport::append_json_key(out, "resultId");
  transport::append_json_string(out, id);
  out += '}';
  return out;
}

}  // namespace zarn_lsp::handlers::queries

namespace zarn_lsp::handlers::queries {

std::vector<std::uint32_t> flatten_semantic_tokens(const std::vector<EncodedSemanticToken>& tokens) {
  std::vector<std::uint32_t> flat;
  flat.reserve(tokens.size() * 5);
  for (const auto& t : tokens) {
    // kept_tokens and the delta writer step through this list in groups of five, so a change in
    // the number of values here must be made there too.
    flat.insert(flat.end(), {t.delta_line, t.delta_start, t.length, t.token_type, t.modifier_bits});
  }
  return flat;
}

namespace {

// Whole tokens kept at the front and at the back by the one edit.
std::pair<std::size_t, std::size_t> kept_tokens(const std::vector<std::uint32_t>& old_flat,
                                                const std::vector<std::uint32_t>& new_flat) {
  const std::size_t n = old_flat.size() / 5;
  const std::size_t m = new_flat.size() / 5;
  auto same = [&](std::size_t i, std::size_t j) {
    return std::equal(old_flat.begin() + static_cast<std::ptrdiff_t>(5 * i),
                      old_flat.begin() + static_cast<std::ptrdiff_t>(5 * i + 5),
                      new_flat.begin() + static_cast<std::ptrdiff_t>(5 * j));
  };
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && same(prefix, prefix)) ++prefix;
  // The suffix is counted after the prefix and may not reach into it. With old tokens A A and new
  // token A, the prefix takes the one new token and the suffix stays 0, so one A is deleted
  // instead of the same A being kept twice.
  std::size_t suffix = 0;
  while (prefix + suffix < n && prefix + suffix < m && same(n - 1 - suffix, m - 1 - suffix)) ++suffix;
  return {prefix, suffix};
}

}  // namespace

std::string semantic_tokens_delta_answer_text(const std::string& id, const std::vector<std::uint32_t>& old_flat,
                                              const std::vector<std::uint32_t>& new_flat) {
  const std::size_t n = old_flat.size() / 5;
  const std::size_t m = new_flat.size() / 5;
  // The numbers are relative, so a line inserted above a token changes that token's delta_line and
  // leaves the later tokens equal; they stay in the suffix and the edit remains small.
  auto [prefix, suffix] = kept_tokens(old_flat, new_flat);
  std::string out = "{\"edits\":[{";
  // With 4 old and 5 new tokens, prefix 1 and suffix 2, the new tokens 1 and 2 are written as 10
  // numbers, deleteCount is 5 * (4 - 1 - 2) = 5 and start is 5. Equal lists still give one edit,
  // with deleteCount 0 and no data.
  if (prefix + suffix < m) {
    out += "\"data\":";
    append_numbers(out, new_flat.data() + 5 * prefix, new_flat.data() + 5 * (m - suffix));
    out += ',';
  }
  out += "\"deleteCount\":";
  transport::append_json_number(out, static_cast<std::uint64_t>(5 * (n - prefix - suffix)));
  out += ",\"start\":";
  transport::append_json_number(out, static_cast<std::uint64_t>(5 * prefix));
  out += "}]";
  transport::append_json_key(out, "resultId");
  transport::append_json_string(out, id);
  out += '}';
  return out;
}

}  // namespace zarn_lsp::handlers::queries
