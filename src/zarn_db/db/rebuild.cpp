// The change driver and the per-file rebuild: applying a change report to
// the stored documents, rebuilding the changed files (their file-local
// phases spread over threads for large reports), updating the workspace
// indexes, and re-running type inference where its inputs changed.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "zarn_base/machine.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/dependent_reads.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_db/db/sweep_schedule.h"
#include "zarn_hir/lower.h"
#include "zarn_vfs/path.h"

namespace zarn_db::db {

namespace vpath = zarn_vfs::path;

AnalyzerDatabase::AnalyzerDatabase() : AnalyzerDatabase(zarn_vfs::max_document_bytes) {}

AnalyzerDatabase::AnalyzerDatabase(std::size_t max_text_bytes)
    : project_config_(std::make_shared<const zarn_project::ProjectConfig>()),
      vfs_(max_text_bytes),
      semantics_(std::make_shared<const ProjectSemantics>(project::build_project_semantics(*project_config_))),
      analyses_(std::make_shared<AnalysisMap>()) {}

std::vector<FileId> sorted_file_ids(std::vector<FileId> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<FileChange> coalesce_file_changes(std::vector<FileChange> changes) {
  std::unordered_map<std::string, std::size_t> slot;
  std::vector<FileChange> kept;
  for (FileChange& change : changes) {
    change.path = vpath::normalize_path(change.path);
    auto found = slot.find(change.path);
    if (found == slot.end()) {
      slot.emplace(change.path, kept.size());
      kept.push_back(std::move(change));
      continue;
    }
    FileChange& entered = kept[found->second];
    if (change.version > entered.version || (change.version == entered.version && change.content() != entered.content())) {
      entered = std::move(change);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const FileChange& a, const FileChange& b) {
    return vpath::compare_paths(a.path, b.path) < 0;
  });
  return kept;
}

std::vector<std::string> resolved_source_roots(const zarn_project::ProjectConfig& config) {
  std::string root = vpath::normalize_path(config.root);
  std::vector<std::string> out;
  if (!config.source_roots.empty()) {
    for (const std::string& source_root : config.source_roots) {
      if (vpath::is_absolute(vpath::normalize_path(source_root)) || config.root.empty()) {
        out.push_back(vpath::normalize_path(source_root));
      } else {
        out.push_back(vpath::normalize_path(vpath::join(root, source_root)));
      }
    }
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return vpath::compare_paths(a, b) < 0; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  if (!config.root.empty()) out.push_back(root);
  return out;
}

CachedFileAnalysis build_file_products(const std::string& path, Shared<std::string> text,
                                       Shared<zarn_syntax::Parse> parsed) {
  CachedFileAnalysis out;
  Shared<zarn_syntax::Parse> parse =
      parsed && (parsed->text == text || *parsed->text == *text)
          ? std::move(parsed)
          : std::make_shared<const zarn_syntax::Parse>(zarn_syntax::parse_text(std::move(text)));
  auto hir = std::make_shared<const zarn_hir::FileHir>(zarn_hir::lowering::lower_file(*parse));
  out.comment_directives = std::make_shared<const FileCommentDirectives>(file_comment_directives(*parse));
  out.syntax_errors = std::make_shared<const std::vector<zarn_syntax::SyntaxError>>(parse->errors);
  out.diagnostics = std::make_shared<const zarn_hir::SemanticDiagnostics>(zarn_hir::diagnostics(*hir));
  out.symbol_index = std::make_shared<const zarn_hir::FileSymbolIndex>(zarn_hir::file_symbol_index(*hir));
  out.document_symbols = std::make_shared<const std::vector<zarn_hir::DocumentSymbol>>(zarn_hir::document_symbols(*hir));
  out.workspace_symbols =
      std::make_shared<const std::vector<zarn_hir::WorkspaceSymbol>>(zarn_hir::workspace_symbols(*hir));
  out.module_graph = std::make_shared<const zarn_hir::ModuleGraphIndex>(zarn_hir::module_graph_index(*hir));
  out.dependencies = std::make_shared<const FileAnalysisDependencies>(FileAnalysisDependencies{path});
  out.used_module_paths = std::make_shared<const UsedModulePaths>(used_nested_module_paths(*hir));
  out.parse.keep(std::move(parse));
  out.hir = std::move(hir);
  return out;
}

zarn_hir::ExternalSignatureIndex effective_external_signatures(const ProjectSemantics& semantics,
                                                                const FileCommentDirectives& directives) {
  zarn_hir::ExternalSignatureIndex index = semantics.external_signatures;
  index.extend_from(directives.external_signatures);
  return index;
}

Shared<InferenceInputs> unlinked_inference_inputs(const CachedFileAnalysis& analysis,
                                                  const Shared<ProjectSemantics>& semantics) {
  auto inputs = std::make_shared<InferenceInputs>();
  inputs->hir = analysis.hir;
  inputs->semantics = semantics;
  inputs->directives = analysis.comment_directives;
  return inputs;
}

Shared<infer::FileTypeInference> run_inference(const InferenceInputs& inputs) {
  zarn_hir::ExternalSignatureIndex index = effective_external_signatures(*inputs.semantics, *inputs.directives);
  return std::make_shared<const infer::FileTypeInference>(
      infer::infer_file_types(*inputs.hir, index, inputs.semantics->functions, inputs.semantics->types,
                              inputs.methods, inputs.members, infer::SymbolTypeMap{}));
}

AnalysisMap& AnalyzerDatabase::analyses_for_write() {
  if (analyses_.use_count() > 1) analyses_ = std::make_shared<AnalysisMap>(*analyses_);
  return *analyses_;
}

void AnalyzerDatabase::store_analysis(FileId file, Shared<CachedFileAnalysis> analysis) {
  analyses_for_write()[file] = std::move(analysis);
}

void AnalyzerDatabase::erase_analysis(FileId file) {
  if (analyses_->contains(file)) analyses_for_write().erase(file);
  query_support_ticks_.erase(file);
  maybe_stale_.erase(file);
}

std::vector<infer::ImportedModuleMember> AnalyzerDatabase::imported_module_members(FileId file) const {
  return db::imported_module_members(file, lookup_in(*analyses_), workspace_.file_linked_imports);
}

Shared<InferenceInputs> AnalyzerDatabase::inference_inputs_for(FileId file, const CachedFileAnalysis& analysis) const {
  return inference_inputs_with(file, analysis, lookup_in(*analyses_));
}

Shared<InferenceInputs> AnalyzerDatabase::inference_inputs_with(FileId file, const CachedFileAnalysis& analysis,
                                                                const AnalysisLookup& lookup) const {
  auto inputs = std::make_shared<InferenceInputs>();
  inputs->hir = analysis.hir;
  inputs->semantics = semantics_;
  inputs->directives = analysis.comment_directives;
  const LinkedImportList* links = workspace_.links_of(file);
  inputs->methods = imported_method_signatures(links, lookup);
  inputs->members = db::imported_module_members(file, lookup, workspace_.file_linked_imports, &inputs->reads);
  if (links != nullptr) {
    for (const LinkedModuleImport& link : *links) inputs->reads.push_back(link.target_file_id);
  }
  std::sort(inputs->reads.begin(), inputs->reads.end());
  inputs->reads.erase(std::unique(inputs->reads.begin(), inputs->reads.end()), inputs->reads.end());
  return inputs;
}

namespace {

// Runs `work(i)` for every i below `count`, on up to `threads` threads.
template <class Work>
void for_each_index(std::size_t count, unsigned threads, Work&& work) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::thread> pool;
  unsigned extra = static_cast<unsigned>(std::min<std::size_t>(threads, count)) - 1;
  pool.reserve(extra);
  for (unsigned t = 0; t < extra; ++t) pool.emplace_back(run);
  run();
  for (std::thread& thread : pool) thread.join();
}

// Drops the records of a map nobody else holds, spread over threads (a
// replaced record can hold large inference results).
void release_records(std::shared_ptr<AnalysisMap> map, unsigned threads) {
  if (!map || map.use_count() != 1) return;
  std::vector<Shared<CachedFileAnalysis>> records;
  records.reserve(map->size());
  for (auto& entry : *map) records.push_back(std::move(entry.second));
  map.reset();
  for_each_index(records.size(), threads, [&records](std::size_t i) { records[i].reset(); });
}

}  // namespace

namespace {

// Whether another file declares a function in one of the identity groups
// of these identities of `file`. Only function groups reach into another
// file's analysis and diagnostics (the calls that reach a function, and the
// caller-scope checks of their targets); the group of a variable, constant,
// parameter or alias is asked for only by queries, which read the snapshot
// of their moment.
bool grouped_with_other_files(FileId file, const std::vector<LocatedSymbolIdentity>& identities,
                              const SymbolIdentityMap& groups) {
  for (const LocatedSymbolIdentity& located : identities) {
    if (located.identity.kind != zarn_hir::SymbolKind::Function) continue;
    auto found = groups.find(SymbolIdentityKey{located.identity.key, located.identity.range, located.identity.exported});
    if (found == groups.end()) continue;
    for (const LocatedSymbolIdentity& member : *found->second) {
      if (member.file_id != file) return true;
    }
  }
  return false;
}

bool same_identities(const std::vector<LocatedSymbolIdentity>* a, const std::vector<LocatedSymbolIdentity>* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

}  // namespace

bool AnalyzerDatabase::unchanged_for_other_files(FileId file, const CachedFileAnalysis& before,
                                                 const std::string& before_text, bool grouped_before,
                                                 const std::vector<FileId>& relinked) const {
  auto found = analyses_->find(file);
  const zarn_vfs::DocumentData* doc = vfs_.file(file);
  if (found == analyses_->end() || doc == nullptr) return false;
  const CachedFileAnalysis& after = *found->second;
  if (before.type_inference == nullptr || after.type_inference == nullptr) return false;
  if (before.dependencies->path != after.dependencies->path) return false;
  if (std::binary_search(relinked.begin(), relinked.end(), file)) return false;
  if (!same_significant_tokens(before_text, *doc->text)) return false;
  if (!same_declared_types(before, after)) return false;
  if (!(*before.type_inference == *after.type_inference)) return false;

  // Positions. Another file compares them only within identity groups
  // (equal declarations at equal ranges) and when two of its diagnostics
  // differ only in the declarations they point to.
  std::vector<LocatedSymbolIdentity> old_identities;
  old_identities.reserve(before.workspace_symbols->size());
  for (const zarn_hir::WorkspaceSymbol& symbol : *before.workspace_symbols) {
    old_identities.push_back(LocatedSymbolIdentity{workspace::file_backed_identity_from_workspace_symbol(symbol), file});
  }
  auto now = workspace_.file_symbol_identities.find(file);
  const std::vector<LocatedSymbolIdentity>* new_identities =
      now == workspace_.file_symbol_identities.end() ? nullptr : now->second.get();
  if (!same_identities(&old_identities, new_identities)) {
    if (grouped_before) return false;
    if (new_identities != nullptr && grouped_with_other_files(file, *new_identities, *workspace_.symbol_identities)) {
      return false;
    }
  }
  // A function that needs caller scope is named, with its declaration, by
  // the diagnostic of every plain call that reaches it, in any file; two
  // such diagnostics at one call differ only by that declaration. When such
  // a function moved, no plain call may reach it.
  if (functions_reading_outer_names(before) == functions_reading_outer_names(after)) return true;
  const DatabaseSnapshot now_snapshot = snapshot();
  // Each function once, however many outer names it reads.
  std::set<zarn_hir::SymbolId> asked;
  for (const zarn_hir::SemanticDiagnostic& d : *after.diagnostics) {
    if (d.kind != zarn_hir::SemanticDiagnosticKind::UnresolvedName) continue;
    std::optional<CallerScopeCapture> capture = unresolved_name_caller_scope_capture(now_snapshot, file, *after.hir, d);
    if (!capture || !asked.insert(capture->symbol).second) continue;
    if (!caller_scope_plain_call_sites(now_snapshot, file, capture->symbol).empty()) return false;
  }
  return true;
}

bool AnalyzerDatabase::store_inference(FileId file, const CachedFileAnalysis& current, Shared<InferenceInputs> inputs,
                                       Shared<infer::FileTypeInference> result) {
  bool types_changed = !current.type_inference || !(*current.type_inference == *result);
  auto next = std::make_shared<CachedFileAnalysis>(current);
  next->type_inference = std::move(result);
  next->inference_inputs = std::move(inputs);
  store_analysis(file, std::move(next));
  ++last_reinferred_;
  if (types_changed) last_types_changed_.push_back(file);
  return types_changed;
}

std::unordered_map<FileId, std::vector<FileId>> AnalyzerDatabase::readers_index() const {
  std::unordered_map<FileId, std::vector<FileId>> out;
  for (const auto& [file, analysis] : *analyses_) {
    if (!analysis->inference_inputs) continue;
    for (FileId read : analysis->inference_inputs->reads) out[read].push_back(file);
  }
  return out;
}

void AnalyzerDatabase::mark_readers_stale(const std::vector<FileId>& changed) {
  if (changed.empty()) return;
  for (FileId file : changed) {
    if (analyses_->contains(file)) maybe_stale_.insert(file);
  }
  // One pass over what each file read, without an index of every read.
  const std::vector<FileId> sorted = sorted_file_ids(changed);
  for (const auto& [file, analysis] : *analyses_) {
    if (!analysis->inference_inputs) continue;
    for (FileId read : analysis->inference_inputs->reads) {
      if (std::binary_search(sorted.begin(), sorted.end(), read)) {
        maybe_stale_.insert(file);
        break;
      }
    }
  }
}

void AnalyzerDatabase::rebuild_workspace_type_inference() {
  last_reinferred_ = 0;
  last_types_changed_.clear();
  if (analyses_->empty()) return;
  // Inference is a pure function of its inputs, and a file's inputs read
  // only its own model, links and directives and the analyses of the files
  // listed in their `reads`. So only files marked stale, and the readers of
  // files whose types change during the sweep, can get new results.
  std::set<FileId> queue;
  for (FileId file : maybe_stale_) {
    if (analyses_->contains(file)) queue.insert(file);
  }
  maybe_stale_.clear();
  unsigned threads = parallel_.threads != 0 ? parallel_.threads : zarn_base::machine_threads();
  if (threads > 1 && queue.size() >= std::max<std::size_t>(parallel_.min_stale_files, 2)) {
    reinfer_in_levels(std::vector<FileId>(queue.begin(), queue.end()), threads);
    return;
  }
  // Who read what: the reads of every file's inputs as the sweep started,
  // and the fresh reads of the files swept since. Built only when a file's
  // types change (a keystroke usually changes none): until then the reads
  // of the swept files are noted, their earlier reads with them.
  std::optional<std::unordered_map<FileId, std::vector<FileId>>> readers;
  std::vector<std::pair<FileId, FileId>> noted;  // (read, reader)
  auto readers_now = [&]() -> std::unordered_map<FileId, std::vector<FileId>>& {
    if (!readers) {
      readers = readers_index();
      for (const auto& [read, reader] : noted) (*readers)[read].push_back(reader);
      noted.clear();
    }
    return *readers;
  };
  if (std::any_of(queue.begin(), queue.end(), [&](FileId file) { return !analyses_->at(file)->inference_inputs; })) {
    auto more_readers = readers_now();
    infer_unlinked_read_early(sweep_reach(std::vector<FileId>(queue.begin(), queue.end()), more_readers, threads),
                              threads);
  }
  while (!queue.empty()) {
    FileId file = *queue.begin();
    queue.erase(queue.begin());
    Shared<CachedFileAnalysis> current = analyses_->at(file);
    Shared<InferenceInputs> inputs = inference_inputs_for(file, *current);
    if (readers) {
      for (FileId read : inputs->reads) (*readers)[read].push_back(file);
    } else {
      // The record may be replaced below: its reads go with the fresh ones.
      if (current->inference_inputs) {
        for (FileId read : current->inference_inputs->reads) noted.emplace_back(read, file);
      }
      for (FileId read : inputs->reads) noted.emplace_back(read, file);
    }
    if (!current->inference_inputs) {
      // Built without its unlinked first inference, which nothing read:
      // when the linked inputs equal the unlinked ones, the result is the
      // one it would have kept.
      if (unlinked_inference_inputs(*current, semantics_)->same_as(*inputs)) {
        auto next = std::make_shared<CachedFileAnalysis>(*current);
        next->type_inference = run_inference(*inputs);
        next->inference_inputs = std::move(inputs);
        store_analysis(file, std::move(next));
        continue;
      }
    } else if (current->inference_inputs->same_as(*inputs)) {
      if (current->inference_inputs->reads != inputs->reads) {
        auto next = std::make_shared<CachedFileAnalysis>(*current);
        next->inference_inputs = std::move(inputs);
        store_analysis(file, std::move(next));
      }
      continue;
    }
    Shared<infer::FileTypeInference> result = run_inference(*inputs);
    if (!store_inference(file, *current, std::move(inputs), std::move(result))) continue;
    // Later files read the new types in this sweep; earlier ones (and this
    // one, when it reads itself) in the next.
    auto& index = readers_now();
    auto found = index.find(file);
    if (found == index.end()) continue;
    for (FileId reader : found->second) {
      if (reader > file) {
        queue.insert(reader);
      } else {
        maybe_stale_.insert(reader);
      }
    }
  }
}

AnalyzerDatabase::SweepReach AnalyzerDatabase::sweep_reach(
    const std::vector<FileId>& stale, std::unordered_map<FileId, std::vector<FileId>>& readers,
    unsigned threads) const {
  // What the stale files read now (their links or models changed since
  // their last inputs); other files read what their last inputs read.
  std::vector<Shared<InferenceInputs>> fresh(stale.size());
  for_each_index(stale.size(), threads, [&](std::size_t i) {
    fresh[i] = inference_inputs_with(stale[i], *analyses_->at(stale[i]), lookup_in(*analyses_));
  });
  SweepReach reach;
  for (std::size_t i = 0; i < stale.size(); ++i) {
    for (FileId read : fresh[i]->reads) readers[read].push_back(stale[i]);
    reach[stale[i]] = std::move(fresh[i]->reads);
  }
  // Every file the sweep could reach: readers, with larger ids, of the files
  // reached so far. Files that turn out unaffected find equal inputs.
  std::vector<FileId> work(stale.begin(), stale.end());
  while (!work.empty()) {
    FileId file = work.back();
    work.pop_back();
    auto found = readers.find(file);
    if (found == readers.end()) continue;
    for (FileId reader : found->second) {
      if (reader <= file || reach.contains(reader) || !analyses_->contains(reader)) continue;
      const auto& inputs = analyses_->at(reader)->inference_inputs;
      reach[reader] = inputs ? inputs->reads : std::vector<FileId>{};
      work.push_back(reader);
    }
  }
  return reach;
}

bool AnalyzerDatabase::infer_unlinked(FileId file) {
  auto found = analyses_->find(file);
  if (found == analyses_->end() || found->second->inference_inputs) return false;
  auto next = std::make_shared<CachedFileAnalysis>(*found->second);
  next->inference_inputs = unlinked_inference_inputs(*next, semantics_);
  next->type_inference = run_inference(*next->inference_inputs);
  store_analysis(file, std::move(next));
  return true;
}

void AnalyzerDatabase::infer_unlinked_read_early(const SweepReach& reach, unsigned threads) {
  // A file built without inference reads as one with its unlinked first
  // inference to the files of the sweep up to it; those run it now.
  std::set<FileId> early;
  for (const auto& [file, reads] : reach) {
    for (auto read = std::lower_bound(reads.begin(), reads.end(), file); read != reads.end(); ++read) {
      auto found = analyses_->find(*read);
      if (found != analyses_->end() && !found->second->inference_inputs) early.insert(*read);
    }
  }
  std::vector<FileId> files(early.begin(), early.end());
  std::vector<Shared<CachedFileAnalysis>> done(files.size());
  for_each_index(files.size(), threads, [&](std::size_t i) {
    const Shared<CachedFileAnalysis>& current = analyses_->at(files[i]);
    auto next = std::make_shared<CachedFileAnalysis>(*current);
    next->inference_inputs = unlinked_inference_inputs(*current, semantics_);
    next->type_inference = run_inference(*next->inference_inputs);
    done[i] = std::move(next);
  });
  for (std::size_t i = 0; i < files.size(); ++i) store_analysis(files[i], std::move(done[i]));
}

void AnalyzerDatabase::reinfer_in_levels(const std::vector<FileId>& stale, unsigned threads) {
  // The sequential sweep gives file f the new types of the files before it
  // and the old types of the files from f on. Here the analyses from before
  // the sweep stay readable, every file reads through a lookup that picks
  // by that rule, and a file runs as soon as every earlier file it reads is
  // done; the results are stored after the sweep, in ascending order.
  auto readers = readers_index();
  SweepReach reach = sweep_reach(stale, readers, threads);
  std::shared_ptr<AnalysisMap> before = analyses_;
  std::map<FileId, const std::vector<FileId>*> reads_of;
  for (const auto& [file, reads] : reach) reads_of.emplace(file, &reads);

  SweepPlan plan = plan_sweep(reads_of, [&](FileId file) {
    return before->at(file)->hir->exprs.size();
  });
  const std::vector<FileId>& files = plan.files;
  const std::size_t count = files.size();
  auto slot_of = [&files](FileId file) -> std::optional<std::size_t> {
    auto found = std::lower_bound(files.begin(), files.end(), file);
    if (found == files.end() || *found != file) return std::nullopt;
    return static_cast<std::size_t>(found - files.begin());
  };
  // New files built without their unlinked first inference that a file of
  // the sweep up to them reads (see `infer_unlinked_read_early`): that
  // inference is a task those files, and the file's own turn, wait for.
  std::map<FileId, std::vector<std::uint32_t>> read_early;
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<FileId>& reads = reach.at(files[i]);
    for (auto read = std::lower_bound(reads.begin(), reads.end(), files[i]); read != reads.end(); ++read) {
      auto found = before->find(*read);
      if (found == before->end() || found->second->inference_inputs) continue;
      read_early[*read].push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::vector<FileId> early_files;
  for (auto& [file, waiting] : read_early) {
    auto own = static_cast<std::uint32_t>(*slot_of(file));
    if (std::find(waiting.begin(), waiting.end(), own) == waiting.end()) waiting.push_back(own);
    (void)add_prerequisite(plan, waiting, before->at(file)->hir->exprs.size());
    early_files.push_back(file);
  }
  std::vector<Shared<CachedFileAnalysis>> early(early_files.size());
  auto early_of = [&](FileId file) -> const CachedFileAnalysis* {
    auto found = std::lower_bound(early_files.begin(), early_files.end(), file);
    if (found == early_files.end() || *found != file) return nullptr;
    return early[static_cast<std::size_t>(found - early_files.begin())].get();
  };

  // Per file: the record after its turn, whether it ran and whether its
  // types changed. A slot is written before the file's dependents are
  // released, and read only by them.
  std::vector<Shared<CachedFileAnalysis>> after(count);
  std::vector<char> ran(count, 0);
  std::vector<char> changed(count, 0);
  run_sweep_plan(plan, threads, [&](std::size_t i) {
    if (i >= count) {
      const Shared<CachedFileAnalysis>& built = before->at(early_files[i - count]);
      auto next = std::make_shared<CachedFileAnalysis>(*built);
      next->inference_inputs = unlinked_inference_inputs(*built, semantics_);
      next->type_inference = run_inference(*next->inference_inputs);
      early[i - count] = std::move(next);
      return;
    }
    FileId file = files[i];
    AnalysisLookup lookup = [&](FileId other) -> const CachedFileAnalysis* {
      if (other < file) {
        if (auto at = slot_of(other)) return after[*at].get();
      } else if (const CachedFileAnalysis* first = early_of(other)) {
        return first;
      }
      auto found = before->find(other);
      return found == before->end() ? nullptr : found->second.get();
    };
    Shared<CachedFileAnalysis> current = before->at(file);
    if (auto found = std::lower_bound(early_files.begin(), early_files.end(), file);
        found != early_files.end() && *found == file) {
      current = early[static_cast<std::size_t>(found - early_files.begin())];
    }
    Shared<InferenceInputs> inputs = inference_inputs_with(file, *current, lookup);
    if (!current->inference_inputs) {
      // Built without its unlinked first inference, which nothing read:
      // when the linked inputs equal the unlinked ones, the result is the
      // one it would have kept.
      if (unlinked_inference_inputs(*current, semantics_)->same_as(*inputs)) {
        auto next = std::make_shared<CachedFileAnalysis>(*current);
        next->type_inference = run_inference(*inputs);
        next->inference_inputs = std::move(inputs);
        after[i] = std::move(next);
        return;
      }
    } else if (current->inference_inputs->same_as(*inputs)) {
      if (current->inference_inputs->reads != inputs->reads) {
        auto next = std::make_shared<CachedFileAnalysis>(*current);
        next->inference_inputs = std::move(inputs);
        after[i] = std::move(next);
      } else {
        after[i] = current;
      }
      return;
    }
    Shared<infer::FileTypeInference> result = run_inference(*inputs);
    changed[i] = !current->type_inference || !(*current->type_inference == *result);
    auto next = std::make_shared<CachedFileAnalysis>(*current);
    next->type_inference = std::move(result);
    next->inference_inputs = std::move(inputs);
    after[i] = std::move(next);
    ran[i] = 1;
  });

  for (std::size_t i = 0; i < count; ++i) {
    FileId file = files[i];
    if (after[i] != before->at(file)) store_analysis(file, std::move(after[i]));
    if (!ran[i]) continue;
    ++last_reinferred_;
    if (!changed[i]) continue;
    last_types_changed_.push_back(file);
    auto found = readers.find(file);
    if (found == readers.end()) continue;
    // Readers after this file ran after it; earlier ones (and this one)
    // read the old types and see the new ones next time.
    for (FileId reader : found->second) {
      if (reader <= file) maybe_stale_.insert(reader);
    }
  }
  // The replaced records (first inferences the sweep redid among them),
  // dropped on the worker threads.
  for_each_index(early.size(), threads, [&early](std::size_t i) { early[i].reset(); });
  release_records(std::move(before), threads);
}

ChangeImpact AnalyzerDatabase::apply_change_report(ChangeReport report) {
  ChangeImpact impact;
  std::optional<zarn_project::ProjectConfig> config = std::move(report.project_config);

  std::vector<FileId> removed;
  for (const std::string& path : report.removed_paths) {
    std::optional<FileId> id = vfs_.remove_file(path);
    if (!id) continue;
    erase_analysis(*id);
    impact.removed_files.push_back(RemovedFileImpact{vpath::normalize_path(path), *id});
    removed.push_back(*id);
  }

  std::vector<FileId> stored;
  // The senders' parses of the stored texts, by position in `stored`.
  std::vector<Shared<zarn_syntax::Parse>> parsed;
  // The texts the stored files had before, by position in `stored` (null for
  // a new file).
  std::vector<Shared<std::string>> old_texts;
  for (FileChange& change : coalesce_file_changes(std::move(report.changes))) {
    Shared<std::string> old_text;
    if (std::optional<FileId> id = vfs_.file_id_normalized(change.path)) {
      const zarn_vfs::DocumentData* doc = vfs_.file(*id);
      if (doc->version > change.version || (doc->version == change.version && *doc->text == change.content())) continue;
      old_text = doc->text;
    }
    zarn_base::Result<FileId> id = change.shared_text != nullptr
                                       ? vfs_.set_file(change.path, std::move(change.shared_text), change.version)
                                       : vfs_.set_file(change.path, std::move(change.text), change.version);
    if (!id) {
      impact.refused_files.push_back(RefusedFileChange{change.path, id.error().message});
      continue;
    }
    stored.push_back(*id);
    parsed.push_back(std::move(change.parse));
    old_texts.push_back(std::move(old_text));
  }
  // The import lists of the stored and removed files before the change.
  // Only these are kept: holding the whole graph would make its update
  // below copy every list and edge.
  struct OldLists {
    Shared<FileIdList> dependents;
    Shared<FileIdList> dependencies;
  };
  std::unordered_map<FileId, OldLists> old_lists;
  {
    const WorkspaceDependencyGraph& graph = workspace_.dependency_graph;
    auto listed = [](const Shared<FileListMap>& map, FileId id) -> Shared<FileIdList> {
      auto found = map->find(id);
      return found == map->end() ? nullptr : found->second;
    };
    for (const std::vector<FileId>* ids : {&stored, &removed}) {
      for (FileId id : *ids) old_lists.try_emplace(id, OldLists{listed(graph.dependents, id), listed(graph.dependencies, id)});
    }
  }

  if (!removed.empty()) {
    ++revision_;
    if (!config) {
      for (FileId id : removed) workspace_.update_file(id, nullptr, *analyses_);
    }
  } else if (!stored.empty() || config) {
    ++revision_;
  }

  unsigned threads = parallel_.threads != 0 ? parallel_.threads : zarn_base::machine_threads();

  if (config) {
    project_config_ = std::make_shared<const zarn_project::ProjectConfig>(std::move(*config));
    ++project_revision_;
    semantics_ = std::make_shared<const ProjectSemantics>(project::build_project_semantics(*project_config_));
    analyses_for_write().clear();
    query_support_ticks_.clear();
    maybe_stale_.clear();
    // Every file is rebuilt without an earlier analysis, so each one's
    // first inference sees no imports and the files are independent.
    std::vector<FileId> ids = vfs_.sorted_ids();
    std::vector<Shared<CachedFileAnalysis>> built(ids.size());
    unsigned use = ids.size() >= parallel_.min_files ? threads : 1;
    Shared<ProjectSemantics> semantics = semantics_;
    const bool keep_trees = ids.size() < min_files_dropping_trees;
    for_each_index(ids.size(), use, [&](std::size_t i) {
      const zarn_vfs::DocumentData* doc = vfs_.file(ids[i]);
      auto analysis = std::make_shared<CachedFileAnalysis>(build_file_products(doc->path, doc->text));
      if (!keep_trees) analysis->parse.release();
      auto inputs = std::make_shared<InferenceInputs>();
      inputs->hir = analysis->hir;
      inputs->semantics = semantics;
      inputs->directives = analysis->comment_directives;
      analysis->type_inference = run_inference(*inputs);
      analysis->inference_inputs = std::move(inputs);
      built[i] = std::move(analysis);
    });
    AnalysisMap& analyses = analyses_for_write();
    for (std::size_t i = 0; i < ids.size(); ++i) analyses[ids[i]] = std::move(built[i]);
    workspace_.rebuild_all(*analyses_);
    for (FileId id : ids) maybe_stale_.insert(id);
    rebuild_workspace_type_inference();
    impact.evicted_files = enforce_query_support_budget();
    impact.changed_files = sorted_file_ids(stored);
    impact.rebuilt_files = sorted_file_ids(ids);
    impact.affected_files = impact.rebuilt_files;
    impact.revision = revision_;
    impact.project_revision = project_revision_;
    impact.project_config_changed = true;
    return impact;
  }

  // File-local phases, in parallel for large reports. A file without an
  // earlier analysis sees no imports in its first inference; the sweep
  // below infers it again with its links, so that first one runs only for
  // the files read before their turn (see `infer_unlinked_read_early`).
  // The others need the links as they stand at their turn.
  std::vector<bool> had_analysis(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) had_analysis[i] = analyses_->contains(stored[i]);
  // What other files could read of each stored file before the change: its
  // record, and whether another file shared one of its identity groups
  // (taken before the indexes move on).
  std::vector<Shared<CachedFileAnalysis>> previous(stored.size());
  std::vector<char> grouped_before(stored.size(), 0);
  if (skip_unread_changes_) {
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (!had_analysis[i] || old_texts[i] == nullptr) continue;
      previous[i] = analyses_->at(stored[i]);
      auto identities = workspace_.file_symbol_identities.find(stored[i]);
      grouped_before[i] = identities != workspace_.file_symbol_identities.end() &&
                          grouped_with_other_files(stored[i], *identities->second, *workspace_.symbol_identities);
    }
  }
  // Into an empty database every file is entered first and linked once,
  // instead of relinking the importers of each file as it arrives.
  const bool first_load = analyses_->empty() && removed.empty();
  std::vector<Shared<CachedFileAnalysis>> built(stored.size());
  {
    unsigned use = stored.size() >= parallel_.min_files ? threads : 1;
    const bool keep_trees = stored.size() < min_files_dropping_trees;
    for_each_index(stored.size(), use, [&](std::size_t i) {
      const zarn_vfs::DocumentData* doc = vfs_.file(stored[i]);
      auto analysis =
          std::make_shared<CachedFileAnalysis>(build_file_products(doc->path, doc->text, std::move(parsed[i])));
      if (!keep_trees) analysis->parse.release();
      built[i] = std::move(analysis);
    });
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    FileId id = stored[i];
    std::shared_ptr<CachedFileAnalysis> analysis = std::const_pointer_cast<CachedFileAnalysis>(built[i]);
    built[i].reset();
    if (had_analysis[i]) {
      // Imports as linked before this rebuild, read through the old model.
      // A link may already reach a file stored earlier in this report, which
      // is read with its unlinked first inference.
      Shared<InferenceInputs> before = inference_inputs_for(id, *analyses_->at(id));
      bool unlinked_read = false;
      for (FileId read : before->reads) unlinked_read |= infer_unlinked(read);
      if (unlinked_read) before = inference_inputs_for(id, *analyses_->at(id));
      auto inputs = std::make_shared<InferenceInputs>(*before);
      inputs->hir = analysis->hir;
      inputs->directives = analysis->comment_directives;
      analysis->type_inference = run_inference(*inputs);
      analysis->inference_inputs = std::move(inputs);
    }
    store_analysis(id, analysis);
    query_support_ticks_.erase(id);
    if (!first_load) workspace_.update_file(id, analysis, *analyses_);
  }
  if (first_load && !stored.empty()) {
    workspace_.rebuild_all(*analyses_);
  } else if (!stored.empty() || !removed.empty()) {
    workspace_.rebuild_views();
  }

  // Every stored file is inferred again; the readers of those another file
  // can see differently, of removed files and of relinked ones too.
  std::vector<FileId> relinked = sorted_file_ids(workspace_.take_relinked());
  std::vector<char> reads_changed(stored.size(), 1);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (previous[i] == nullptr) continue;
    reads_changed[i] = !unchanged_for_other_files(stored[i], *previous[i], *old_texts[i], grouped_before[i] != 0,
                                                  relinked);
  }
  std::vector<FileId> changed = removed;
  changed.insert(changed.end(), relinked.begin(), relinked.end());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (reads_changed[i]) {
      changed.push_back(stored[i]);
    } else if (analyses_->contains(stored[i])) {
      maybe_stale_.insert(stored[i]);
    }
  }
  mark_readers_stale(sorted_file_ids(std::move(changed)));

  last_types_changed_.clear();
  if (!stored.empty() || !removed.empty()) rebuild_workspace_type_inference();
  impact.evicted_files = enforce_query_support_budget();
  // A file whose inferred types the sweep changed was read with the types
  // it had before.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (reads_changed[i]) continue;
    auto now = analyses_->find(stored[i]);
    reads_changed[i] = now == analyses_->end() || now->second->type_inference == nullptr ||
                       !(*now->second->type_inference == *previous[i]->type_inference);
  }

