#include "zarn_ide/hints/inlay_hints.h"

#include "zarn_ide/types.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zarn_ide {

bool operator==(const InlayHints& a, const InlayHints& b) {
  if (a.hints.size() != b.hints.size()) return false;
  for (std::size_t i = 0; i < a.hints.size(); ++i) {
    const InlayHint& x = a.hints[i];
    const InlayHint& y = b.hints[i];
    if (x.offset != y.offset || x.kind != y.kind || a.label(x) != b.label(y)) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& os, const InlayHints& hints) {
  static constexpr const char* kinds[] = {"variable", "parameter", "return"};
  for (const InlayHint& hint : hints) {
    const auto kind = static_cast<std::size_t>(hint.kind);
    os << hint.offset << ' ' << (kind < std::size(kinds) ? kinds[kind] : "?") << " \"" << hints.label(hint)
       << "\"\n";
  }
  return os;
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
using zarn_db::infer::tells_nothing;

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

// The types a closure's body returns: its `return` values, then its tail
// when control can reach the end, the distinct informative ones in
// first-seen order, written into `types`.
void closure_return_types(const FileHir& hir, const zarn_db::infer::FileTypeInference& inference,
                          const zarn_hir::Body& body, std::vector<const TypeRef*>& types) {
  types.clear();
  auto consider = [&](zarn_hir::ExprId expr) {
    const TypeRef* type = expr_type(hir, inference, expr);
    if (type == nullptr || tells_nothing(*type)) return;
    const auto same = [&](const TypeRef* seen) { return *seen == *type; };
    if (std::find_if(types.begin(), types.end(), same) == types.end()) types.push_back(type);
  };
  for (zarn_hir::ExprId value : hir.flow_of(body).returns) consider(value);
  if (body.falls_through && body.tail) consider(*body.tail);
}

// The return type a closure's body shows: the union of its return types.
TypeRef union_of(const std::vector<const TypeRef*>& types) {
  std::vector<TypeRef> members;
  members.reserve(types.size());
  for (const TypeRef* type : types) members.push_back(*type);
  return TypeRef::union_of(std::move(members));
}

// The hints of a file's model read plainly: each symbol's type asked of the
// snapshot, a pass over the symbols per kind of hint and one sort of the
// hints themselves.
template <class SymbolType>
InlayHints plain_hints(const FileHir& hir, const zarn_db::infer::FileTypeInference* inference,
                       SymbolType symbol_type) {
  InlayHints out;
  // Each hint with a label of its own.
  auto add = [&](const std::string& label, std::uint32_t offset, InlayHintKind kind) {
    out.hints.push_back({offset, out.add_label(label), kind});
  };

  // Variables.
  for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
    const zarn_hir::Symbol& symbol = *hir.symbol(SymbolId{i});
    if (symbol.kind != SymbolKind::Variable) continue;
    const TypeRef* type = symbol_type(SymbolId{i});
    if (type != nullptr && !tells_nothing(*type)) add(": " + format_type_ref(*type), symbol.range.end, InlayHintKind::Variable);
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
    if (type != nullptr && !tells_nothing(*type)) {
      add(": " + format_type_ref(*type), hir.symbol(parameter)->range.end, InlayHintKind::Parameter);
    }
  }

  // Function returns, at the start of the body.
  for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
    if (hir.symbol(SymbolId{i})->kind != SymbolKind::Function || !bodies[i]) continue;
    const zarn_hir::Body* body = hir.body(*bodies[i]);
    if (body == nullptr || body->kind != zarn_hir::BodyKind::Function) continue;
    const TypeRef* type = symbol_type(SymbolId{i});
    if (type == nullptr || type->kind() != TypeKind::Function || tells_nothing(type->signature().ret)) continue;
    add(" -> " + format_type_ref(type->signature().ret), body->range.start, InlayHintKind::ReturnType);
  }

  // Closure returns.
  if (inference) {
    std::vector<const TypeRef*> types;
    for (const zarn_hir::ClosureExprInfo& closure : hir.closures) {
      const zarn_hir::Body* body = hir.body(closure.body);
      if (body == nullptr) continue;
      closure_return_types(hir, *inference, *body, types);
      if (types.empty()) continue;
      const TypeRef type = types.size() == 1 ? *types.front() : union_of(types);
      add(" -> " + format_type_ref(type), body->range.start, InlayHintKind::ReturnType);
    }
  }

  std::stable_sort(out.hints.begin(), out.hints.end(), [&](const InlayHint& a, const InlayHint& b) {
    return a.offset != b.offset ? a.offset < b.offset : out.label(a) < out.label(b);
  });
  out.hints.erase(std::unique(out.hints.begin(), out.hints.end(),
                              [&](const InlayHint& a, const InlayHint& b) {
                                return a.offset == b.offset && a.kind == b.kind && out.label(a) == out.label(b);
                              }),
                  out.hints.end());
  return out;
}

