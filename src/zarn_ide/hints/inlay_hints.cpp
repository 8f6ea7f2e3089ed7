#include "zarn_ide/hints/inlay_hints.h"

#include "zarn_ide/types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// The briefs of the symbols, in id order, read from the records: what
// lowering writes into the model, for a model built without them.
void briefs_from_records(const FileHir& hir, std::vector<zarn_hir::SymbolBrief>& briefs) {
  briefs.clear();
  briefs.reserve(hir.symbols.size());
  for (const zarn_hir::Symbol& symbol : hir.symbols) {
    briefs.push_back({symbol.range.end, static_cast<std::uint32_t>(symbol.scope.index()), symbol.kind,
                      symbol.annotation.has_value()});
  }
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

// Sorts keys of the form (offset << 32 | position) by offset, keeping the
// positions of one offset in order: least significant digit first, a byte
// at a time, over the offset's bytes that any key uses. Linear in the keys,
// where a comparison sort of the hints grew by n log n and moved strings.
void sort_by_offset(std::vector<std::uint64_t>& keys) {
  // The hints are written a kind after another, each kind mostly in offset
  // order: a few ascending runs are merged instead. Positions are distinct,
  // so ordering whole keys orders by offset and keeps positions in order.
  constexpr std::size_t max_runs = 8;
  std::size_t run_starts[max_runs + 1] = {0};
  std::size_t runs = 1;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] >= keys[i - 1]) continue;
    if (runs == max_runs) {
      runs = max_runs + 1;
      break;
    }
    run_starts[runs++] = i;
  }
  if (runs <= max_runs) {
    run_starts[runs] = keys.size();
    std::vector<std::uint64_t> merged(keys.size());
    // Neighbouring runs merged pairwise until one is left.
    for (std::size_t width = 1; width < runs; width *= 2) {
      for (std::size_t first = 0; first < runs; first += 2 * width) {
        const std::size_t middle = std::min(first + width, runs);
        const std::size_t last = std::min(first + 2 * width, runs);
        std::merge(keys.begin() + static_cast<std::ptrdiff_t>(run_starts[first]),
                   keys.begin() + static_cast<std::ptrdiff_t>(run_starts[middle]),
                   keys.begin() + static_cast<std::ptrdiff_t>(run_starts[middle]),
                   keys.begin() + static_cast<std::ptrdiff_t>(run_starts[last]),
                   merged.begin() + static_cast<std::ptrdiff_t>(run_starts[first]));
      }
      keys.swap(merged);
    }
    return;
  }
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

// Orders `hints` by offset, then label, then kind, and drops repeats: the
// plain reading's stable sort by offset and label leaves hints of one offset
// and label in the order variables, parameters, returns, which is the order
// of their kinds, and hints that agree in offset, label and kind as well are
// equal, so which of them comes first does not show.
void put_in_order(InlayHints& result) {
  std::vector<InlayHint>& hints = result.hints;
  std::vector<std::uint64_t> keys(hints.size());
  for (std::size_t i = 0; i < hints.size(); ++i) keys[i] = std::uint64_t{hints[i].offset} << 32 | i;
  sort_by_offset(keys);
  // Hints of one offset are few: those of a group are put in order by a
  // sort of their positions.
  const auto less = [&](std::uint64_t a, std::uint64_t b) {
    const InlayHint& x = hints[static_cast<std::uint32_t>(a)];
    const InlayHint& y = hints[static_cast<std::uint32_t>(b)];
    if (x.label != y.label) {
      const std::string_view left = result.label(x);
      const std::string_view right = result.label(y);
      if (left != right) return left < right;
    }
    return x.kind < y.kind;
  };
  for (std::size_t first = 0; first < keys.size();) {
    std::size_t next = first + 1;
    while (next < keys.size() && (keys[next] >> 32) == (keys[first] >> 32)) ++next;
    if (next - first > 1) {
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.begin() + static_cast<std::ptrdiff_t>(next),
                less);
    }
    first = next;
  }
  // Two types may read alike: hints are repeats when their texts are equal,
  // whichever labels they point at.
  const auto same = [&](const InlayHint& x, const InlayHint& y) {
    return x.offset == y.offset && x.kind == y.kind &&
           (x.label == y.label || result.label(x) == result.label(y));
  };
  std::vector<InlayHint> out;
  out.reserve(hints.size());
  for (std::uint64_t key : keys) {
    const InlayHint& hint = hints[static_cast<std::uint32_t>(key)];
    if (out.empty() || !same(out.back(), hint)) out.push_back(hint);
  }
  hints.swap(out);
}

// The word a type is: equal types are one interned word, so the word keys
// them without reading the type's node.
std::uintptr_t type_word(const TypeRef& type) {
  static_assert(sizeof(TypeRef) == sizeof(std::uintptr_t));
  std::uintptr_t word = 0;
  std::memcpy(&word, static_cast<const void*>(&type), sizeof(word));
  return word;
}

// The labels of the types met so far in one call. A file's hints show a few
// thousand distinct types, each rendered once into the result's labels; its
// other hints point at that label. Keyed by the type's word: a type met
// again costs a probe of this table, no read of its node (which lies
// wherever inference put it) and no change of its count, and the types
// stay alive with the inference for the whole call. Open addressing; the
// table is at most half full.
class LabelMemo {
 public:
  LabelMemo(std::string_view prefix, InlayHints& result, TypeTextWriter& texts)
      : prefix_(prefix), result_(result), texts_(texts), slots_(64) {}

