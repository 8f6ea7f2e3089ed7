/*
 * Builds the snippet text that inserts a call with one placeholder per parameter. Parameter names
 * are looked up in the declaring file's HIR and passed to the edit builder, which falls back to
 * the type's text or a numbered name where a name is missing.
 */
#include "zarn_ide/completion/snippets.h"

#include "zarn_hir/query.h"
#include "zarn_ide/types.h"

namespace zarn_ide::completion {

using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

std::string escape_snippet_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // An unescaped `}` would end the placeholder early and a `$` would start a new one. `{a: $b}`
    // becomes `{a: \$b\}`.
    if (c == '\\' || c == '$' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

std::string snippet_placeholder(const TypeRef& type, std::optional<std::string_view> name,
                                std::size_t index) {
  if (name && !name->empty()) return std::string(*name);
  std::string text = format_type_ref(type);
  // A type without useful text gives a numbered name, such as `arg2` for index 2.
  if (!text.empty() && text != "unknown") return text;
  return "arg" + std::to_string(index);
}

std::optional<CompletionTextEdit> callable_completion_text_edit_with_base_text(
    const CompletionContext& context, std::string_view base, const TypeRef* type,
    CompletionKind kind, const std::vector<std::string>* names) {
  // The call's parentheses are already there, so inserting another pair would double them.
  if (context.followed_by_paren) return std::nullopt;
  std::string new_text(base);
  if (type != nullptr && type->kind() == TypeKind::Function) {
    // `base` goes in unescaped, while placeholder text is escaped. Base `sum` with parameters `a`
    // and `b` gives `sum(${1:a}, ${2:b})$0`; without parameters it gives `sum()$0`.
    const std::vector<TypeRef>& params = type->signature().params;
    new_text += '(';
    for (std::size_t i = 0; i < params.size(); ++i) {
      std::optional<std::string_view> name;
      if (names != nullptr && i < names->size()) name = (*names)[i];
      if (i != 0) new_text += ", ";
      new_text += "${";
      new_text += std::to_string(i + 1);
      new_text += ':';
      new_text += escape_snippet_text(snippet_placeholder(params[i], name, i + 1));
      new_text += '}';
    }
    new_text += ")$0";
  } else if (kind == CompletionKind::Function) {
    // No parameters are known, so the cursor simply lands after the empty parentheses.
    new_text += "()$0";
  } else {
    return std::nullopt;
  }
  return CompletionTextEdit{std::move(new_text), {}, context.prefix_range, std::nullopt};
}

std::optional<std::vector<std::string>> callable_parameter_names(const zarn_hir::FileHir& hir,
                                                                 zarn_hir::SymbolId symbol,
                                                                 const TypeRef* type) {
  if (type == nullptr || type->kind() != TypeKind::Function) return std::nullopt;
  const zarn_hir::Symbol* function = hir.symbol(symbol);
  if (function == nullptr || function->kind != zarn_hir::SymbolKind::Function) return std::nullopt;
  std::vector<std::string> names;
  for (zarn_hir::SymbolId param : zarn_hir::function_parameters(hir, symbol)) {
    const zarn_hir::Symbol* param_symbol = hir.symbol(param);
    // An unresolved parameter keeps its place as an empty string, so later names stay aligned and
    // the placeholder falls back to the type.
    names.emplace_back(param_symbol != nullptr ? param_symbol->name.str() : std::string());
  }
  // Names are matched to parameter types by position, so a differing count makes the whole list
  // unusable.
  if (names.size() != type->signature().params.size()) return std::nullopt;
  return names;
}

std::optional<std::vector<std::string>> callable_parameter_names(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                 FileId file, zarn_hir::SymbolId symbol,
                                                                 const TypeRef* type) {
  auto hir = snapshot.hir(file);
  if (!hir) return std::nullopt;
  return callable_parameter_names(*hir, symbol, type);
}

}  // namespace zarn_ide::completion
