/*
 * Serves the per-file lookups of completion from stores with three lifetimes. A
 * `CompletionFileCache` belongs to one request and fills its entries on first use, without a lock.
 * A file summary is stored with the file's analysis record and is reused while its model and
 * inference stay the same. One table for the whole process, guarded by a mutex, lines the
 * summaries up with a snapshot's symbol list. Building that table asks the request's cache for
 * each summary, which loads the stored one or builds it with the plain lookups.
 */
#include "zarn_ide/completion/file_cache.h"

#include "zarn_hir/query.h"
#include "zarn_ide/completion/snippets.h"
#include "zarn_ide/completion/workspace.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace zarn_ide::completion {

// Binary search for the first entry with this hint, then a walk over the entries that share it
// until the range fits. It relies on `symbols` being sorted by hint, as the build leaves them.
const WorkspaceSymbolSummary* CompletionFileSummary::find(zarn_hir::SymbolId hint, zarn_base::TextRange range) const {
  auto it = std::lower_bound(symbols.begin(), symbols.end(), hint,
                             [](const WorkspaceSymbolSummary& s, zarn_hir::SymbolId id) { return s.hint.value < id.value; });
  for (; it != symbols.end() && it->hint == hint; ++it) {
    if (it->range == range) return &*it;
  }
  return nullptr;
}

const WorkspaceSymbolSummary* CompletionFileSummary::find_from(zarn_hir::SymbolId hint, zarn_base::TextRange range,
                                                                std::size_t& next) const {
  // The entry at `next` is the one `find` gives when it matches and starts
  // the run of entries with its hint.
  if (next < symbols.size() && symbols[next].hint == hint && symbols[next].range == range &&
      (next == 0 || symbols[next - 1].hint != hint)) {
    return &symbols[next++];
  }
  const WorkspaceSymbolSummary* found = find(hint, range);
  // The pointer difference is the entry's index: found at 2, `next` becomes 3. On a miss `next`
  // stays put, so the following symbol can still match directly.
  if (found != nullptr) next = static_cast<std::size_t>(found - symbols.data()) + 1;
  return found;
}

// Does not return null: without an analysis, a model or workspace symbols the summary is simply
// empty.
std::shared_ptr<const CompletionFileSummary> build_completion_file_summary(
    const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file) {
  auto out = std::make_shared<CompletionFileSummary>();
  const zarn_db::db::CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return out;
  // Set before the next early return, so that an empty summary also matches its analysis in
  // `summary` and is not built again by later requests.
  out->hir = analysis->hir.get();
  out->inference = analysis->type_inference.get();
  if (analysis->hir == nullptr || analysis->workspace_symbols == nullptr) return out;
  // Shared by the symbols below, so the snapshot is asked for the file's analysis once rather than
  // for each symbol.
  CompletionFileCache lookups(snapshot);
  out->stem = lookups.stem(file);
  for (const zarn_hir::WorkspaceSymbol& symbol : *analysis->workspace_symbols) {
    // Symbols that are not exported get no entry, so `find` returns null for them.
    if (!symbol.exported) continue;
    WorkspaceSymbolSummary entry;
    entry.hint = symbol.symbol;
    entry.range = symbol.range;
    entry.symbol = lookups.symbol_with_range(file, symbol.symbol, symbol.range);
    const WorkspaceCompletionMetadata metadata =
        workspace_completion_metadata(lookups, zarn_db::LocatedWorkspaceSymbol{symbol, file}, false);
    entry.ty = metadata.ty;
    entry.signature_detail = metadata.signature_detail;
    entry.parameter_names = lookups.parameter_names(file, symbol.symbol, entry.ty ? &*entry.ty : nullptr);
    entry.call_kind = symbol_completion_kind(symbol.kind);
    // The default context and empty base text stand in for a real cursor, which leaves only what
    // the call adds after the name.
    if (auto edit = callable_completion_text_edit_with_base_text(
            CompletionContext{}, {}, entry.ty ? &*entry.ty : nullptr, entry.call_kind,
            entry.parameter_names ? &*entry.parameter_names : nullptr)) {
      entry.call_suffix = std::move(edit->new_text);
    }
    out->symbols.push_back(std::move(entry));
  }
  // `find` needs this order for its binary search. The sort is stable, so entries with the same
  // hint stay in index order and the first one listed wins.
  std::stable_sort(out->symbols.begin(), out->symbols.end(),
                   [](const WorkspaceSymbolSummary& a, const WorkspaceSymbolSummary& b) {
                     return a.hint.value < b.hint.value;
                   });
  return out;
}