static_assert(static_cast<int>(InlayHintKind::Variable) ==
                  static_cast<int>(zarn_db::infer::ShownTypeKind::Variable) &&
              static_cast<int>(InlayHintKind::Parameter) ==
                  static_cast<int>(zarn_db::infer::ShownTypeKind::Parameter) &&
              static_cast<int>(InlayHintKind::ReturnType) ==
                  static_cast<int>(zarn_db::infer::ShownTypeKind::Return));

// Puts each run of hints at one offset in order by label, then kind, and
// drops repeats: the plain reading's stable sort by offset and label leaves
// hints of one offset and label in the order variables, parameters,
// returns, which is the order of their kinds, and hints that agree in
// offset, label and kind as well are equal, so which of them comes first
// does not show. Runs are short: sorted by insertion.
void order_ties(InlayHints& result) {
  std::vector<InlayHint>& hints = result.hints;
  const auto less = [&](const InlayHint& x, const InlayHint& y) {
    if (x.label != y.label) {
      const std::string_view left = result.label(x);
      const std::string_view right = result.label(y);
      if (left != right) return left < right;
    }
    return x.kind < y.kind;
  };
  // Two types may read alike: hints are repeats when their texts are equal,
  // whichever labels they point at.
  const auto same = [&](const InlayHint& x, const InlayHint& y) {
    return x.offset == y.offset && x.kind == y.kind &&
           (x.label == y.label || result.label(x) == result.label(y));
  };
  std::size_t kept = 0;
  for (std::size_t first = 0; first < hints.size();) {
    std::size_t next = first + 1;
    while (next < hints.size() && hints[next].offset == hints[first].offset) ++next;
    if (next - first > 1) {
      std::sort(hints.begin() + static_cast<std::ptrdiff_t>(first),
                hints.begin() + static_cast<std::ptrdiff_t>(next), less);
    }
    for (std::size_t i = first; i < next; ++i) {
      if (kept == 0 || !same(hints[kept - 1], hints[i])) hints[kept++] = hints[i];
    }
    first = next;
  }
  hints.resize(kept);
}

// The hints of a table: its labels' texts (shared when the table holds
// them, else rendered here in its order), so that the hints take its label
// numbers; then one pass over its entries, and the few entries that share
// an offset put in order.
InlayHints hints_of_table(const zarn_db::infer::ShownTypeTable& table) {
  InlayHints result;
  if (table.rendered()) {
    result.share_label_text(table.label_text);
    result.label_ends = table.label_ends;
  } else {
    render_labels(table, result);
  }

  const std::size_t n = std::min({table.offsets.size(), table.kinds.size(), table.label_of.size()});
  result.hints.resize(n);
  InlayHint* out = result.hints.data();
  const zarn_hir::TextSize* offsets = table.offsets.data();
  const std::uint32_t* label_of = table.label_of.data();
  const zarn_db::infer::ShownTypeKind* kinds = table.kinds.data();
  for (std::size_t k = 0; k < n; ++k) {
    out[k].offset = offsets[k];
    out[k].label = label_of[k];
    out[k].kind = static_cast<InlayHintKind>(kinds[k]);
  }
  bool ties = false;
  for (std::size_t k = 1; k < n; ++k) ties |= offsets[k] == offsets[k - 1];
  if (ties) order_ties(result);
  return result;
}

}  // namespace

void render_labels(const zarn_db::infer::ShownTypeTable& table, InlayHints& result) {
  std::string text;
  zarn_db::infer::render_label_texts(table.labels, text, result.label_ends);
  result.set_label_text(std::move(text));
}

InlayHints inlay_hints(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  const auto hir = snapshot.hir(file);
  if (!hir) return {};
  const auto inference = snapshot.type_inference(file);
  return inlay_hints_of_model(*hir, inference.get());
}

InlayHints inlay_hints_of_model(const FileHir& hir, const zarn_db::infer::FileTypeInference* inference) {
  // The table the inference keeps, else (an inference made otherwise, or
  // none, where annotations show) one read here from the records.
  if (inference != nullptr && inference->shown_types.fits(hir)) return hints_of_table(inference->shown_types);
  const zarn_db::infer::FileTypeInference none;
  return hints_of_table(zarn_db::infer::build_shown_type_table(hir, inference != nullptr ? *inference : none));
}

InlayHints inlay_hints_by_symbol_queries(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  const auto hir = snapshot.hir(file);
  if (!hir) return {};
  const auto inference = snapshot.type_inference(file);
  return plain_hints(*hir, inference.get(),
                     [&](SymbolId symbol) { return snapshot.inferred_symbol_type(file, symbol); });
}

}  // namespace zarn_ide::hints::inlay_hints
