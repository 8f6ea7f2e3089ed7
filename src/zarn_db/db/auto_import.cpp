/*
 * Turns an unresolved name under the cursor into a sorted list of imports that would bring it in.
 * The reference picks one of two rules: a bare name gets a qualifier put in front, while a
 * `qualifier::name` path gets an import whose alias is that qualifier. Both rules gather the
 * requesting file's state, walk the snapshot's exports and fill each candidate in a fixed order:
 * export fields, then alias, then import text, which reads the first two. The DatabaseSnapshot
 * methods at the end forward to these functions.
 */
#include "zarn_db/db/auto_import.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "zarn_base/strings.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_hir/rename.h"

namespace zarn_db::db {

using zarn_base::TextRange;
using zarn_hir::FileHir;

namespace {

// Counts bytes, not characters. A result equal to `text.size()` means the text is blank or empty,
// which the insert text relies on.
std::size_t leading_white_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = zarn_base::white_space_len(text, at);
    if (length == 0) break;
    at += length;
  }
  return at;
}

/// A module name no import literal can carry: the path is taken without
/// unescaping, so a quote, a control character or a line break cannot be
/// written.
bool module_name_is_writable(std::string_view name) {
  // Read as unsigned, or UTF-8 bytes from 0x80 up could compare as negative and be refused as
  // control characters.
  for (unsigned char c : name) {
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  }
  // U+0085, U+2028 and U+2029 break lines too.
  return name.find("\xC2\x85") == std::string_view::npos && name.find("\xE2\x80\xA8") == std::string_view::npos &&
         name.find("\xE2\x80\xA9") == std::string_view::npos;
}

// The number of non-empty components less one, capped at 6, used to rank near modules first.
// "util" gives 0, "lib/net/http" gives 2, and a doubled slash adds nothing.
std::uint8_t module_path_depth(std::string_view module_name) {
  std::size_t components = 0;
  std::size_t start = 0;
  while (start <= module_name.size()) {
    std::size_t end = module_name.find('/', start);
    if (end == std::string_view::npos) end = module_name.size();
    if (end > start) ++components;
    start = end + 1;
  }
  const std::size_t depth = components == 0 ? 0 : components - 1;
  return static_cast<std::uint8_t>(std::min<std::size_t>(depth, 6));
}

/// What every candidate of one request shares.
struct Requester {
  FileId file;
  std::string path;
  Shared<std::string> text;
  // A borrowed pointer, as are the import pointers below, so a Requester must not outlive the
  // snapshot it was made from.
  const CachedFileAnalysis* analysis = nullptr;
  /// The aliases of all the file's import statements.
  std::set<std::string, std::less<>> aliases;
  /// Its file-level import statements, in statement order: only these
  /// count for where a new import goes and for the aliases reused.
  std::vector<const zarn_hir::ImportDirective*> file_level_imports;
};

// Gives nothing unless the path, the analysis and the text are all there; later steps dereference
// them without checking.
std::optional<Requester> requester_of(const DatabaseSnapshot& snapshot, FileId file) {
  Requester out;
  out.file = file;
  std::optional<std::string> path = snapshot.normalized_path(file);
  out.analysis = snapshot.analysis(file);
  out.text = snapshot.file_text(file);
  if (!path || out.analysis == nullptr || !out.text) return std::nullopt;
  out.path = std::move(*path);
  const FileHir& hir = *out.analysis->hir;
  for (std::size_t i = 0; i < hir.imports.size(); ++i) {
    // Aliases of nested imports are collected too, so that a new file-level alias does not clash
    // with one of them.
    if (const zarn_hir::Name* alias = import_alias_name(*out.analysis, i)) out.aliases.insert(*alias);
    const auto& import = hir.imports[zarn_hir::ImportId::from_index(i)];
    if (import.at_file_level) out.file_level_imports.push_back(&import);
  }
  return out;
}

