// Selection ranges: for each position, the chain of syntax ranges around it
// from the innermost token outwards, over a fresh parse of the server's copy
// of the open document.
#pragma once

#include "zarn_base/result.h"
#include "zarn_base/text_range.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/protocol/text.h"
#include "zarn_syntax/syntax/parse.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zarn_lsp::handlers::queries {

/// The byte ranges around `offset`, innermost first: the chosen token's
/// range when it is significant, then each ancestor's structural range
/// (its full range when the structural one misses the offset), no range
/// twice in a row. The token is the one containing the offset (both ends
/// included) with the smallest (trivia, length), the first on a tie.
std::vector<zarn_base::TextRange> selection_chain(const zarn_syntax::Parse& parse, std::uint32_t offset);

/// `selection_chain` choosing its token by walking every token of the tree;
/// kept to check the fast choice against.
std::vector<zarn_base::TextRange> selection_chain_by_scan(const zarn_syntax::Parse& parse, std::uint32_t offset);

/// The protocol answer for `positions` in `text` (one selection range each,
/// innermost with its parents). Fails with "position is outside document
/// `{}`" or "unable to build selection range for `{}`" (the URI).
zarn_base::Result<Json> selection_ranges_json(std::string_view uri, std::string_view text,
                                              const std::vector<protocol::text::Position>& positions);

}  // namespace zarn_lsp::handlers::queries
