// The options a formatting call reads. The language server fills them per
// request (see `config.h` for how the sources combine); the formatter never
// changes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace zarn_fmt {

/// How bracketed lists choose between one line and one item per line.
enum class ContainerLayoutStyle : std::uint8_t { Auto, PreferSingleLine, PreferMultiLine };

/// Whether runs of top-level imports are sorted.
enum class ImportSortOrder : std::uint8_t { Preserve, ModulePath };

struct FormatOptions {
  /// Columns of one indentation level and of a tab stop (0 counts as 1 for
  /// tab stops; with spaces it writes no indentation).
  std::size_t indent_width = 4;
  /// The width a group must fit to stay on one line.
  std::size_t max_line_length = 100;
  ContainerLayoutStyle container_layout = ContainerLayoutStyle::Auto;
  /// Indent with tab characters instead of spaces.
  bool use_tabs = false;
  /// A comma after the last item of a list laid out one item per line.
  bool trailing_commas = true;
  /// Keep the line feed that ends a formatted file.
  bool final_newline = true;
  ImportSortOrder import_sort_order = ImportSortOrder::Preserve;

  friend bool operator==(const FormatOptions&, const FormatOptions&) = default;
};

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const FormatOptions& options);

}  // namespace zarn_fmt
