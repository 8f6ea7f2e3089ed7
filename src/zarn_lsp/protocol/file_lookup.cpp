/*
 * Caches text, path and URI per file, and converts byte ranges into protocol ranges and locations
 * from them. Each part is fetched on first use, and a failed fetch is remembered like a successful
 * one, so one object keeps giving the same answers.
 */
#include "zarn_lsp/protocol/file_lookup.h"

#include "zarn_ide/analysis.h"
#include "zarn_lsp/state.h"

#include <nlohmann/json.hpp>

namespace zarn_lsp::protocol {

// Members are initialised in the order of their declaration: the line starts read the text, and
// the index needs both. `shared` must not be null, as it is dereferenced here.
IndexedText::IndexedText(std::shared_ptr<const std::string> shared)
    : text(std::move(shared)), line_starts(text::line_start_offsets(*text)), index(*text, line_starts) {}

std::optional<text::Position> IndexedText::position(std::size_t offset) const { return index.position(offset); }

std::optional<text::Range> IndexedText::range(zarn_base::TextRange range) const {
  auto start = position(range.start);
  if (!start) return std::nullopt;
  auto end = position(range.end);
  if (!end) return std::nullopt;
  return text::Range{*start, *end};
}

Json position_json(text::Position position) { return {{"line", position.line}, {"character", position.character}}; }

Json range_json(text::Range range) { return {{"start", position_json(range.start)}, {"end", position_json(range.end)}}; }

FileLookup::FileLookup(const zarn_ide::Analysis& analysis, const state::ServerState& state)
    : analysis_(analysis), state_(state) {}

const IndexedText* FileLookup::text(zarn_vfs::FileId file) {
  Entry& e = entry(file);
  if (!e.text_loaded) {
    // Set before the fetch, so a file without text is not asked for again.
    e.text_loaded = true;
    auto shared = analysis_.file_text(file);
    if (shared != nullptr) e.text = std::make_unique<IndexedText>(std::move(shared));
  }
  // The pointer belongs to the cache entry and is valid as long as this lookup lives.
  return e.text.get();
}

std::optional<std::string> FileLookup::path(zarn_vfs::FileId file) {
  Entry& e = entry(file);
  if (!e.path_loaded) {
    e.path_loaded = true;
    e.path = analysis_.normalized_path(file);
  }
  return e.path;
}

std::optional<std::string> FileLookup::uri(zarn_vfs::FileId file) {
  Entry& e = entry(file);
  if (!e.uri_loaded) {
    e.uri_loaded = true;
    if (auto p = path(file)) {
      // If no URI can be made, the entry stays empty and later calls return none.
      auto made = state_.uri_for_path(*p);
      if (made) e.uri = std::move(*made);
    }
  }
  return entry(file).uri;
}

std::optional<text::Range> FileLookup::range(zarn_vfs::FileId file, zarn_base::TextRange range) {
  const IndexedText* t = text(file);
  if (t == nullptr) return std::nullopt;
  return t->range(range);
}

std::optional<Json> FileLookup::location(zarn_vfs::FileId file, zarn_base::TextRange range) {
  // Checked first, so no URI is made for a file that has no path or text.
  if (path(file) == std::nullopt || text(file) == nullptr) return std::nullopt;
  auto u = uri(file);
  if (!u) return std::nullopt;
  auto r = this->range(file, range);
  if (!r) return std::nullopt;
  return Json{{"uri", *u}, {"range", range_json(*r)}};
}

}  // namespace zarn_lsp::protocol
