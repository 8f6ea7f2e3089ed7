/*
 * Prepares the answers for folding ranges, inlay hints and linked editing ranges from the byte
 * offsets of the analysis. Two texts can be involved: inlay_hints_of_file compares a requested
 * range with the analysis text, while inlay_hints_json and linked_editing_ranges_json place
 * offsets in the open text given by the caller. Hints and ranges that cannot be placed in the text
 * are left out, and the rest of the answer is still sent.
 */
#include "zarn_lsp/handlers/structure.h"

#include "zarn_lsp/protocol/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zarn_lsp::handlers::queries {

Json folding_ranges_json(std::string_view text, const std::vector<zarn_ide::FoldingRange>& ranges) {
  const auto line_starts = protocol::text::line_start_offsets(text);
  const protocol::text::PositionIndex index(text, line_starts);
  auto line_of = [&](std::size_t offset) {
    return static_cast<std::size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
                                    line_starts.begin()) -
           1;
  };
  Json out = Json::array();
  for (const auto& range : ranges) {
    // An empty range has no last byte, and range.end - 1 would wrap for an end of 0, so this test
    // has to come before the line lookups.
    if (range.start >= range.end || range.end > text.size()) continue;
    std::size_t start_line = line_of(range.start);
    // The line of the last byte: a range ending just after a line feed ends
    // on that line feed's line.
    std::size_t end_line = line_of(range.end - 1);
    // A range within one line has nothing to fold.
    if (start_line >= end_line) continue;
    auto end = index.position(range.end);
    if (!end) continue;
    // An end just after a line feed lies on the next line; measured from the
    // end line's start it is one past that line feed's column.
    std::uint32_t end_character = end->character;
    if (end->line != end_line) {
      auto line_feed = index.position(range.end - 1);
      if (!line_feed) continue;
      end_character = line_feed->character + 1;
    }
    out.push_back({{"startLine", start_line},
                   {"startCharacter", 0},
                   {"endLine", end_line},
                   {"endCharacter", end_character},
                   {"kind", range.kind == zarn_ide::FoldingRangeKind::Comment ? "comment" : "region"}});
  }
  return out;
}

}  // namespace zarn_lsp::handlers::queries

#include "zarn_base/strings.h"
#include "zarn_hir/rename.h"
#include "zarn_lsp/handlers/queries.h"
#include "zarn_lsp/protocol/file_lookup.h"
#include "zarn_lsp/protocol/words.h"

#include <fmt/format.h>

