/*
 * Builds what a completion candidate shows beside its name, for builtin functions and for symbols
 * declared in workspace files. Builtins are described from their overload list alone. For
 * workspace symbols, two entry points, one over a snapshot and one over a request's cache, each
 * find the file's model and the symbol's id, then hand both to one shared builder, so their
 * results are filled by the same rules. A missing model or symbol gives an empty result rather
 * than an error.
 */
#include "zarn_ide/completion/workspace.h"

#include "zarn_base/strings.h"
#include "zarn_hir/query.h"
#include "zarn_ide/completion/file_cache.h"
#include "zarn_ide/types.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {

std::optional<zarn_hir::TypeRef> builtin_function_annotation(const zarn_db::HostFunction& function) {
  const zarn_hir::FunctionTypeRef* shortest = nullptr;
  for (const zarn_db::HostFunctionOverload& overload : function.overloads) {
    if (!overload.signature) continue;
    // The strict comparison keeps the earlier overload on a tie: with parameter counts 2, 1, 1 the
    // second overload wins.
    if (shortest == nullptr || overload.signature->params.size() < shortest->params.size()) {
      shortest = &*overload.signature;
    }
  }
  if (shortest == nullptr) return std::nullopt;
  return zarn_hir::TypeRef::function(*shortest);
}

std::optional<std::string> builtin_function_detail(const zarn_db::HostFunction& function,
                                                   const zarn_hir::TypeRef* annotation) {
  if (annotation != nullptr) return format_type_ref(*annotation);
  if (function.overloads.empty()) return std::nullopt;
  if (function.overloads.size() == 1) return "builtin function";
  return std::to_string(function.overloads.size()) + " overloads";
}

}  // namespace zarn_ide::completion

namespace zarn_ide::completion {

std::optional<std::string> path_file_stem(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Must come before the extension is cut: the last dot of `..` is at index 1, so it would
  // otherwise yield the stem `.`.
  if (name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.find_last_of('.');
  // Only the last extension goes: `lib/a.b.c` gives `a.b`, while `.c` stays whole because its dot
  // is at index 0.
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  name = zarn_base::trim_white_space(name);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

namespace {

// `stem` has three states: null means the stem is worked out here from the file's path, a pointer
// to a value supplies it, and a pointer to an empty optional leaves the origin empty without
// looking up the path.
WorkspaceCompletionMetadata metadata_of(const zarn_db::db::DatabaseSnapshot& snapshot,
                                        const zarn_db::LocatedWorkspaceSymbol& located, const zarn_hir::FileHir* hir,
                                        std::optional<zarn_hir::SymbolId> id, bool resolve,
                                        const std::optional<std::string>* stem) {
  WorkspaceCompletionMetadata out;
  if (hir == nullptr || !id) return out;
  const zarn_hir::Symbol* symbol = hir->symbol(*id);
  if (symbol == nullptr) return out;
  // An annotation of unknown type counts as absent, so the inferred type still gets its chance; if
  // that is unknown too, both type and detail stay empty.
  if (symbol->annotation && symbol->annotation->kind() != zarn_hir::TypeKind::Unknown) {
    out.ty = *symbol->annotation;
  } else if (const zarn_hir::TypeRef* inferred = snapshot.inferred_symbol_type(located.file_id, *id);
             inferred != nullptr && inferred->kind() != zarn_hir::TypeKind::Unknown) {
    out.ty = *inferred;
  }
  if (out.ty) out.signature_detail = format_type_ref(*out.ty);
  if (resolve && symbol->docs) {
    if (const zarn_hir::DocBlock* block = hir->doc_block(*symbol->docs)) out.documentation = block->text;
  }
  if (stem != nullptr) {
    out.origin = *stem;
  } else if (auto path = snapshot.normalized_path(located.file_id)) {
    out.origin = path_file_stem(*path);
  }
  return out;
}

}  // namespace

WorkspaceCompletionMetadata workspace_completion_metadata(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                          const zarn_db::LocatedWorkspaceSymbol& located,
                                                          bool resolve) {
  // This local must outlive the call below, which receives only the raw pointer.
  auto hir = snapshot.hir(located.file_id);
  if (!hir) return {};
  return metadata_of(snapshot, located, hir.get(), zarn_hir::symbol_at(*hir, located.symbol.range), resolve, nullptr);
}

WorkspaceCompletionMetadata workspace_completion_metadata(CompletionFileCache& cache,
                                                          const zarn_db::LocatedWorkspaceSymbol& located,
                                                          bool resolve) {
  const zarn_hir::FileHir* hir = cache.hir(located.file_id);
  if (hir == nullptr) return {};
  auto id = cache.symbol_with_range(located.file_id, located.symbol.symbol, located.symbol.range);
  return metadata_of(cache.snapshot(), located, hir, id, resolve, &cache.stem(located.file_id));
}

}  // namespace zarn_ide::completion
