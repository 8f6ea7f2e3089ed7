/*
 * Turns a cursor offset in one file into a rename plan and, given a new name, into text edits and
 * possibly a file move. prepare_rename_at loads the file's model and tries module_rename,
 * field_rename and symbol_rename in turn, each passing the offset on by returning none. The module
 * case works on paths: it derives where the file would land, looks for a file already there and
 * rewrites the import literals that link to it. The other two replace ranges the snapshot reports.
 * Nothing is applied here; besides its arguments and the snapshot, the code reads only the working
 * directory.
 */
#include "zarn_ide/navigation/rename.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>

#include "zarn_base/strings.h"
#include "zarn_hir/query.h"
#include "zarn_hir/rename.h"
#include "zarn_ide/analysis.h"
#include "zarn_vfs/path.h"

namespace zarn_ide::navigation::rename {
namespace {

namespace vpath = zarn_vfs::path;
using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_db::db::DatabaseSnapshot;
using zarn_vfs::FileId;

/// The last component of a path, trailing separators ignored.
std::string_view file_name(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The extension of the path's file name: the text after its last dot, when
/// that dot is not the name's first character.
std::optional<std::string_view> extension_of(std::string_view path) {
  std::string_view name = file_name(path);
  // The ".." test matters: its last dot is at index 1, so the check below would otherwise report
  // an empty extension.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  // A leading dot marks no extension, so ".config" has none. "a.tar.gz" gives "gz", and "a." gives
  // an extension that is present but empty.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

/// A path split into its prefix (a drive "C:" or a share "//host/share"),
/// whether it is rooted, and its named components ("." dropped).
struct SplitPath {
  // The views point into the string given to split_path, which must outlive this struct. Prefixes
  // are later compared as plain text, so "C:" and "c:" count as different.
  std::string_view prefix;
  bool rooted = false;
  std::vector<std::string_view> components;
};

// Splits without resolving: ".." stays an ordinary component. "C:/a/./b" gives prefix "C:",
// rooted, and the components "a" and "b".
SplitPath split_path(std::string_view path) {
  SplitPath out;
  std::size_t pos = 0;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    // A drive alone does not make the path rooted: "C:a" stays unrooted, while the separator after
    // the colon in "C:/a" sets the flag further down.
    out.prefix = path.substr(0, 2);
    pos = 2;
  } else if (path.size() > 2 && is_sep(path[0]) && is_sep(path[1]) && !is_sep(path[2])) {
    // A share: "//host/share".
    std::size_t host_end = path.find_first_of("/\\", 2);
    // With no separator after the host, as in "//host", the whole text becomes the prefix. The
    // test also keeps host_end + 1 from being computed from npos.
    std::size_t share_end = host_end == std::string_view::npos ? path.size() : path.find_first_of("/\\", host_end + 1);
    if (share_end == std::string_view::npos) share_end = path.size();
    out.prefix = path.substr(0, share_end);
    // Set here because "//host/share" may end right after the share, leaving no separator for the
    // check below to find.
    out.rooted = true;
    pos = share_end;
  }
  if (pos < path.size() && is_sep(path[pos])) out.rooted = true;
  while (pos < path.size()) {
    while (pos < path.size() && is_sep(path[pos])) ++pos;
    std::size_t end = pos;
    while (end < path.size() && !is_sep(path[end])) ++end;
    std::string_view part = path.substr(pos, end - pos);
    // A trailing separator leaves an empty last part, which is dropped here, so "a/b/" and "a/b"
    // split alike.
    if (!part.empty() && part != ".") out.components.push_back(part);
    pos = end;
  }
  return out;
}

/// The process's working directory; none when it cannot be read.
std::optional<std::string> working_directory() {
  std::error_code failed;
  // The overload taking an error code reports failure through it instead of throwing, so an
  // unreadable directory becomes none.
  std::filesystem::path cwd = std::filesystem::current_path(failed);
  if (failed) return std::nullopt;
  return cwd.string();
}

std::string trimmed(std::string_view text) { return std::string(zarn_base::trim_white_space(text)); }

/// Whether the import literal at `index` of the file's model is a string
/// literal whose range contains `offset`.
std::optional<std::size_t> module_literal_at(const zarn_hir::FileHir& hir, TextSize offset) {
  for (std::size_t i = 0; i < hir.imports.size(); ++i) {
    const auto& import = hir.imports[zarn_hir::ImportId::from_index(i)];
    if (!import.module_range || !import.module_range->contains(offset)) continue;
    if (import.module_kind != zarn_hir::ImportModuleKind::Path) continue;
    // The position in the import list is returned, not the import itself, because module_rename
    // also needs it to look up the link.
    return i;
  }
  return std::nullopt;
}

/// One text edit per file, files by id, edits by range start then end.
SourceChange change_from_occurrences(const std::vector<StaticImportOccurrence>& occurrences) {
  SourceChange change;
  for (const auto& occurrence : occurrences) {
    change.file_edits.push_back(FileTextEdit{occurrence.file_id, {TextEdit{occurrence.new_text, occurrence.range}}});
  }
  // Each occurrence was added as a file edit of its own, so two in one file are separate entries
  // until this call merges and orders them.
  normalize_source_change(change);
  return change;
}

std::optional<PreparedRename> module_rename(const DatabaseSnapshot& snapshot, FileId file,
                                            const zarn_hir::FileHir& hir, TextSize offset,
                                            std::optional<std::string_view> new_name) {
  auto index = module_literal_at(hir, offset);
  if (!index) return std::nullopt;
  auto link = snapshot.linked_import(file, *index);
  // An import that is not linked to a file has nothing to move, so the offset is left to the other
  // kinds of rename.
  if (!link) return std::nullopt;
  auto importer_path = snapshot.normalized_path(file);
  auto target_path = snapshot.normalized_path(link->target_file_id);
  if (!importer_path || !target_path) return std::nullopt;
  TextRange module_range = *hir.imports[zarn_hir::ImportId::from_index(*index)].module_range;

  PreparedRename prepared;
  if (!new_name) {
    // When only preparing, the current path stands in for the new one: just the ranges are used
    // and the rewritten texts are discarded.
    for (const auto& occurrence : collect_static_import_module_occurrences(snapshot, link->target_file_id, *target_path)) {
      prepared.plan.edits.push_back(FileReference{occurrence.file_id, occurrence.range, 1});
    }
    return prepared;
  }

  std::string name(*new_name);
  std::string new_path;
  // The new name is read the way the old import resolved. If "util" in "/w/a/main.zarn" links to
  // "/w/a/util.zarn", then "lib/tools" becomes "/w/a/lib/tools.zarn"; otherwise it is normalized
  // without the importer's directory and stays "lib/tools.zarn".
  if (!module_resolution_mode(*importer_path, *target_path, link->module_path)) {
    new_path = vpath::normalize_path(vpath::join(vpath::parent(*importer_path), module_path_with_extension(name)));
  } else {
    new_path = vpath::normalize_path(module_path_with_extension(name));
  }
  prepared.plan.new_name = name;
  // An issue does not end the work: the edits are still collected below, and only the source
  // change is withheld.
  if (trimmed(name).empty()) {
    prepared.plan.issues.push_back(RenameIssue{"module name cannot be empty", module_range, file});
  }
  // A relative path is moved to its place under the working directory (as
  // the import resolved): a file stored there is overwritten as well as one
  // stored under the path as written.
  std::vector<std::string> landing{new_path};
  if (!vpath::is_absolute(new_path)) {
    if (std::optional<std::string> cwd = working_directory()) {
      std::string resolved = vpath::normalize_path(vpath::join(*cwd, new_path));
      if (resolved != new_path) landing.push_back(std::move(resolved));
    }
  }
  for (const std::string& place : landing) {
    auto existing = snapshot.file_id(place);
    // Landing on the module's own file is no collision, so a name that leads back to the current
    // path is accepted.
    if (!existing || *existing == link->target_file_id) continue;
    prepared.plan.issues.push_back(RenameIssue{"renaming module `" + link->module_path +
                                                   "` would collide with existing file `" + place + "`",
                                               module_range, file});
    // One collision is enough to refuse the rename; going on could report both spellings of the
    // same place.
    break;
  }
  auto occurrences = collect_static_import_module_occurrences(snapshot, link->target_file_id, new_path);
  for (const auto& occurrence : occurrences) {
    prepared.plan.edits.push_back(FileReference{occurrence.file_id, occurrence.range, 1});
  }
  if (prepared.plan.issues.empty()) {
    SourceChange change = change_from_occurrences(occurrences);
    // The move travels in the same change as the literals that name the new path. Applying one
    // without the other would leave imports pointing at the wrong place.
    change.file_renames.push_back(FileRenameEdit{new_path, link->target_file_id});
    prepared.source_change = std::move(change);
  }
  return prepared;
}

/// Replaces every listed range by `new_text`: one text edit per file, files
/// by id, edits by range start then end.
SourceChange change_replacing(const std::vector<FileReference>& ranges, const std::string& new_text) {
  SourceChange change;
  for (const auto& reference : ranges) {
    change.file_edits.push_back(FileTextEdit{reference.file_id, {TextEdit{new_text, reference.range}}});
  }
  normalize_source_change(change);
  return change;
}

NavigationTarget target_of(const zarn_db::LocatedSymbolIdentity& declaration) {
  return NavigationTarget{declaration.file_id, declaration.identity.range, declaration.identity.range,
                          static_cast<std::uint8_t>(declaration.identity.kind)};
}

/// Whether some flag-0 reference is exactly the name of an object-map
/// literal field in its own file.
bool declares_a_literal_field(const DatabaseSnapshot& snapshot, const zarn_db::ProjectReferences& references) {
  // Grouping by file lets each model be fetched once and its ranges be sorted once.
  std::map<std::uint32_t, std::vector<TextRange>> declarations;
  for (const auto& reference : references.references) {
    if (reference.kind == 0) declarations[reference.file_id.value].push_back(reference.range);
  }
  for (auto& [file, ranges] : declarations) {
    auto hir = snapshot.hir(FileId(file));
    if (!hir) continue;
    // The binary search below needs sorted ranges. It matches a field only when start and end are
    // both equal; an overlap does not count.
    std::sort(ranges.begin(), ranges.end());
    for (const auto& field : hir->object_fields) {
      if (std::binary_search(ranges.begin(), ranges.end(), field.range)) return true;
    }
  }
  return false;
}

// A field can be under the cursor in two ways: as a key in an object-map literal, or as a
// reference of kind Field.
bool on_field(const zarn_hir::FileHir& hir, TextSize offset) {
  for (const auto& field : hir.object_fields) {
    if (field.range.contains(offset)) return true;
  }
  auto reference = zarn_hir::reference_at_offset(hir, offset);
  return reference && hir.references[*reference].kind == zarn_hir::ReferenceKind::Field;
}

std::optional<PreparedRename> field_rename(const DatabaseSnapshot& snapshot, FileId file, const zarn_hir::FileHir& hir,
                                           TextSize offset, std::optional<std::string_view> new_name) {
  if (!on_field(hir, offset)) return std::nullopt;
  auto references = snapshot.find_references(file, offset);
  // A field with no object-map literal declaring it among its references is not handled here;
  // returning none lets symbol_rename try it.
  if (!references || references->references.empty() || !declares_a_literal_field(snapshot, *references)) {
    return std::nullopt;
  }
  PreparedRename prepared;
  // An absent name is treated as an empty one, so a plan built only for preparing carries the
  // empty-name issue. module_rename differs: it returns before its checks in that case.
  std::string name(new_name.value_or(std::string_view()));
  prepared.plan.new_name = name;
  // Trimming serves only this test. The name itself keeps its white space and goes untrimmed to
  // the identifier check.
  if (trimmed(name).empty()) {
    prepared.plan.issues.push_back(RenameIssue{"field name cannot be empty", TextRange::empty_at(offset), file});
  } else if (!zarn_hir::is_valid_identifier(name)) {
    prepared.plan.issues.push_back(
        RenameIssue{"field name must be a valid identifier", TextRange::empty_at(offset), file});
  }
  for (const auto& declaration : references->declarations) prepared.plan.targets.push_back(target_of(declaration));
  for (const auto& reference : references->references) {
    prepared.plan.edits.push_back(FileReference{reference.file_id, reference.range, reference.kind});
  }
  if (new_name && prepared.plan.issues.empty()) prepared.source_change = change_replacing(prepared.plan.edits, name);
  return prepared;
}

std::optional<PreparedRename> symbol_rename(const DatabaseSnapshot& snapshot, FileId file, TextSize offset,
                                            std::optional<std::string_view> new_name) {
  // No name checks are made here: the issues that decide whether a change is built come from the
  // database's plan.
  auto plan = snapshot.rename_plan(file, offset, std::string(new_name.value_or(std::string_view())));
  if (!plan) return std::nullopt;
  PreparedRename prepared;
  prepared.plan = rename_plan_from_db(*plan);
  if (new_name && prepared.plan.issues.empty()) {
    prepared.source_change = change_replacing(prepared.plan.edits, prepared.plan.new_name);
  }
  return prepared;
}

}  // namespace

bool module_resolution_mode(std::string_view importer_path, std::string_view target_path,
                            std::string_view import_path) {
  // Both sides are normalized so that different spellings of one path compare equal. From
  // "/w/app/main.zarn", the import "util" gives "/w/app/util.zarn": false for that target, true
  // for "/w/lib/util.zarn".
  std::string beside =
      vpath::normalize_path(vpath::join(vpath::parent(importer_path), module_path_with_extension(import_path)));
  return beside != vpath::normalize_path(target_path);
}

std::string module_path_with_extension(std::string_view path) {
  std::string_view name = file_name(path);
  // Any text after a later dot counts as an extension, so "v1.2" is returned unchanged and does
  // not become "v1.2.zarn".
  if (name.empty() || name == "." || name == ".." || extension_of(path)) return std::string(path);
  // Without dropping trailing separators, "a/util/" would become "a/util/.zarn" instead of
  // "a/util.zarn".
  std::string_view base = path;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.remove_suffix(1);
  std::string out(base);
  out += ".zarn";
  return out;
}

std::optional<std::string> relative_module_path(std::string_view dir, std::string_view path) {
  SplitPath from = split_path(dir);
  SplitPath to = split_path(path);
  if (from.prefix != to.prefix || from.rooted != to.rooted) return std::nullopt;
  // From "/w/app/ui" to "/w/lib/x.zarn" only "w" is shared, so two ".." and then "lib/x.zarn" give
  // "../../lib/x.zarn". Components are compared as text, so an unresolved ".." in either path
  // would count as a name. Equal paths give an empty string.
  std::size_t common = 0;
  while (common < from.components.size() && common < to.components.size() &&
         from.components[common] == to.components[common]) {
    ++common;
  }
  std::string out;
  auto append = [&](std::string_view part) {
    if (!out.empty()) out += '/';
    out += part;
  };
  for (std::size_t i = common; i < from.components.size(); ++i) append("..");
  for (std::size_t i = common; i < to.components.size(); ++i) append(to.components[i]);
  return out;
}

std::vector<StaticImportOccurrence> collect_static_import_module_occurrences(const DatabaseSnapshot& snapshot,
                                                                             FileId target,
                                                                             std::string_view new_path) {
  std::vector<StaticImportOccurrence> out;
  auto old_target_path = snapshot.normalized_path(target);
  if (!old_target_path) return out;
  const auto new_extension = extension_of(new_path);
  const auto old_extension = extension_of(*old_target_path);
  // Only files with links can hold an occurrence: the link table lists
  // them without a walk over every file.
  std::vector<FileId> importers;
  importers.reserve(snapshot.linked_import_map().size());
  for (const auto& [importer, links] : snapshot.linked_import_map()) {
    if (!links) continue;
    for (const auto& link : *links) {
      // One matching link is enough to list the importer. Stopping here keeps it from being listed
      // twice; the loop below visits all its links anyway.
      if (link.target_file_id == target) {
        importers.push_back(importer);
        break;
      }
    }
  }
  for (FileId importer : importers) {
    auto hir = snapshot.hir(importer);
    auto importer_path = snapshot.normalized_path(importer);
    if (!hir || !importer_path) continue;
    // The lookup and the dereference both hold because the importers were taken from this same
    // map, with null link lists skipped.
    for (const auto& link : *snapshot.linked_import_map().at(importer)) {
      if (link.target_file_id != target) continue;
      const auto* import = hir->import(zarn_hir::ImportId::from_index(link.import_index));
      if (import == nullptr || !import->module_range || !import->module_path) continue;
      std::string text;
      // Judged by the old target and the old import text, so each literal keeps its style: the new
      // path as given, or one relative to its importer.
      if (module_resolution_mode(*importer_path, *old_target_path, link.module_path)) {
        text = std::string(new_path);
      } else {
        auto relative = relative_module_path(vpath::parent(*importer_path), new_path);
        // No relative form exists between different drives or shares, or between a rooted and an
        // unrooted path; such an import gets no edit.
        if (!relative) continue;
        text = std::move(*relative);
      }
      // A literal written without an extension stays that way only if the extension is unchanged:
      // "../lib/tools.zarn" has 17 characters, and 17 - 4 - 1 = 12 leaves "../lib/tools". A
      // changed extension must be spelled out, since a bare name is completed with ".zarn".
      if (!extension_of(link.module_path) && new_extension == old_extension && new_extension) {
        std::size_t cut = text.size() - new_extension->size() - 1;
        text.resize(cut);
      }
      std::replace(text.begin(), text.end(), '\\', '/');
      if (text.empty()) continue;
      const std::string& literal = *import->module_path;
      // The stored path includes its quotes, and the same quote character is reused around the new
      // text. Text without a matching first and last character is skipped.
      if (literal.size() < 2 || literal.front() != literal.back()) continue;
      out.push_back(StaticImportOccurrence{literal.front() + text + literal.back(), *import->module_range, importer});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const StaticImportOccurrence& a, const StaticImportOccurrence& b) {
    return std::pair(a.file_id.value, a.range.start) < std::pair(b.file_id.value, b.range.start);
  });
  // Only neighbours are compared, so the sort must come first. Entries are dropped only when text,
  // range and file are all equal.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Filters the plan alone: its issues and any source change already built keep their entries for
// other files.
void keep_only_file(PreparedRename& prepared, FileId file) {
  auto& targets = prepared.plan.targets;
  targets.erase(std::remove_if(targets.begin(), targets.end(),
                               [&](const NavigationTarget& target) { return target.file_id != file; }),
                targets.end());
  auto& edits = prepared.plan.edits;
  edits.erase(std::remove_if(edits.begin(), edits.end(),
                             [&](const FileReference& edit) { return edit.file_id != file; }),
              edits.end());
}

std::optional<PreparedRename> prepare_rename_at(const DatabaseSnapshot& snapshot, FileId file, std::uint32_t offset,
                                                std::optional<std::string_view> new_name) {
  auto hir = snapshot.hir(file);
  if (!hir) return std::nullopt;
  // A plan with issues still counts as an answer, so a refused module rename is reported and not
  // retried as a field or symbol.
  if (auto prepared = module_rename(snapshot, file, *hir, offset, new_name)) return prepared;
  if (auto prepared = field_rename(snapshot, file, *hir, offset, new_name)) return prepared;
  return symbol_rename(snapshot, file, offset, new_name);
}

}  // namespace zarn_ide::navigation::rename

namespace zarn_ide::navigation::rename {

// Order is kept and nothing is filtered, so an issue in the database's plan also keeps
// symbol_rename from building a change.
RenamePlan rename_plan_from_db(const zarn_db::ProjectRenamePlan& plan) {
  RenamePlan out;
  out.new_name = plan.new_name;
  for (const auto& identity : plan.identities) out.targets.push_back(target_of(identity));
  for (const auto& edit : plan.edits) out.edits.push_back(FileReference{edit.file_id, edit.range, edit.kind});
  for (const auto& issue : plan.issues) out.issues.push_back(RenameIssue{issue.message, issue.range, issue.file_id});
  return out;
}

std::optional<PreparedRename> prepare_rename_impl(const Analysis& analysis, zarn_vfs::FileId file,
                                                  std::uint32_t offset, std::optional<std::string_view> new_name) {
  return prepare_rename_at(analysis.snapshot(), file, offset, new_name);
}

}  // namespace zarn_ide::navigation::rename
