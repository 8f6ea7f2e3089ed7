// Namespace paths taken apart (`alias::f`, `global::x`, `(alias)::f`): the
// names along a path, the symbol at its root and the import an alias root
// goes through; and the members that can follow a `.` after an expression
// whose value is an object map written in this file.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zarn_hir/model.h"

namespace zarn_hir {

/// A path rooted at the alias of a file-level `import ... as alias`.
struct ImportedModulePath {
  /// The path's names, the alias first.
  std::vector<std::string> parts;
  ImportId import;
  SymbolId alias;

  friend bool operator==(const ImportedModulePath&, const ImportedModulePath&) = default;
};

/// Where a member offered after `.` comes from.
enum class MemberCompletionKind : std::uint8_t {
  /// A `@field` tag of the receiver's documentation.
  DocumentedField = 0,
  /// An object-literal field, or a field of an object type.
  Field = 1,
  /// A host-type method, a universal method or the `tag` property.
  Method = 2,
};

/// One member offered after `.`.
struct MemberCompletion {
  std::string name;
  /// Always empty for members of this file's object maps.
  std::vector<FunctionTypeRef> overloads;
  /// The `@field` tag's description; none for object-literal fields.
  std::optional<std::string> description;
  std::optional<TypeRef> ty;
  /// The field name token of the object-literal field; none for documented
  /// fields.
  std::optional<TextRange> range;
  MemberCompletionKind kind = MemberCompletionKind::DocumentedField;

  friend bool operator==(const MemberCompletion&, const MemberCompletion&) = default;
};

/// The names of a name, a path or a parenthesised one of them (`(a)::b`
/// gives a and b); none for other expressions, an unrecorded name, or a
/// parenthesis whose inner expression is not one of them.
std::optional<std::vector<std::string>> expr_path_parts(const FileHir& hir, ExprId expr);

/// The symbol a name resolves to, or the root symbol of a path's base,
/// seeing through parentheses; none for `global::` paths, unresolved names
/// and other expressions.
std::optional<SymbolId> expr_root_symbol(const FileHir& hir, ExprId expr);

/// The base's parts followed by the segment names of a path expression;
/// none without a path record, when the base has no parts, or when the list
/// would be empty.
std::optional<std::vector<std::string>> qualified_path_parts(const FileHir& hir, ExprId expr);

/// The qualified parts joined with "::".
std::optional<std::string> qualified_path_name(const FileHir& hir, ExprId expr);

/// The import whose alias roots the path, when that import is at file level
/// and has an alias.
std::optional<ImportedModulePath> imported_module_path(const FileHir& hir, ExprId expr);

/// The members after `.` of an object literal (its fields) or of a resolved
/// name (its `@field` tags, then the fields of every object literal written
/// to it), sorted by name; of several members with one name the first
/// found wins.
std::vector<MemberCompletion> member_completions_for_expr(const FileHir& hir, ExprId expr);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const MemberCompletion& member);

}  // namespace zarn_hir
