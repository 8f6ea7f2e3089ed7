// Small text helpers of completion: ASCII case folding (only A to Z change).
#pragma once

#include <string>
#include <string_view>

namespace zarn_ide::completion {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zarn_ide::completion
