// Project semantics: the host API that inference, completion, hover and the
// module queries see, built from the project configuration and the builtin
// catalog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zarn_db/types.h"
#include "zarn_hir/slots.h"
#include "zarn_project/config.h"

namespace zarn_db {

/// Immutable once built; held by the database and its snapshots behind a
/// shared handle.
struct ProjectSemantics {
  /// The builtin global functions, in catalog order.
  std::vector<HostFunction> functions;
  /// One per configured module, in module-name order.
  std::vector<HostModule> modules;
  /// The builtin types in catalog order, then the configured types in key
  /// order.
  std::vector<HostType> types;
  std::vector<std::string> engine_first_names;
  std::vector<std::string> engine_second_names;
  /// Every callable or constant known by name from outside the source files:
  /// the builtin globals, and `module::name` / `Type::method` entries of the
  /// configuration.
  zarn_hir::ExternalSignatureIndex external_signatures;

  friend bool operator==(const ProjectSemantics&, const ProjectSemantics&) = default;
};

}  // namespace zarn_db

namespace zarn_db::project {

/// The signature of one configured overload: the parsed signature text when
/// it is a function type, with the return type replaced by `return_type`
/// when that is present and parses. None otherwise.
std::optional<zarn_hir::FunctionTypeRef> parse_function_spec(const zarn_project::FunctionSpec& spec);

/// The builtin catalog plus the configuration's modules, constants and
/// types. Never fails: unparsable texts give records without types and no
/// index entries; an unparsable type key is used verbatim as the type name.
ProjectSemantics build_project_semantics(const zarn_project::ProjectConfig& config);

}  // namespace zarn_db::project
