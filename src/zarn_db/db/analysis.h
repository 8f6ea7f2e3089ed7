// Everything the database knows about one file, as one immutable record
// whose parts are shared handles: a rebuild replaces the record, and a
// re-inference, warming or eviction stores a new record that shares every
// part it does not replace.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_db/db/comment_directives.h"
#include "zarn_db/infer/infer.h"
#include "zarn_db/project.h"
#include "zarn_hir/diagnostics.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/model.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db::db {

template <class T>
using Shared = std::shared_ptr<const T>;

class UsedModulePaths;  // imports.h

/// The location of a symbol as navigation reports it.
struct CachedNavigationTarget {
  zarn_hir::SymbolId symbol;
  zarn_hir::TextRange full_range;
  zarn_hir::TextRange focus_range;
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Variable;

  friend bool operator==(const CachedNavigationTarget&, const CachedNavigationTarget&) = default;
};

/// Per-symbol tables that speed up navigation and completion in a file.
/// Built from the file's model alone.
struct PerFileQuerySupport {
  Shared<std::unordered_map<zarn_hir::SymbolId, zarn_hir::CompletionSymbol>> completion_symbol_map;
  Shared<std::unordered_map<zarn_hir::SymbolId, CachedNavigationTarget>> navigation_target_map;
  /// Only symbols with at least one member; each list in name order.
  Shared<std::unordered_map<zarn_hir::SymbolId, Shared<std::vector<zarn_hir::MemberCompletion>>>>
      member_completion_map;
};

/// The path the analysis was built for; import linking matches against it.
struct FileAnalysisDependencies {
  std::string path;

  friend bool operator==(const FileAnalysisDependencies&, const FileAnalysisDependencies&) = default;
};

/// What a file's type inference was computed from, beyond its model and
/// the project: kept so that a re-run with value-equal inputs can be
/// skipped (inference is a pure function of its inputs).
struct InferenceInputs {
  Shared<zarn_hir::FileHir> hir;
  Shared<ProjectSemantics> semantics;
  Shared<FileCommentDirectives> directives;
  std::vector<infer::ImportedMethodSignature> methods;
  std::vector<infer::ImportedModuleMember> members;
  /// The files whose analyses these inputs were read from (link targets and
  /// the modules walked for members), ascending. Not compared.
  std::vector<zarn_vfs::FileId> reads;

  /// Same model, project and directives (by identity) and equal imports.
  bool same_as(const InferenceInputs& other) const {
    return hir == other.hir && semantics == other.semantics && directives == other.directives &&
           methods == other.methods && members == other.members;
  }
};

/// A value a layer above the database derives from one record on demand
/// (completion's per-file summary), kept with the record so that it is
/// computed once per file version. A copied record starts empty, since its
/// model or inference may differ from the original's.
class DerivedProductSlot {
 public:
  DerivedProductSlot() = default;
  DerivedProductSlot(const DerivedProductSlot&) {}
  DerivedProductSlot& operator=(const DerivedProductSlot& other) {
    if (this != &other) store(nullptr);
    return *this;
  }

  std::shared_ptr<const void> load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void store(std::shared_ptr<const void> value) const {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const void> value_;
};

/// A file's syntax tree. A record built in a workspace load does not keep
/// it (trees are the largest product and only requests on a document read
/// them): the slot then keeps the text and parses it again on the first
/// read, keeping that tree from then on. Parsing is a pure function of the
/// text, so a read gives the same tree either way. A copied record carries
/// the slot's text and tree.
class SyntaxTreeSlot {
 public:
  SyntaxTreeSlot() = default;
  SyntaxTreeSlot(const SyntaxTreeSlot& other) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    text_ = other.text_;
    tree_ = other.tree_;
  }
  SyntaxTreeSlot& operator=(const SyntaxTreeSlot& other) {
    if (this == &other) return *this;
    Shared<std::string> text;
    Shared<zarn_syntax::Parse> tree;
    {
      std::lock_guard<std::mutex> lock(other.mutex_);
      text = other.text_;
      tree = other.tree_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    tree_ = std::move(tree);
    return *this;
  }

  /// Holds `tree`, whose text is kept for a later release.
  void keep(Shared<zarn_syntax::Parse> tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = tree != nullptr ? tree->text : nullptr;
    tree_ = std::move(tree);
  }
  /// Drops the tree; the next read parses the text again.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    tree_ = nullptr;
  }
  /// Whether a tree is held now (a read would not parse).
  bool holds_tree() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tree_ != nullptr;
  }
  /// The tree; parsed from the text when released. Null for an empty slot.
  Shared<zarn_syntax::Parse> get() const;

 private:
  mutable std::mutex mutex_;
  Shared<std::string> text_;
  mutable Shared<zarn_syntax::Parse> tree_;
};

struct CachedFileAnalysis {
  /// Read it through `parse.get()`.
  SyntaxTreeSlot parse;
  Shared<zarn_hir::FileHir> hir;
  Shared<FileCommentDirectives> comment_directives;
  /// The parse's errors, lexer errors first.
  Shared<std::vector<zarn_syntax::SyntaxError>> syntax_errors;
  Shared<zarn_hir::SemanticDiagnostics> diagnostics;
  Shared<zarn_hir::FileSymbolIndex> symbol_index;
  Shared<std::vector<zarn_hir::DocumentSymbol>> document_symbols;
  Shared<std::vector<zarn_hir::WorkspaceSymbol>> workspace_symbols;
  Shared<zarn_hir::ModuleGraphIndex> module_graph;
  Shared<infer::FileTypeInference> type_inference;
  Shared<FileAnalysisDependencies> dependencies;
  /// None after a rebuild; set by warming.
  Shared<PerFileQuerySupport> query_support;
  /// The inputs `type_inference` was computed from.
  Shared<InferenceInputs> inference_inputs;
  /// The nested module paths the file writes (`alias::nested::…::name`
  /// without the name; at least two names), which the imported-member walk
  /// follows. Computed with the model.
  Shared<UsedModulePaths> used_module_paths;
  /// What completion shows of the file's workspace symbols; filled by the
  /// first completion request that reads the record.
  DerivedProductSlot completion_summary;
};

using AnalysisMap = std::unordered_map<zarn_vfs::FileId, Shared<CachedFileAnalysis>>;

}  // namespace zarn_db::db
