#include "zarn_db/db/inference_reader.h"

namespace zarn_db::db {

InferenceReader::InferenceReader(const zarn_hir::FileHir& hir, const infer::FileTypeInference& inference,
                                 std::span<const HostType> host_types)
    : hir_(hir),
      inference_(inference),
      host_types_(host_types),
      // The working state takes a mutable record, but this reader hands it
      // out only as const, and the helpers it is passed to only read.
      state_(const_cast<infer::FileTypeInference&>(inference)) {}

const zarn_hir::TypeRef* InferenceReader::expr_type(zarn_hir::ExprId expr) const {
  const zarn_hir::ExprInfo* info = hir_.expr(expr);
  if (info == nullptr) return nullptr;
  return inference_.expr_types.get(zarn_hir::type_slot_of(expr));
}

const infer::InferContext& InferenceReader::context() {
  if (!context_) {
    index_.emplace(infer::build_file_index(hir_));
    context_.emplace(infer::InferContext{hir_, *index_, external_, {}, host_types_, {}, {}});
  }
  return *context_;
}

}  // namespace zarn_db::db
