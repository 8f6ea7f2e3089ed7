// Inlay hints: inferred types shown after names and before bodies.
#pragma once

#include <cstdint>
#include <string>

namespace zarn_ide {

enum class InlayHintKind : std::uint8_t {
  Variable = 0,    ///< type of a variable, after its name
  Parameter = 1,   ///< type of a parameter, after its name
  ReturnType = 2,  ///< return type, at the start of the body
};

struct InlayHint {
  /// ": " or " -> " followed by a type text.
  std::string label;
  /// Byte offset at which the hint is shown.
  std::uint32_t offset = 0;
  InlayHintKind kind = InlayHintKind::Variable;

  friend bool operator==(const InlayHint&, const InlayHint&) = default;
};

}  // namespace zarn_ide
