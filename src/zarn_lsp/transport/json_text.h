// Compact JSON text written straight into a string, for answers too large to
// build as a JSON value first. The output is byte for byte what `dump_json`
// gives for the same value (object keys must be written in sorted order by
// the caller, as the JSON value keeps them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn_lsp::transport {

/// `text` as a JSON string, quotes included. Invalid UTF-8 is replaced the
/// same way `dump_json` replaces it.
void append_json_string(std::string& out, std::string_view text);

void append_json_number(std::string& out, std::uint64_t value);
void append_json_number(std::string& out, std::int64_t value);
inline void append_json_number(std::string& out, std::uint32_t value) {
  append_json_number(out, static_cast<std::uint64_t>(value));
}
inline void append_json_number(std::string& out, int value) { append_json_number(out, static_cast<std::int64_t>(value)); }

/// `"key":`, with a leading comma unless `first`.
void append_json_key(std::string& out, std::string_view key, bool first = false);

}  // namespace zarn_lsp::transport
