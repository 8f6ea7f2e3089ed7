// What a file's `zarn:` comment directives declare: signatures of names that
// exist only in the host application (`zarn: extern`), modules that stand in
// for host modules (`zarn: module`), and names the checks should accept.
#pragma once

#include <map>
#include <set>
#include <string>

#include "zarn_hir/ty.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_db::db {

struct FileCommentDirectives {
  /// `zarn: extern name: type` directives whose type parses; a later
  /// directive for the same name replaces an earlier one.
  std::map<std::string, zarn_hir::TypeRef, std::less<>> external_signatures;
  /// `zarn: module` values, and the part before the first "::" of every
  /// extern name that contains "::".
  std::set<std::string, std::less<>> declared_modules;
  /// Every extern name and every `zarn: allow unresolved` value.
  std::set<std::string, std::less<>> known_names;
  /// Every `zarn: allow unresolved-import` value.
  std::set<std::string, std::less<>> allowed_unresolved_imports;

  friend bool operator==(const FileCommentDirectives&, const FileCommentDirectives&) = default;
};

/// The directives of the parsed file, in text order.
FileCommentDirectives file_comment_directives(const zarn_syntax::Parse& parse);

}  // namespace zarn_db::db
