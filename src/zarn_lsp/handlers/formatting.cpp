/*
 * Works out the options of a formatting request and turns the formatter's change into protocol
 * text edits written directly as JSON text. The three request functions fetch the file's text from
 * the analysis, index its lines, convert any protocol positions to offsets, run the formatter and
 * pass its change through edits_of. Text and change come from the same analysis, so the offsets of
 * the edits belong to the text they are converted against. A result is an error, an empty answer
 * or the JSON text, and callers must keep the three apart.
 */
#include "zarn_lsp/handlers/formatting.h"

#include "zarn_fmt/config.h"
#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/transport/json_text.h"
#include "zarn_syntax/syntax/ext.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zarn_lsp::handlers::queries {
namespace {

// The message starts with "document", so request_error reports it as an internal error and not as
// a bad parameter.
zarn_base::Error missing_text(std::string_view uri) {
  return zarn_base::Error{fmt::format("document `{}` is missing file text", uri)};
}

// An empty answer stands both for no change by the formatter and for a change that cannot be
// written as edits of this one file.
FormatAnswer edits_of(zarn_vfs::FileId file, const protocol::IndexedText& text,
                      const std::optional<zarn_ide::SourceChange>& change) {
  if (!change) return std::nullopt;
  return source_change_to_lsp_text_edits_text(text, file, *change);
}

void append_position_json(std::string& out, protocol::text::Position position) {
  out += '{';
  transport::append_json_key(out, "character", true);
  transport::append_json_number(out, position.character);
  transport::append_json_key(out, "line");
  transport::append_json_number(out, position.line);
  out += '}';
}

}  // namespace

zarn_fmt::FormatOptions formatter_options(const runtime::stdio::InitializeOptions& settings,
                                          const std::optional<std::string>& document_path, std::uint32_t tab_size,
                                          bool insert_spaces, zarn_fmt::ConfigErrorGate& config_errors) {
  zarn_fmt::ClientFormattingSettings client;
  client.max_line_length = static_cast<std::size_t>(settings.formatting.max_line_length);
  client.trailing_commas = settings.formatting.trailing_commas;
  client.final_newline = settings.formatting.final_newline;
  // The two casts carry the number over, not the name, so the enumerators of the settings and of
  // the formatter must keep equal values. Reordering one side alone would silently select another
  // style.
  client.container_layout = static_cast<zarn_fmt::ContainerLayoutStyle>(settings.formatting.container_layout);
  client.import_sort_order = static_cast<zarn_fmt::ImportSortOrder>(settings.formatting.import_sort_order);
  zarn_fmt::RequestIndentation request{tab_size, insert_spaces};
  // Without a path there is no directory to search for a configuration file, so only the client's
  // settings and the request are combined.
  if (!document_path) return zarn_fmt::combine_format_options(nullptr, client, request);
  zarn_fmt::ResolvedFormatOptions resolved = zarn_fmt::resolve_format_options(*document_path, client, request);
  // The warning does not stop the request: the resolved options are returned either way.
  if (config_errors.should_report(resolved)) {
    runtime::logging::log_event(runtime::logging::LaunchLogLevel::Warn, "zarn_lsp::handlers::formatting",
                                "ignoring formatter configuration file that cannot be used",
                                {{"path", resolved.config_error_path.value_or("")},
                                 {"error", resolved.config_error.value_or("")}});
  }
  return resolved.options;
}

std::optional<std::string> source_change_to_lsp_text_edits_text(const protocol::IndexedText& text,
                                                                zarn_vfs::FileId file,
                                                                const zarn_ide::SourceChange& change) {
  // Plain text edits can express neither a rename nor a second file, so such a change is refused
  // as a whole. A change with no file edits is different: it gives an empty list, not an empty
  // answer.
  if (change.file_edits.size() > 1 || !change.file_renames.empty()) return std::nullopt;
  std::string out = "[";
  if (change.file_edits.empty()) return out + "]";
  if (change.file_edits.front().file_id != file) return std::nullopt;
  const auto& edits = change.file_edits.front().edits;
  // Two bytes are for the brackets and 96 per edit for what surrounds the new text: keys, braces
  // and quotes take 84, leaving 12 for digits and the comma. Edits of 10 and 20 bytes reserve 2 +
  // 106 + 116 = 224. This is only an estimate; escapes or long numbers just make the string grow.
  std::size_t bytes = 2;
  for (const auto& edit : edits) bytes += edit.new_text.size() + 96;
  out.reserve(bytes);
  bool first = true;
  for (const auto& edit : edits) {
    auto range = text.range(edit.range);
    // One edit that does not convert discards those already written, since applying only some of
    // them would leave the document partly formatted.
    if (!range) return std::nullopt;
    // Keys in ascending order, as the JSON library writes them.
    if (!first) out += ',';
    first = false;
    out += '{';
    transport::append_json_key(out, "newText", true);
    transport::append_json_string(out, edit.new_text);
    transport::append_json_key(out, "range");
    out += '{';
    transport::append_json_key(out, "end", true);
    append_position_json(out, range->end);
    transport::append_json_key(out, "start");
    append_position_json(out, range->start);
    out += "}}";
  }
  out += ']';
  return out;
}

