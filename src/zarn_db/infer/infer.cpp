#include "zarn_db/infer/infer.h"

namespace zarn_db::infer {

std::ostream& operator<<(std::ostream& os, const ImportedMethodSignature& method) {
  return os << method.receiver << "." << method.name << ": " << method.signature;
}

std::ostream& operator<<(std::ostream& os, const ImportedModuleMember& member) {
  for (const std::string& part : member.module_path) os << part << "::";
  return os << member.name << ": " << member.ty;
}

}  // namespace zarn_db::infer
