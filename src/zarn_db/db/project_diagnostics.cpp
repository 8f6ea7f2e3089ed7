/*
 * Turns one file's syntax errors and semantic diagnostics into project diagnostics by checking
 * them against the rest of the workspace. Four stages append to one list: the first drops, keeps
 * or replaces semantic diagnostics, the next two check imports and their members, and the last
 * reports plain calls to functions that read names of their callers' scope. The first and last
 * stage share a memo that lives for one run, because finding the calls that reach a function means
 * walking import links between files. The combined list is then sorted and stripped of repeats.
 */
#include "zarn_db/db/project_diagnostics.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "zarn_db/db/imports.h"
#include "zarn_db/db/module_completions.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/call_query.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {

using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_hir::FileHir;
using zarn_hir::ReferenceId;
using zarn_hir::SemanticDiagnostic;
using zarn_hir::SemanticDiagnosticKind;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;

// Tags are compared by content, and a null tag list equals an empty one, so two diagnostics do not
// differ by how the absence of tags is stored.
bool operator==(const ProjectDiagnostic& a, const ProjectDiagnostic& b) {
  auto tags_of = [](const ProjectDiagnostic& d) {
    return d.tags ? *d.tags : std::vector<ProjectDiagnosticTag>{};
  };
  return a.message == b.message && a.code == b.code && a.range == b.range && a.related_range == b.related_range &&
         a.severity == b.severity && a.kind == b.kind && tags_of(a) == tags_of(b);
}

// Builds a stable text form, such as "linked-import/broken". The alternatives are tested one after
// the other and the last return takes whatever is left, so a new alternative needs its own test
// above it or it would print as the caller-scope code.
std::string project_diagnostic_code_string(const ProjectDiagnosticCode& code) {
  if (const auto* syntax = code.as_syntax()) {
    if (syntax->is_other()) return "syntax/other:" + std::string(syntax->other_message());
    return "syntax/" + std::string(syntax->code_name());
  }
  if (const auto* semantic = code.as_semantic()) return "semantic/" + std::string(zarn_hir::code_name(semantic->tag));
  if (std::holds_alternative<ProjectDiagnosticCode::LinkedImportBroken>(code.value)) return "linked-import/broken";
  if (std::holds_alternative<ProjectDiagnosticCode::LinkedImportAmbiguous>(code.value)) return "linked-import/ambiguous";
  if (std::holds_alternative<ProjectDiagnosticCode::ImportMemberUnresolved>(code.value)) {
    return "import-member/unresolved";
  }
  return "call/caller-scope-required";
}

std::ostream& operator<<(std::ostream& os, const ProjectDiagnostic& d) {
  os << project_diagnostic_code_string(d.code) << " " << d.range.start << ".." << d.range.end;
  if (d.related_range) os << " related " << d.related_range->start << ".." << d.related_range->end;
  os << " severity " << int(d.severity) << " kind " << int(d.kind);
  // The word is printed for a non-empty tag list, without looking at which tags it holds.
  if (d.tags && !d.tags->empty()) os << " unnecessary";
  return os << " \"" << d.message << "\"";
}

