#include "zarn_ide/hints/inlay_hints.h"

#include "zarn_ide/types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
  return inference.expr_types.get(zarn_hir::type_slot_of(expr));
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
  for (zarn_hir::ExprId value : hir.flow_of(body).returns) consider(value);
  if (body.falls_through && body.tail) consider(*body.tail);
  if (types.empty()) return std::nullopt;
  if (types.size() == 1) return types.front();
  return TypeRef::union_of(std::move(types));
}

// The hints of a file's model read plainly: each symbol's type asked of the
// snapshot, a pass over the symbols per kind of hint and one sort of the
// hints themselves.
template <class SymbolType>
std::vector<InlayHint> plain_hints(const FileHir& hir, const zarn_db::infer::FileTypeInference* inference,
                                   SymbolType symbol_type) {
  std::vector<InlayHint> out;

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

// Sorts keys of the form (offset << 32 | position) by offset, keeping the
// positions of one offset in order: least significant digit first, a byte
// at a time, over the offset's bytes that any key uses. Linear in the keys,
// where a comparison sort of the hints grew by n log n and moved strings.
void sort_by_offset(std::vector<std::uint64_t>& keys) {
  std::uint64_t highest = 0;
  for (std::uint64_t key : keys) highest = std::max(highest, key >> 32);
  std::vector<std::uint64_t> spare(keys.size());
  for (unsigned shift = 32; shift < 64 && (highest >> (shift - 32)) != 0; shift += 8) {
    std::array<std::size_t, 257> starts{};
    for (std::uint64_t key : keys) ++starts[((key >> shift) & 0xFF) + 1];
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
    for (std::uint64_t key : keys) spare[starts[(key >> shift) & 0xFF]++] = key;
    keys.swap(spare);
  }
}

// Orders `hints` (made in the plain reading's order) as that reading's
// stable sort by offset, then label, does, and drops repeats.
std::vector<InlayHint> in_order(std::vector<InlayHint>& hints) {
  std::vector<std::uint64_t> keys(hints.size());
  for (std::size_t i = 0; i < hints.size(); ++i) keys[i] = std::uint64_t{hints[i].offset} << 32 | i;
  sort_by_offset(keys);
  // Hints of one offset are few: those of a group are put in label order
  // by a stable sort of their positions.
  const auto label_less = [&](std::uint64_t a, std::uint64_t b) {
    return hints[static_cast<std::uint32_t>(a)].label < hints[static_cast<std::uint32_t>(b)].label;
  };
  for (std::size_t first = 0; first < keys.size();) {
    std::size_t next = first + 1;
    while (next < keys.size() && (keys[next] >> 32) == (keys[first] >> 32)) ++next;
    if (next - first > 1) {
      std::stable_sort(keys.begin() + static_cast<std::ptrdiff_t>(first),
                       keys.begin() + static_cast<std::ptrdiff_t>(next), label_less);
    }
    first = next;
  }
  std::vector<InlayHint> out;
  out.reserve(hints.size());
  for (std::uint64_t key : keys) {
    InlayHint& hint = hints[static_cast<std::uint32_t>(key)];
    if (out.empty() || !(out.back() == hint)) out.push_back(std::move(hint));
  }
  return out;
}

// A hint's label: `prefix` and the type's text, written into one string,
// which for most types stays within the string's own buffer.
std::string label(std::string_view prefix, const TypeRef& type) {
  std::string out(prefix);
  append_type_ref(out, type);
  return out;
}

}  // namespace

