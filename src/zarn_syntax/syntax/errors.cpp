/*
 * Translates syntax error kinds to names, code names and messages, and message texts back to
 * kinds. Three tables expand from the same list as the enum, so a kind's numeric value indexes
 * each of them. A compile-time index groups the messages by length, and `from_message` compares a
 * text only with messages of its own length. `SyntaxError::make` takes its code from that lookup.
 */
#include "zarn_syntax/syntax/errors.h"

#include <algorithm>
#include <array>

namespace zarn_syntax {
namespace {

constexpr std::string_view kind_names[] = {
#define ZARN_SYNTAX_ERROR(name, code_name, message) #name,
#include "zarn_syntax/syntax/syntax_error.def"
    "Other",
};
// The empty last row is for `Other`, whose value equals the number of named codes; without it that
// lookup would read past the table.
constexpr std::string_view code_names[] = {
#define ZARN_SYNTAX_ERROR(name, code_name, message) code_name,
#include "zarn_syntax/syntax/syntax_error.def"
    "",
};
constexpr std::string_view messages[] = {
#define ZARN_SYNTAX_ERROR(name, code_name, message) message,
#include "zarn_syntax/syntax/syntax_error.def"
    "",
};

constexpr std::size_t max_message_len = [] {
  std::size_t len = 0;
  for (std::size_t i = 0; i < named_syntax_error_count; ++i) len = std::max(len, messages[i].size());
  return len;
}();

// The named codes grouped by message length: the codes with a message of
// length n are by_length[first[n]] up to by_length[first[n + 1]].
struct LengthIndex {
  // One slot per length from 0 to the longest, plus a closing bound so that `first[n + 1]` exists
  // for the longest too.
  std::array<std::uint8_t, max_message_len + 2> first{};
  std::array<SyntaxErrorKind, named_syntax_error_count> by_length{};
};

constexpr LengthIndex length_index = [] {
  LengthIndex index;
  std::array<std::uint8_t, max_message_len + 1> counts{};
  for (std::size_t i = 0; i < named_syntax_error_count; ++i) ++counts[messages[i].size()];
  std::uint8_t running = 0;
  // Running sum: counts 0, 2, 1 for lengths 0, 1, 2 give starts 0, 0, 2, and the closing bound
  // becomes 3.
  for (std::size_t n = 0; n <= max_message_len; ++n) {
    index.first[n] = running;
    running = static_cast<std::uint8_t>(running + counts[n]);
  }
  index.first[max_message_len + 1] = running;
  std::array<std::uint8_t, max_message_len + 1> filled{};
  for (std::size_t i = 0; i < named_syntax_error_count; ++i) {
    std::size_t n = messages[i].size();
    // `filled[n]` counts the codes already placed in the group, so codes of equal length keep
    // their enum order.
    index.by_length[index.first[n] + filled[n]++] = static_cast<SyntaxErrorKind>(i);
  }
  return index;
}();

}  // namespace

std::string_view kind_name(SyntaxErrorKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }
std::string_view code_name(SyntaxErrorKind kind) { return code_names[static_cast<std::size_t>(kind)]; }
std::string_view error_message(SyntaxErrorKind kind) {
  return messages[static_cast<std::size_t>(kind)];
}

SyntaxErrorCode SyntaxErrorCode::from_message(std::string_view message) {
  std::size_t n = message.size();
  // Keeps `n + 1` inside `first`; a longer text cannot equal a named message.
  if (n <= max_message_len) {
    for (std::size_t i = length_index.first[n]; i < length_index.first[n + 1]; ++i) {
      SyntaxErrorKind kind = length_index.by_length[i];
      if (messages[static_cast<std::size_t>(kind)] == message) return SyntaxErrorCode(kind);
    }
  }
  return other(std::string(message));
}

SyntaxError SyntaxError::make(std::string_view message, zarn_base::TextRange range) {
  // A range 9..4 becomes 9..9.
  if (range.end < range.start) range.end = range.start;
  return SyntaxError{std::string(message), SyntaxErrorCode::from_message(message), range};
}

std::ostream& operator<<(std::ostream& os, SyntaxErrorKind kind) { return os << kind_name(kind); }

std::ostream& operator<<(std::ostream& os, const SyntaxErrorCode& code) {
  if (code.is_other()) return os << "other:" << code.other_message();
  return os << code.code_name();
}

std::ostream& operator<<(std::ostream& os, const SyntaxError& error) {
  return os << error.range << " syntax/" << error.code << ": " << error.message;
}

}  // namespace zarn_syntax
