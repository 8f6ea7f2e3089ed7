#include "zarn_hir/lower.h"

#include <utility>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/lowering/resolve.h"

namespace zarn_hir::lowering {

FileHir lower_file(const zarn_syntax::Parse& parse) {
  // A root that does not cast to a file root breaks the parser's contract;
  // `lower_items` then lowers nothing and the model keeps only the file
  // scope, so a broken tree costs its analysis, not the process.
  return finish(lower_items(parse));
}

}  // namespace zarn_hir::lowering
