/*
 * Merges the documentation of a callable's overloads into one text and prints host records in
 * short form. The printers build on each other: a function prints its overloads through the
 * overload printer, while a type shows just a method count.
 */
#include "zarn_db/types.h"

#include <algorithm>
#include <string_view>

#include "zarn_base/strings.h"

namespace zarn_db {

std::optional<std::string> joined_overload_docs(const HostFunction& function) {
  // The texts stay views until the join, so `function` must not change meanwhile.
  std::vector<std::string_view> texts;
  for (const HostFunctionOverload& overload : function.overloads) {
    if (!overload.docs) continue;
    const std::string_view text = zarn_base::trim_white_space(*overload.docs);
    if (!text.empty()) texts.push_back(text);
  }
  if (texts.empty()) return std::nullopt;
  std::sort(texts.begin(), texts.end());
  // unique drops only neighbouring repeats, hence the sort before it: texts b, a, b become a, b, b
  // and then a, b.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += "\n\n";
    out += texts[i];
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const HostFunctionOverload& overload) {
  if (overload.signature) {
    os << *overload.signature;
  } else {
    os << "<no signature>";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const HostFunction& function) {
  os << function.name << " [";
  for (std::size_t i = 0; i < function.overloads.size(); ++i) {
    if (i > 0) os << "; ";
    os << function.overloads[i];
  }
  return os << "]";
}

std::ostream& operator<<(std::ostream& os, const HostType& type) {
  os << type.name;
  if (!type.type_params.empty()) {
    os << "<";
    for (std::size_t i = 0; i < type.type_params.size(); ++i) {
      if (i > 0) os << ", ";
      os << type.type_params[i];
    }
    os << ">";
  }
  return os << " (" << type.methods.size() << " methods)";
}

}  // namespace zarn_db
