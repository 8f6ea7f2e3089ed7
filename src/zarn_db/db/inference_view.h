// Read-only access to inference's questions (call targets, expected
// signatures, field value flows) on a file's finished inference, with the
// inputs a snapshot caches per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zarn_db/db/snapshot.h"
#include "zarn_db/infer/context.h"
#include "zarn_db/infer/file_index.h"

namespace zarn_db::db {

struct ReferenceTables;

/// Per-file values a snapshot derives on demand, at most `capacity` of them
/// (0: no bound): when full, storing one drops the least recently used.
/// Each value is a pure function of the file's stored record, so a dropped
/// one is built again with the same result. Without the bound, a snapshot
/// that checks every file of a workspace would hold every file's lookup
/// tables at once. The caller holds the cache's mutex.
template <class T>
class BoundedFileCache {
 public:
  explicit BoundedFileCache(std::size_t capacity) : capacity_(capacity) {}

  /// The value stored for `file`, now the most recently used; null when none.
  Shared<T> find(FileId file) {
    auto found = entries_.find(file);
    if (found == entries_.end()) return nullptr;
    found->second.used = ++clock_;
    return found->second.value;
  }
  /// Stores `value` unless one is stored for `file` already; returns the
  /// stored one.
  Shared<T> emplace(FileId file, Shared<T> value) {
    if (Shared<T> held = find(file)) return held;
    if (capacity_ != 0 && entries_.size() >= capacity_) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      entries_.erase(oldest);
    }
    entries_.emplace(file, Entry{value, ++clock_});
    return value;
  }
  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }
  /// Drops the least recently used entries beyond the new capacity.
  void set_capacity(std::size_t capacity) {
    capacity_ = capacity;
    while (capacity_ != 0 && entries_.size() > capacity_) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      entries_.erase(oldest);
    }
  }

 private:
  struct Entry {
    Shared<T> value;
    std::uint64_t used = 0;
  };
  std::unordered_map<FileId, Entry> entries_;
  std::uint64_t clock_ = 0;
  std::size_t capacity_;
};

/// The per-file products a snapshot derives on demand. The large lookup
/// tables are bounded; a few dozen files cover what one question (or each
/// worker checking files in parallel) reads at a time.
struct ObjectFieldIndex;
struct ExactRangeOrder;

struct SnapshotQueryCache {
  static constexpr std::size_t default_table_capacity = 64;

  std::mutex mutex;
  std::unordered_map<FileId, Shared<zarn_hir::ExternalSignatureIndex>> external;
  BoundedFileCache<infer::FileIndex> index{default_table_capacity};
  std::unordered_map<FileId, Shared<std::vector<infer::ImportedMethodSignature>>> methods;
  BoundedFileCache<ReferenceTables> reference_tables{default_table_capacity};
  BoundedFileCache<std::vector<zarn_hir::FileBackedSymbolIdentity>> identities{default_table_capacity};
  /// Small (the statements and file-level constants of a file), and asked
  /// of every file a module path passes: kept for every file asked.
  BoundedFileCache<FileImportLookup> import_lookups{0};
  BoundedFileCache<ObjectFieldIndex> object_fields{default_table_capacity};
  BoundedFileCache<ExactRangeOrder> exact_ranges{default_table_capacity};
};

/// The value `table` (one of `cache`'s) keeps for `file`; when none is kept
/// yet, the one `build` makes outside the lock, kept unless another thread
/// kept one meanwhile.
template <typename T, typename Build>
Shared<T> kept_or_built(SnapshotQueryCache& cache, BoundedFileCache<T>& table, FileId file, Build&& build) {
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (auto found = table.find(file)) return found;
  }
  Shared<T> built = build();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return table.emplace(file, std::move(built));
}

/// A context for the questions that read only the model and its lookup
/// tables (field value flows, type sources): no external signatures, host
/// functions or imports.
infer::InferContext model_only_context(const zarn_hir::FileHir& hir, const infer::FileIndex& index);

/// An inference context over a file's stored inference. The state is only
/// ever handed out const: the questions asked through it read the finished
/// types and never write them.
class InferenceView {
 public:
  /// `with_imported_methods` false leaves the imported methods empty.
  InferenceView(const DatabaseSnapshot& snapshot, FileId file, bool with_imported_methods);
  /// Over a given model and inference of the file (borrowed).
  InferenceView(const DatabaseSnapshot& snapshot, FileId file, const zarn_hir::FileHir& hir,
                const infer::FileTypeInference& inference, bool with_imported_methods);

  /// False when the file has no analysis; the accessors must not be used
  /// then.
  bool valid() const { return ctx_.has_value(); }
  const infer::InferContext& ctx() const { return *ctx_; }
  const infer::WorkingState& state() const { return *state_; }
  const zarn_hir::FileHir& hir() const { return *hir_ptr_; }
  const infer::FileTypeInference& inference() const { return *inference_ptr_; }

 private:
  void init(const DatabaseSnapshot& snapshot, FileId file, const zarn_hir::FileHir& hir,
            const infer::FileTypeInference& inference, bool with_imported_methods);

  const zarn_hir::FileHir* hir_ptr_ = nullptr;
  const infer::FileTypeInference* inference_ptr_ = nullptr;
  Shared<zarn_hir::FileHir> hir_;
  Shared<infer::FileTypeInference> inference_;
  Shared<infer::FileIndex> index_;
  Shared<zarn_hir::ExternalSignatureIndex> external_;
  Shared<std::vector<infer::ImportedMethodSignature>> methods_;
  std::optional<infer::InferContext> ctx_;
  std::optional<infer::WorkingState> state_;
};

}  // namespace zarn_db::db