namespace {

// Diagnostics without tags share this one empty list instead of allocating their own. It is built
// on first use, which the language makes safe between threads, and its elements are const, so
// sharing cannot leak a change.
const std::shared_ptr<const std::vector<ProjectDiagnosticTag>>& no_tags() {
  static const auto tags = std::make_shared<const std::vector<ProjectDiagnosticTag>>();
  return tags;
}

const std::shared_ptr<const std::vector<ProjectDiagnosticTag>>& unnecessary_tags() {
  // The arguments are a count and a value: a list of one tag.
  static const auto tags =
      std::make_shared<const std::vector<ProjectDiagnosticTag>>(1, ProjectDiagnosticTag::Unnecessary);
  return tags;
}

// Replaces the first "{}" only and does not look at the inserted text again, so a module name that
// itself contains "{}" stays as written. In "module `{}`" the placeholder is at 8, so the result
// is the first 8 characters, the argument and what follows from 10. A pattern without a
// placeholder comes back unchanged.
std::string replace_placeholder(std::string_view pattern, std::string_view argument) {
  const auto at = pattern.find("{}");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string out;
  out.reserve(pattern.size() + argument.size());
  out.append(pattern.substr(0, at)).append(argument).append(pattern.substr(at + 2));
  return out;
}

// Carries a semantic diagnostic over with its message, code and ranges intact. Constant conditions
// and unused symbols get severity 1, the others 0, and unused symbols alone get the unnecessary
// tag.
ProjectDiagnostic passed_on(const SemanticDiagnostic& d) {
  ProjectDiagnostic out;
  out.message = d.message;
  out.code = ProjectDiagnosticCode::semantic(d.code);
  out.range = d.range;
  out.related_range = d.related_range;
  const bool warning = d.kind == SemanticDiagnosticKind::ConstantCondition || d.kind == SemanticDiagnosticKind::UnusedSymbol;
  out.severity = warning ? 1 : 0;
  out.kind = ProjectDiagnosticKind::Semantic;
  out.tags = d.kind == SemanticDiagnosticKind::UnusedSymbol ? unnecessary_tags() : no_tags();
  return out;
}

// Builds a diagnostic of severity 0 without tags, for findings the stages make themselves rather
// than pass on.
ProjectDiagnostic error(std::string message, ProjectDiagnosticCode code, TextRange range,
                        std::optional<TextRange> related, ProjectDiagnosticKind kind) {
  return ProjectDiagnostic{std::move(message), std::move(code), range, related, 0, kind, no_tags()};
}

/// The reference with exactly this range, else the innermost one at its
/// start.
std::optional<ReferenceId> reference_for_range(const FileHir& hir, TextRange range) {
  // Name tokens do not overlap, so for a non-empty range the innermost
  // reference at its start is the one with exactly that range when there
  // is one (the first in table order on ties, as the exact lookup), and
  // the fallback otherwise: one indexed lookup instead of a table scan.
  if (range.start < range.end) return zarn_hir::reference_at_offset(hir, range.start);
  // Only empty ranges get here. The name that starts at the same offset may be another reference,
  // so an exact match is tried before it.
  if (auto exact = zarn_hir::reference_at(hir, range)) return exact;
  return zarn_hir::reference_at_offset(hir, range.start);
}

// Orders by file, then position, then name. Symbols at one place in a file are told apart by name
// only, so ties are possible and are left to the stable sort.
bool located_less(const LocatedSymbolIdentity& a, const LocatedSymbolIdentity& b) {
  return std::tie(a.file_id, a.identity.range.start, a.identity.name) <
         std::tie(b.file_id, b.identity.range.start, b.identity.name);
}

// Brings repeats together before `unique`, which compares neighbours only. The lookups gather
// targets from several sources, so the same symbol often arrives more than once.
void sort_unique(std::vector<LocatedSymbolIdentity>& list) {
  std::stable_sort(list.begin(), list.end(), located_less);
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

/// A file's references that can name a module path's targets (those whose
/// innermost expression is a path: every other reference has none), ordered
/// by start, so that the ones inside a callee range are found by binary
/// search instead of a table scan, and a long chain of calls whose callees
/// nest does not visit the names of the whole chain at every call.
struct ReferencesByStart {
  std::vector<std::pair<TextSize, ReferenceId>> entries;

  // Does one expression lookup per reference of the file, which is why the result is worth keeping
  // across calls. References outside path expressions are dropped here, once, instead of at each
  // callee.
  explicit ReferencesByStart(const FileHir& hir) {
    for (std::size_t i = 0; i < hir.references.size(); ++i) {
      const ReferenceId id = ReferenceId::from_index(i);
      const std::optional<zarn_hir::ExprId> expr = zarn_hir::expr_at_offset(hir, hir.references[id].range.start);
      if (!expr || hir.exprs[*expr].kind != zarn_hir::ExprKind::Path) continue;
      entries.emplace_back(hir.references[id].range.start, id);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  /// The references whose range lies inside `range`, in table order.
  std::vector<ReferenceId> inside(const FileHir& hir, TextRange range) const {
    std::vector<ReferenceId> out;
    // Starts at the first entry not before the range and stops past its end, then checks where
    // each reference ends. For 10..20, a name at 8..12 is skipped, 10..13 is taken, and 18..25 is
    // visited but refused.
    auto it = std::lower_bound(entries.begin(), entries.end(), range.start,
                               [](const auto& entry, TextSize start) { return entry.first < start; });
    std::size_t visited = 0;
    for (; it != entries.end() && it->first <= range.end; ++it, ++visited) {
      if (hir.references[it->second].range.end <= range.end) out.push_back(it->second);
    }
    zarn_hir::count_scan(visited);
    // The entries were met by position; sorting by id restores table order.
    std::sort(out.begin(), out.end());
    return out;
  }
};

/// Per-call memo of the per-file reference orders.
class ReferenceOrders {
 public:
  // The key is the file alone, so the first model handed in for a file decides its order for the
  // life of the memo. The returned reference stays valid while other files are added, since an
  // unordered map does not move its elements.
  const ReferencesByStart& of(FileId file, const FileHir& hir) {
    auto found = orders_.find(file);
    if (found == orders_.end()) found = orders_.emplace(file, ReferencesByStart(hir)).first;
    return found->second;
  }

 private:
  std::unordered_map<FileId, ReferencesByStart> orders_;
};

// Collects the import targets of all path names inside the callee. The callee's own reference is
// only a fallback for when that gives nothing, which includes calls without a callee range.
std::vector<LocatedSymbolIdentity> linked_targets_of_call(const DatabaseSnapshot& snapshot, FileId file,
                                                          const FileHir& hir, const zarn_hir::CallSite& call,
                                                          const ReferencesByStart& references) {
  std::vector<LocatedSymbolIdentity> out;
  if (call.callee_range) {
    for (ReferenceId reference : references.inside(hir, *call.callee_range)) {
      for (auto& target : snapshot.linked_import_targets_for_path_reference(file, hir, reference)) {
        out.push_back(std::move(target));
      }
    }
  }
  if (out.empty() && call.callee_reference) {
    out = snapshot.linked_import_targets_for_path_reference(file, hir, *call.callee_reference);
  }
  sort_unique(out);
  return out;
}

// Tests the cheap answer first: symbol ids count within a file, so an equal callee symbol proves a
// match only when the files are the same. After that come the import targets and then the
// workspace symbols at the callee's start, which stops at the first hit. A call without a callee
// symbol compares unequal to `target_symbol`.
bool targets_function(const DatabaseSnapshot& snapshot, FileId target_file, SymbolId target_symbol, FileId file,
                      const FileHir& hir, const zarn_hir::CallSite& call, const ReferencesByStart& references) {
  if (file == target_file && call.callee_symbol == target_symbol) return true;
  auto matches = [&](const LocatedSymbolIdentity& located) {
    return located.file_id == target_file && located.identity.kind == SymbolKind::Function &&
           located.identity.symbol == target_symbol;
  };
  for (const auto& located : linked_targets_of_call(snapshot, file, hir, call, references)) {
    if (matches(located)) return true;
  }
  if (call.callee_range) {
    for (const auto& located : snapshot.project_targets_at(file, call.callee_range->start)) {
      if (matches(located)) return true;
    }
  }
  return false;
}

/// The range a call's diagnostic is shown at.
TextRange shown_range(const zarn_hir::CallSite& call) { return call.callee_range ? *call.callee_range : call.range; }

/// What one `project_semantic_diagnostics` call remembers.
struct DiagnosticsMemo {
  // Shared by the calls checked in one run, so that a file's references are sorted once however
  // many of its calls are looked at.
  ReferenceOrders references;
  /// Plain call sites (file, range) per captured function of this file.
  std::unordered_map<SymbolId, std::vector<std::pair<FileId, TextRange>>> plain_calls;
  /// Per file: its captured functions, each with the capture of its first
  /// diagnostic that names it.
  std::unordered_map<FileId, std::unordered_map<SymbolId, CallerScopeCapture>> captures;
  /// Per (file, call): the functions its module paths and its callee
  /// position stand for (sorted, without repeats).
  std::unordered_map<std::uint64_t, std::vector<LocatedSymbolIdentity>> call_targets;
  /// `project_targets_at` per (file, offset).
  std::unordered_map<std::uint64_t, std::vector<LocatedSymbolIdentity>> project_targets;
  /// The linked files (with distances) of each identity group walked.
  std::map<std::vector<FileId>, std::vector<std::pair<FileId, std::size_t>>> linked_by_group;
  /// Per file: its longest module path.
  std::unordered_map<FileId, std::size_t> longest_paths;
};

/// The Function targets of a call through its module paths and through
/// the workspace symbols at its callee, remembered per call.
const std::vector<LocatedSymbolIdentity>& linked_and_project_targets(const DatabaseSnapshot& snapshot, FileId file,
                                                                     const FileHir& hir, zarn_hir::CallId call_id,
                                                                     DiagnosticsMemo& memo) {
  // The file takes the upper 32 bits and the call the lower ones, so equal call ids of two files
  // stay apart: file 2 and call 5 give 0x200000005.
  const std::uint64_t key = (std::uint64_t(file.value) << 32) | call_id.value;
  auto found = memo.call_targets.find(key);
  if (found != memo.call_targets.end()) return found->second;
  const zarn_hir::CallSite& call = hir.calls[call_id];
  std::vector<LocatedSymbolIdentity> targets =
      linked_targets_of_call(snapshot, file, hir, call, memo.references.of(file, hir));
  if (call.callee_range) {
    // Calls of a chain (`f()()`) share their callee's start: ask once.
    const std::uint64_t at = (std::uint64_t(file.value) << 32) | call.callee_range->start;
    // The key has the same layout as the one above but an offset in its lower half, which is why
    // these answers live in a map of their own.
    auto known = memo.project_targets.find(at);
    if (known == memo.project_targets.end()) {
      known = memo.project_targets.emplace(at, snapshot.project_targets_at(file, call.callee_range->start)).first;
    }
    for (const auto& target : known->second) targets.push_back(target);
  }
  // Filtering before the list is stored lets the readers of the memo compare file and symbol
  // without looking at the kind.
  std::erase_if(targets, [](const LocatedSymbolIdentity& t) { return t.identity.kind != SymbolKind::Function; });
  sort_unique(targets);
  // The reference stays valid while further calls are added, because an unordered map keeps its
  // elements in place.
  return memo.call_targets.emplace(key, std::move(targets)).first->second;
}

// Answers the question of targets_function through the memo. It goes from cheap to dear: the
// callee symbol of the same file, then the import targets, then the remembered list that includes
// the workspace symbols.
bool call_reaches(const DatabaseSnapshot& snapshot, FileId target_file, SymbolId target_symbol, FileId file,
                  const FileHir& hir, zarn_hir::CallId call_id, DiagnosticsMemo& memo) {
  if (file == target_file && hir.calls[call_id].callee_symbol == target_symbol) return true;
  // A module path naming the function answers before the workspace symbols
  // at the callee (the dearer half) are asked for.
  if (!memo.call_targets.contains((std::uint64_t(file.value) << 32) | call_id.value)) {
    // A hit here returns without storing anything, so the fuller list is still built if another
    // function is asked about this call. Once that list exists this step is skipped, as the list
    // already holds the function targets found this way.
    for (const LocatedSymbolIdentity& located :
         linked_targets_of_call(snapshot, file, hir, hir.calls[call_id], memo.references.of(file, hir))) {
      if (located.file_id == target_file && located.identity.symbol == target_symbol) return true;
    }
  }
  for (const LocatedSymbolIdentity& located : linked_and_project_targets(snapshot, file, hir, call_id, memo)) {
    if (located.file_id == target_file && located.identity.symbol == target_symbol) return true;
  }
  return false;
}

/// The files whose calls can reach the function. A call reaches a
/// function of another file only through the function's identity group
/// (files that declare the same function, where any local resolution may
/// lead to it) or through import links: a module path whose last name is
/// the function's, or an imported method of that name. So the group's
/// files qualify with all their calls, and the files that reach one of them
/// over links only with calls whose callee holds a module-path segment or a
/// member name of the function's name (a plain name in such a file resolves
/// to its own declarations, whose group is another).
struct CallingFiles {
  // Sorted and without repeats, and it includes the function's own file. The walk over links uses
  // it as its memo key, so the order matters.
  std::vector<FileId> group;
  /// With their link distance from the group, ascending by file.
  std::vector<std::pair<FileId, std::size_t>> linked;
};

// Finds the identity group first and then follows import links backwards from it, from each file
// to the files that import it. If file 2 imports file 1 and file 3 imports file 2, a function of
// file 1 gets file 2 at distance 1 and file 3 at distance 2.
CallingFiles files_that_can_call(const DatabaseSnapshot& snapshot, FileId file, SymbolId function,
                                 DiagnosticsMemo& memo) {
  const auto& importers = snapshot.link_importers();
  CallingFiles out;
  // The own file is put in by hand, so the group is not empty even when the workspace lookup finds
  // nothing.
  out.group.push_back(file);
  if (const CachedFileAnalysis* analysis = snapshot.analysis(file)) {
    for (const LocatedSymbolIdentity& located :
         snapshot.locate_symbol(zarn_hir::file_backed_symbol_identity(*analysis->hir, function))) {
      out.group.push_back(located.file_id);
    }
  }
  // One fixed order makes two functions with the same files share one memo entry, whatever order
  // their locations came in.
  std::sort(out.group.begin(), out.group.end());
  out.group.erase(std::unique(out.group.begin(), out.group.end()), out.group.end());
  // Functions of one group (usually the file alone) share the walk.
  auto known = memo.linked_by_group.find(out.group);
  if (known != memo.linked_by_group.end()) {
    out.linked = known->second;
    return out;
  }
  // Breadth first, so that each file gets its shortest distance.
  std::vector<std::pair<FileId, std::size_t>> queue;
  // Group members start at distance 0 and count as seen, so a member that imports another member
  // is not listed as linked as well.
  for (FileId member : out.group) queue.emplace_back(member, 0);
  std::unordered_set<FileId> seen(out.group.begin(), out.group.end());
  for (std::size_t next = 0; next < queue.size(); ++next) {
    // The pair is copied, not referenced: the `emplace_back` below may move the queue's storage
    // while `at` and `distance` are still in use.
    const auto [at, distance] = queue[next];
    auto found = importers.find(at);
    if (found == importers.end()) continue;
    for (FileId importer : *found->second) {
      // A file is taken on its first visit only. Breadth-first order makes that the shortest
      // distance, and it also ends the walk when files import each other in a circle.
      if (!seen.insert(importer).second) continue;
      queue.emplace_back(importer, distance + 1);
      out.linked.emplace_back(importer, distance + 1);
    }
  }
  // Each file occurs once, so the distance does not influence this order.
  std::sort(out.linked.begin(), out.linked.end());
  memo.linked_by_group.emplace(out.group, out.linked);
  return out;
}

/// The most names a module path of the file has before its last name (2
/// for `a::b::f`); 1 when it writes only `alias::name` paths.
std::size_t longest_module_path(const CachedFileAnalysis& analysis) {
  // Starts at 1 because an imported method or an `alias::name` path crosses one link even when no
  // longer path is recorded.
  std::size_t longest = 1;
  if (analysis.used_module_paths) longest = std::max(longest, analysis.used_module_paths->longest());
  return longest;
}

// A cheap filter on positions: does one of the name tokens lie wholly inside the callee? With the
// callee at 10..20, a spot at 12..15 passes, while 5..8 starts too early and 18..24 ends too late.
// A call with neither a callee range nor a reference that has a record does not pass.
bool callee_holds_spot(const FileHir& hir, const zarn_hir::CallSite& call, const std::vector<TextRange>& spots) {
  std::optional<TextRange> callee = call.callee_range;
  if (!callee && call.callee_reference) {
    if (const zarn_hir::Reference* ref = hir.reference(*call.callee_reference)) callee = ref->range;
  }
  if (!callee) return false;
  // `spots` are name tokens sorted by start: they do not overlap, so their
  // ends rise with their starts and the first one starting inside the
  // callee decides.
  auto it = std::lower_bound(spots.begin(), spots.end(), callee->start,
                             [](const TextRange& spot, TextSize start) { return spot.start < start; });
  for (; it != spots.end() && it->start <= callee->end; ++it) {
    if (it->end <= callee->end) return true;
  }
  return false;
}

// Lists the calls that reach the function without caller scope, in its own group and in the files
// linked to it. The memo is keyed by the function id alone, so one memo must serve functions of
// one file only.
const std::vector<std::pair<FileId, TextRange>>& plain_call_sites(const DatabaseSnapshot& snapshot, FileId file,
                                                                  SymbolId function, DiagnosticsMemo& memo) {
  auto found = memo.plain_calls.find(function);
  if (found != memo.plain_calls.end()) return found->second;
  std::vector<std::pair<FileId, TextRange>> sites;
  const CachedFileAnalysis* own = snapshot.analysis(file);
  const zarn_hir::Symbol* declared = own != nullptr ? own->hir->symbol(function) : nullptr;
  const std::string name = declared != nullptr ? declared->name.str() : std::string();
  const CallingFiles calling = files_that_can_call(snapshot, file, function, memo);
  // Distance 0 marks a file of the group, where all calls are candidates. At greater distances
  // only calls that spell the function's name are, which spares most files the costly target
  // lookup.
  auto scan = [&](FileId other, std::size_t distance) {
    const bool named_only = distance > 0;
    const CachedFileAnalysis* analysis = snapshot.analysis(other);
    if (analysis == nullptr) return;
    // A module path walks one link per name before its last, and an
    // imported method one link: a file further away than its longest path
    // reaches cannot call the function through links.
    if (distance > 1) {
      // `try_emplace` inserts 0 and tells whether the entry is new; only then is the path length
      // worked out. The memo serves the other functions of this run too, since the length belongs
      // to the calling file.
      auto [longest, fresh] = memo.longest_paths.try_emplace(other, 0);
      if (fresh) longest->second = longest_module_path(*analysis);
      // A file at distance 3 whose longest path is `a::b::f`, with two names before the last, is
      // left out here.
      if (longest->second < distance) return;
    }
    const FileHir& hir = *analysis->hir;
    // The only references through which a call outside the function's
    // identity group can reach it.
    Shared<std::vector<TextRange>> spots;
    if (named_only) {
      spots = snapshot.path_and_member_name_spots(other, name);
      // An unknown name list is treated like an empty one: the file has no call to offer.
      if (spots == nullptr || spots->empty()) return;
    }
    for (std::size_t i = 0; i < hir.calls.size(); ++i) {
      const zarn_hir::CallId call_id = zarn_hir::CallId::from_index(i);
      const zarn_hir::CallSite& call = hir.calls[call_id];
      // A call that already runs in the caller's scope is not a plain call and does not count.
      if (call.caller_scope) continue;
      // The position test comes before call_reaches, which may have to resolve import paths and
      // workspace symbols.
      if (named_only && !callee_holds_spot(hir, call, *spots)) continue;
      if (call_reaches(snapshot, file, function, other, hir, call_id, memo)) sites.emplace_back(other, shown_range(call));
    }
  };
  for (FileId other : calling.group) scan(other, 0);
  for (const auto& [other, distance] : calling.linked) scan(other, distance);
  // Ordered by file and shown range so that repeats become neighbours. Two calls shown at the same
  // range in one file count as one site.
  std::sort(sites.begin(), sites.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.start, a.second.end) < std::tie(b.first, b.second.start, b.second.end);
  });
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
  return memo.plain_calls.emplace(function, std::move(sites)).first->second;
}

// Lists the functions of a file that read names of an outer scope, worked out from the file's own
// stored diagnostics. A file without analysis gets an empty entry, so it is not asked again.
const std::unordered_map<SymbolId, CallerScopeCapture>& file_captures(const DatabaseSnapshot& snapshot, FileId file,
                                                                        DiagnosticsMemo& memo) {
  auto found = memo.captures.find(file);
  if (found != memo.captures.end()) return found->second;
  std::unordered_map<SymbolId, CallerScopeCapture> captures;
  if (const CachedFileAnalysis* analysis = snapshot.analysis(file)) {
    for (const SemanticDiagnostic& d : *analysis->diagnostics) {
      if (auto capture = unresolved_name_caller_scope_capture(snapshot, file, *analysis->hir, d)) {
        // `try_emplace` keeps the capture of the first diagnostic when a function has several such
        // names.
        captures.try_emplace(capture->symbol, *capture);
      }
    }
  }
  return memo.captures.emplace(file, std::move(captures)).first->second;
}

// Decides the fate of each semantic diagnostic. Unresolved modules are checked against the
// workspace links, unresolved names against known externals and the calls of the enclosing
// function, and all other kinds pass through unchanged.
void stage_semantic(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                    const zarn_hir::SemanticDiagnostics& diagnostics, DiagnosticsMemo& memo,
                    std::vector<ProjectDiagnostic>& out) {
  // The first import statement whose module name has each range, made once
  // on the first unresolved module: (start, end, statement), by range.
  std::vector<std::tuple<TextSize, TextSize, std::size_t>> import_at;
  bool imports_listed = false;
  // Finds the import statement a diagnostic speaks of by comparing ranges, as the diagnostic
  // carries no import id. The list is filled on the first question, so a file without unresolved
  // modules does not pay for it.
  auto statement_at = [&](TextRange range) -> std::optional<std::size_t> {
    if (!imports_listed) {
      imports_listed = true;
      for (std::size_t j = 0; j < hir.imports.size(); ++j) {
        const auto& import = hir.imports[zarn_hir::ImportId::from_index(j)];
        if (!import.module_reference) continue;
        const zarn_hir::Reference* ref = hir.reference(*import.module_reference);
        // Only imports whose module reference has a record get in, and the code below relies on
        // that when it reads the module's name without a test.
        if (ref != nullptr) import_at.emplace_back(ref->range.start, ref->range.end, j);
      }
      std::sort(import_at.begin(), import_at.end());
    }
    // Statement 0 in the probe sorts before the other entries of the same range, so the lower
    // bound is the first statement with that range. The range is compared afterwards because the
    // bound may also land on a larger one.
    auto found =
        std::lower_bound(import_at.begin(), import_at.end(), std::make_tuple(range.start, range.end, std::size_t{0}));
    if (found == import_at.end() || std::get<0>(*found) != range.start || std::get<1>(*found) != range.end) {
      return std::nullopt;
    }
    return std::get<2>(*found);
  };
  for (const SemanticDiagnostic& d : diagnostics) {
    if (d.kind == SemanticDiagnosticKind::UnresolvedImportModule) {
      const std::optional<std::size_t> statement = statement_at(d.range);
      if (!statement) {
        out.push_back(passed_on(d));
        continue;
      }
      const auto& import = hir.imports[zarn_hir::ImportId::from_index(*statement)];
      // Three outcomes follow. Without a link the diagnostic stays and each use of the alias gets
      // one too; with a link and at most one export it is dropped; with several exports an
      // ambiguity error takes its place.
      std::optional<LinkedModuleImport> link = snapshot.linked_import(file, *statement);
      if (!link) {
        out.push_back(passed_on(d));
        const std::string& name = hir.reference(*import.module_reference)->name;
        for (auto& use : linked_import_usage_diagnostics(
                 hir, *statement, ProjectDiagnosticKind::BrokenLinkedImport,
                 replace_placeholder("import alias no longer resolves because module `{}` is unavailable in the workspace",
                                     name))) {
          out.push_back(std::move(use));
        }
        continue;
      }
      // A link whose target has exactly one export, or none at all, resolves:
      // nothing to report (no export is no ambiguity).
      const std::size_t exports = link->target_exports ? link->target_exports->size() : 0;
      // Dropping the diagnostic is the point here: the file's own analysis could not resolve the
      // module, but the workspace can.
      if (exports <= 1) continue;
      out.push_back(error(replace_placeholder("ambiguous import module `{}` matches multiple workspace exports",
                                              link->module_path),
                          ProjectDiagnosticCode::linked_import_ambiguous(), d.range, import.range,
                          ProjectDiagnosticKind::AmbiguousLinkedImport));
      // The uses of the alias are reported as well, since each of them depends on the module that
      // could not be settled.
      for (auto& use : linked_import_usage_diagnostics(
               hir, *statement, ProjectDiagnosticKind::AmbiguousLinkedImport,
               replace_placeholder(
                   "import alias cannot be resolved uniquely because module `{}` matches multiple workspace exports",
                   link->module_path))) {
        out.push_back(std::move(use));
      }
      continue;
    }
    if (d.kind == SemanticDiagnosticKind::UnresolvedName) {
      // Names supplied by the host or declared in the file's comments are not errors, so nothing
      // is reported.
      if (unresolved_name_is_known_external(snapshot, file, hir, d.range)) continue;
      std::optional<CallerScopeCapture> capture = unresolved_name_caller_scope_capture(snapshot, file, hir, d);
      if (!capture) {
        out.push_back(passed_on(d));
        continue;
      }
      // The name can be found in the scope of a caller, so it is an error only if some call does
      // not hand that scope over. If function `f` reads an outer `x` and each call is `call!`, or
      // there is no call, the diagnostic goes away; one plain `f()` keeps it, and
      // stage_caller_scope_calls then reports such calls in the file that holds them.
      if (plain_call_sites(snapshot, file, capture->symbol, memo).empty()) continue;
      ProjectDiagnostic kept = passed_on(d);
      kept.severity = 0;
      kept.tags = no_tags();
      out.push_back(std::move(kept));
      continue;
    }
    out.push_back(passed_on(d));
  }
}

// Handles imports that spell their module as a static path. Imports with a module reference are
// left to stage_semantic, so the two stages do not report the same statement.
void stage_static_imports(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                          std::vector<ProjectDiagnostic>& out) {
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  const FileCommentDirectives* directives = analysis != nullptr ? analysis->comment_directives.get() : nullptr;
  for (std::size_t i = 0; i < hir.imports.size(); ++i) {
    const auto& import = hir.imports[zarn_hir::ImportId::from_index(i)];
    if (import.module_reference || !import.module_path) continue;
    if (snapshot.linked_import(file, i)) continue;
    std::optional<std::string> name = parse_static_import_module_name(*import.module_path);
    if (!name) continue;
    bool known = false;
    // A host module of that name settles the import without a workspace file.
    for (const HostModule& module : snapshot.semantics().modules) known = known || module.name == *name;
    // The file's own comments can declare a module or allow an import to stay unresolved; without
    // analysis there are no such directives to ask.
    if (directives != nullptr) {
      known = known || directives->declared_modules.contains(*name) ||
              directives->allowed_unresolved_imports.contains(*name);
    }
    if (known) continue;
    // Points at the module text when its range is known and at the whole statement otherwise.
    const TextRange range = import.module_range ? *import.module_range : import.range;
    // The shape of the name picks the message and code: a name like `lib/util` was meant as a file
    // and counts as a broken link, while a bare `util` counts as an unresolved module.
    if (module_name_looks_path_like(*name)) {
      out.push_back(error(replace_placeholder("import module `{}` does not resolve to an existing workspace file", *name),
                          ProjectDiagnosticCode::linked_import_broken(), range, import.range,
                          ProjectDiagnosticKind::BrokenLinkedImport));
    } else {
      out.push_back(error(replace_placeholder("unresolved import module `{}`", *name),
                          ProjectDiagnosticCode::semantic({zarn_hir::SemanticDiagnosticTag::UnresolvedImportModule, {}, {}}),
                          range, import.range, ProjectDiagnosticKind::Semantic));
    }
  }
}

// Checks names reached through an import that does link to a file. A name is reported only if it
// has no target and is not among the names completion offers for the module either.
void stage_import_members(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                          std::vector<ProjectDiagnostic>& out) {
  // The member names offered after each module path, asked once per path.
  std::map<std::vector<std::string>, std::set<std::string, std::less<>>> offered;
  for (std::size_t r = 0; r < hir.references.size(); ++r) {
    const ReferenceId id = ReferenceId::from_index(r);
    const zarn_hir::Reference& ref = hir.references[id];
    if (ref.kind != zarn_hir::ReferenceKind::PathSegment) continue;
    std::optional<zarn_hir::ExprId> expr = zarn_hir::expr_at_offset(hir, ref.range.start);
    if (!expr) continue;
    const zarn_hir::PathExprInfo* path = zarn_hir::path_expr(hir, *expr);
    // Only the last segment is judged, so `a::b::c` gives at most one diagnostic, placed at `c`,
    // even if an earlier segment is at fault.
    if (path == nullptr || path->segments.empty() || path->segments.back() != id) continue;
    std::optional<zarn_hir::ImportedModulePath> imported = zarn_hir::imported_module_path(hir, *expr);
    if (!imported || imported->parts.empty()) continue;
    // Without a link for the import itself no member can be looked up; the module stages speak for
    // that case.
    if (!snapshot.linked_import(file, imported->import.index())) continue;
    if (!snapshot.linked_import_targets_for_path_reference(file, hir, id).empty()) continue;
    // All parts but the last name the module. The test above made sure there is a part to leave
    // out.
    std::vector<std::string> module(imported->parts.begin(), imported->parts.end() - 1);
    auto members = offered.find(module);
    if (members == offered.end()) {
      std::set<std::string, std::less<>> names;
      for (const ImportedModuleCompletion& member : imported_module_completions(snapshot, file, module)) {
        names.insert(member.name);
      }
      members = offered.emplace(std::move(module), std::move(names)).first;
    }
    // A name can be offered without having a target, so an empty target list alone is not enough
    // to report it.
    if (members->second.contains(imported->parts.back())) continue;
    std::string joined;
    for (const std::string& part : imported->parts) {
      if (!joined.empty()) joined += "::";
      joined += part;
    }
    out.push_back(error(replace_placeholder("unresolved import member `{}`", joined),
                        ProjectDiagnosticCode::import_member_unresolved(), ref.range,
                        hir.imports[imported->import].range, ProjectDiagnosticKind::Semantic));
  }
}

// Looks at the same rule from the calling side: each plain call in this file is resolved to its
// functions, and those with a capture in their own file are reported at the call.
void stage_caller_scope_calls(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                              DiagnosticsMemo& memo, std::vector<ProjectDiagnostic>& out) {
  for (std::size_t i = 0; i < hir.calls.size(); ++i) {
    const zarn_hir::CallId call_id = zarn_hir::CallId::from_index(i);
    const zarn_hir::CallSite& call = hir.calls[call_id];
    if (call.caller_scope) continue;
    const TextRange shown = shown_range(call);
    // A call with an empty shown range leaves nothing to mark in the text.
    if (shown.start >= shown.end) continue;
    std::vector<LocatedSymbolIdentity> targets;
    if (call.callee_symbol) {
      const zarn_hir::Symbol* callee = hir.symbol(*call.callee_symbol);
      if (callee != nullptr && callee->kind == SymbolKind::Function) {
        // The symbol is widened to its workspace locations, so a function declared in several
        // files is checked in each of them.
        targets = snapshot.locate_symbol(zarn_hir::file_backed_symbol_identity(hir, *call.callee_symbol));
      }
    }
    for (const auto& target : linked_and_project_targets(snapshot, file, hir, call_id, memo)) targets.push_back(target);
    // Locations from the workspace lookup have not been filtered by kind yet, unlike the
    // remembered targets added above.
    std::erase_if(targets, [](const LocatedSymbolIdentity& t) { return t.identity.kind != SymbolKind::Function; });
    sort_unique(targets);
    // Each target with a capture gives its own diagnostic, so one call can get several, each
    // pointing to another declaration.
    for (const LocatedSymbolIdentity& target : targets) {
      // The target's file is asked, not the calling one, because symbol ids and diagnostics belong
      // to the file that declares the function.
      const auto& captures = file_captures(snapshot, target.file_id, memo);
      auto capture = captures.find(target.identity.symbol);
      if (capture == captures.end()) continue;
      out.push_back(error(replace_placeholder("call to `{}` must use caller scope (`call!`) because the function "
                                              "references outer-scope names",
                                              capture->second.function_name),
                          ProjectDiagnosticCode::caller_scope_required(), shown, capture->second.declaration_range,
                          ProjectDiagnosticKind::Semantic));
    }
  }
}

}  // namespace

// Joins syntax errors and semantic diagnostics and puts them in order of position, then kind, then
// message. A file without analysis gives an empty list.
std::vector<ProjectDiagnostic> project_diagnostics(const DatabaseSnapshot& snapshot, FileId file) {
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return {};
  std::vector<ProjectDiagnostic> out;
  for (const zarn_syntax::SyntaxError& e : *analysis->syntax_errors) {
    out.push_back(ProjectDiagnostic{e.message, ProjectDiagnosticCode::syntax(e.code), e.range, std::nullopt, 0,
                                    ProjectDiagnosticKind::Syntax, no_tags()});
  }
  for (auto& d : project_semantic_diagnostics(snapshot, file, *analysis->hir, *analysis->diagnostics)) {
    out.push_back(std::move(d));
  }
  // The sort is stable, so entries equal in all three keys stay in the order in which the stages
  // produced them.
  std::stable_sort(out.begin(), out.end(), [](const ProjectDiagnostic& a, const ProjectDiagnostic& b) {
    return std::tie(a.range.start, a.kind, a.message) < std::tie(b.range.start, b.kind, b.message);
  });
  // Severity and tags are left out of this comparison, unlike in `operator==`: two entries that
  // differ only there count as one, and the first is kept.
  auto same = [](const ProjectDiagnostic& a, const ProjectDiagnostic& b) {
    return a.kind == b.kind && a.code == b.code && a.range == b.range && a.related_range == b.related_range &&
           a.message == b.message;
  };
  out.erase(std::unique(out.begin(), out.end(), same), out.end());
  return out;
}

std::vector<ProjectDiagnostic> project_semantic_diagnostics(const DatabaseSnapshot& snapshot, FileId file,
                                                            const FileHir& hir,
                                                            const zarn_hir::SemanticDiagnostics& diagnostics) {
  std::vector<ProjectDiagnostic> out;
  // Made anew for each call, so nothing remembered outlives the snapshot it was read from.
  DiagnosticsMemo memo;
  // The first stage fills the memo with call targets and the last one reuses them for the calls of
  // this file; the two import stages do not need it.
  stage_semantic(snapshot, file, hir, diagnostics, memo, out);
  stage_static_imports(snapshot, file, hir, out);
  stage_import_members(snapshot, file, hir, out);
  stage_caller_scope_calls(snapshot, file, hir, memo, out);
  return out;
}

// The name is read from the reference at the range, not from the diagnostic's message. Host
// functions, the names and signatures in the file's comments and the snapshot's external
// signatures are asked in turn, and one hit is enough. A range without a reference counts as not
// external.
bool unresolved_name_is_known_external(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                                       TextRange range) {
  std::optional<ReferenceId> reference = reference_for_range(hir, range);
  if (!reference) return false;
  const std::string& name = hir.reference(*reference)->name;
  for (const HostFunction& function : snapshot.semantics().functions) {
    if (function.name == name) return true;
  }
  if (const CachedFileAnalysis* analysis = snapshot.analysis(file)) {
    if (analysis->comment_directives->known_names.contains(name)) return true;
    if (analysis->comment_directives->external_signatures.contains(name)) return true;
  }
  return snapshot.semantics().external_signatures.get(name) != nullptr;
}

// Decides whether an unresolved name is one that the enclosing function could find in its caller's
// scope, and returns that function if so. All conditions must hold: the name is not external, has
// no target, stands inside a function, and matches a variable, parameter or constant declared
// outside that function.
std::optional<CallerScopeCapture> unresolved_name_caller_scope_capture(const DatabaseSnapshot& snapshot, FileId file,
                                                                       const FileHir& hir,
                                                                       const SemanticDiagnostic& diagnostic) {
  if (diagnostic.kind != SemanticDiagnosticKind::UnresolvedName) return std::nullopt;
  if (unresolved_name_is_known_external(snapshot, file, hir, diagnostic.range)) return std::nullopt;
  std::optional<ReferenceId> reference = reference_for_range(hir, diagnostic.range);
  if (!reference) return std::nullopt;
  const zarn_hir::Reference& ref = *hir.reference(*reference);
  if (ref.kind != zarn_hir::ReferenceKind::Name || ref.target) return std::nullopt;
  std::optional<SymbolId> function = zarn_hir::enclosing_function_symbol_at(hir, ref.range.start);
  if (!function) return std::nullopt;
  const zarn_hir::Symbol* declared = hir.symbol(*function);
  if (declared == nullptr || declared->kind != SymbolKind::Function) return std::nullopt;
  const zarn_hir::Scope* scope = hir.scope(ref.scope);
  // The name may sit in a block inside the function, so the walk goes outward to the function's
  // own scope first.
  while (scope != nullptr && scope->kind != zarn_hir::ScopeKind::Function) {
    scope = scope->parent ? hir.scope(*scope->parent) : nullptr;
  }
  // The search starts one level above the function scope. A function scope without a parent has
  // nothing outside it to find.
  if (scope == nullptr || !scope->parent) return std::nullopt;
  std::optional<SymbolId> outer = resolve_name_in_outer_scopes(hir, *scope->parent, ref.name, ref.range.start);
  if (!outer) return std::nullopt;
  const SymbolKind kind = hir.symbol(*outer)->kind;
  if (kind != SymbolKind::Variable && kind != SymbolKind::Parameter && kind != SymbolKind::Constant) return std::nullopt;
  return CallerScopeCapture{declared->name, declared->range, *function};
}

// Looks through the given scope and then its parents, so the nearest scope wins. A symbol that
// starts after `offset` is skipped: with `x` declared at 5 and again at 50, a name at 30 finds the
// one at 5.
std::optional<SymbolId> resolve_name_in_outer_scopes(const FileHir& hir, zarn_hir::ScopeId scope_id,
                                                     std::string_view name, TextSize offset) {
  const zarn_hir::Scope* scope = hir.scope(scope_id);
  while (scope != nullptr) {
    // Going backwards lets the symbol listed last win when a scope holds several of the same name.
    for (auto it = scope->symbols.rbegin(); it != scope->symbols.rend(); ++it) {
      const zarn_hir::Symbol* symbol = hir.symbol(*it);
      if (symbol != nullptr && symbol->name == name && symbol->range.start <= offset) return *it;
    }
    scope = scope->parent ? hir.scope(*scope->parent) : nullptr;
  }
  return std::nullopt;
}

std::vector<std::pair<FileId, TextRange>> caller_scope_plain_call_sites(const DatabaseSnapshot& snapshot, FileId file,
                                                                        SymbolId function) {
  // A memo for this one question; repeated questions about a file do the walk over its importers
  // again.
  DiagnosticsMemo memo;
  return plain_call_sites(snapshot, file, function, memo);
}

bool call_targets_function(const DatabaseSnapshot& snapshot, FileId target_file, SymbolId target_symbol, FileId file,
                           const FileHir& hir, const zarn_hir::CallSite& call) {
  // Sorts all path references of the file for a single call. Code that checks many calls of one
  // file is better served by the memo, which keeps this order.
  ReferencesByStart references(hir);
  return targets_function(snapshot, target_file, target_symbol, file, hir, call, references);
}

// Gives one diagnostic for each recorded use of the import's alias, all with the same message and
// with the import statement as related range. An import without an alias, or an index without an
// import, gives none.
std::vector<ProjectDiagnostic> linked_import_usage_diagnostics(const FileHir& hir, std::size_t import_index,
                                                               ProjectDiagnosticKind kind, const std::string& message) {
  const zarn_hir::ImportDirective* import = hir.import(zarn_hir::ImportId::from_index(import_index));
  if (import == nullptr || !import->alias) return {};
  const zarn_hir::Symbol* alias = hir.symbol(*import->alias);
  if (alias == nullptr) return {};
  // Only the ambiguous kind gets the ambiguous code; any other kind passed in gets the broken one.
  const ProjectDiagnosticCode code = kind == ProjectDiagnosticKind::AmbiguousLinkedImport
                                         ? ProjectDiagnosticCode::linked_import_ambiguous()
                                         : ProjectDiagnosticCode::linked_import_broken();
  std::vector<ProjectDiagnostic> out;
  for (ReferenceId reference : alias->references) {
    const zarn_hir::Reference* ref = hir.reference(reference);
    if (ref == nullptr) continue;
    out.push_back(error(message, code, ref->range, import->range, kind));
  }
  return out;
}

// Tells file-like module names from plain ones. `util.zarn` and `lib/util` count as paths, with
// either kind of slash, while `util` does not.
bool module_name_looks_path_like(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return true;
  if (name.ends_with(".zarn")) return true;
  for (std::string_view prefix : {"./", ".\\", "../", "..\\"}) {
    if (name.starts_with(prefix)) return true;
  }
  // An absolute path starts with "/" (covered above).
  return false;
}

}  // namespace zarn_db::db

namespace zarn_db::db {

std::vector<ProjectDiagnostic> DatabaseSnapshot::project_diagnostics(FileId file) const {
  // The `db::` prefix is needed: inside the class the bare name finds this method first and not
  // the free function.
  return db::project_diagnostics(*this, file);
}

}  // namespace zarn_db::db
