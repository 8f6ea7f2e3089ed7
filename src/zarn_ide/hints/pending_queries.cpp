/*
 * Answers questions about one file's symbols, expressions and definitions from what a database
 * snapshot holds. Each lookup starts from the snapshot's data, and a missing model, record or
 * inference ends in null or an empty list instead of an error. Inferred types come from the file's
 * type inference and positions are resolved through its model. The functions share no state and
 * can be called in any order.
 */
#include "zarn_ide/hints/pending_queries.h"

#include "zarn_hir/query.h"

namespace zarn_ide::hints::pending {

using zarn_db::db::DatabaseSnapshot;
using zarn_vfs::FileId;

// Scans the functions in order and returns the first whose name is equal, as a pointer into the
// snapshot's semantics.
const zarn_db::HostFunction* global_function(const DatabaseSnapshot& snapshot, std::string_view name) {
  for (const zarn_db::HostFunction& function : snapshot.semantics().functions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

const zarn_hir::TypeRef* inferred_symbol_type(const DatabaseSnapshot& snapshot, FileId file,
                                              zarn_hir::SymbolId symbol) {
  const auto hir = snapshot.hir(file);
  if (!hir) return nullptr;
  if (const auto inference = snapshot.type_inference(file)) {
    const auto found = inference->symbol_types.find(symbol);
    if (found != inference->symbol_types.end()) return &found->second;
  }
  // Reached both without an inference and when the inference has no entry for the symbol, so a
  // declared type still answers for a symbol that inference left out.
  const zarn_hir::Symbol* record = hir->symbol(symbol);
  if (record == nullptr || !record->annotation) return nullptr;
  return &*record->annotation;
}

const zarn_hir::TypeRef* inferred_expr_type_at(const DatabaseSnapshot& snapshot, FileId file,
                                               zarn_hir::TextSize offset) {
  const auto hir = snapshot.hir(file);
  const auto inference = snapshot.type_inference(file);
  if (!hir || !inference) return nullptr;
  return zarn_hir::expr_type_at_offset(*hir, offset, inference->expr_types);
}

std::vector<DefinitionTarget> goto_definition(const DatabaseSnapshot& snapshot, FileId file,
                                              zarn_hir::TextSize offset) {
  std::vector<DefinitionTarget> out;
  const auto hir = snapshot.hir(file);
  if (!hir) return out;
  auto local = [&](zarn_hir::SymbolId id) {
    if (const zarn_hir::Symbol* symbol = hir->symbol(id)) {
      out.push_back({file, symbol->range, symbol->range, static_cast<std::uint8_t>(symbol->kind)});
    }
  };
  // A reference at the offset settles the answer: if it has no local target and no linked import
  // target, the list stays empty and the symbol lookup below is not tried.
  if (const auto reference = zarn_hir::reference_at_offset(*hir, offset)) {
    const zarn_hir::Reference& record = *hir->reference(*reference);
    if (record.target) {
      local(*record.target);
      return out;
    }
    for (const auto& target : snapshot.linked_import_targets_for_path_reference(file, *hir, *reference)) {
      out.push_back({target.file_id, target.identity.range, target.identity.range,
                     static_cast<std::uint8_t>(target.identity.kind)});
    }
    return out;
  }
  if (const auto symbol = zarn_hir::symbol_at_offset(*hir, offset)) local(*symbol);
  return out;
}

std::optional<ObjectFieldHover> object_field_hover(const DatabaseSnapshot&, FileId, zarn_hir::TextSize) {
  return std::nullopt;
}

std::vector<ModuleMember> imported_module_completions(const DatabaseSnapshot&, FileId,
                                                      const std::vector<std::string>&) {
  return {};
}

}  // namespace zarn_ide::hints::pending