// Finds or creates the file's slot and fetches its analysis on first use. A reference into
// `dense_` is good only until a lookup of a higher id grows the vector; the entries in `sparse_`
// are allocated one by one and stay in place.
CompletionFileCache::Entry& CompletionFileCache::entry(zarn_vfs::FileId file) {
  Entry* e = nullptr;
  if (file.value < kDenseLimit) {
    // Grows to fit the id and at least doubles, so rising ids do not resize each time: size 8 and
    // id 9 give 16, while an empty vector and id 100 give 101.
    if (file.value >= dense_.size()) dense_.resize(std::max<std::size_t>(file.value + 1, dense_.size() * 2));
    e = &dense_[file.value];
  } else {
    auto& slot = sparse_[file];
    if (!slot) slot = std::make_unique<Entry>();
    e = slot.get();
  }
  // A flag of its own, because null is a valid answer: a file without analysis is asked for once,
  // not on each call.
  if (!e->has_analysis) {
    e->has_analysis = true;
    e->analysis = snapshot_.analysis(file);
  }
  return *e;
}

const zarn_db::db::CachedFileAnalysis* CompletionFileCache::analysis(zarn_vfs::FileId file) {
  return entry(file).analysis;
}

const zarn_hir::FileHir* CompletionFileCache::hir(zarn_vfs::FileId file) {
  const zarn_db::db::CachedFileAnalysis* a = analysis(file);
  return a != nullptr ? a->hir.get() : nullptr;
}

// The reference points into the file's entry, so copy the stem before looking up other files. A
// missing path is remembered as well.
const std::optional<std::string>& CompletionFileCache::stem(zarn_vfs::FileId file) {
  Entry& e = entry(file);
  if (!e.has_stem) {
    e.has_stem = true;
    if (auto path = snapshot_.normalized_path(file)) e.stem = path_file_stem(*path);
  }
  return e.stem;
}

// Looks in the request's entry first, then in the analysis record, and builds only when neither
// has a current summary.
const CompletionFileSummary* CompletionFileCache::summary(zarn_vfs::FileId file) {
  Entry& e = entry(file);
  if (e.analysis == nullptr) return nullptr;
  if (e.summary == nullptr) {
    const zarn_db::db::CachedFileAnalysis& a = *e.analysis;
    auto stored = std::static_pointer_cast<const CompletionFileSummary>(a.completion_summary.load());
    // A summary is only good for the model and inference it was built from.
    if (stored == nullptr || stored->hir != a.hir.get() || stored->inference != a.type_inference.get()) {
      // The build works on a cache of its own, so it cannot grow `dense_` here and leave `e`
      // dangling. Two requests may both get this far; each goes on with the summary it built.
      stored = build_completion_file_summary(snapshot_, file);
      a.completion_summary.store(stored);
    }
    e.summary = std::move(stored);
  }
  return e.summary.get();
}

std::shared_ptr<const CompletionFileSummary> CompletionFileCache::shared_summary(zarn_vfs::FileId file) {
  // This call fills the entry that the next line reads.
  if (summary(file) == nullptr) return nullptr;
  return entry(file).summary;
}

bool WorkspaceSummaryTable::matches(const zarn_db::db::DatabaseSnapshot& other) const {
  // Compares addresses, not contents, so the check costs the same for a workspace of any size.
  return &snapshot.symbols() == &other.symbols() && &snapshot.analyses() == &other.analyses() &&
         entries.size() == other.symbols().size();
}

namespace {

// One table, of the latest snapshot asked about. While it is kept, its
// snapshot keeps the symbol list and analyses alive, so no later list or
// map can take their addresses.
// Never destroyed: the snapshot it may hold is not torn down among the
// other statics at exit.
std::mutex& kept_table_mutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

// Read or change the pointer only with `kept_table_mutex` held; taking the reference itself needs
// no lock.
std::shared_ptr<const WorkspaceSummaryTable>& kept_table() {
  static std::shared_ptr<const WorkspaceSummaryTable>& kept = *new std::shared_ptr<const WorkspaceSummaryTable>;
  return kept;
}

}  // namespace

void release_kept_workspace_summary_table() {
  // Declared before the lock so that it is destroyed after the unlock: if this was the last owner,
  // the table and its snapshot are torn down without holding up other threads.
  std::shared_ptr<const WorkspaceSummaryTable> released;
  std::lock_guard lock(kept_table_mutex());
  released.swap(kept_table());
}

