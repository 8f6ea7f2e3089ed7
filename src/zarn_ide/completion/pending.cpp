#include "zarn_ide/completion/pending.h"

namespace zarn_ide::completion::pending {

std::optional<CompletionInputs> completion_inputs(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                                  std::uint32_t offset) {
  const zarn_db::db::CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr || !analysis->hir) return std::nullopt;
  CompletionInputs inputs;
  inputs.visible_symbols = zarn_hir::completion_symbols_at_cursor(*analysis->hir, offset);
  for (const zarn_db::LocatedWorkspaceSymbol& symbol : snapshot.symbols()) {
    if (symbol.file_id != file && symbol.symbol.exported) inputs.workspace_symbols.push_back(symbol);
  }
  return inputs;
}

std::vector<AutoImportCandidate> auto_import_candidates(const zarn_db::db::DatabaseSnapshot&, zarn_vfs::FileId,
                                                        std::uint32_t) {
  return {};
}

std::vector<zarn_db::db::ImportedModuleCompletion> imported_module_completions(const zarn_db::db::DatabaseSnapshot&,
                                                                               zarn_vfs::FileId,
                                                                               const std::vector<std::string>&) {
  return {};
}

std::optional<zarn_hir::TypeRef> expected_type_at(const zarn_db::db::DatabaseSnapshot&, zarn_vfs::FileId,
                                                  std::uint32_t) {
  return std::nullopt;
}

std::optional<std::size_t> call_argument_count_for_cursor(const zarn_db::db::DatabaseSnapshot&, zarn_vfs::FileId,
                                                          std::uint32_t) {
  return std::nullopt;
}

std::optional<std::size_t> active_parameter_index_for_cursor(const zarn_db::db::DatabaseSnapshot&, zarn_vfs::FileId,
                                                             std::uint32_t) {
  return std::nullopt;
}

std::optional<std::vector<std::optional<zarn_hir::TypeRef>>> call_argument_types_for_cursor(
    const zarn_db::db::DatabaseSnapshot&, zarn_vfs::FileId, std::uint32_t) {
  return std::nullopt;
}

std::optional<zarn_hir::TypeRef> inferred_symbol_type(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                      zarn_vfs::FileId file, zarn_hir::SymbolId symbol) {
  const zarn_db::db::CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr || !analysis->hir) return std::nullopt;
  if (analysis->type_inference) {
    auto found = analysis->type_inference->symbol_types.find(symbol);
    if (found != analysis->type_inference->symbol_types.end()) return found->second;
  }
  const zarn_hir::Symbol* declared = analysis->hir->symbol(symbol);
  if (declared != nullptr && declared->annotation) return *declared->annotation;
  return std::nullopt;
}

}  // namespace zarn_ide::completion::pending
