#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/support.h"

namespace zarn_fmt {

// Until the expression rules land, expressions print as their source text.
Doc format_expr_doc(const Formatter& f, const zarn_syntax::ast::Expr& expr, std::size_t /*depth*/) {
  return Doc::owned_text(raw(f.source, expr.syntax()));
}

Doc format_params_doc(const Formatter& f, const zarn_syntax::ast::ParamList* params) {
  if (params == nullptr) return Doc::text("()");
  return Doc::owned_text(raw(f.source, params->syntax()));
}

}  // namespace zarn_fmt
