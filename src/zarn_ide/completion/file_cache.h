// What one completion request looks up per file, once per file and
// request (the file's analysis and stem), and the lookups into a file's
// model that candidates from a thousand files make, each by a search
// instead of a scan of the file.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarn_ide::completion {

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
  /// `callable_parameter_names` of the file's model.
  std::optional<std::vector<std::string>> parameter_names(zarn_vfs::FileId file, zarn_hir::SymbolId symbol,
                                                          const zarn_hir::TypeRef* type);

 private:
  struct Entry {
    const zarn_db::db::CachedFileAnalysis* analysis = nullptr;
    bool has_analysis = false;
    bool has_stem = false;
    std::optional<std::string> stem;
  };

  Entry& entry(zarn_vfs::FileId file);

  const zarn_db::db::DatabaseSnapshot& snapshot_;
  /// By file id (ids are dense); ids beyond `kDenseLimit` go to `sparse_`.
  std::vector<Entry> dense_;
  std::unordered_map<zarn_vfs::FileId, std::unique_ptr<Entry>> sparse_;
  static constexpr std::uint32_t kDenseLimit = 1u << 20;
};

}  // namespace zarn_ide::completion
