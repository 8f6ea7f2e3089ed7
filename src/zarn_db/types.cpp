#include "zarn_db/types.h"

namespace zarn_db {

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
