// Conversions of the IDE's structure answers (folding ranges) into protocol
// records against the database's text of the document.
#pragma once

#include "zarn_ide/folding.h"
#include "zarn_lsp/protocol/json_fwd.h"

#include <string_view>
#include <vector>

namespace zarn_lsp::handlers::queries {

/// The protocol folding ranges of `ranges` in `text`: a range folds from the
/// line of its start (character 0) to the line of its last byte, with the
/// UTF-16 column of its end on that line. Empty, reversed and one-line
/// ranges, and ends inside a character, are dropped.
Json folding_ranges_json(std::string_view text, const std::vector<zarn_ide::FoldingRange>& ranges);

}  // namespace zarn_lsp::handlers::queries
