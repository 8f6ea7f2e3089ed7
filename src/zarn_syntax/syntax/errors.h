// Syntax errors: a message, the range it applies to and a code derived from
// the exact message text. The messages are the contract between the grammar
// and everything that reports syntax errors by code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "zarn_base/text_range.h"

namespace zarn_syntax {

/// The named syntax error codes, then `Other` for any other message.
enum class SyntaxErrorKind : std::uint8_t {
#define ZARN_SYNTAX_ERROR(name, code_name, message) name,
#include "zarn_syntax/syntax/syntax_error.def"
  Other,
};

inline constexpr std::size_t named_syntax_error_count =
    static_cast<std::size_t>(SyntaxErrorKind::Other);
static_assert(named_syntax_error_count == 44);

/// The variant name, e.g. "ExpectedExpression" or "Other".
std::string_view kind_name(SyntaxErrorKind kind);
/// The kebab-case code name ("expected-expression"); empty for `Other`.
std::string_view code_name(SyntaxErrorKind kind);
/// The one message a named code stands for; empty for `Other`.
std::string_view error_message(SyntaxErrorKind kind);

/// A named code, or `Other` carrying the message it was derived from. The
/// variants are members, so a code reads `SyntaxErrorCode::ExpectedExpression`;
/// `SyntaxErrorKind` is only the type of the tag.
class SyntaxErrorCode {
 public:
  using enum SyntaxErrorKind;

  /// A named code; `Other` made this way carries an empty message.
  SyntaxErrorCode(SyntaxErrorKind kind) : kind_(kind) {}  // NOLINT: implicit by design
  static SyntaxErrorCode other(std::string message) {
    SyntaxErrorCode code(SyntaxErrorKind::Other);
    code.other_message_ = std::move(message);
    return code;
  }

  /// The named code whose message equals `message` byte for byte (no
  /// trimming, same case), else `Other` holding a copy of the message.
  static SyntaxErrorCode from_message(std::string_view message);

  SyntaxErrorKind kind() const { return kind_; }
  bool is_other() const { return kind_ == SyntaxErrorKind::Other; }
  /// The kebab-case code name; empty for `Other`.
  std::string_view code_name() const { return zarn_syntax::code_name(kind_); }
  /// The carried message of `Other`; empty for named codes.
  std::string_view other_message() const { return other_message_; }

  friend bool operator==(const SyntaxErrorCode&, const SyntaxErrorCode&) = default;
  friend bool operator==(const SyntaxErrorCode& code, SyntaxErrorKind kind) {
    return code.kind_ == kind;
  }

 private:
  SyntaxErrorKind kind_;
  std::string other_message_;
};

/// One problem met by the lexer or the parser.
struct SyntaxError {
  /// Exactly as the lexer or parser wrote it.
  std::string message;
  /// Derived from `message`.
  SyntaxErrorCode code = SyntaxErrorKind::Other;
  /// Zero-width for a missing part; the construct up to the end of the text
  /// for an unterminated one; a token's or node's range otherwise.
  zarn_base::TextRange range;

  /// An error owning a copy of `message`, its code derived from the message.
  /// A range whose end lies before its start is taken as empty at the start.
  static SyntaxError make(std::string_view message, zarn_base::TextRange range);
  static SyntaxError make(std::string_view message, zarn_base::TextSize start,
                          zarn_base::TextSize end) {
    return make(message, zarn_base::TextRange{start, end});
  }
  /// The error of a named code, with that code's message.
  static SyntaxError make(SyntaxErrorKind kind, zarn_base::TextRange range) {
    return make(error_message(kind), range);
  }

  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, SyntaxErrorKind kind);
std::ostream& operator<<(std::ostream& os, const SyntaxErrorCode& code);
std::ostream& operator<<(std::ostream& os, const SyntaxError& error);

}  // namespace zarn_syntax
