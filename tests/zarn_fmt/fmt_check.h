// Checks shared by the formatter tests: the invariants every formatting must
// keep (a fixed point, no new syntax errors, the same comments, skipped
// statements byte for byte, the same significant tokens), and the golden
// snapshot cases under testdata/<area>/.
#pragma once

#include "zarn_fmt/options.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarn_fmt::testing {

/// Formats `input` and adds a test failure for every broken invariant:
/// format(output) == output; the output parses without errors when the
/// input did; the multiset of comment texts (line comments trimmed) is
/// the same; the texts of the skipped statements are the same, in order;
/// the significant tokens are the same apart from `;` and `,` (compared as
/// a multiset when imports are sorted). Returns the output.
std::string check_format(std::string_view input, const FormatOptions& options);

/// Every `*.zarn` case of testdata/<area>: the options come from the
/// nearest `zarn.toml` (else the defaults); the snapshot `<case>.zarn.snap`
/// holds input, options and output; each case also passes `check_format`.
void check_golden_area(const std::string& area);

/// The snapshot text of one case.
std::string snapshot_text(std::string_view input, const FormatOptions& options, std::string_view output);

/// The option sets the property tests run under.
std::vector<FormatOptions> property_option_sets();

/// `open` `levels` times, then `inner`, then `close` `levels` times.
inline std::string nested(std::string_view open, std::string_view inner, std::string_view close,
                          std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

}  // namespace zarn_fmt::testing
