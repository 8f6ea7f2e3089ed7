/*
 * Turns protocol ranges into checked byte ranges, and supplies the ordered names behind the
 * numeric token types and modifier bits of semantic tokens.
 */
#include "zarn_lsp/handlers/queries.h"

#include <cstdint>

namespace zarn_lsp::handlers::queries {

SemanticTokenLegend semantic_token_legend() {
  // The order is part of the encoding: "string" is type 2 and "readonly" is the bit 1 << 1 = 2.
  // semantic_tokens_of_file casts the analysis enums straight to these numbers, so both must keep
  // the same order.
  return {
      {"keyword", "comment", "string", "number", "type", "function", "method", "parameter",
       "variable", "property", "namespace", "operator"},
      {"declaration", "readonly", "defaultLibrary"},
  };
}

zarn_base::Result<zarn_base::TextRange> lsp_range_to_text_range(std::string_view text,
                                                                protocol::text::Range range) {
  auto starts = line_start_offsets(text);
  auto start = position_to_offset(text, starts, range.start.line, range.start.character);
  if (!start) return zarn_base::Error{"range start is outside the current document"};
  auto end = position_to_offset(text, starts, range.end.line, range.end.character);
  if (!end) return zarn_base::Error{"range end is outside the current document"};
  // Testing the end alone is enough: the next check keeps start at or below it, so both casts hold
  // their value.
  if (*end > UINT32_MAX) return zarn_base::Error{"document offset does not fit in u32"};
  // A reversed range has no byte range; the request fails instead of
  // reaching the analysis with start > end.
  if (*end < *start) return zarn_base::Error{"range end is before range start"};
  return zarn_base::TextRange{static_cast<zarn_base::TextSize>(*start),
                              static_cast<zarn_base::TextSize>(*end)};
}

}  // namespace zarn_lsp::handlers::queries
