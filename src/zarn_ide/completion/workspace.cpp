#include "zarn_ide/completion/workspace.h"

#include "zarn_base/strings.h"
#include "zarn_ide/types.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {

std::optional<zarn_hir::TypeRef> builtin_function_annotation(const zarn_db::HostFunction& function) {
  const zarn_hir::FunctionTypeRef* shortest = nullptr;
  for (const zarn_db::HostFunctionOverload& overload : function.overloads) {
    if (!overload.signature) continue;
    if (shortest == nullptr || overload.signature->params.size() < shortest->params.size()) {
      shortest = &*overload.signature;
    }
  }
  if (shortest == nullptr) return std::nullopt;
  return zarn_hir::TypeRef::function(*shortest);
}

std::optional<std::string> builtin_function_docs(const zarn_db::HostFunction& function) {
  std::vector<std::string_view> texts;
  for (const zarn_db::HostFunctionOverload& overload : function.overloads) {
    if (!overload.docs) continue;
    const std::string_view text = zarn_base::trim_white_space(*overload.docs);
    if (!text.empty()) texts.push_back(text);
  }
  if (texts.empty()) return std::nullopt;
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += "\n\n";
    out += texts[i];
  }
  return out;
}

std::optional<std::string> builtin_function_detail(const zarn_db::HostFunction& function,
                                                   const zarn_hir::TypeRef* annotation) {
  if (annotation != nullptr) return format_type_ref(*annotation);
  if (function.overloads.empty()) return std::nullopt;
  if (function.overloads.size() == 1) return "builtin function";
  return std::to_string(function.overloads.size()) + " overloads";
}

}  // namespace zarn_ide::completion
