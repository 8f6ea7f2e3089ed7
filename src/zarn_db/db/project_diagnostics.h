// The problems the editor shows for one file: its syntax errors and its
// semantic diagnostics, corrected and completed with what only the whole
// workspace knows (host and directive names, static imports that match no
// file, members a linked module does not have, aliases of imports that no
// longer resolve, and plain calls of functions that need caller scope).
// Computed on demand from one snapshot; nothing is cached between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/syntax/errors.h"
#include "zarn_db/workspace.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db::db {

class DatabaseSnapshot;

/// What a project diagnostic found. The data-less variants are tag types.
struct ProjectDiagnosticCode {
  struct LinkedImportBroken {
    friend bool operator==(const LinkedImportBroken&, const LinkedImportBroken&) = default;
  };
  struct LinkedImportAmbiguous {
    friend bool operator==(const LinkedImportAmbiguous&, const LinkedImportAmbiguous&) = default;
  };
  struct ImportMemberUnresolved {
    friend bool operator==(const ImportMemberUnresolved&, const ImportMemberUnresolved&) = default;
  };
  struct CallerScopeRequired {
    friend bool operator==(const CallerScopeRequired&, const CallerScopeRequired&) = default;
  };

  std::variant<zarn_syntax::SyntaxErrorCode, zarn_hir::SemanticDiagnosticCode, LinkedImportBroken,
               LinkedImportAmbiguous, ImportMemberUnresolved, CallerScopeRequired>
      value = zarn_hir::SemanticDiagnosticCode{};

  static ProjectDiagnosticCode syntax(zarn_syntax::SyntaxErrorCode code) { return {std::move(code)}; }
  static ProjectDiagnosticCode semantic(zarn_hir::SemanticDiagnosticCode code) { return {std::move(code)}; }
  static ProjectDiagnosticCode linked_import_broken() { return {LinkedImportBroken{}}; }
  static ProjectDiagnosticCode linked_import_ambiguous() { return {LinkedImportAmbiguous{}}; }
  static ProjectDiagnosticCode import_member_unresolved() { return {ImportMemberUnresolved{}}; }
  static ProjectDiagnosticCode caller_scope_required() { return {CallerScopeRequired{}}; }

  const zarn_syntax::SyntaxErrorCode* as_syntax() const { return std::get_if<zarn_syntax::SyntaxErrorCode>(&value); }
  const zarn_hir::SemanticDiagnosticCode* as_semantic() const {
    return std::get_if<zarn_hir::SemanticDiagnosticCode>(&value);
  }

  friend bool operator==(const ProjectDiagnosticCode&, const ProjectDiagnosticCode&) = default;
};

/// The origin class of a diagnostic; the second sort key.
enum class ProjectDiagnosticKind : std::uint8_t {
  Syntax = 0,
  Semantic = 1,
  BrokenLinkedImport = 2,
  AmbiguousLinkedImport = 3,
};

enum class ProjectDiagnosticTag : std::uint8_t { Unnecessary };

struct ProjectDiagnostic {
  std::string message;
  ProjectDiagnosticCode code;
  /// Byte range in the file.
  zarn_base::TextRange range;
  /// Usually the import statement or the called function's name (which may
  /// lie in another file).
  std::optional<zarn_base::TextRange> related_range;
  /// 0 error, 1 warning.
  std::uint8_t severity = 0;
  ProjectDiagnosticKind kind = ProjectDiagnosticKind::Semantic;
  /// Empty, or one `Unnecessary` for unused symbols.
  std::shared_ptr<const std::vector<ProjectDiagnosticTag>> tags;

  /// Compares the tags by value.
  friend bool operator==(const ProjectDiagnostic& a, const ProjectDiagnostic& b);
};

/// The published code text: "syntax/" or "semantic/" and the code's
/// kebab-case name ("syntax/other:" and the message for a syntax error
/// without a named code), "linked-import/broken", "linked-import/ambiguous",
/// "import-member/unresolved" or "call/caller-scope-required".
std::string project_diagnostic_code_string(const ProjectDiagnosticCode& code);

/// The syntax errors, then the semantic diagnostics of `project_semantic_diagnostics`,
/// sorted by range start, kind and message, without repeats. Empty for a
/// file without analysis.
std::vector<ProjectDiagnostic> project_diagnostics(const DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// The file's semantic diagnostics with the workspace's corrections, then
/// unlinked static imports, unresolved import members and plain calls that
/// need caller scope.
std::vector<ProjectDiagnostic> project_semantic_diagnostics(const DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                                            const zarn_hir::FileHir& hir,
                                                            const zarn_hir::SemanticDiagnostics& diagnostics);

/// Whether the name at `range` (the reference with exactly that range, else
/// the innermost one at its start) is a host global function, an external
/// signature of the file, or a name its directives allow.
bool unresolved_name_is_known_external(const DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                       const zarn_hir::FileHir& hir, zarn_base::TextRange range);

/// A function whose body reads a name that only exists outside it.
struct CallerScopeCapture {
  std::string function_name;
  /// The function's declared name.
  zarn_base::TextRange declaration_range;
  zarn_hir::SymbolId symbol;

  friend bool operator==(const CallerScopeCapture&, const CallerScopeCapture&) = default;
};

/// For an unresolved-name diagnostic inside a fn item whose name is a
/// variable, parameter or constant of a scope outside the function: that
/// function.
std::optional<CallerScopeCapture> unresolved_name_caller_scope_capture(const DatabaseSnapshot& snapshot,
                                                                       zarn_vfs::FileId file,
                                                                       const zarn_hir::FileHir& hir,
                                                                       const zarn_hir::SemanticDiagnostic& diagnostic);

/// From `scope` outward: the newest symbol of that name declared at or
/// before `offset`.
std::optional<zarn_hir::SymbolId> resolve_name_in_outer_scopes(const zarn_hir::FileHir& hir, zarn_hir::ScopeId scope,
                                                               std::string_view name, zarn_base::TextSize offset);

/// Whether the call may call function `target_symbol` of `target_file`.
bool call_targets_function(const DatabaseSnapshot& snapshot, zarn_vfs::FileId target_file,
                           zarn_hir::SymbolId target_symbol, zarn_vfs::FileId file, const zarn_hir::FileHir& hir,
                           const zarn_hir::CallSite& call);

/// The calls written without caller scope, in every analysed file, that
/// may call function `function` of `file`: (file, callee range or call
/// range), sorted, without repeats. Only the files that declare the same
/// function and the files that reach one of those over import links are
/// searched.
std::vector<std::pair<zarn_vfs::FileId, zarn_base::TextRange>> caller_scope_plain_call_sites(
    const DatabaseSnapshot& snapshot, zarn_vfs::FileId file, zarn_hir::SymbolId function);

/// One diagnostic per use of import statement `import_index`'s alias.
std::vector<ProjectDiagnostic> linked_import_usage_diagnostics(const zarn_hir::FileHir& hir, std::size_t import_index,
                                                               ProjectDiagnosticKind kind, const std::string& message);

/// Whether an import's module name reads as a file path rather than a
/// module name.
bool module_name_looks_path_like(std::string_view name);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const ProjectDiagnostic& diagnostic);

}  // namespace zarn_db::db
