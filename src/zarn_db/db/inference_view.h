// Read-only access to inference's questions (call targets, expected
// signatures, field value flows) on a file's finished inference, with the
// inputs a snapshot caches per file.
#pragma once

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

/// The per-file products a snapshot derives on demand.
struct SnapshotQueryCache {
  std::mutex mutex;
  std::unordered_map<FileId, Shared<zarn_hir::ExternalSignatureIndex>> external;
  std::unordered_map<FileId, Shared<infer::FileIndex>> index;
  std::unordered_map<FileId, Shared<std::vector<infer::ImportedMethodSignature>>> methods;
  std::unordered_map<FileId, Shared<ReferenceTables>> reference_tables;
  std::unordered_map<FileId, Shared<std::vector<zarn_hir::FileBackedSymbolIdentity>>> identities;
  std::once_flag importers_once;
  std::unordered_map<FileId, std::vector<FileId>> importers;
};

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
