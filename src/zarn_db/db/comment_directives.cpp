/*
 * Walks the comment directives of a parsed file and sorts them by kind into the sets and the
 * signature map of one result.
 */
#include "zarn_db/db/comment_directives.h"

#include <string_view>
#include <variant>

#include "zarn_syntax/directives.h"

namespace zarn_db::db {

FileCommentDirectives file_comment_directives(const zarn_syntax::Parse& parse) {
  using Kind = zarn_syntax::CommentDirectiveKind;
  FileCommentDirectives out;
  for (const zarn_syntax::CommentDirective& directive :
       zarn_syntax::collect_comment_directives(parse.root(), *parse.text)) {
    const auto& value = directive.kind.value;
    if (const auto* module = std::get_if<Kind::Module>(&value)) {
      out.declared_modules.insert(module->path);
    } else if (const auto* allow = std::get_if<Kind::AllowUnresolved>(&value)) {
      out.known_names.insert(allow->name);
    } else if (const auto* allow_import = std::get_if<Kind::AllowUnresolvedImport>(&value)) {
      out.allowed_unresolved_imports.insert(allow_import->name);
    } else if (const auto* ext = std::get_if<Kind::Extern>(&value)) {
      std::string_view name = ext->name;
      // An extern `host::run` declares the module `host` and the name `host::run`. Only the first
      // separator counts, so `a::b::c` declares the module `a`.
      if (std::size_t sep = name.find("::"); sep != std::string_view::npos) {
        out.declared_modules.emplace(name.substr(0, sep));
      }
      out.known_names.insert(ext->name);
      if (ext->ty) {
        // A type that does not parse adds no signature and leaves an earlier one for the name in
        // place; the name itself is already recorded.
        if (auto ty = zarn_hir::parse_type_ref(*ext->ty)) out.external_signatures.insert_or_assign(ext->name, *ty);
      }
    }
    // `zarn-fmt: skip` belongs to the formatter.
  }
  return out;
}

}  // namespace zarn_db::db
