// Type, detail and documentation of builtin functions as completion
// candidates.
#pragma once

#include "zarn_db/db/snapshot.h"
#include "zarn_db/types.h"
#include "zarn_db/workspace.h"
#include "zarn_hir/ty.h"

#include <optional>
#include <string>
#include <string_view>

namespace zarn_ide::completion {

/// The function type of the overload with the fewest parameters (the first
/// in catalog order among equals); none when no overload has a signature.
std::optional<zarn_hir::TypeRef> builtin_function_annotation(const zarn_db::HostFunction& function);

/// The annotation's type text; without one, "builtin function" for one
/// overload, "{n} overloads" for more, none for none. `annotation` is null
/// when there is none.
std::optional<std::string> builtin_function_detail(const zarn_db::HostFunction& function,
                                                   const zarn_hir::TypeRef* annotation);

/// What a workspace symbol shows as a completion candidate.
struct WorkspaceCompletionMetadata {
  std::optional<std::string> signature_detail;
  std::optional<std::string> documentation;
  std::optional<zarn_hir::TypeRef> ty;
  /// The declaring file's stem.
  std::optional<std::string> origin;
};

/// The declaring file's symbol at the workspace symbol's range: its type
/// (annotation, else inferred type; never `unknown`), that type's text, its
/// documentation (only when `resolve` is set) and the file stem. Every field
/// is none when the file's model or the symbol is missing.
WorkspaceCompletionMetadata workspace_completion_metadata(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                          const zarn_db::LocatedWorkspaceSymbol& symbol,
                                                          bool resolve);

class CompletionFileCache;

/// The same through a request's per-file cache (the symbol found by its id
/// where that gives the same answer as the scan by range).
WorkspaceCompletionMetadata workspace_completion_metadata(CompletionFileCache& cache,
                                                          const zarn_db::LocatedWorkspaceSymbol& symbol,
                                                          bool resolve);

/// The file stem of a normalised path (the last component without its last
/// extension; a leading dot is not an extension), trimmed; none when empty.
std::optional<std::string> path_file_stem(std::string_view path);

}  // namespace zarn_ide::completion
