// Word tests and shapes on document text that the rename and linked
// editing answers use.
#pragma once

#include <string>
#include <string_view>

namespace zarn_lsp::protocol::text {

/// The text a prepare-rename answer offers: without its quotes when it is
/// longer than one byte and starts and ends with the same quote character
/// (double quote, single quote or back-tick), else unchanged.
std::string rename_placeholder(std::string_view text);

/// The word pattern sent with every linked editing answer: the shape of an
/// identifier (`zarn_hir::is_valid_identifier` also refuses keywords and a
/// lone `_`, which a pattern cannot say).
inline constexpr std::string_view linked_editing_word_pattern = "[A-Za-z_][A-Za-z0-9_]*";

}  // namespace zarn_lsp::protocol::text
