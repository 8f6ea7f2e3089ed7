// Assists: quick fixes and source actions around imports.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_ide/change.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn_ide {

enum class AssistKind : std::uint8_t { QuickFix = 0, Refactor = 1, Source = 2 };

struct Assist {
  std::string title;
  SourceChange source_change;
  /// Every import assist has "Import".
  std::optional<std::string> group;
  /// A static text such as "import.auto".
  const char* id = "";
  /// The range the action applies to.
  zarn_base::TextRange target;
  AssistKind kind = AssistKind::QuickFix;

  friend bool operator==(const Assist& a, const Assist& b) {
    return a.title == b.title && a.source_change == b.source_change && a.group == b.group &&
           std::string_view(a.id) == std::string_view(b.id) && a.target == b.target && a.kind == b.kind;
  }
};

}  // namespace zarn_ide
