// The change driver and the per-file rebuild: applying a change report to
// the stored documents, rebuilding the changed files (their file-local
// phases spread over threads for large reports), updating the workspace
// indexes, and re-running type inference where its inputs changed.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "zarn_db/db/database.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/snapshot.h"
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

CachedFileAnalysis build_file_products(const std::string& path, Shared<std::string> text) {
  CachedFileAnalysis out;
  auto parse = std::make_shared<const zarn_syntax::Parse>(zarn_syntax::parse_text(std::move(text)));
  auto hir = std::make_shared<const zarn_hir::FileHir>(zarn_hir::lowering::lower_file(*parse));
  out.comment_directives = std::make_shared<const FileCommentDirectives>(file_comment_directives(*parse));
  out.syntax_errors = std::make_shared<const std::vector<zarn_syntax::SyntaxError>>(parse->errors);
  out.diagnostics = std::make_shared<const std::vector<zarn_hir::SemanticDiagnostic>>(zarn_hir::diagnostics(*hir));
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

void AnalyzerDatabase::rebuild_file_analysis(FileId file) {
  const zarn_vfs::DocumentData* doc = vfs_.file(file);
  if (doc == nullptr) {
    erase_analysis(file);
    return;
  }
  auto analysis = std::make_shared<CachedFileAnalysis>(build_file_products(doc->path, doc->text));
  // The imports as linked before this rebuild, through the old model.
  Shared<InferenceInputs> inputs = inference_inputs_for(file, *analysis);
  auto own = std::make_shared<InferenceInputs>(*inputs);
  own->hir = analysis->hir;
  own->directives = analysis->comment_directives;
  analysis->type_inference = run_inference(*own);
  analysis->inference_inputs = std::move(own);
  store_analysis(file, std::move(analysis));
  query_support_ticks_.erase(file);
  maybe_stale_.insert(file);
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

}  // namespace

bool AnalyzerDatabase::store_inference(FileId file, const CachedFileAnalysis& current, Shared<InferenceInputs> inputs,
                                       Shared<infer::FileTypeInference> result) {
  bool types_changed = !current.type_inference || !(*current.type_inference == *result);
  auto next = std::make_shared<CachedFileAnalysis>(current);
  next->type_inference = std::move(result);
  next->inference_inputs = std::move(inputs);
  store_analysis(file, std::move(next));
  ++last_reinferred_;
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
  auto readers = readers_index();
  for (FileId file : changed) {
    if (analyses_->contains(file)) maybe_stale_.insert(file);
    auto found = readers.find(file);
    if (found == readers.end()) continue;
    for (FileId reader : found->second) maybe_stale_.insert(reader);
  }
}

void AnalyzerDatabase::rebuild_workspace_type_inference() {
  last_reinferred_ = 0;
  if (analyses_->empty()) return;
  // Inference is a pure function of its inputs, and a file's inputs read
  // only its own model, links and directives and the analyses of the files
  // listed in their `reads`. So only files marked stale, and the readers of
  // files whose types change during the sweep, can get new results.
  auto readers = readers_index();
  std::set<FileId> queue;
  for (FileId file : maybe_stale_) {
    if (analyses_->contains(file)) queue.insert(file);
  }
  maybe_stale_.clear();
  unsigned threads = parallel_.threads != 0 ? parallel_.threads : std::max(1u, std::thread::hardware_concurrency());
  if (threads > 1 && queue.size() >= std::max<std::size_t>(parallel_.min_stale_files, 2)) {
    reinfer_in_levels(std::vector<FileId>(queue.begin(), queue.end()), threads);
    return;
  }
  while (!queue.empty()) {
    FileId file = *queue.begin();
    queue.erase(queue.begin());
    Shared<CachedFileAnalysis> current = analyses_->at(file);
    Shared<InferenceInputs> inputs = inference_inputs_for(file, *current);
    for (FileId read : inputs->reads) readers[read].push_back(file);
    if (current->inference_inputs && current->inference_inputs->same_as(*inputs)) {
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
    auto found = readers.find(file);
    if (found == readers.end()) continue;
    for (FileId reader : found->second) {
      if (reader > file) {
        queue.insert(reader);
      } else {
        maybe_stale_.insert(reader);
      }
    }
  }
}

void AnalyzerDatabase::reinfer_in_levels(const std::vector<FileId>& stale, unsigned threads) {
  // The sequential sweep gives file f the new types of the files before it
  // and the old types of the files from f on. Here the analyses from before
  // the sweep stay readable, every file reads through a lookup that picks
  // by that rule, and a file runs once every earlier file it reads is done:
  // files of one level run in parallel and are stored after the level.
  Shared<AnalysisMap> before = analyses_;
  auto readers = readers_index();

  // What the stale files read now (their links or models changed since
  // their last inputs); other files read what their last inputs read.
  std::vector<Shared<InferenceInputs>> fresh(stale.size());
  for_each_index(stale.size(), threads, [&](std::size_t i) {
    fresh[i] = inference_inputs_with(stale[i], *before->at(stale[i]), lookup_in(*before));
  });
  std::map<FileId, const std::vector<FileId>*> reads_of;
  for (std::size_t i = 0; i < stale.size(); ++i) {
    reads_of[stale[i]] = &fresh[i]->reads;
    for (FileId read : fresh[i]->reads) readers[read].push_back(stale[i]);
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
      if (reader <= file || reads_of.contains(reader) || !analyses_->contains(reader)) continue;
      const auto& inputs = before->at(reader)->inference_inputs;
      static const std::vector<FileId> none;
      reads_of[reader] = inputs ? &inputs->reads : &none;
      work.push_back(reader);
    }
  }
  std::map<FileId, std::size_t> level;
  std::vector<std::vector<FileId>> levels;
  for (const auto& [file, reads] : reads_of) {
    std::size_t at = 0;
    for (FileId read : *reads) {
      if (read >= file) continue;
      if (auto found = level.find(read); found != level.end()) at = std::max(at, found->second + 1);
    }
    level[file] = at;
    if (levels.size() <= at) levels.resize(at + 1);
    levels[at].push_back(file);
  }

  for (const std::vector<FileId>& files : levels) {
    std::vector<Shared<InferenceInputs>> inputs(files.size());
    std::vector<Shared<infer::FileTypeInference>> results(files.size());
    const AnalysisMap& now = *analyses_;
    const AnalysisMap& old = *before;
    for_each_index(files.size(), threads, [&](std::size_t i) {
      FileId file = files[i];
      AnalysisLookup lookup = [&now, &old, file](FileId other) -> const CachedFileAnalysis* {
        const AnalysisMap& map = other < file ? now : old;
        auto found = map.find(other);
        return found == map.end() ? nullptr : found->second.get();
      };
      const CachedFileAnalysis& current = *now.at(file);
      inputs[i] = inference_inputs_with(file, current, lookup);
      if (!current.inference_inputs || !current.inference_inputs->same_as(*inputs[i])) {
        results[i] = run_inference(*inputs[i]);
      }
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
      FileId file = files[i];
      Shared<CachedFileAnalysis> current = analyses_->at(file);
      if (!results[i]) {
        if (current->inference_inputs && current->inference_inputs->reads != inputs[i]->reads) {
          auto next = std::make_shared<CachedFileAnalysis>(*current);
          next->inference_inputs = std::move(inputs[i]);
          store_analysis(file, std::move(next));
        }
        continue;
      }
      if (!store_inference(file, *current, std::move(inputs[i]), std::move(results[i]))) continue;
      auto found = readers.find(file);
      if (found == readers.end()) continue;
      // Readers after this file are in a later level; earlier ones (and
      // this one) read the old types and see the new ones next time.
      for (FileId reader : found->second) {
        if (reader <= file) maybe_stale_.insert(reader);
      }
    }
  }
}

ChangeImpact AnalyzerDatabase::apply_change_report(ChangeReport report) {
  ChangeImpact impact;
  WorkspaceDependencyGraph old_graph = workspace_.dependency_graph;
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
  for (FileChange& change : coalesce_file_changes(std::move(report.changes))) {
    if (std::optional<FileId> id = vfs_.file_id_normalized(change.path)) {
      const zarn_vfs::DocumentData* doc = vfs_.file(*id);
      if (doc->version > change.version || (doc->version == change.version && *doc->text == change.content())) continue;
    }
    zarn_base::Result<FileId> id = change.shared_text != nullptr
                                       ? vfs_.set_file(change.path, std::move(change.shared_text), change.version)
                                       : vfs_.set_file(change.path, std::move(change.text), change.version);
    if (!id) {
      impact.refused_files.push_back(RefusedFileChange{change.path, id.error().message});
      continue;
    }
    stored.push_back(*id);
  }

  if (!removed.empty()) {
    ++revision_;
    if (!config) {
      for (FileId id : removed) workspace_.update_file(id, nullptr, *analyses_);
    }
  } else if (!stored.empty() || config) {
    ++revision_;
  }

  unsigned threads = parallel_.threads != 0 ? parallel_.threads : std::max(1u, std::thread::hardware_concurrency());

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
  // earlier analysis sees no imports in its first inference, so that runs
  // here too; the others need the links as they stand at their turn.
  std::vector<bool> had_analysis(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) had_analysis[i] = analyses_->contains(stored[i]);
  std::vector<Shared<CachedFileAnalysis>> built(stored.size());
  {
    unsigned use = stored.size() >= parallel_.min_files ? threads : 1;
    Shared<ProjectSemantics> semantics = semantics_;
    const bool keep_trees = stored.size() < min_files_dropping_trees;
    for_each_index(stored.size(), use, [&](std::size_t i) {
      const zarn_vfs::DocumentData* doc = vfs_.file(stored[i]);
      auto analysis = std::make_shared<CachedFileAnalysis>(build_file_products(doc->path, doc->text));
      if (!keep_trees) analysis->parse.release();
      if (!had_analysis[i]) {
        auto inputs = std::make_shared<InferenceInputs>();
        inputs->hir = analysis->hir;
        inputs->semantics = semantics;
        inputs->directives = analysis->comment_directives;
        analysis->type_inference = run_inference(*inputs);
        analysis->inference_inputs = std::move(inputs);
      }
      built[i] = std::move(analysis);
    });
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    FileId id = stored[i];
    std::shared_ptr<CachedFileAnalysis> analysis = std::const_pointer_cast<CachedFileAnalysis>(built[i]);
    built[i].reset();
    if (had_analysis[i]) {
      // Imports as linked before this rebuild, read through the old model.
      Shared<InferenceInputs> before = inference_inputs_for(id, *analyses_->at(id));
      auto inputs = std::make_shared<InferenceInputs>(*before);
      inputs->hir = analysis->hir;
      inputs->directives = analysis->comment_directives;
      analysis->type_inference = run_inference(*inputs);
      analysis->inference_inputs = std::move(inputs);
    }
    store_analysis(id, analysis);
    query_support_ticks_.erase(id);
    workspace_.update_file(id, analysis, *analyses_);
  }
  if (!stored.empty() || !removed.empty()) workspace_.rebuild_views();

  std::vector<FileId> changed = stored;
  changed.insert(changed.end(), removed.begin(), removed.end());
  std::vector<FileId> relinked = workspace_.take_relinked();
  changed.insert(changed.end(), relinked.begin(), relinked.end());
  mark_readers_stale(sorted_file_ids(std::move(changed)));

  if (!stored.empty() || !removed.empty()) rebuild_workspace_type_inference();
  impact.evicted_files = enforce_query_support_budget();

  std::set<FileId> affected;
  auto add_listed = [&affected](const Shared<FileListMap>& map, FileId id) {
    auto found = map->find(id);
    if (found != map->end()) affected.insert(found->second->begin(), found->second->end());
  };
  const WorkspaceDependencyGraph& graph = workspace_.dependency_graph;
  for (FileId id : stored) {
    add_listed(old_graph.dependents, id);
    add_listed(old_graph.dependencies, id);
    add_listed(graph.dependents, id);
    add_listed(graph.dependencies, id);
  }
  for (FileId id : removed) {
    add_listed(old_graph.dependents, id);
    add_listed(old_graph.dependencies, id);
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
