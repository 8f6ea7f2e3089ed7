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
  return position_to_offset(text, line_start_offsets(text), line, character);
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

PositionCursor::PositionCursor(std::string_view text, const std::vector<std::size_t>& line_starts)
    : text_(text), line_starts_(&line_starts) {}

std::optional<Position> PositionCursor::position(std::size_t offset) {
  const auto& starts = *line_starts_;
  if (offset > text_.size() || starts.empty()) return std::nullopt;
  auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  auto line = static_cast<std::size_t>(after - starts.begin()) - 1;
  if (line != line_ || offset < at_) {
    line_ = line;
    at_ = starts[line];
    units_ = 0;
  }
  while (at_ < offset) {
    CharStep step = next_char(text_, at_, text_.size());
    units_ += step.utf16_units;
    at_ += step.bytes;
  }
  if (at_ != offset || units_ > UINT32_MAX || line > UINT32_MAX) {
    // Inside a character: the walk stopped past it, so start over next time.
    line_ = starts.size();
    return std::nullopt;
  }
  return Position{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units_)};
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
