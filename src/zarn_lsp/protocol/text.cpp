#include "zarn_lsp/protocol/text.h"

#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/state.h"

#include <algorithm>
#include <cstring>

namespace zarn_lsp::protocol::text {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

struct CharStep {
  std::size_t bytes = 1;
  std::uint32_t utf16_units = 1;
};

// One character starting at `at`, never reaching past `end`. Malformed
// UTF-8 counts one character per stray byte so every byte is walked once.
CharStep next_char(std::string_view text, std::size_t at, std::size_t end) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t want = 1;
  if (lead >= 0xF0 && lead <= 0xF7) {
    want = 4;
  } else if (lead >= 0xE0) {
    want = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC0) {
    want = 2;
  }
  std::size_t len = 1;
  while (len < want && at + len < end && is_continuation(static_cast<unsigned char>(text[at + len]))) {
    ++len;
  }
  return {len, len == 4 ? 2u : 1u};
}

}  // namespace

std::vector<std::size_t> line_start_offsets(std::string_view text) {
  std::vector<std::size_t> starts{0};
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* at = begin;
  while (at < end) {
    const void* hit = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (hit == nullptr) break;
    at = static_cast<const char*>(hit) + 1;
    starts.push_back(static_cast<std::size_t>(at - begin));
  }
  return starts;
}

std::optional<std::size_t> position_to_offset(std::string_view text,
                                              const std::vector<std::size_t>& line_starts,
                                              std::uint32_t line, std::uint32_t character) {
  if (line >= line_starts.size()) return std::nullopt;
  std::size_t start = line_starts[line];
  std::size_t end = line + 1 < line_starts.size() ? line_starts[line + 1] : text.size();
  if (start > text.size() || end > text.size()) return std::nullopt;
  std::uint64_t units = 0;
  std::size_t at = start;
  while (at < end) {
    if (units == character) return at;
    CharStep step = next_char(text, at, end);
    units += step.utf16_units;
    if (units > character) return std::nullopt;
    at += step.bytes;
  }
  if (units == character) return end;
  return std::nullopt;
}

std::optional<std::size_t> position_to_offset_in_text(std::string_view text, std::uint32_t line,
                                                      std::uint32_t character) {
  // Only the lines up to the wanted one are looked at: a request near the
  // top of a large file does not index all of it.
  const char* begin = text.data();
  const char* end = begin + text.size();
  std::size_t start = 0;
  for (std::uint64_t passed = 0; passed < line; ++passed) {
    const char* at = begin + start;
    const void* hit = at < end ? std::memchr(at, '\n', static_cast<std::size_t>(end - at)) : nullptr;
    if (hit == nullptr) return std::nullopt;  // fewer lines
    start = static_cast<std::size_t>(static_cast<const char*>(hit) + 1 - begin);
  }
  // The wanted line's start, and the next line's when there is one.
  std::vector<std::size_t> window{start};
  const char* at = begin + start;
  if (const void* hit = at < end ? std::memchr(at, '\n', static_cast<std::size_t>(end - at)) : nullptr) {
    window.push_back(static_cast<std::size_t>(static_cast<const char*>(hit) + 1 - begin));
  }
  return position_to_offset(text, window, 0, character);
}

std::optional<Position> offset_to_position(std::string_view text,
                                           const std::vector<std::size_t>& line_starts,
                                           std::size_t offset) {
  if (offset > text.size() || line_starts.empty()) return std::nullopt;
  auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  auto line = static_cast<std::size_t>(after - line_starts.begin()) - 1;
  std::size_t at = line_starts[line];
  std::uint64_t units = 0;
  while (at < offset) {
    CharStep step = next_char(text, at, text.size());
    units += step.utf16_units;
    at += step.bytes;
  }
  if (at != offset || units > UINT32_MAX || line > UINT32_MAX) return std::nullopt;
  return Position{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units)};
}

std::optional<Position> offset_to_position(std::string_view text, std::size_t offset) {
  return offset_to_position(text, line_start_offsets(text), offset);
}

