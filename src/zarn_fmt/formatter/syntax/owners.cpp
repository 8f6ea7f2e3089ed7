// Range owners laid out by the expression rules. A kind that answers false
// in `expr_list_owner_supported` owns no request: the construct around it
// does.
#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/support.h"

namespace zarn_fmt {

bool expr_list_owner_supported(RangeOwner::Kind /*kind*/) { return false; }

Doc format_expr_list_owner_doc(const Formatter& f, RangeOwner::Kind /*kind*/, const SyntaxNode& node,
                               std::size_t /*level*/) {
  return Doc::owned_text(raw(f.source, node));
}

}  // namespace zarn_fmt
