// Expression formatting: the single entry through which statements, items
// and lists format the expressions they hold, and the parameter list of a
// function definition.
#pragma once

#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_syntax/ast/ast.h"

#include <cstddef>

namespace zarn_fmt {

/// The expression's document at `depth` (the number of enclosing blocks,
/// the base indentation of its trial renders). An expression holding a
/// comment its layout cannot place prints verbatim. Never fails.
Doc format_expr_doc(const Formatter& f, const zarn_syntax::ast::Expr& expr, std::size_t depth);

/// The parenthesised parameter list; `Doc::text("()")` when `params` is
/// null (a function without one in broken text).
Doc format_params_doc(const Formatter& f, const zarn_syntax::ast::ParamList* params);

}  // namespace zarn_fmt