std::shared_ptr<const WorkspaceSummaryTable> workspace_summary_table(CompletionFileCache& files) {
  const zarn_db::db::DatabaseSnapshot& snapshot = files.snapshot();
  std::mutex& mutex = kept_table_mutex();
  std::shared_ptr<const WorkspaceSummaryTable>& kept = kept_table();
  {
    // Held for the check only. The build below runs unlocked, so two threads may build the same
    // table, and the one stored last is kept.
    std::lock_guard lock(mutex);
    if (kept != nullptr && kept->matches(snapshot)) return kept;
  }
  auto table = std::make_shared<WorkspaceSummaryTable>();
  table->snapshot = snapshot;
  const auto& symbols = snapshot.symbols();
  table->entries.resize(symbols.size());
  std::optional<zarn_vfs::FileId> file;
  std::shared_ptr<const CompletionFileSummary> summary;
  std::size_t next = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const zarn_db::LocatedWorkspaceSymbol& located = symbols[i];
    // Symbols of one file that follow each other share one summary lookup. A file that turns up
    // again later is just fetched again.
    if (file != located.file_id) {
      file = located.file_id;
      summary = files.shared_summary(located.file_id);
      // The entries hold raw pointers into the summary, and this shared pointer keeps them valid
      // for as long as the table lives.
      if (summary != nullptr) table->held.push_back(summary);
      // The position counts within one summary, so it starts over with each file.
      next = 0;
    }
    WorkspaceSummaryTable::Entry& entry = table->entries[i];
    entry.summary = summary.get();
    if (summary != nullptr) entry.known = summary->find_from(located.symbol.symbol, located.symbol.range, next);
  }
  std::lock_guard lock(mutex);
  // Replaces whatever another thread stored in the meantime; callers that still use that table own
  // it through their own pointer.
  kept = table;
  return table;
}

std::optional<zarn_hir::SymbolId> CompletionFileCache::symbol_with_range(zarn_vfs::FileId file,
                                                                         zarn_hir::SymbolId hint,
                                                                         zarn_base::TextRange range) {
  const zarn_hir::FileHir* model = hir(file);
  if (model == nullptr) return std::nullopt;
  // Declarations never share a name range, so the hinted symbol is the one
  // the scan would find first.
  const zarn_hir::Symbol* hinted = model->symbol(hint);
  // The range is checked before the hint is believed, so a hint that does not fit costs a search
  // but does not give a wrong symbol.
  if (hinted != nullptr && hinted->range == range) return hint;
  return zarn_hir::symbol_at(*model, range);
}

namespace {

/// The first body `function` owns, as `zarn_hir::body_of` finds it, looked
/// for where it lies before the full scan.
std::optional<std::size_t> function_body(const zarn_hir::FileHir& model, zarn_hir::SymbolId function,
                                         zarn_base::TextRange name) {
  const auto& bodies = model.bodies.raw();
  // The parameters are declared right after the function, in the scope its
  // body opens.
  const zarn_hir::Symbol* next = model.symbol(zarn_hir::SymbolId(function.value + 1));
  // A function without parameters has some other symbol or none here and goes on to the search by
  // position.
  if (next != nullptr && next->kind == zarn_hir::SymbolKind::Parameter) {
    if (const zarn_hir::Scope* scope = model.scope(next->scope)) {
      for (zarn_hir::BodyId b : scope->bodies) {
        // The owner is checked on each path, so a wrong guess about where the body lies only leads
        // to the next, slower attempt.
        if (b.index() < bodies.size() && bodies[b.index()].owner == function) return b.index();
      }
    }
  }
  // Bodies are stored in source order and the body starts after the name.
  auto it = std::lower_bound(bodies.begin(), bodies.end(), name.end,
                             [](const zarn_hir::Body& b, zarn_base::TextSize at) { return b.range.start < at; });
  // The candidate is the first body that starts at or after the end of the name: with bodies at
  // 10, 40 and 90 and a name ending at 35, it is the one at 40.
  if (it != bodies.end() && it->owner == function) return static_cast<std::size_t>(it - bodies.begin());
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    if (bodies[b].owner == function) return b;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> CompletionFileCache::parameter_names(zarn_vfs::FileId file,
                                                                             zarn_hir::SymbolId symbol,
                                                                             const zarn_hir::TypeRef* type) {
  if (type == nullptr || type->kind() != zarn_hir::TypeKind::Function) return std::nullopt;
  const zarn_hir::FileHir* model = hir(file);
  if (model == nullptr) return std::nullopt;
  const zarn_hir::Symbol* function = model->symbol(symbol);
  if (function == nullptr || function->kind != zarn_hir::SymbolKind::Function) return std::nullopt;
  const auto& bodies = model->bodies.raw();
  const std::optional<std::size_t> body = function_body(*model, symbol, function->range);
  std::vector<std::string> names;
  if (body) {
    if (const zarn_hir::Scope* scope = model->scope(bodies[*body].scope)) {
      // The parameters are declared first in the body's scope.
      const std::size_t wanted = type->signature().params.size();
      for (zarn_hir::SymbolId id : scope->symbols) {
        const zarn_hir::Symbol* param = model->symbol(id);
        if (param == nullptr) continue;
        if (param->kind != zarn_hir::SymbolKind::Parameter) break;
        // One parameter more than the type has, so the names cannot be paired with it.
        if (names.size() == wanted) return std::nullopt;
        names.push_back(param->name);
      }
    }
  }
  // Also covers a function whose body was not found: the list is then empty, which fits only a
  // type without parameters. A returned list therefore has one name for each parameter of the
  // type.
  if (names.size() != type->signature().params.size()) return std::nullopt;
  return names;
}

}  // namespace zarn_ide::completion
