// IDE diagnostics as protocol diagnostics: the one place that spells the
// diagnostic codes clients see.
#pragma once

#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstddef>

namespace zarn_lsp::protocol::diagnostics {

/// The source every diagnostic is published with.
inline constexpr std::string_view diagnostic_source = "zarn-analyzer";

/// The code string of a diagnostic: "syntax/…", "semantic/…" or one of the
/// project codes.
std::string diagnostic_code_string(const state::Diagnostic& diagnostic);

/// The protocol diagnostic, its range converted against `text`; none when
/// either end of the range is past the text or inside a character.
std::optional<Json> diagnostic_to_lsp(std::string_view text, const state::Diagnostic& diagnostic);
/// As above with the text's line starts built once by the caller.
std::optional<Json> diagnostic_to_lsp(std::string_view text, const std::vector<std::size_t>& line_starts,
                                      const state::Diagnostic& diagnostic);

}  // namespace zarn_lsp::protocol::diagnostics