/// Steps shared by both rules: identity, file and module name. Fills the
/// export's fields of the candidate; false when the export is skipped.
bool export_fields(const DatabaseSnapshot& snapshot, const Requester& requester, const LocatedModuleExport& e,
                   TextRange range, AutoImportCandidate& out) {
  // Exports without a name cannot be written in source, and a file does not import itself.
  if (!e.edge.exported_name || e.file_id == requester.file) return false;
  // The export's resolved target is preferred; its alias symbol stands in when there is none.
  const zarn_hir::FileBackedSymbolIdentity* identity =
      e.edge.target ? &*e.edge.target : (e.edge.alias ? &*e.edge.alias : nullptr);
  if (identity == nullptr) return false;
  std::optional<std::string> target_path = snapshot.normalized_path(e.file_id);
  if (!target_path) return false;
  std::optional<std::string> module_name = auto_import_module_name(requester.path, *target_path);
  // This is the last check that can fail, and writing to `out` starts below it, so a skipped
  // export leaves the candidate untouched.
  if (!module_name || !module_name_is_writable(*module_name)) return false;
  out.target_path = std::move(*target_path);
  out.name = *e.edge.exported_name;
  if (const zarn_hir::TypeRef* type = snapshot.inferred_symbol_type(e.file_id, identity->symbol)) {
    out.ty = *type;
  }
  out.docs = snapshot.export_symbol_docs(e);
  out.module_name = std::move(*module_name);
  out.replace_range = range;
  out.file_id = requester.file;
  out.target_file_id = e.file_id;
  out.symbol = identity->symbol;
  out.kind = identity->kind;
  return true;
}

// Call it after `module_name` and `alias` are set, since the statement is built from both. A
// candidate that reuses an existing import skips this step and keeps its default import fields.
void new_import(const Requester& requester, AutoImportCandidate& candidate) {
  candidate.import_text = auto_import_insert_text(requester.file_level_imports.size(), *requester.text,
                                                  candidate.module_name, candidate.alias);
  candidate.insert_offset = auto_import_insertion_offset(requester.file_level_imports, *requester.text);
  candidate.path_depth = module_path_depth(candidate.module_name);
}

// Tries the base, then numbered forms: with "util" and "util_1" taken, the result is "util_2". The
// loop ends because the set of aliases is finite.
std::string free_alias(const Requester& requester, const std::string& base) {
  if (!requester.aliases.contains(base)) return base;
  for (std::size_t n = 1;; ++n) {
    std::string alias = base + "_" + std::to_string(n);
    if (!requester.aliases.contains(alias)) return alias;
  }
}

// Orders by depth, then module name, target file and symbol. Being stable, the sort leaves ties in
// export order, so the first one listed survives below.
void sort_and_deduplicate(std::vector<AutoImportCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const AutoImportCandidate& a, const AutoImportCandidate& b) {
    return std::tie(a.path_depth, a.module_name, a.target_file_id, a.symbol) <
           std::tie(b.path_depth, b.module_name, b.target_file_id, b.symbol);
  });
  // `std::unique` drops neighbours only. Within one request a target file yields one module name
  // and one alias, so entries equal here already stand together after the sort.
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const AutoImportCandidate& a, const AutoImportCandidate& b) {
                                 return a.target_file_id == b.target_file_id && a.alias == b.alias &&
                                        a.symbol == b.symbol;
                               }),
                   candidates.end());
}

// A substring match that ignores ASCII case: "map" finds "HashMap". The query must arrive in lower
// case, and an empty one accepts every named export.
bool name_matches(const LocatedModuleExport& e, const std::string& query) {
  if (!e.edge.exported_name) return false;
  return query.empty() || zarn_base::ascii_lowercase(*e.edge.exported_name).find(query) != std::string::npos;
}

}  // namespace

// Derives an identifier from the last path component: "lib/my-utils" gives "my_utils". Replacement
// works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
std::string auto_import_alias_base(std::string_view module_name) {
  std::string_view last = module_name.substr(module_name.rfind('/') == std::string_view::npos
                                                 ? 0
                                                 : module_name.rfind('/') + 1);
  // A trailing slash leaves no last component, so the whole name is used: "lib/" becomes "lib_".
  if (last.empty()) last = module_name;
  std::string base(last);
  for (char& c : base) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) c = '_';
  }
  // A base that is still no valid identifier gets a leading underscore.
  if (!zarn_hir::is_valid_identifier(base)) base.insert(base.begin(), '_');
  return base;
}