  std::set<FileId> affected;
  auto add_listed = [&affected](const Shared<FileListMap>& map, FileId id) {
    auto found = map->find(id);
    if (found != map->end()) affected.insert(found->second->begin(), found->second->end());
  };
  auto add_old = [&affected, &old_lists](FileId id) {
    auto found = old_lists.find(id);
    if (found == old_lists.end()) return;
    for (const Shared<FileIdList>& list : {found->second.dependents, found->second.dependencies}) {
      if (list) affected.insert(list->begin(), list->end());
    }
  };
  const WorkspaceDependencyGraph& graph = workspace_.dependency_graph;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (!reads_changed[i]) continue;
    FileId id = stored[i];
    add_old(id);
    add_listed(graph.dependents, id);
    add_listed(graph.dependencies, id);
  }
  for (FileId id : removed) add_old(id);
  // A file whose links changed (a target appeared, vanished or moved),
  // whether or not the target exports anything.
  affected.insert(relinked.begin(), relinked.end());
  // A neighbour of a file whose change it cannot read is still affected when
  // the sweep changed its inferred types (it was stale from an earlier
  // report), as it would be were every neighbour re-examined.
  if (!last_types_changed_.empty()) {
    std::set<FileId> left_alone;
    auto add_to = [&left_alone](const Shared<FileListMap>& map, FileId id) {
      auto found = map->find(id);
      if (found != map->end()) left_alone.insert(found->second->begin(), found->second->end());
    };
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (reads_changed[i]) continue;
      add_to(graph.dependents, stored[i]);
      add_to(graph.dependencies, stored[i]);
      if (auto old = old_lists.find(stored[i]); old != old_lists.end()) {
        for (const Shared<FileIdList>& list : {old->second.dependents, old->second.dependencies}) {
          if (list) left_alone.insert(list->begin(), list->end());
        }
      }
    }
    for (FileId id : last_types_changed_) {
      if (left_alone.contains(id)) affected.insert(id);
    }
  }
  for (FileId id : stored) affected.erase(id);
  for (FileId id : removed) affected.erase(id);

  impact.changed_files = sorted_file_ids(stored);
  impact.rebuilt_files = impact.changed_files;
  impact.affected_files.assign(affected.begin(), affected.end());
  impact.revision = revision_;
  impact.project_revision = project_revision_;
  return impact;
}

}  // namespace zarn_db::db

namespace zarn_db {

std::ostream& operator<<(std::ostream& os, const ChangeImpact& impact) {
  auto list = [&os](const char* name, const std::vector<FileId>& ids) {
    os << ' ' << name << '[';
    for (std::size_t i = 0; i < ids.size(); ++i) os << (i ? " " : "") << ids[i].value;
    os << ']';
  };
  os << "ChangeImpact{";
  list("changed", impact.changed_files);
  list("rebuilt", impact.rebuilt_files);
  os << " removed[";
  for (const RemovedFileImpact& r : impact.removed_files) os << ' ' << r.path << '=' << r.file_id.value;
  os << ']';
  list("affected", impact.affected_files);
  list("evicted", impact.evicted_files);
  os << " refused=" << impact.refused_files.size() << " revision=" << impact.revision
     << " project_revision=" << impact.project_revision << " config=" << impact.project_config_changed << '}';
  return os;
}

}  // namespace zarn_db
