/*
 * Prints the seven option fields on one line, casting the two scoped enums to int because they
 * have no implicit conversion and no stream operator here.
 */
#include "zarn_fmt/options.h"

namespace zarn_fmt {

std::ostream& operator<<(std::ostream& os, const FormatOptions& o) {
  return os << "{indent_width " << o.indent_width << ", max_line_length " << o.max_line_length
            << ", container_layout " << static_cast<int>(o.container_layout) << ", use_tabs "
            << o.use_tabs << ", trailing_commas " << o.trailing_commas << ", final_newline "
            << o.final_newline << ", import_sort_order " << static_cast<int>(o.import_sort_order)
            << "}";
}

}  // namespace zarn_fmt
