// The entry of the semantic model: one parsed file in, its complete model
// out.
#pragma once

#include "zarn_hir/model.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir::lowering {

/// Lowers every item of the parse into a fresh model (scope 0 is the file
/// scope) and resolves its names. Never fails; a root that is not a file
/// root gives a model with only the file scope. The model does not borrow
/// the parse.
FileHir lower_file(const zarn_syntax::Parse& parse);

}  // namespace zarn_hir::lowering
