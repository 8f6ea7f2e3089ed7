/*
 * Formats the message for an invalid raw kind and prints kinds to streams by variant name, through
 * the `kind_name` overload for each type.
 */
#include "zarn_syntax/syntax/kinds.h"

#include <fmt/format.h>

namespace zarn_syntax {

std::string invalid_raw_kind_message(std::uint16_t raw) {
  return fmt::format("raw syntax kind {} is invalid for ZarnLanguage", raw);
}

std::ostream& operator<<(std::ostream& os, TokenKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, SyntaxKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, ZarnKind kind) { return os << kind_name(kind); }

}  // namespace zarn_syntax
