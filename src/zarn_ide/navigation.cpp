/*
 * Prints navigation targets and file references as space-separated fields, casting the byte-wide
 * kind to int so that it shows as a number, not a character.
 */
#include "zarn_ide/navigation.h"

namespace zarn_ide {

std::ostream& operator<<(std::ostream& os, const NavigationTarget& target) {
  return os << target.file_id << " " << target.full_range << " " << target.focus_range << " kind "
            << static_cast<int>(target.kind);
}

std::ostream& operator<<(std::ostream& os, const FileReference& reference) {
  return os << reference.file_id << " " << reference.range << " kind " << static_cast<int>(reference.kind);
}

}  // namespace zarn_ide
