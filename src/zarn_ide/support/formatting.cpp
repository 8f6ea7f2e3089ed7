#include "zarn_ide/support/formatting.h"

#include "zarn_fmt/formatter/format.h"

#include <string>

namespace zarn_ide::support::formatting {

std::optional<SourceChange> format_document(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file_id,
                                            const zarn_fmt::FormatOptions& options) {
  auto text = snapshot.file_text(file_id);
  if (!text) return std::nullopt;
  zarn_fmt::FormattedText formatted = zarn_fmt::format_text(*text, options);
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
  std::optional<zarn_fmt::RangeEdit> edit = zarn_fmt::format_range(*text, start, end, options);
  if (!edit || !edit->changed) return std::nullopt;
  return SourceChange::from_text_edit(file_id, TextEdit{std::move(edit->replacement), edit->range});
}

}  // namespace zarn_ide::support::formatting
