// When an expression has to be printed as written: the test that finds
// comments in places no expression layout re-emits. It reads only the tree
// and the trivia store, so it works without a formatting context.
#pragma once

#include "zarn_fmt/formatter/trivia/comment_span.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/language.h"
#include "zarn_syntax/trivia.h"

namespace zarn_fmt {

/// True when `expr` holds a comment in a gap of its own node (or of the
/// parts listed below) that its layout does not re-emit, so it must be
/// printed verbatim. Comments inside child expressions are left to those
/// children. Names, literals, arrays, objects, blocks and error nodes
/// always answer false; a `switch` only for a comment outside its braces.
bool expr_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const zarn_syntax::ast::Expr& expr);

/// The closure parameter list test alone: true when the list holds a
/// comment that the parameter layout does not place.
bool closure_params_require_raw(const zarn_syntax::TriviaStore& trivia,
                                const zarn_syntax::ast::ClosureParamList& params);

/// Whether one interpolation body must be printed verbatim: a comment in a
/// gap of the body or of its statement list (the list starts right after
/// `${`, so comments before, between and after its statements lie in its
/// own gaps).
bool interpolation_body_has_comments(const zarn_syntax::TriviaStore& trivia,
                                     const zarn_syntax::ast::InterpolationBody& body);

}  // namespace zarn_fmt
