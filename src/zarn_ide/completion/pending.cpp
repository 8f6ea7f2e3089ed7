/*
 * Collects what a completion request can offer from a database snapshot: symbols visible at the
 * cursor, and exported symbols of the workspace's other files.
 */
#include "zarn_ide/completion/pending.h"

namespace zarn_ide::completion::pending {

std::optional<CompletionInputs> completion_inputs(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                                  std::uint32_t offset) {
  const zarn_db::db::CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr || !analysis->hir) return std::nullopt;
  CompletionInputs inputs;
  inputs.visible_symbols = zarn_hir::completion_symbols_at_cursor(*analysis->hir, offset);
  for (const zarn_db::LocatedWorkspaceSymbol& symbol : snapshot.symbols()) {
    // The requesting file is left out so that its symbols come only from the cursor query, not a
    // second time as workspace symbols.
    if (symbol.file_id != file && symbol.symbol.exported) inputs.workspace_symbols.push_back(symbol);
  }
  return inputs;
}

std::vector<AutoImportCandidate> auto_import_candidates(const zarn_db::db::DatabaseSnapshot&, zarn_vfs::FileId,
                                                        std::uint32_t) {
  return {};
}



}  // namespace zarn_ide::completion::pending