// Sends the reference at the offset to the rule for bare names or for paths. Empty when there is
// no analysis or no reference there.
std::vector<AutoImportCandidate> auto_import_candidates(const DatabaseSnapshot& snapshot, FileId file,
                                                        std::uint32_t offset) {
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return {};
  const FileHir& hir = *analysis->hir;
  std::optional<zarn_hir::ReferenceId> reference = zarn_hir::reference_at_cursor(hir, offset);
  if (!reference) return {};
  const zarn_hir::Reference& ref = *hir.reference(*reference);
  // A reference that already resolves needs no import.
  if (ref.target) return {};
  if (ref.kind == zarn_hir::ReferenceKind::Name) {
    return auto_import_candidates_for_name_at(snapshot, file, ref.name, ref.range);
  }
  if (ref.kind != zarn_hir::ReferenceKind::PathSegment) return {};
  std::optional<zarn_hir::ExprId> expr = zarn_hir::expr_at_offset(hir, ref.range.start);
  if (!expr) return {};
  const zarn_hir::PathExprInfo* path = zarn_hir::path_expr(hir, *expr);
  // The cursor must be on the path's last segment; earlier ones are qualifiers, not the name to
  // import.
  if (path == nullptr || path->segments.empty() || path->segments.back() != *reference) return {};
  std::vector<std::string> parts;
  // The segments are prefixed with "global", so a global path to `foo` becomes module path
  // "global" and name `foo`, which the path rule matches against any module.
  if (path->is_global) {
    parts.emplace_back("global");
    for (zarn_hir::ReferenceId segment : path->segments) parts.push_back(hir.reference(segment)->name);
  } else if (auto qualified = zarn_hir::qualified_path_parts(hir, *expr)) {
    parts = std::move(*qualified);
  }
  if (parts.empty()) return {};
  std::string name = parts.back();
  parts.pop_back();
  return auto_import_candidates_for_module_path_at(snapshot, file, parts, name, ref.range);
}

// The rule for bare names. Each candidate replaces `range` with alias, `::` and export name,
// either through an import the file already has or through a new one.
std::vector<AutoImportCandidate> auto_import_candidates_for_name_at(const DatabaseSnapshot& snapshot, FileId file,
                                                                    std::string_view name, TextRange range) {
  std::optional<Requester> requester = requester_of(snapshot, file);
  if (!requester) return {};
  const std::string query = zarn_base::ascii_lowercase(name);
  const std::vector<LinkedModuleImport> links = snapshot.linked_imports(file);
  const FileHir& hir = *requester->analysis->hir;
  std::vector<AutoImportCandidate> out;
  for (const LocatedModuleExport& e : snapshot.exports()) {
    if (!name_matches(e, query)) continue;
    AutoImportCandidate candidate;
    if (!export_fields(snapshot, *requester, e, range, candidate)) continue;
    // An existing file-level import of the module with an alias is reused.
    const zarn_hir::Name* existing = nullptr;
    // The first file-level import linked to the target file decides. If it has no alias,
    // `existing` stays null and a new import is offered.
    for (const LinkedModuleImport& link : links) {
      if (link.target_file_id != e.file_id) continue;
      const zarn_hir::ImportDirective* import = hir.import(zarn_hir::ImportId::from_index(link.import_index));
      if (import == nullptr || !import->at_file_level) continue;
      existing = import_alias_name(*requester->analysis, link.import_index);
      break;
    }
    if (existing != nullptr) {
      candidate.alias = *existing;
    } else {
      // Each candidate is an alternative, so aliases are checked against the file and not against
      // other candidates: two exports of one module both get the same alias.
      candidate.alias = free_alias(*requester, auto_import_alias_base(candidate.module_name));
      new_import(*requester, candidate);
    }
    candidate.qualified_text = candidate.alias + "::" + candidate.name;
    out.push_back(std::move(candidate));
  }
  sort_and_deduplicate(out);
  return out;
}