zarn_base::Result<FormatAnswer> format_document_edits(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                                      std::string_view uri, const zarn_fmt::FormatOptions& options) {
  auto shared = analysis.file_text(file);
  if (shared == nullptr) return missing_text(uri);
  protocol::IndexedText text(std::move(shared));
  return edits_of(file, text, analysis.format_document_with_options(file, options));
}

zarn_base::Result<FormatAnswer> format_range_edits(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                                   std::string_view uri, protocol::text::Range range,
                                                   const zarn_fmt::FormatOptions& options) {
  auto shared = analysis.file_text(file);
  if (shared == nullptr) return missing_text(uri);
  protocol::IndexedText text(std::move(shared));
  // Each end is converted separately so that the error can say which one is wrong. Equal ends pass
  // the check below; only a reversed range is refused.
  auto start = protocol::text::position_to_offset(*text.text, text.line_starts, range.start.line, range.start.character);
  if (!start) return zarn_base::Error{fmt::format("range start is outside document `{}`", uri)};
  auto end = protocol::text::position_to_offset(*text.text, text.line_starts, range.end.line, range.end.character);
  if (!end) return zarn_base::Error{fmt::format("range end is outside document `{}`", uri)};
  // A reversed range names no text: refused rather than handed on.
  if (*end < *start) return zarn_base::Error{fmt::format("range end is before range start in document `{}`", uri)};
  return edits_of(file, text,
                  analysis.format_range_with_options(file, static_cast<std::uint32_t>(*start),
                                                     static_cast<std::uint32_t>(*end), options));
}

// Both texts are a single byte, and format_on_type_edits relies on that when it steps back one
// byte from the cursor.
bool formats_on_type(std::string_view typed) { return typed == ";" || typed == "}"; }

zarn_base::Result<FormatAnswer> format_on_type_edits(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                                     std::string_view uri, protocol::text::Position position,
                                                     std::string_view typed, const zarn_fmt::FormatOptions& options) {
  if (!formats_on_type(typed)) return FormatAnswer{};
  auto shared = analysis.file_text(file);
  if (shared == nullptr) return missing_text(uri);
  protocol::IndexedText text(std::move(shared));
  auto offset = protocol::text::position_to_offset(*text.text, text.line_starts, position.line, position.character);
  if (!offset) return zarn_base::Error{fmt::format("position is outside document `{}`", uri)};
  // The cursor stands just after the typed character. An empty range
  // formats nothing, and the character alone holds no change, so the range
  // is the node the typed token closes: the statement of a ";", the block
  // of a "}".
  auto typed_at = static_cast<std::uint32_t>(*offset == 0 ? 0 : *offset - 1);
  // With the cursor at offset 10 the range starts as 9..10. The limit matters for an empty text,
  // where it stays 0..0 and does not run past the end.
  auto typed_end = static_cast<std::uint32_t>(std::min<std::size_t>(typed_at + 1, text.text->size()));
  if (auto parse = analysis.snapshot().parse(file)) {
    auto at = parse->root().token_at_offset(typed_at);
    // Where two tokens meet at the offset, the right one starts there, so it is tried first. A ";"
    // inside a string or comment belongs to a longer token, fails the start or length test, and
    // leaves the range at the single character.
    for (const auto& token : {at.right, at.left}) {
      if (!token || token->text_range().start != typed_at || token->text_range().len() != 1) continue;
      if (std::string_view(*text.text).substr(typed_at, 1) != typed) continue;
      auto owner = zarn_syntax::structural_range(token->parent());
      // The range only ever grows, so the typed character stays inside it: a ";" at 34..35 ending
      // a statement at 20..35 gives 20..35.
      typed_at = std::min(typed_at, owner.start);
      typed_end = std::max(typed_end, owner.end);
      break;
    }
  }
  auto change = analysis.format_range_with_options(file, typed_at, typed_end, options);
  if (change) return edits_of(file, text, change);
  // Reached only when the formatter reported no change for the block. A ";" gets no such second
  // try and ends in the empty answer.
  if (typed == "}") return edits_of(file, text, analysis.format_document_with_options(file, options));
  return FormatAnswer{};
}

}  // namespace zarn_lsp::handlers::queries