  std::uint32_t operator()(const TypeRef& type) {
    const std::uintptr_t word = type_word(type);
    Slot& slot = find(word);
    if (slot.used) return slot.label;
    slot.used = true;
    slot.word = word;
    // Written at the end of the result's labels.
    result_.label_text += prefix_;
    texts_.append(type);
    const std::uint32_t label = result_.end_label();
    slot.label = label;
    if (++used_ * 2 > slots_.size()) grow();
    return label;
  }

 private:
  struct Slot {
    std::uintptr_t word = 0;
    std::uint32_t label = 0;
    bool used = false;
  };

  Slot& find(std::uintptr_t word) {
    const std::size_t mask = slots_.size() - 1;
    // Node addresses are aligned and kinds sit in the top byte: mix before
    // taking the low bits.
    const std::uint64_t mixed = word * 0x9E3779B97F4A7C15ull;
    for (std::size_t at = static_cast<std::size_t>(mixed >> 32) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (!slot.used || slot.word == word) return slot;
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.used) find(slot.word) = slot;
    }
  }

  std::string_view prefix_;
  InlayHints& result_;
  TypeTextWriter& texts_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace

InlayHints inlay_hints(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  const auto hir = snapshot.hir(file);
  if (!hir) return {};
  const auto inference = snapshot.type_inference(file);
  return inlay_hints_of_model(*hir, inference.get());
}

InlayHints inlay_hints_of_model(const FileHir& hir, const zarn_db::infer::FileTypeInference* inference) {
  // The briefs of the symbols: the model's own when lowering wrote them,
  // else read here from the records.
  std::vector<zarn_hir::SymbolBrief> read_briefs;
  const bool written = hir.symbol_briefs.size() == hir.symbols.size();
  if (!written) briefs_from_records(hir, read_briefs);
  const std::vector<zarn_hir::SymbolBrief>& briefs = written ? hir.symbol_briefs : read_briefs;
  // The type the snapshot shows for a symbol (the inferred one, else the
  // annotation); null where there is none or the inferred one tells nothing.
  // The symbol's record is read only for its annotation.
  auto symbol_type = [&](SymbolId id, const zarn_hir::SymbolBrief& brief) -> const TypeRef* {
    const TypeRef* type = inference != nullptr ? inference->symbol_types.find(id) : nullptr;
    if (type != nullptr) return tells_nothing(*type) ? nullptr : type;
    if (!brief.annotated) return nullptr;
    const zarn_hir::Symbol& symbol = *hir.symbol(id);
    return symbol.annotation ? &*symbol.annotation : nullptr;
  };
  InlayHints result;
  // The labels' texts, each type's written once and copied where it shows
  // again, alone or inside another type.
  TypeTextWriter texts(result.label_text);
  LabelMemo after_name(": ", result, texts);
  LabelMemo before_body(" -> ", result, texts);
  std::vector<InlayHint>& out = result.hints;

  // One pass over the briefs, in table order: the hints of variables, and
  // the informative types of parameters, kept aside until the scopes whose
  // parameters are shown are known.
  struct Parameter {
    std::size_t scope;
    std::uint32_t offset;
    const TypeRef* type;
  };
  std::vector<Parameter> parameters;
  for (std::uint32_t i = 0; i < briefs.size(); ++i) {
    const zarn_hir::SymbolBrief& brief = briefs[i];
    if (brief.kind != SymbolKind::Variable && brief.kind != SymbolKind::Parameter) continue;
    const TypeRef* type = symbol_type(SymbolId{i}, brief);
    if (type == nullptr || tells_nothing(*type)) continue;
    if (brief.kind == SymbolKind::Variable) {
      out.push_back({brief.name_end, after_name(*type), InlayHintKind::Variable});
    } else {
      parameters.push_back({brief.scope, brief.name_end, type});
    }
  }

  // The returns and the scopes whose parameters are shown: from the table
  // the inference keeps, else (an inference made otherwise, or none) from a
  // table read here from the records. The types are held by the table
  // until the labels are done: the memo keys types by their word, which a
  // freed type's successor could take.
  zarn_db::infer::BodyReturnTable read_table;
  const zarn_db::infer::BodyReturnTable* table = &read_table;
  if (inference != nullptr && inference->body_returns.fits(hir)) {
    table = &inference->body_returns;
  } else if (inference != nullptr) {
    read_table = zarn_db::infer::build_body_return_table(hir, *inference);
  } else {
    read_table = zarn_db::infer::build_body_return_table(hir, zarn_db::infer::FileTypeInference{});
  }
  for (std::size_t k = 0; k < table->starts.size(); ++k) {
    out.push_back({table->starts[k], before_body(table->types[k]), InlayHintKind::ReturnType});
  }
  for (const Parameter& parameter : parameters) {
    if (table->shows_parameters(parameter.scope)) {
      out.push_back({parameter.offset, after_name(*parameter.type), InlayHintKind::Parameter});
    }
  }
  put_in_order(result);
  return result;
}

InlayHints inlay_hints_by_symbol_queries(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  const auto hir = snapshot.hir(file);
  if (!hir) return {};
  const auto inference = snapshot.type_inference(file);
  return plain_hints(*hir, inference.get(),
                     [&](SymbolId symbol) { return snapshot.inferred_symbol_type(file, symbol); });
}

}  // namespace zarn_ide::hints::inlay_hints
