#include "zarn_ide/support/formatting.h"

#include "zarn_fmt/formatter/format.h"

#include <memory>
#include <string>

namespace zarn_ide::support::formatting {

namespace {

/// The analysis's parse of the file when it is a parse of `text` itself
/// (the same shared text, or an equal one): formatting it gives what a
/// fresh parse of `text` gives, without parsing again. Null otherwise (no
/// analysis yet, or one of an older text).
std::shared_ptr<const zarn_syntax::Parse> parse_of_text(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                        FileId file_id, const std::string& text) {
  auto parse = snapshot.parse(file_id);
  if (!parse || !parse->text) return nullptr;
  if (parse->text.get() != &text && *parse->text != text) return nullptr;
  return parse;
}

}  // namespace

std::optional<SourceChange> format_document(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file_id,
                                            const zarn_fmt::FormatOptions& options) {
  auto text = snapshot.file_text(file_id);
  if (!text) return std::nullopt;
  auto parse = parse_of_text(snapshot, file_id, *text);
  zarn_fmt::FormattedText formatted =
      parse ? zarn_fmt::format_parsed(*parse, options) : zarn_fmt::format_text(*text, options);
  if (!formatted.changed) return std::nullopt;
  const auto length = static_cast<std::uint32_t>(text->size());
  return SourceChange::from_text_edit(file_id,
                                      TextEdit{std::move(formatted.text), zarn_base::TextRange{0, length}});
}

std::optional<SourceChange> format_range(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file_id,
                                         std::uint32_t start, std::uint32_t end,
                                         const zarn_fmt::FormatOptions& options) {
  auto text = snapshot.file_text(file_id);
  if (!text) return std::nullopt;
  auto parse = parse_of_text(snapshot, file_id, *text);
  std::optional<zarn_fmt::RangeEdit> edit = parse ? zarn_fmt::format_range_parsed(*parse, start, end, options)
                                                  : zarn_fmt::format_range(*text, start, end, options);
  if (!edit || !edit->changed) return std::nullopt;
  return SourceChange::from_text_edit(file_id, TextEdit{std::move(edit->replacement), edit->range});
}

}  // namespace zarn_ide::support::formatting
