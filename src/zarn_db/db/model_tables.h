// Tables built from a file's model alone, kept across snapshots: a snapshot
// of a later moment whose file still has the same model reuses them instead
// of building them again (a keystroke re-analyses one file, but the
// diagnostics it publishes ask about the tables of many).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "zarn_db/change.h"
#include "zarn_db/db/analysis.h"
#include "zarn_hir/indexing.h"

namespace zarn_db::infer {
struct FileIndex;
}

namespace zarn_db::db {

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

 private:
  struct Entry {
    /// Held so that the model's address names it while the entry lives.
    Shared<zarn_hir::FileHir> hir;
    Shared<infer::FileIndex> index;
    Shared<std::vector<zarn_hir::FileBackedSymbolIdentity>> identities;
    std::uint64_t used = 0;
  };

  /// The entry of the file's model, made (dropping one of another model)
  /// when missing; null when nothing is kept. Called under the lock.
  Entry* entry_for(FileId file, const Shared<zarn_hir::FileHir>& hir);

  mutable std::mutex mutex_;
  std::unordered_map<FileId, Entry> entries_;
  std::uint64_t clock_ = 0;
  std::size_t capacity_;
};

}  // namespace zarn_db::db
