#include "zarn_db/infer/exprs/flow.h"

namespace zarn_db::infer::exprs {

std::optional<TypeRef> flow_sensitive_symbol_type_at_offset(const InferContext&,
                                                            const WorkingState&, SymbolId,
                                                            zarn_hir::TextSize) {
  // FIXME(inference II): candidates from writes, mutations, complete if
  // overwrites and the annotation, joined from the last unconditional one.
  return std::nullopt;
}

TypeRef refined_target_type_at_offset(const InferContext&, const WorkingState&, TypeRef type,
                                      const helpers::ReadTargetKey&, zarn_hir::TextSize) {
  // FIXME(inference II): nullability and `type_of` narrowing by enclosing ifs
  // and switches.
  return type;
}

}  // namespace zarn_db::infer::exprs
