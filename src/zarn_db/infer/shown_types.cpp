#include "zarn_db/infer/shown_types.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "zarn_db/infer/body_returns.h"
#include "zarn_db/infer/infer.h"
#include "zarn_hir/type_text.h"

namespace zarn_db::infer {

namespace {

using zarn_hir::FileHir;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;
using zarn_hir::TypeRef;

// Numbers the distinct pairs of type word and side in the order first met:
// open addressing, at most half full, sized once for `count` pairs.
class LabelNumbers {
 public:
  explicit LabelNumbers(std::size_t count) {
    std::size_t size = 64;
    while (size < count * 2) size *= 2;
    slots_.resize(size);
  }

  /// The number of the pair; `labels` gets it when it is new.
  std::uint32_t number(const TypeRef& type, bool at_body, std::vector<ShownLabel>& labels) {
    const std::uintptr_t word = type.word();
    const std::size_t mask = slots_.size() - 1;
    // Node addresses are aligned and kinds sit in the top byte: mix, and
    // fold the top byte in (a type without a node is a kind alone).
    const std::uint64_t mixed = (word ^ (at_body ? 0x5bd1e995u : 0u)) * 0x9E3779B97F4A7C15ull;
    for (std::size_t at = static_cast<std::size_t>((mixed >> 32) ^ (mixed >> 56)) & mask;;
         at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.used && slot.word == word && slot.at_body == at_body) return slot.number;
      if (!slot.used) {
        slot = {word, static_cast<std::uint32_t>(labels.size()), at_body, true};
        labels.push_back({type, at_body});
        return slot.number;
      }
    }
  }

 private:
  struct Slot {
    std::uintptr_t word = 0;
    std::uint32_t number = 0;
    bool at_body = false;
    bool used = false;
  };
  std::vector<Slot> slots_;
};

}  // namespace

void render_label_texts(const std::vector<ShownLabel>& labels, std::string& text,
                        std::vector<std::size_t>& ends) {
  text.clear();
  ends.clear();
  ends.reserve(labels.size());
  // The writer's table is its own, freed on return.
  zarn_hir::TypeTextWriter writer(text);
  for (const ShownLabel& label : labels) {
    text += label_prefix(label.at_body);
    writer.append(label.type);
    ends.push_back(text.size());
  }
}

void sort_offset_keys(std::vector<std::uint64_t>& keys) {
  // The entries are gathered a kind after another, each kind mostly in
  // offset order: a few ascending runs are merged instead.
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
  // Least significant digit first, over the offset's bytes any key uses:
  // each pass is stable, and the positions of one offset are ascending.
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

ShownTypeTable build_shown_type_table(const FileHir& hir, const FileTypeInference& inference,
                                      const BodyReturnTable& returns) {
  ShownTypeTable table;
  table.model = FilledFrom::of(hir);

  // The entries in gathering order: variables and parameters by symbol id,
  // then the returns.
  std::vector<zarn_hir::TextSize> offsets;
  std::vector<ShownTypeKind> kinds;
  std::vector<const TypeRef*> types;
  auto add = [&](zarn_hir::TextSize offset, ShownTypeKind kind, const TypeRef* type) {
    offsets.push_back(offset);
    kinds.push_back(kind);
    types.push_back(type);
  };
  // The type shown for a symbol: the inferred one (none when it tells
  // nothing), else its annotation.
  auto symbol_type = [&](SymbolId id, bool annotated) -> const TypeRef* {
    if (const TypeRef* type = inference.symbol_types.find(id)) {
      return tells_nothing(*type) ? nullptr : type;
    }
    if (!annotated) return nullptr;
    const zarn_hir::Symbol& symbol = *hir.symbol(id);
    return symbol.annotation && !tells_nothing(*symbol.annotation) ? &*symbol.annotation : nullptr;
  };
  auto symbol = [&](std::uint32_t i, const zarn_hir::SymbolBrief& brief) {
    if (brief.kind != SymbolKind::Variable && brief.kind != SymbolKind::Parameter) return;
    if (brief.kind == SymbolKind::Parameter && !returns.shows_parameters(brief.scope)) return;
    const TypeRef* type = symbol_type(SymbolId{i}, brief.annotated);
    if (type == nullptr) return;
    add(brief.name_end,
        brief.kind == SymbolKind::Variable ? ShownTypeKind::Variable : ShownTypeKind::Parameter,
        type);
  };
  if (hir.symbol_briefs.size() == hir.symbols.size()) {
    for (std::uint32_t i = 0; i < hir.symbol_briefs.size(); ++i) symbol(i, hir.symbol_briefs[i]);
  } else {
    // A model built without the briefs: the same few fields from the records.
    for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
      const zarn_hir::Symbol& record = *hir.symbol(SymbolId{i});
      symbol(i, {record.range.end, static_cast<std::uint32_t>(record.scope.index()), record.kind,
                 record.annotation.has_value()});
    }
  }
  for (std::size_t k = 0; k < returns.starts.size() && k < returns.types.size(); ++k) {
    add(returns.starts[k], ShownTypeKind::Return, &returns.types[k]);
  }

  std::vector<std::uint64_t> keys(offsets.size());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = std::uint64_t{offsets[i]} << 32 | i;
  sort_offset_keys(keys);
  table.offsets.reserve(keys.size());
  table.kinds.reserve(keys.size());
  table.label_of.reserve(keys.size());
  LabelNumbers numbers(keys.size());
  for (std::uint64_t key : keys) {
    const auto i = static_cast<std::uint32_t>(key);
    table.offsets.push_back(offsets[i]);
    table.kinds.push_back(kinds[i]);
    table.label_of.push_back(
        numbers.number(*types[i], kinds[i] == ShownTypeKind::Return, table.labels));
  }
  table.labels.shrink_to_fit();
  std::string text;
  render_label_texts(table.labels, text, table.label_ends);
  text.shrink_to_fit();
  table.label_text = std::make_shared<const std::string>(std::move(text));
  return table;
}

ShownTypeTable build_shown_type_table(const FileHir& hir, const FileTypeInference& inference) {
  if (inference.body_returns.fits(hir)) {
    return build_shown_type_table(hir, inference, inference.body_returns);
  }
  const BodyReturnTable returns = build_body_return_table(hir, inference);
  return build_shown_type_table(hir, inference, returns);
}

}  // namespace zarn_db::infer
