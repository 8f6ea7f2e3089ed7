#include "zarn_ide/hints/inlay_hints.h"

#include "zarn_ide/types.h"

#include <algorithm>
#include <optional>

namespace zarn_ide {

std::ostream& operator<<(std::ostream& os, const InlayHint& hint) {
  static constexpr const char* kinds[] = {"variable", "parameter", "return"};
  const auto kind = static_cast<std::size_t>(hint.kind);
  return os << hint.offset << ' ' << (kind < std::size(kinds) ? kinds[kind] : "?") << " \"" << hint.label << '"';
}

}  // namespace zarn_ide

namespace zarn_ide::hints::inlay_hints {

namespace {

using zarn_hir::BodyId;
using zarn_hir::FileHir;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

// A type that tells nothing. Only the outer type counts: `array<unknown>`
// is shown.
bool is_vague(const TypeRef& type) {
  const TypeKind kind = type.kind();
  return kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never || kind == TypeKind::Dynamic;
}

// Each symbol's first owned body, from one pass over the bodies.
std::vector<std::optional<BodyId>> first_bodies(const FileHir& hir) {
  std::vector<std::optional<BodyId>> out(hir.symbols.size());
  for (std::uint32_t i = 0; i < hir.bodies.size(); ++i) {
    const auto& owner = hir.body(BodyId{i})->owner;
    if (owner && owner->index() < out.size() && !out[owner->index()]) out[owner->index()] = BodyId{i};
  }
  return out;
}

// The parameters declared in the scope a body opens.
void collect_parameters(const FileHir& hir, BodyId body, std::vector<SymbolId>& out) {
  const zarn_hir::Body* record = hir.body(body);
  if (record == nullptr) return;
  const zarn_hir::Scope* scope = hir.scope(record->scope);
  if (scope == nullptr) return;
  for (SymbolId symbol : scope->symbols) {
    const zarn_hir::Symbol* declared = hir.symbol(symbol);
    if (declared != nullptr && declared->kind == SymbolKind::Parameter) out.push_back(symbol);
  }
}

// The type of an expression: its slot's entry in the inference.
const TypeRef* expr_type(const FileHir& hir, const zarn_db::infer::FileTypeInference& inference,
                         zarn_hir::ExprId expr) {
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  if (info == nullptr) return nullptr;
  return inference.expr_types.get(info->type_slot);
}

// The return type a closure's body shows: its `return` values, then its
// tail when control can reach the end, the distinct informative ones
// joined into a union in first-seen order.
std::optional<TypeRef> closure_return_type(const FileHir& hir, const zarn_db::infer::FileTypeInference& inference,
                                           const zarn_hir::Body& body) {
  std::vector<TypeRef> types;
  auto consider = [&](zarn_hir::ExprId expr) {
    const TypeRef* type = expr_type(hir, inference, expr);
    if (type == nullptr || is_vague(*type)) return;
    if (std::find(types.begin(), types.end(), *type) == types.end()) types.push_back(*type);
  };
  for (zarn_hir::ExprId value : body.returns) consider(value);
  if (body.falls_through && body.tail) consider(*body.tail);
  if (types.empty()) return std::nullopt;
  if (types.size() == 1) return types.front();
  return TypeRef::union_of(std::move(types));
}

}  // namespace

std::vector<InlayHint> inlay_hints(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  std::vector<InlayHint> out;
  const auto hir_handle = snapshot.hir(file);
  if (!hir_handle) return out;
  const FileHir& hir = *hir_handle;
  const auto inference = snapshot.type_inference(file);
  auto symbol_type = [&](SymbolId symbol) { return snapshot.inferred_symbol_type(file, symbol); };

  // Variables.
  for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
    const zarn_hir::Symbol& symbol = *hir.symbol(SymbolId{i});
    if (symbol.kind != SymbolKind::Variable) continue;
    const TypeRef* type = symbol_type(SymbolId{i});
    if (type != nullptr && !is_vague(*type)) {
      out.push_back({": " + format_type_ref(*type), symbol.range.end, InlayHintKind::Variable});
    }
  }

  // Parameters of functions and closures, each once.
  const std::vector<std::optional<BodyId>> bodies = first_bodies(hir);
  std::vector<SymbolId> parameters;
  for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
    if (hir.symbol(SymbolId{i})->kind == SymbolKind::Function && bodies[i]) {
      collect_parameters(hir, *bodies[i], parameters);
    }
  }
  for (const zarn_hir::ClosureExprInfo& closure : hir.closures) collect_parameters(hir, closure.body, parameters);
  std::sort(parameters.begin(), parameters.end());
  parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
  for (SymbolId parameter : parameters) {
    const TypeRef* type = symbol_type(parameter);
    if (type != nullptr && !is_vague(*type)) {
      out.push_back({": " + format_type_ref(*type), hir.symbol(parameter)->range.end, InlayHintKind::Parameter});
    }
  }

  // Function returns, at the start of the body.
  for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
    if (hir.symbol(SymbolId{i})->kind != SymbolKind::Function || !bodies[i]) continue;
    const zarn_hir::Body* body = hir.body(*bodies[i]);
    if (body == nullptr || body->kind != zarn_hir::BodyKind::Function) continue;
    const TypeRef* type = symbol_type(SymbolId{i});
    if (type == nullptr || type->kind() != TypeKind::Function || is_vague(type->signature().ret)) continue;
    out.push_back({" -> " + format_type_ref(type->signature().ret), body->range.start, InlayHintKind::ReturnType});
  }

  // Closure returns.
  if (inference) {
    for (const zarn_hir::ClosureExprInfo& closure : hir.closures) {
      const zarn_hir::Body* body = hir.body(closure.body);
      if (body == nullptr) continue;
      if (const auto type = closure_return_type(hir, *inference, *body)) {
        out.push_back({" -> " + format_type_ref(*type), body->range.start, InlayHintKind::ReturnType});
      }
    }
  }

  std::stable_sort(out.begin(), out.end(), [](const InlayHint& a, const InlayHint& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.label < b.label;
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace zarn_ide::hints::inlay_hints
