/*
 * Removes one pair of matching quotes from a rename text.
 */
#include "zarn_lsp/protocol/words.h"

namespace zarn_lsp::protocol::text {

std::string rename_placeholder(std::string_view text) {
  // A lone quote would otherwise count as both ends.
  if (text.size() > 1) {
    char first = text.front();
    if ((first == '"' || first == '\'' || first == '`') && text.back() == first) {
      return std::string(text.substr(1, text.size() - 2));
    }
  }
  return std::string(text);
}

}  // namespace zarn_lsp::protocol::text
