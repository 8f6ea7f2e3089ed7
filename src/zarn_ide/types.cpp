/*
 * Builds a symbol's one-line declaration in a single string. Without a type the symbol's kind
 * alone picks the leading word; with one, the type's own kind is tested first.
 */
#include "zarn_ide/types.h"

#include <cstddef>

namespace zarn_ide {

using zarn_hir::FunctionTypeRef;
using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

std::string format_symbol_signature(std::string_view name, SymbolKind kind, const TypeRef* type) {
  std::string out;
  if (type == nullptr) {
    // No default case: a kind not listed here would leave `out` empty and yield the bare name.
    switch (kind) {
      case SymbolKind::Variable: out = "let "; break;
      case SymbolKind::Parameter: out = "param "; break;
      case SymbolKind::Constant: out = "const "; break;
      case SymbolKind::Function: out = "fn "; break;
      case SymbolKind::ImportAlias: out = "import "; break;
      case SymbolKind::ExportAlias: out = "export "; break;
    }
    out += name;
    return out;
  }
  if (type->kind() == TypeKind::Function) {
    const FunctionTypeRef& signature = type->signature();
    out = "fn ";
    out += name;
    out += '(';
    for (std::size_t i = 0; i < signature.params.size(); ++i) {
      if (i != 0) out += ", ";
      append_type_ref(out, signature.params[i]);
    }
    out += ") -> ";
    append_type_ref(out, signature.ret);
    return out;
  }
  // `fn`, `import` and `export` don't appear here: an import alias `n` of type int reads `let n:
  // int`, and `import n` only while its type is unknown.
  switch (kind) {
    case SymbolKind::Parameter: out = "param "; break;
    case SymbolKind::Constant: out = "const "; break;
    case SymbolKind::Variable:
    case SymbolKind::Function:
    case SymbolKind::ImportAlias:
    case SymbolKind::ExportAlias: out = "let "; break;
  }
  out += name;
  out += ": ";
  append_type_ref(out, *type);
  return out;
}

}  // namespace zarn_ide