namespace {

constexpr std::size_t block_bytes = 64;

// Walks from `at` (a character start) towards `offset`, counting UTF-16
// units; ASCII bytes take the short way. Stops at the first character start
// at or after `offset`.
void walk_to(std::string_view text, std::size_t offset, std::size_t& at, std::uint64_t& units) {
  while (at < offset) {
    // Eight ASCII bytes at a time while they lie wholly before `offset`.
    while (offset - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      at += 8;
      units += 8;
    }
    if (at >= offset) break;
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++units;
      ++at;
      continue;
    }
    CharStep step = next_char(text, at, text.size());
    units += step.utf16_units;
    at += step.bytes;
  }
}

}  // namespace

PositionIndex::PositionIndex(std::string_view text, const std::vector<std::size_t>& line_starts)
    : text_(text), line_starts_(&line_starts) {
  blocks_.resize(text.size() / block_bytes + 1);
  line_units_.resize(line_starts.size());
  std::size_t next_block = 0;
  std::size_t next_line = 0;
  std::size_t at = 0;
  std::uint64_t units = 0;
  while (true) {
    while (next_block < blocks_.size() && next_block * block_bytes <= at) blocks_[next_block++] = {at, units};
    // Line starts are character starts: a line feed is never part of a
    // longer character.
    while (next_line < line_starts.size() && line_starts[next_line] <= at) line_units_[next_line++] = units;
    if (at >= text.size()) break;
    // On to the next block start or line start, whichever comes first.
    std::size_t stop = std::min(next_block * block_bytes, text.size());
    if (next_line < line_starts.size()) stop = std::min(stop, line_starts[next_line]);
    if (stop <= at) stop = at + 1;
    walk_to(text, stop, at, units);
  }
}

std::optional<std::uint64_t> PositionIndex::units_to(std::size_t offset) const {
  std::size_t b = offset / block_bytes;
  // A character straddling the block start pushes its boundary past it;
  // the previous block's boundary then lies before `offset`.
  if (blocks_[b].boundary > offset) --b;
  std::size_t at = blocks_[b].boundary;
  std::uint64_t units = blocks_[b].units;
  walk_to(text_, offset, at, units);
  if (at != offset) return std::nullopt;
  return units;
}

std::optional<Position> PositionIndex::position(std::size_t offset, Walk& walk) const {
  const auto& starts = *line_starts_;
  if (offset > text_.size() || starts.empty()) return std::nullopt;
  std::optional<std::uint64_t> units;
  std::size_t line = 0;
  if (offset >= walk.at && offset - walk.at <= block_bytes * 2) {
    std::size_t at = walk.at;
    std::uint64_t counted = walk.units;
    walk_to(text_, offset, at, counted);
    if (at == offset) units = counted;
    // Forward from the walk's line: ascending offsets pass each line once.
    line = walk.line;
    while (line + 1 < starts.size() && starts[line + 1] <= offset) ++line;
  } else {
    units = units_to(offset);
    auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    line = static_cast<std::size_t>(after - starts.begin()) - 1;
  }
  if (!units) return std::nullopt;
  walk = {offset, *units, line};
  std::uint64_t column = *units - line_units_[line];
  if (column > UINT32_MAX || line > UINT32_MAX) return std::nullopt;
  return Position{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
}

std::optional<Position> PositionIndex::position(std::size_t offset) const {
  const auto& starts = *line_starts_;
  if (offset > text_.size() || starts.empty()) return std::nullopt;
  auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  auto line = static_cast<std::size_t>(after - starts.begin()) - 1;
  auto at = units_to(offset);
  if (!at) return std::nullopt;
  std::uint64_t column = *at - line_units_[line];
  if (column > UINT32_MAX || line > UINT32_MAX) return std::nullopt;
  return Position{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
}

std::shared_ptr<const std::string> open_document_text_by_uri(const state::ServerState& state, std::string_view uri) {
  const state::ManagedDocument* document = state.document(uri);
  return document == nullptr ? nullptr : document->text;
}

std::shared_ptr<const std::string> file_text_by_uri(const state::ServerState& state, std::string_view uri) {
  auto path = uri::path_from_uri(uri);
  if (!path) return nullptr;
  auto analysis = state.analysis_host.snapshot();
  auto id = analysis.file_id_for_path(*path);
  if (!id) return nullptr;
  return analysis.file_text(*id);
}

}  // namespace zarn_lsp::protocol::text
