#include "zarn_lsp/handlers/structure.h"

#include "zarn_lsp/protocol/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zarn_lsp::handlers::queries {

Json folding_ranges_json(std::string_view text, const std::vector<zarn_ide::FoldingRange>& ranges) {
  const auto line_starts = protocol::text::line_start_offsets(text);
  auto line_of = [&](std::size_t offset) {
    return static_cast<std::size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
                                    line_starts.begin()) -
           1;
  };
  Json out = Json::array();
  for (const auto& range : ranges) {
    if (range.start >= range.end || range.end > text.size()) continue;
    std::size_t start_line = line_of(range.start);
    // The line of the last byte: a range ending just after a line feed ends
    // on that line feed's line.
    std::size_t end_line = line_of(range.end - 1);
    if (start_line >= end_line) continue;
    auto end = protocol::text::offset_to_position(text, line_starts, range.end);
    if (!end) continue;
    // An end just after a line feed lies on the next line; measured from the
    // end line's start it is one past that line feed's column.
    std::uint32_t end_character = end->character;
    if (end->line != end_line) {
      auto line_feed = protocol::text::offset_to_position(text, line_starts, range.end - 1);
      if (!line_feed) continue;
      end_character = line_feed->character + 1;
    }
    out.push_back({{"startLine", start_line},
                   {"startCharacter", 0},
                   {"endLine", end_line},
                   {"endCharacter", end_character},
                   {"kind", range.kind == zarn_ide::FoldingRangeKind::Comment ? "comment" : "region"}});
  }
  return out;
}

}  // namespace zarn_lsp::handlers::queries
