// The renderer: turns a layout document into text for the given options,
// deciding each group flat or broken from its own content, writing the
// indentation of a line lazily before its first visible character and
// keeping text that carries its own line feeds as written.
#pragma once

#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/options.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn_fmt {

/// The working state of one rendering.
struct RenderState {
  /// The text produced so far; the renderer appends to it.
  std::string& out;
  /// Read for `indent_width`, `max_line_length` and `use_tabs`.
  const FormatOptions& options;
  /// Levels applied to every line after the first (the enclosing block
  /// depth for range formatting).
  std::size_t base_indent = 0;
  /// Levels added by the `Indent` nodes currently open.
  std::size_t level = 0;
  /// Current column in characters, tabs advanced to tab stops.
  std::size_t column = 0;
  /// A line break was written and the next line's indentation is owed.
  bool pending_indent = false;

  /// Appends `text`. Owed indentation is written before the first
  /// character that is not a space, tab or line feed; a line feed inside
  /// the text ends the owed state, so the text's later lines are written
  /// exactly as they stand.
  void write_text(std::string_view text);
  /// `write_text` for a text without line feeds or tabs whose width in
  /// characters is known.
  void write_plain_text(std::string_view text, std::size_t width);
  /// One line feed; the next line's indentation becomes owed.
  void write_line_break();
  /// The indentation owed at the start of a line.
  void write_indent();
};

/// Appends the rendering of `doc` to `state.out`; `break_mode` is the mode
/// of the enclosing context (the entry points pass true). Iterative.
void render_into(const Doc& doc, RenderState& state, bool break_mode);

/// Renders with base indentation 0.
std::string render_doc(const Doc& doc, const FormatOptions& options);

/// Renders with a base indentation of `base_indent` levels. The first line
/// is never indented: the caller replaces text that starts after the
/// indentation of its line.
std::string render_doc_with_indent(const Doc& doc, const FormatOptions& options, std::size_t base_indent);

}  // namespace zarn_fmt
