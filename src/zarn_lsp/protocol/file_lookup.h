// The files one answer converts against: each file's database text, line
// starts, path and URI, fetched from one snapshot once per answer however
// many of its offsets are converted.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/protocol/text.h"
#include "zarn_vfs/vfs.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn_ide {
class Analysis;
}  // namespace zarn_ide

namespace zarn_lsp::state {
struct ServerState;
}  // namespace zarn_lsp::state

namespace zarn_lsp::protocol {

/// A text with its line starts, built once.
struct IndexedText {
  std::shared_ptr<const std::string> text;
  std::vector<std::size_t> line_starts;

  /// Conversions cost at most one 64-byte block each, in any order.
  text::PositionIndex index;

  explicit IndexedText(std::shared_ptr<const std::string> shared);
  IndexedText(const IndexedText&) = delete;
  IndexedText& operator=(const IndexedText&) = delete;

  std::optional<text::Position> position(std::size_t offset) const;
  /// Both ends converted, or none.
  std::optional<text::Range> range(zarn_base::TextRange range) const;
};

/// {"start": ..., "end": ...} and {"line": ..., "character": ...}.
Json position_json(text::Position position);
Json range_json(text::Range range);

class FileLookup {
 public:
  FileLookup(const zarn_ide::Analysis& analysis, const state::ServerState& state);

  /// The database text of `file`, indexed; null without text.
  const IndexedText* text(zarn_vfs::FileId file);
  /// The normalised path of `file`.
  std::optional<std::string> path(zarn_vfs::FileId file);
  /// The URI the editor knows the file by (`ServerState::uri_for_path` of
  /// its path); none without a path or URI.
  std::optional<std::string> uri(zarn_vfs::FileId file);
  /// `range` in `file` as a protocol range; none when the file has no text
  /// or an end does not convert.
  std::optional<text::Range> range(zarn_vfs::FileId file, zarn_base::TextRange range);
  /// A protocol location: URI and converted range, or none.
  std::optional<Json> location(zarn_vfs::FileId file, zarn_base::TextRange range);

  const zarn_ide::Analysis& analysis() const { return analysis_; }
  const state::ServerState& state() const { return state_; }

 private:
  struct Entry {
    bool text_loaded = false;
    std::unique_ptr<IndexedText> text;
    bool path_loaded = false;
    std::optional<std::string> path;
    bool uri_loaded = false;
    std::optional<std::string> uri;
  };
  Entry& entry(zarn_vfs::FileId file) { return files_[file]; }

  const zarn_ide::Analysis& analysis_;
  const state::ServerState& state_;
  std::unordered_map<zarn_vfs::FileId, Entry> files_;
};

}  // namespace zarn_lsp::protocol
