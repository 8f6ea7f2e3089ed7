#include "zarn_hir/lower.h"

#include <utility>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/lowering/resolve.h"
#include "zarn_hir/query.h"

namespace zarn_hir::lowering {

FileHir lower_file(const zarn_syntax::Parse& parse) {
  // A root that does not cast to a file root breaks the parser's contract;
  // `lower_items` then lowers nothing and the model keeps only the file
  // scope, so a broken tree costs its analysis, not the process.
  FileHir hir = finish(lower_items(parse));
  // The model is immutable from here on, so each of the offset queries'
  // indexes is built once, by the first query that needs it, and kept.
  hir.offset_index.build_on_demand();
  return hir;
}

}  // namespace zarn_hir::lowering