// The rule for `qualifier::name`, where the qualifier is already written and the new import has to
// supply it as its alias.
std::vector<AutoImportCandidate> auto_import_candidates_for_module_path_at(const DatabaseSnapshot& snapshot,
                                                                           FileId file,
                                                                           const std::vector<std::string>& module_path,
                                                                           std::string_view name, TextRange range) {
  std::optional<Requester> requester = requester_of(snapshot, file);
  // A single qualifier is handled; for a longer path such as `a::b::name` the result is empty.
  if (!requester || module_path.size() != 1) return {};
  const std::string& qualifier = module_path.front();
  // A qualifier that is an alias already belongs to an import, and a second import under it would
  // clash.
  if (requester->aliases.contains(qualifier)) return {};
  const bool any_module = qualifier == "global";
  const std::string query = zarn_base::ascii_lowercase(name);
  std::vector<AutoImportCandidate> out;
  for (const LocatedModuleExport& e : snapshot.exports()) {
    if (!name_matches(e, query)) continue;
    AutoImportCandidate candidate;
    if (!export_fields(snapshot, *requester, e, range, candidate)) continue;
    // The qualifier must equal the alias the module would get, case included: `my_utils::parse`
    // accepts "lib/my-utils" but not "lib/utils".
    if (!any_module && auto_import_alias_base(candidate.module_name) != qualifier) continue;
    candidate.alias = qualifier;
    new_import(*requester, candidate);
    // The range covers just the last segment, so repeating the qualifier here would double it in
    // the source.
    candidate.qualified_text = candidate.name;
    out.push_back(std::move(candidate));
  }
  // Sorting comes last because it reads `path_depth`, which `new_import` sets.
  sort_and_deduplicate(out);
  return out;
}

// Drops the ".zarn" extension and, for a target below the importer's directory, that directory.
// From "/ws/src/main.zarn", the target "/ws/src/lib/util.zarn" becomes "lib/util";
// "/ws/other/x.zarn" lies outside and becomes "/ws/other/x".
std::optional<std::string> auto_import_module_name(std::string_view importer_path, std::string_view target_path) {
  std::string target(target_path);
  const std::size_t name_start = target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1;
  const std::size_t dot = target.rfind('.');
  // The extension of the last component; a leading dot starts no extension.
  if (dot != std::string::npos && dot > name_start && target.compare(dot, std::string::npos, ".zarn") == 0) {
    target.erase(dot);
  }
  const std::size_t importer_slash = importer_path.rfind('/');
  // The prefix must be followed by a slash, so that directory "/ws/src" does not match
  // "/ws/src2/a". An importer path without a slash leaves the target whole.
  if (importer_slash != std::string_view::npos) {
    // The importer's directory ("/" for a file at the root).
    const std::string_view directory = importer_path.substr(0, importer_slash == 0 ? 1 : importer_slash);
    if (directory == "/") {
      if (target.starts_with('/')) target.erase(0, 1);
    } else if (target.size() > directory.size() && target.starts_with(directory) && target[directory.size()] == '/') {
      target.erase(0, directory.size() + 1);
    }
  }
  // Runs after the prefix is cut, so the directory is compared with the separators the paths came
  // with.
  std::replace(target.begin(), target.end(), '\\', '/');
  if (target.empty()) return std::nullopt;
  return target;
}

// The line breaks fit the place chosen by `auto_import_insertion_offset`, so both need the same
// imports and text. After an existing import the statement starts on a new line; in a blank file
// it stands alone; before other code a blank line follows it.
std::string auto_import_insert_text(std::size_t import_count, std::string_view text, std::string_view module_name,
                                    std::string_view alias) {
  std::string statement = "import \"";
  statement.append(module_name).append("\" as ").append(alias).append(";");
  if (import_count > 0) return "\n" + statement;
  if (leading_white_space(text) == text.size()) return statement;
  return statement + "\n\n";
}

// The end of the last import given, which relies on statement order; otherwise the first byte
// after the leading white space, so "\n\nx" gives 2.
std::uint32_t auto_import_insertion_offset(std::span<const zarn_hir::ImportDirective* const> imports,
                                           std::string_view text) {
  if (!imports.empty()) return imports.back()->range.end;
  return static_cast<std::uint32_t>(leading_white_space(text));
}

// The `db::` prefix is needed in these forwarders: an unqualified call would find the member of
// the same name and not the free function.
std::vector<AutoImportCandidate> DatabaseSnapshot::auto_import_candidates(FileId file, std::uint32_t offset) const {
  return db::auto_import_candidates(*this, file, offset);
}

std::vector<AutoImportCandidate> DatabaseSnapshot::auto_import_candidates_for_name_at(FileId file,
                                                                                      std::string_view name,
                                                                                      TextRange range) const {
  return db::auto_import_candidates_for_name_at(*this, file, name, range);
}

std::vector<AutoImportCandidate> DatabaseSnapshot::auto_import_candidates_for_module_path_at(
    FileId file, const std::vector<std::string>& module_path, std::string_view name, TextRange range) const {
  return db::auto_import_candidates_for_module_path_at(*this, file, module_path, name, range);
}

}  // namespace zarn_db::db
