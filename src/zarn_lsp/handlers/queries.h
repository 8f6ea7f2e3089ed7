// The handler side of the language server: position conversions against a
// text and the semantic token legend announced in the capabilities.
#pragma once

#include "zarn_base/result.h"
#include "zarn_base/text_range.h"
#include "zarn_lsp/protocol/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarn_lsp::handlers::queries {

using protocol::text::line_start_offsets;
using protocol::text::offset_to_position;
using protocol::text::position_to_offset;
using protocol::text::position_to_offset_in_text;

/// The token type and modifier names, in legend order: a type is sent as its
/// index, a modifier as the bit 1 << index.
struct SemanticTokenLegend {
  std::vector<std::string> token_types;
  std::vector<std::string> token_modifiers;
};

SemanticTokenLegend semantic_token_legend();

/// The byte range of a protocol range in `text`. Fails when either end lies
/// outside the text, or when the end comes before the start.
zarn_base::Result<zarn_base::TextRange> lsp_range_to_text_range(std::string_view text,
                                                                protocol::text::Range range);

}  // namespace zarn_lsp::handlers::queries
