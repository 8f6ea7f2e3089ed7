// Tables built from a file's model alone, kept across snapshots: a snapshot
// of a later moment whose file still has the same model reuses them instead
// of building them again (a keystroke re-analyses one file, but the
// diagnostics it publishes ask about the tables of many).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "zarn_db/change.h"
#include "zarn_db/db/analysis.h"
#include "zarn_hir/indexing.h"

namespace zarn_db::infer {
struct FileIndex;
}

namespace zarn_db::db {

/// The ranges of a model's module-path segments and member names (the
/// references that can name another file's declaration) by their name,
/// each list sorted by start, then end.
using NameSpots = std::unordered_map<std::string, std::vector<zarn_hir::TextRange>>;
NameSpots path_and_member_name_spots(const zarn_hir::FileHir& hir);

class ModelTables {
 public:
  /// Keeps the tables of at most `capacity` files, the least recently asked
  /// for going first; 0 keeps nothing (every request builds).
  explicit ModelTables(std::size_t capacity = 128);

  void set_capacity(std::size_t files);
  std::size_t size() const;

  /// Inference's lookup tables of the model.
  Shared<infer::FileIndex> file_index(FileId file, const Shared<zarn_hir::FileHir>& hir);
  /// The identity of every symbol of the model, by symbol id.
  Shared<std::vector<zarn_hir::FileBackedSymbolIdentity>> symbol_identities(FileId file,
                                                                            const Shared<zarn_hir::FileHir>& hir);
  /// `path_and_member_name_spots` of the model.
  Shared<NameSpots> name_spots(FileId file, const Shared<zarn_hir::FileHir>& hir);

 private:
  struct Entry {
    /// Held so that the model's address names it while the entry lives.
    Shared<zarn_hir::FileHir> hir;
    Shared<infer::FileIndex> index;
    Shared<std::vector<zarn_hir::FileBackedSymbolIdentity>> identities;
    Shared<NameSpots> name_spots;
    std::uint64_t used = 0;
  };

  /// The table `member` of the file's model's entry; when it has none yet,
  /// the one `build` makes outside the lock, kept unless another thread
  /// kept one meanwhile.
  template <typename T, typename Build>
  Shared<T> kept_or_built(FileId file, const Shared<zarn_hir::FileHir>& hir, Shared<T> Entry::*member, Build&& build);

  /// The entry of the file's model, made (dropping one of another model)
  /// when missing; null when nothing is kept. Called under the lock.
  Entry* entry_for(FileId file, const Shared<zarn_hir::FileHir>& hir);

  mutable std::mutex mutex_;
  std::unordered_map<FileId, Entry> entries_;
  std::uint64_t clock_ = 0;
  std::size_t capacity_;
};

}  // namespace zarn_db::db
