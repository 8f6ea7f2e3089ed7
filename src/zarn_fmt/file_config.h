// The formatter's configuration file, `zarn.toml`: found by walking up from
// a document's directory, read and decoded (its `formatting` table). The
// only place where the formatter touches the file system.
#pragma once

#include "zarn_base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace zarn_fmt {

enum class FileIndentStyle : std::uint8_t { Spaces, Tabs };
enum class FileContainerLayoutStyle : std::uint8_t { Auto, PreferSingleLine, PreferMultiLine };
enum class FileImportSortOrder : std::uint8_t { Preserve, ModulePath };

/// The `formatting` table; an absent key is none.
struct FileFormattingConfig {
  std::optional<FileIndentStyle> indent_style;
  std::optional<std::size_t> indent_width;
  std::optional<std::size_t> max_line_length;
  std::optional<bool> trailing_commas;
  std::optional<bool> final_newline;
  std::optional<FileContainerLayoutStyle> container_layout;
  std::optional<FileImportSortOrder> import_sort_order;

  friend bool operator==(const FileFormattingConfig&, const FileFormattingConfig&) = default;
};

/// The nearest `zarn.toml` and its settings.
struct LoadedFormatConfig {
  FileFormattingConfig config;
  std::string path;

  friend bool operator==(const LoadedFormatConfig&, const LoadedFormatConfig&) = default;
};

/// Finds the nearest `zarn.toml` for a document or directory path: the
/// path itself when it is a directory, else its parent, then each
/// directory above up to the root. None when there is no such file; an
/// error ("failed to read `{path}`: ..." or "failed to parse `{path}`:
/// ...") when the nearest one cannot be read or decoded (files further up
/// are not tried).
zarn_base::Result<std::optional<LoadedFormatConfig>> load_format_config_for_path(const std::string& path);

/// The path of the `zarn.toml` that `load_format_config_for_path` would
/// read for `path` (the nearest regular file of that name), or none.
std::optional<std::string> nearest_format_config_path(const std::string& path);

/// Decodes the text of a `zarn.toml`; the error is the reader's message.
zarn_base::Result<FileFormattingConfig> parse_format_config(std::string_view text);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const FileFormattingConfig& config);

}  // namespace zarn_fmt