namespace zarn_lsp::handlers::queries {

zarn_base::Result<zarn_ide::InlayHints> inlay_hints_of_file(
    const zarn_ide::Analysis& analysis, zarn_vfs::FileId file, std::string_view uri,
    const runtime::stdio::InitializeInlayHintOptions& enabled, const std::optional<protocol::text::Range>& range) {
  auto text = analysis.file_text(file);
  if (text == nullptr) return zarn_base::Error{fmt::format("document `{}` is missing file text", uri)};
  std::optional<zarn_base::TextRange> wanted;
  if (range) {
    auto converted = lsp_range_to_text_range(*text, *range);
    if (!converted) return converted.error();
    wanted = *converted;
  }
  zarn_ide::InlayHints hints = analysis.inlay_hints(file);
  // Kept in place; the labels stay as they are.
  std::size_t kept = 0;
  for (const zarn_ide::InlayHint& hint : hints.hints) {
    // Starts as false, so a hint whose kind has no case below is dropped.
    bool on = false;
    switch (hint.kind) {
      case zarn_ide::InlayHintKind::Variable: on = enabled.variables; break;
      case zarn_ide::InlayHintKind::Parameter: on = enabled.parameters; break;
      case zarn_ide::InlayHintKind::ReturnType: on = enabled.return_types; break;
    }
    if (!on) continue;
    // The range is half-open: for 10..20 a hint at 10 is kept and one at 20 is not. An empty range
    // keeps no hints.
    if (wanted && !(wanted->start <= hint.offset && hint.offset < wanted->end)) continue;
    // The write index never passes the hint being read, so no hint is overwritten before its turn.
    hints.hints[kept++] = hint;
  }
  hints.hints.resize(kept);
  return hints;
}

Json inlay_hints_json(std::string_view open_text, const zarn_ide::InlayHints& hints) {
  const auto line_starts = protocol::text::line_start_offsets(open_text);
  const protocol::text::PositionIndex cursor(open_text, line_starts);
  Json out = Json::array();
  for (const auto& hint : hints) {
    auto position = cursor.position(hint.offset);
    if (!position) continue;
    out.push_back({{"position", protocol::position_json(*position)},
                   {"label", hints.label(hint)},
                   {"kind", 1},
                   {"paddingLeft", true},
                   {"paddingRight", false}});
  }
  return out;
}

std::optional<Json> linked_editing_ranges_json(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file,
                                               std::string_view open_text, std::uint32_t offset) {
  // The rename plan is used only to learn where the name occurs; no edit is applied here.
  auto prepared = analysis.prepare_rename(file, offset);
  if (!prepared) return std::nullopt;
  // Only this document's ranges: offsets of other files mean nothing in
  // this text.
  std::vector<zarn_base::TextRange> targets;
  for (const auto& target : prepared->plan.targets) {
    if (target.file_id == file) targets.push_back(target.focus_range);
  }
  std::vector<zarn_base::TextRange> edits;
  for (const auto& edit : prepared->plan.edits) {
    if (edit.file_id == file) edits.push_back(edit.range);
  }
  auto holding = [offset](const std::vector<zarn_base::TextRange>& ranges) -> std::optional<zarn_base::TextRange> {
    for (const auto& range : ranges) {
      if (range.contains_inclusive(offset)) return range;
    }
    return std::nullopt;
  };
  // The anchor supplies the name that the other ranges must match. A range holding the offset is
  // preferred, targets before edits; otherwise the first target is taken, then the first edit.
  std::optional<zarn_base::TextRange> anchor = holding(targets);
  if (!anchor) anchor = holding(edits);
  if (!anchor && !targets.empty()) anchor = targets.front();
  if (!anchor && !edits.empty()) anchor = edits.front();
  if (!anchor) return std::nullopt;
  auto text_of = [&](zarn_base::TextRange range) -> std::optional<std::string_view> {
    // The offsets come from the analysis and have to be tested against the open text before
    // cutting: a start past its end would make substr throw, and a cut inside a character would
    // give a broken name.
    if (range.end < range.start || range.end > open_text.size()) return std::nullopt;
    if (!zarn_base::is_char_boundary(open_text, range.start) || !zarn_base::is_char_boundary(open_text, range.end)) {
      return std::nullopt;
    }
    return open_text.substr(range.start, range.end - range.start);
  };
  auto name = text_of(*anchor);
  if (!name || !zarn_hir::is_valid_identifier(*name)) return std::nullopt;
  std::vector<zarn_base::TextRange> kept;
  for (const auto* list : {&targets, &edits}) {
    for (const auto& range : *list) {
      auto candidate = text_of(range);
      // Linked ranges are edited together, with the same typing applied to each, so they must hold
      // the same text to begin with.
      if (candidate && *candidate == *name) kept.push_back(range);
    }
  }
  // One place can be both a target and an edit. std::unique removes only neighbours, so the sort
  // has to come first.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  // A single range has no partner to be edited with, and duplicates must be gone before this
  // count.
  if (kept.size() < 2) return std::nullopt;
  // Makes a copy of the text, because IndexedText is given a shared string and open_text is only a
  // view. Doing it after the early returns spares the copy when there is no answer.
  protocol::IndexedText text(std::make_shared<const std::string>(open_text));
  Json ranges = Json::array();
  for (const auto& range : kept) {
    if (auto converted = text.range(range)) ranges.push_back(protocol::range_json(*converted));
  }
  return Json{{"ranges", std::move(ranges)}, {"wordPattern", std::string(protocol::text::linked_editing_word_pattern)}};
}

}  // namespace zarn_lsp::handlers::queries
