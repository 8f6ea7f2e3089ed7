#include "zarn_lsp/protocol/words.h"

namespace zarn_lsp::protocol::text {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string rename_placeholder(std::string_view text) {
  if (text.size() > 1) {
    char first = text.front();
    if ((first == '"' || first == '\'' || first == '`') && text.back() == first) {
      return std::string(text.substr(1, text.size() - 2));
    }
  }
  return std::string(text);
}

bool is_identifier_like(std::string_view text) {
  if (text.empty() || !(is_ascii_letter(text.front()) || text.front() == '_')) return false;
  for (char c : text.substr(1)) {
    if (!(is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace zarn_lsp::protocol::text
