// What one completion request looks up per file, once per file and
// request (the file's analysis and stem), and the lookups into a file's
// model that candidates from a thousand files make, each by a search
// instead of a scan of the file.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"
#include "zarn_ide/completion/item.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarn_ide::completion {

/// What completion shows of one exported workspace symbol of a file, as the
/// per-candidate lookups would compute it.
struct WorkspaceSymbolSummary {
  /// The symbol id and declaration range the workspace index lists.
  zarn_hir::SymbolId hint;
  zarn_base::TextRange range;
  /// The declaring symbol found for that range (none when missing).
  std::optional<zarn_hir::SymbolId> symbol;
  /// Annotation, else inferred type; never `unknown`.
  std::optional<zarn_hir::TypeRef> ty;
  /// The text of `ty`.
  std::optional<std::string> signature_detail;
  /// The parameter names of `hint` for `ty` (`callable_parameter_names`).
  std::optional<std::vector<std::string>> parameter_names;
  /// The call edit's text after the name, for a candidate of kind
  /// `call_kind` at a cursor not followed by `(`; none when not callable.
  std::optional<std::string> call_suffix;
  CompletionKind call_kind = CompletionKind::Variable;
};

/// The summaries of a file's exported workspace symbols, by hint id, for one
/// version of the file's analysis (the model and inference it was built
/// from).
struct CompletionFileSummary {
  const zarn_hir::FileHir* hir = nullptr;
  const zarn_db::infer::FileTypeInference* inference = nullptr;
  std::vector<WorkspaceSymbolSummary> symbols;
  /// The stem of the file's path (`path_file_stem`).
  std::optional<std::string> stem;

  /// The summary listed for `hint` with declaration range `range`; null when
  /// there is none.
  const WorkspaceSymbolSummary* find(zarn_hir::SymbolId hint, zarn_base::TextRange range) const;
  /// The same, trying the entry at `next` first (a caller walking the
  /// file's symbols in order asks for them one after another); `next` moves
  /// past the entry found.
  const WorkspaceSymbolSummary* find_from(zarn_hir::SymbolId hint, zarn_base::TextRange range,
                                          std::size_t& next) const;
};

/// Computes the summary of `file`'s analysis in `snapshot` (the plain
/// lookups, once per symbol).
std::shared_ptr<const CompletionFileSummary> build_completion_file_summary(
    const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// Where the summary lists each workspace symbol of a snapshot, by the
/// symbol's place in `snapshot.symbols()`: the lookups of every request on
/// that snapshot done once.
struct WorkspaceSummaryTable {
  struct Entry {
    /// Null without analysis.
    const CompletionFileSummary* summary = nullptr;
    /// Null when the summary does not list the symbol.
    const WorkspaceSymbolSummary* known = nullptr;
  };
  /// The snapshot the table was built from, held so that the data it points
  /// into (and the identity of its symbol list and analyses) stay alive.
  zarn_db::db::DatabaseSnapshot snapshot;
  std::vector<std::shared_ptr<const CompletionFileSummary>> held;
  std::vector<Entry> entries;

  /// Whether the table answers for `other`: the same symbol list and the
  /// same analyses (the database replaces either on any change while this
  /// table holds them).
  bool matches(const zarn_db::db::DatabaseSnapshot& other) const;
};

class CompletionFileCache;

/// The table of `snapshot`: the one kept from an earlier request on the
/// same snapshot contents, else built (through `files`) and kept.
std::shared_ptr<const WorkspaceSummaryTable> workspace_summary_table(CompletionFileCache& files);

/// Lets go of the kept table and the snapshot it holds. Called before the
/// database takes a change: a held snapshot shares the database's lists,
/// which would make the change copy them instead of updating them in place.
void release_kept_workspace_summary_table();

class CompletionFileCache {
 public:
  explicit CompletionFileCache(const zarn_db::db::DatabaseSnapshot& snapshot) : snapshot_(snapshot) {}

  const zarn_db::db::DatabaseSnapshot& snapshot() const { return snapshot_; }

  /// Null for a file without analysis.
  const zarn_db::db::CachedFileAnalysis* analysis(zarn_vfs::FileId file);
  /// The model of the file; null without one.
  const zarn_hir::FileHir* hir(zarn_vfs::FileId file);
  /// The stem of the file's normalised path (`path_file_stem`).
  const std::optional<std::string>& stem(zarn_vfs::FileId file);
  /// The first symbol of the file whose declaration range is `range`, as
  /// `zarn_hir::symbol_at` finds it; `hint` is tried first.
  std::optional<zarn_hir::SymbolId> symbol_with_range(zarn_vfs::FileId file, zarn_hir::SymbolId hint,
                                                      zarn_base::TextRange range);
  /// The file's summary, kept with its analysis record and built by the
  /// first request that reads this version of the file; null without
  /// analysis.
  const CompletionFileSummary* summary(zarn_vfs::FileId file);
  /// The same summary, shared: it stays valid for as long as it is held.
  std::shared_ptr<const CompletionFileSummary> shared_summary(zarn_vfs::FileId file);
  /// `callable_parameter_names` of the file's model.
  std::optional<std::vector<std::string>> parameter_names(zarn_vfs::FileId file, zarn_hir::SymbolId symbol,
                                                          const zarn_hir::TypeRef* type);

 private:
  struct Entry {
    const zarn_db::db::CachedFileAnalysis* analysis = nullptr;
    bool has_analysis = false;
    bool has_stem = false;
    std::optional<std::string> stem;
    std::shared_ptr<const CompletionFileSummary> summary;
  };

  Entry& entry(zarn_vfs::FileId file);

  const zarn_db::db::DatabaseSnapshot& snapshot_;
  /// By file id (ids are dense); ids beyond `kDenseLimit` go to `sparse_`.
  std::vector<Entry> dense_;
  std::unordered_map<zarn_vfs::FileId, std::unique_ptr<Entry>> sparse_;
  static constexpr std::uint32_t kDenseLimit = 1u << 20;
};

}  // namespace zarn_ide::completion