std::vector<InlayHint> inlay_hints(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  const auto hir_handle = snapshot.hir(file);
  if (!hir_handle) return {};
  const FileHir& hir = *hir_handle;
  const auto inference = snapshot.type_inference(file);
  // The type the snapshot shows for a symbol (the inferred one, else the
  // annotation); null where there is none or the inferred one tells nothing.
  auto symbol_type = [&](SymbolId id, const zarn_hir::Symbol& symbol) -> const TypeRef* {
    const TypeRef* type = inference != nullptr ? inference->symbol_types.find(id) : nullptr;
    if (type != nullptr) return is_vague(*type) ? nullptr : type;
    return symbol.annotation ? &*symbol.annotation : nullptr;
  };
  const std::vector<std::optional<BodyId>> bodies = first_bodies(hir);

  // The scopes whose parameters are shown: those opened by a function's
  // first body and by closures. A scope's symbols are the symbols whose
  // scope it is, so the parameters are found on the pass over the symbols
  // below instead of by going from each body to its scope and list.
  std::vector<bool> shows_parameters(hir.scopes.size(), false);
  auto mark = [&](BodyId id) {
    const zarn_hir::Body* body = hir.body(id);
    if (body != nullptr && hir.scope(body->scope) != nullptr && body->scope.index() < shows_parameters.size()) {
      shows_parameters[body->scope.index()] = true;
    }
  };
  for (std::uint32_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i] && hir.symbol(SymbolId{i})->kind == SymbolKind::Function) mark(*bodies[i]);
  }
  for (const zarn_hir::ClosureExprInfo& closure : hir.closures) mark(closure.body);

  // One pass over the symbols: the hints of variables, parameters and
  // function returns. Each kind goes to a list of its own, and the lists
  // are joined in the plain reading's order, which is what breaks ties
  // between hints of one offset and label.
  std::vector<InlayHint> variables;
  std::vector<InlayHint> parameters;
  std::vector<InlayHint> returns;
  for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
    const SymbolId id{i};
    const zarn_hir::Symbol& symbol = *hir.symbol(id);
    if (symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Parameter) {
      const bool variable = symbol.kind == SymbolKind::Variable;
      if (!variable &&
          (symbol.scope.index() >= shows_parameters.size() || !shows_parameters[symbol.scope.index()])) {
        continue;
      }
      const TypeRef* type = symbol_type(id, symbol);
      if (type == nullptr || is_vague(*type)) continue;
      if (variable) {
        variables.push_back({label(": ", *type), symbol.range.end, InlayHintKind::Variable});
      } else {
        parameters.push_back({label(": ", *type), symbol.range.end, InlayHintKind::Parameter});
      }
      continue;
    }
    if (symbol.kind != SymbolKind::Function || !bodies[i]) continue;
    const zarn_hir::Body* body = hir.body(*bodies[i]);
    if (body == nullptr || body->kind != zarn_hir::BodyKind::Function) continue;
    const TypeRef* type = symbol_type(id, symbol);
    if (type == nullptr || type->kind() != TypeKind::Function || is_vague(type->signature().ret)) continue;
    returns.push_back({label(" -> ", type->signature().ret), body->range.start, InlayHintKind::ReturnType});
  }

  std::vector<InlayHint> out = std::move(variables);
  out.reserve(out.size() + parameters.size() + returns.size() + hir.closures.size());
  std::move(parameters.begin(), parameters.end(), std::back_inserter(out));
  std::move(returns.begin(), returns.end(), std::back_inserter(out));
  if (inference) {
    for (const zarn_hir::ClosureExprInfo& closure : hir.closures) {
      const zarn_hir::Body* body = hir.body(closure.body);
      if (body == nullptr) continue;
      if (const auto type = closure_return_type(hir, *inference, *body)) {
        out.push_back({label(" -> ", *type), body->range.start, InlayHintKind::ReturnType});
      }
    }
  }
  return in_order(out);
}

std::vector<InlayHint> inlay_hints_by_symbol_queries(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                     zarn_vfs::FileId file) {
  const auto hir = snapshot.hir(file);
  if (!hir) return {};
  const auto inference = snapshot.type_inference(file);
  return plain_hints(*hir, inference.get(),
                     [&](SymbolId symbol) { return snapshot.inferred_symbol_type(file, symbol); });
}

}  // namespace zarn_ide::hints::inlay_hints
