// Read access to a finished file inference through the inference's own
// member and field helpers, which expect the context and working state of an
// inference call. The per-file index they need is built on first use.
#pragma once

#include <memory>
#include <optional>

#include "zarn_db/infer/context.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/infer.h"
#include "zarn_db/types.h"

namespace zarn_db::db {

class InferenceReader {
 public:
  /// Borrows both; without `host_types` the helpers see no host types.
  InferenceReader(const zarn_hir::FileHir& hir, const infer::FileTypeInference& inference,
                  std::span<const HostType> host_types = {});

  const zarn_hir::FileHir& hir() const { return hir_; }
  const infer::FileTypeInference& inference() const { return inference_; }
  /// The type in the expression's slot; null when empty.
  const zarn_hir::TypeRef* expr_type(zarn_hir::ExprId expr) const;

  const infer::InferContext& context();
  /// Only ever used through const access: the helpers read it.
  const infer::WorkingState& state() const { return state_; }

 private:
  const zarn_hir::FileHir& hir_;
  const infer::FileTypeInference& inference_;
  std::span<const HostType> host_types_;
  zarn_hir::ExternalSignatureIndex external_;
  std::optional<infer::FileIndex> index_;
  std::optional<infer::InferContext> context_;
  infer::WorkingState state_;
};

}  // namespace zarn_db::db
