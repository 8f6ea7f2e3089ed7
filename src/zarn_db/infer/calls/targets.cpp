#include "zarn_db/infer/calls/targets.h"

namespace zarn_db::infer::calls::targets {

std::vector<CallableTarget> callable_targets_for_call(const InferContext&, const WorkingState&,
                                                      const zarn_hir::CallSite&,
                                                      const ArgTypeList*) {
  // FIXME(inference II): resolve local overloads, function values, `call!`,
  // methods, host functions and external signatures.
  return {};
}

std::optional<FunctionTypeRef> imported_method_signature_for_expr(const InferContext&,
                                                                  const WorkingState&, ExprId,
                                                                  const ArgTypeList*) {
  // FIXME(inference II): the imported methods matching the receiver, merged.
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, const CallableTarget& target) {
  os << target.signature;
  if (target.symbol) os << " [" << *target.symbol << "]";
  return os;
}

}  // namespace zarn_db::infer::calls::targets
