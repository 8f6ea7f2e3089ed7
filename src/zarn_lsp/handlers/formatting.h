// Formatting requests: the options of a request, and the formatter's
// change as protocol text edits of the one document.
#pragma once

#include "zarn_base/result.h"
#include "zarn_fmt/config.h"
#include "zarn_ide/analysis.h"
#include "zarn_lsp/protocol/file_lookup.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/runtime/stdio.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn_lsp::handlers::queries {

/// The options of one formatting request: a value set in the nearest
/// `zarn.toml` of `document_path` wins, then the client's settings, then
/// (for indentation) the request's tab size and spaces flag. A missing,
/// unreadable or broken `zarn.toml` is passed over; a broken one is logged
/// at WARN (its path and the reason) when `config_errors` has not seen that
/// file in that state yet. Nothing of it reaches the client.
zarn_fmt::FormatOptions formatter_options(const runtime::stdio::InitializeOptions& settings,
                                          const std::optional<std::string>& document_path, std::uint32_t tab_size,
                                          bool insert_spaces, zarn_fmt::ConfigErrorGate& config_errors);

/// The text edits of a change that edits only `file`, converted against
/// `text`, as compact JSON text (keys in ascending order) written without
/// building a JSON value (a whole-document edit carries the whole text);
/// none for edits of other files or several files, or an offset that does
/// not convert.
std::optional<std::string> source_change_to_lsp_text_edits_text(const protocol::IndexedText& text,
                                                                zarn_vfs::FileId file,
                                                                const zarn_ide::SourceChange& change);

/// What a formatting request answers: text edits as compact JSON text, or
/// none (null).
using FormatAnswer = std::optional<std::string>;

/// The whole document. Fails with "document `{}` is missing file text".
zarn_base::Result<FormatAnswer> format_document_edits(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                                      std::string_view uri, const zarn_fmt::FormatOptions& options);

/// A protocol range of the document (against the database's text). Fails
/// with "range start is outside document `{}`", "range end is outside
/// document `{}`" or "range end is before range start in document `{}`".
zarn_base::Result<FormatAnswer> format_range_edits(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                                   std::string_view uri, protocol::text::Range range,
                                                   const zarn_fmt::FormatOptions& options);

/// On typing `typed` (only ";" and "}" do anything) with the cursor at
/// `position`, just after the typed character: the range holding that
/// character is formatted (its statement or block); for "}" the whole
/// document when that gives nothing. Fails with "position is outside
/// document `{}`".
zarn_base::Result<FormatAnswer> format_on_type_edits(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                                     std::string_view uri, protocol::text::Position position,
                                                     std::string_view typed, const zarn_fmt::FormatOptions& options);

/// Whether an on-type request for `typed` can format anything at all (the
/// request is answered null without looking at the document otherwise).
bool formats_on_type(std::string_view typed);

}  // namespace zarn_lsp::handlers::queries
