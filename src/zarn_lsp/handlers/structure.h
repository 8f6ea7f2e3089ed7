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

#include "zarn_base/result.h"
#include "zarn_ide/analysis.h"
#include "zarn_lsp/protocol/text.h"
#include "zarn_lsp/runtime/stdio.h"

#include <optional>

namespace zarn_lsp::handlers::queries {

/// The IDE's inlay hints of `file` whose kind the settings switch on and,
/// with `range` (converted against the database's text), whose offset lies
/// in [start, end). Fails with "document `{}` is missing file text" or the
/// range errors.
zarn_base::Result<zarn_ide::InlayHints> inlay_hints_of_file(
    const zarn_ide::Analysis& analysis, zarn_vfs::FileId file, std::string_view uri,
    const runtime::stdio::InitializeInlayHintOptions& enabled, const std::optional<protocol::text::Range>& range);

/// The protocol hints against the open document's text; hints whose offset
/// does not convert are dropped.
Json inlay_hints_json(std::string_view open_text, const zarn_ide::InlayHints& hints);

/// The linked editing answer at `offset` of the open document `file`:
/// every range of the rename plan in this file whose text equals the name
/// under the cursor, with the word pattern; none when the name is not an
/// identifier or fewer than two ranges remain.
std::optional<Json> linked_editing_ranges_json(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                               std::string_view open_text, std::uint32_t offset);

}  // namespace zarn_lsp::handlers::queries
