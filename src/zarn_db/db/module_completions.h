// The members that can follow a module path written with `::`: exports of
// a workspace module reached through import aliases (and the aliases that
// module imports), members of configured host modules, members of inline
// modules declared by comment directives, and the automatic `global`
// module of a file.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "zarn_db/db/imports.h"

namespace zarn_db::db {

class DatabaseSnapshot;

/// The members after `path` (the names before the last `::`), sorted by
/// name, detail, file and symbol. Names are unique except that two exports
/// of one module under the same name both appear.
std::vector<ImportedModuleCompletion> imported_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                                                  const std::vector<std::string>& path);

using ModuleCompletionMap = std::unordered_map<std::string, ImportedModuleCompletion>;

/// For a one-name path that is the alias of a static import of a
/// configured host module: that module's members. Keeps entries present.
void collect_host_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                     const std::vector<std::string>& path, ModuleCompletionMap& map);
/// For a path whose first name aliases a static import of a module the
/// file's directives declare: the next name pieces of its extern entries.
void collect_inline_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                       const std::vector<std::string>& path, ModuleCompletionMap& map);
/// For `global`: the file-scope constants and the configured host modules.
void collect_automatic_global_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                                 const std::vector<std::string>& path, ModuleCompletionMap& map);

}  // namespace zarn_db::db
