// The entry of the semantic model: one parsed file in, its complete model
// out; and the one doc-block reader that walks a tree.
#pragma once

#include <optional>

#include "zarn_hir/docs.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir::lowering {

/// Lowers every item of the parse into a fresh model (scope 0 is the file
/// scope) and resolves its names. Never fails; a root that is not a file
/// root gives a model with only the file scope. The model does not borrow
/// the parse.
FileHir lower_file(const zarn_syntax::Parse& parse);

}  // namespace zarn_hir::lowering

namespace zarn_hir::docs {

/// The doc block written directly before offset `offset` (the start of a
/// declaration's node) in the tree of `root`: the run of doc comments that
/// ends there, separated from it only by white space without a blank line.
/// None without such comments. Lists the tree's tokens on every call; a
/// caller asking for many declarations keeps its own token list and uses
/// `doc_block_from_comments`, as lowering does.
std::optional<DocBlock> collect_doc_block(const zarn_syntax::SyntaxNode& root,
                                          zarn_base::TextSize offset);

}  // namespace zarn_hir::docs
