#include "zarn_db/infer/propagation.h"

namespace zarn_db::infer::propagation {

bool propagate_expected_type_to_expr(const InferContext&, WorkingState&, ExprId,
                                     const TypeRef&) {
  // FIXME(inference II): structural propagation into items, fields, branches,
  // closures and the expression's own slot.
  return false;
}

}  // namespace zarn_db::infer::propagation
