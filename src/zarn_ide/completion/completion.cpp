/*
 * Computes the completion list for a cursor position and finds a chosen item again to add its
 * documentation. A request works out its context first; a documentation context, a single colon or
 * a module path ends it early, and otherwise items come from postfix forms, visible symbols,
 * workspace symbols, auto-import candidates, builtins and members. One builder per symbol source
 * fills in text, edit and relevance signals, and the list is ranked last. The sources depend on
 * each other: a workspace symbol gives way to its auto-import candidate, and a builtin is dropped
 * when an earlier item has its label.
 */
#include "zarn_ide/completion/completion.h"

#include "zarn_base/strings.h"
#include "zarn_db/db/completion_inputs.h"
#include "zarn_hir/query.h"
#include "zarn_ide/completion/docs.h"
#include "zarn_ide/completion/file_cache.h"
#include "zarn_ide/completion/postfix.h"
#include "zarn_ide/completion/snippets.h"
#include "zarn_ide/completion/workspace.h"
#include "zarn_ide/types.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

namespace zarn_ide::completion {

using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

namespace {

// The pointer refers into the optional, so it is usable only while that optional lives unchanged.
// An empty optional gives null, which the builders take to mean that no type is known.
const TypeRef* ptr(const std::optional<TypeRef>& type) { return type ? &*type : nullptr; }

bool is_function_type(const TypeRef* type) { return type != nullptr && type->kind() == TypeKind::Function; }

/// Everything a request computes once and every source reads.
struct Request {
  // Held by reference, so the snapshot must outlive the request.
  const zarn_db::db::DatabaseSnapshot& snapshot;
  FileId file;
  /// As requested, kept in `resolve_position`.
  std::uint32_t offset;
  bool resolve;
  CompletionContext context;
  // This and `call` start empty and are filled in only after the documentation and single-colon
  // exits, before any builder reads them.
  std::optional<TypeRef> expected;
  CompletionCallInfo call;
  // The default initializer reads `snapshot`, so this member has to stay declared after it.
  CompletionFileCache files{snapshot};
  bool use_file_summaries = true;

  CompletionPosition position() const { return {file, offset}; }
  const TypeRef* expected_type() const { return ptr(expected); }
};

/// The call edit and its snippet flag.
void set_callable_edit(CompletionItem& item, const CompletionContext& context, std::string_view base,
                       const TypeRef* type, CompletionKind kind, const std::vector<std::string>* names) {
  // There may be no call edit, and then the item is inserted as plain text; the flag therefore
  // follows the presence of the edit.
  item.text_edit = callable_completion_text_edit_with_base_text(context, base, type, kind, names);
  item.is_snippet = item.text_edit.has_value();
}

// `item.label` must be set before this call, because the name match is computed from it.
void set_type_and_name_signals(CompletionItem& item, const Request& request, const TypeRef* type) {
  item.relevance.expected_type_match = expected_type_match(type, request.expected_type());
  item.relevance.name_match = completion_name_match(item.label, request.context);
}

std::optional<std::vector<std::string>> parameter_names(Request& request, FileId file, zarn_hir::SymbolId symbol,
                                                        const TypeRef* type) {
  return request.files.parameter_names(file, symbol, type);
}

const std::vector<std::string>* names_ptr(const std::optional<std::vector<std::string>>& names) {
  return names ? &*names : nullptr;
}

// A written annotation wins over inference. An inferred type that is Unknown is dropped, so such a
// symbol goes on with no type at all. `hir` may be null; that only costs the item its
// documentation.
CompletionItem visible_item(Request& request, const zarn_hir::CompletionSymbol& symbol,
                            const zarn_hir::FileHir* hir) {
  CompletionItem item;
  std::optional<TypeRef> type = symbol.annotation;
  if (!type) {
    const TypeRef* inferred = request.snapshot.inferred_symbol_type(request.file, symbol.symbol);
    if (inferred != nullptr && inferred->kind() != TypeKind::Unknown) type = *inferred;
  }
  item.label = symbol.name;
  // The annotation itself can be Unknown, unlike an inferred type. It is then kept for the call
  // edit and the signals but not shown as a detail.
  if (type && type->kind() != TypeKind::Unknown) item.signature_detail = format_type_ref(*type);
  if (request.resolve && hir != nullptr && symbol.docs) {
    if (const zarn_hir::DocBlock* block = hir->doc_block(*symbol.docs)) item.documentation = block->text;
  }
  const auto kind = symbol_completion_kind(symbol.kind);
  auto names = parameter_names(request, request.file, symbol.symbol, ptr(type));
  set_callable_edit(item, request.context, symbol.name, ptr(type), kind, names_ptr(names));
  item.file_id = request.file;
  item.resolve_position = request.position();
  item.source = CompletionSource::Visible;
  item.kind = kind;
  const bool local = symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Parameter;
  item.relevance.is_local = local;
  // Import aliases also get a scope distance although they do not count as local. For the
  // remaining kinds, such as functions, the field keeps its default.
  if (local || symbol.kind == SymbolKind::ImportAlias) item.relevance.scope_distance = symbol.scope_distance;
  apply_call_signals(item.relevance, request.context, ptr(type), symbol.kind, request.call);
  set_type_and_name_signals(item, request, ptr(type));
  return item;
}

// `listed` is this symbol's row in the workspace summary table, or null when the caller has none;
// then the request's file cache is asked, provided that summaries are in use. A non-null `known`
// must come with a non-null `summary`, since the code below reads the origin and documentation
// through it.
CompletionItem project_item(Request& request, const zarn_db::LocatedWorkspaceSymbol& located,
                            const WorkspaceSummaryTable::Entry* listed) {
  const zarn_hir::WorkspaceSymbol& symbol = located.symbol;
  CompletionItem item;
  item.label = symbol.name;
  // These two point either into a file summary or into `metadata` and `looked_up_names`, which are
  // declared at function level so that they outlive the branch that fills them. The call edit and
  // the signals still read through them at the end.
  const TypeRef* type = nullptr;
  const std::vector<std::string>* names = nullptr;
  // The file's summary answers for the symbols its index lists; anything
  // else takes the lookups one by one.
  WorkspaceCompletionMetadata metadata;
  std::optional<std::vector<std::string>> looked_up_names;
  const CompletionFileSummary* summary = nullptr;
  const WorkspaceSymbolSummary* known = nullptr;
  if (listed != nullptr) {
    summary = listed->summary;
    known = listed->known;
  } else if (request.use_file_summaries) {
    summary = request.files.summary(located.file_id);
    if (summary != nullptr) known = summary->find(symbol.symbol, symbol.range);
  }
  if (known != nullptr) {
    // An entry may lack a symbol. The item then has no origin, detail or documentation, but the
    // entry's type and parameter names are still used.
    if (known->symbol) {
      item.origin = summary->stem;
      item.signature_detail = known->signature_detail;
      if (request.resolve) {
        const zarn_hir::Symbol* declared = summary->hir->symbol(*known->symbol);
        if (declared != nullptr && declared->docs) {
          if (const zarn_hir::DocBlock* block = summary->hir->doc_block(*declared->docs)) {
            item.documentation = block->text;
          }
        }
      }
    }
    type = ptr(known->ty);
    names = names_ptr(known->parameter_names);
  } else {
    metadata = workspace_completion_metadata(request.files, located, request.resolve);
    item.origin = std::move(metadata.origin);
    item.signature_detail = std::move(metadata.signature_detail);
    item.documentation = std::move(metadata.documentation);
    // The type is borrowed while the fields above are moved out, so `metadata` must not be changed
    // after this point.
    type = ptr(metadata.ty);
    looked_up_names = parameter_names(request, located.file_id, symbol.symbol, type);
    names = names_ptr(looked_up_names);
  }
  const auto kind = symbol_completion_kind(symbol.kind);
  // The stored suffix applies only when no parenthesis follows the cursor's name and the stored
  // kind equals this item's kind; otherwise the edit is built from type and names. For example,
  // the name `add` with a stored suffix `(x)` gives `add(x)` in place of the prefix. An entry
  // without a suffix leaves the item with no edit, and so not a snippet.
  if (known != nullptr && !request.context.followed_by_paren && known->call_kind == kind) {
    // The summary holds the call edit's text after the name.
    if (known->call_suffix) {
      std::string call;
      call.reserve(symbol.name.size() + known->call_suffix->size());
      call += symbol.name;
      call += *known->call_suffix;
      item.text_edit = CompletionTextEdit{std::move(call), {}, request.context.prefix_range, std::nullopt};
    }
    item.is_snippet = item.text_edit.has_value();
  } else {
    set_callable_edit(item, request.context, symbol.name, type, kind, names);
  }
  item.file_id = located.file_id;
  item.resolve_position = request.position();
  item.exported = symbol.exported;
  item.source = CompletionSource::Project;
  item.kind = kind;
  apply_call_signals(item.relevance, request.context, type, symbol.kind, request.call);
  set_type_and_name_signals(item, request, type);
  return item;
}

CompletionItem auto_import_item(Request& request, const zarn_db::db::AutoImportCandidate& candidate) {
  CompletionItem item;
  item.label = candidate.name;
  // Filtering goes by the bare name even though the inserted text is the candidate's qualified
  // text.
  item.filter_text = candidate.name;
  item.origin = candidate.module_name;
  if (candidate.ty) item.signature_detail = format_type_ref(*candidate.ty);
  if (request.resolve) item.documentation = candidate.docs;
  const auto kind = symbol_completion_kind(candidate.kind);
  auto names = parameter_names(request, candidate.target_file_id, candidate.symbol, ptr(candidate.ty));
  // The first choice is a call edit built on the qualified text. If there is none, the qualified
  // text alone replaces the candidate's own range, and the prefix range is handed along as the
  // last field.
  item.text_edit = callable_completion_text_edit_with_base_text(request.context, candidate.qualified_text,
                                                                ptr(candidate.ty), kind, names_ptr(names));
  if (!item.text_edit) {
    item.text_edit = CompletionTextEdit{candidate.qualified_text, {}, candidate.replace_range,
                                        request.context.prefix_range};
  }
  // The fallback above guarantees an edit to attach to. The import goes in at an empty range, so
  // it inserts text without replacing any. Empty import text means that nothing has to be
  // inserted, and `needs_import` below is false in that case.
  if (!candidate.import_text.empty()) {
    item.text_edit->additional_edits.push_back(
        TextEdit{candidate.import_text, zarn_base::TextRange::empty_at(candidate.insert_offset)});
  }
  item.is_snippet = is_function_type(ptr(candidate.ty)) || candidate.kind == SymbolKind::Function;
  item.file_id = candidate.target_file_id;
  item.resolve_position = request.position();
  item.exported = true;
  item.source = CompletionSource::AutoImport;
  item.kind = kind;
  item.relevance.needs_import = !candidate.import_text.empty();
  item.relevance.module_depth = candidate.path_depth;
  apply_call_signals(item.relevance, request.context, ptr(candidate.ty), candidate.kind, request.call);
  set_type_and_name_signals(item, request, ptr(candidate.ty));
  return item;
}

// A builtin gets no `resolve_position`, so `resolve_completion` hands it back unchanged. That is
// why its documentation is filled in here whether or not the request resolves.
CompletionItem builtin_item(Request& request, const zarn_db::HostFunction& function) {
  CompletionItem item;
  std::optional<TypeRef> annotation = builtin_function_annotation(function);
  item.label = function.name;
  item.signature_detail = builtin_function_detail(function, ptr(annotation));
  item.documentation = zarn_db::joined_overload_docs(function);
  set_callable_edit(item, request.context, function.name, ptr(annotation), CompletionKind::Function, nullptr);
  item.source = CompletionSource::Builtin;
  item.kind = CompletionKind::Function;
  // Has to run before the assignment below, so that the latter has the last word on
  // `callable_at_call`.
  apply_call_signals(item.relevance, request.context, ptr(annotation), SymbolKind::Function, request.call);
  // A builtin is callable whatever its catalog says about its signature.
  item.relevance.callable_at_call = request.context.followed_by_paren;
  set_type_and_name_signals(item, request, ptr(annotation));
  return item;
}

CompletionItem module_item(Request& request, const zarn_db::db::ImportedModuleCompletion& member) {
  CompletionItem item;
  item.label = member.name;
  item.origin = member.detail;
  if (member.ty) item.signature_detail = format_type_ref(*member.ty);
  if (request.resolve) item.documentation = member.docs;
  // The cast relies on `member.kind` holding the same numeric values as SymbolKind.
  const auto symbol_kind = static_cast<SymbolKind>(member.kind);
  const auto kind = symbol_completion_kind(symbol_kind);
  std::optional<std::vector<std::string>> names;
  // Parameter names can be looked up only for a member tied to both a file and a symbol. For
  // others the call edit is built without names.
  if (member.file_id && member.symbol) names = parameter_names(request, *member.file_id, *member.symbol, ptr(member.ty));
  set_callable_edit(item, request.context, member.name, ptr(member.ty), kind, names_ptr(names));
  item.resolve_position = request.position();
  item.exported = true;
  item.source = CompletionSource::Module;
  item.kind = kind;
  apply_call_signals(item.relevance, request.context, ptr(member.ty), symbol_kind, request.call);
  // Only whether it can be called and how the active argument fits count
  // for module members.
  item.relevance.arity_matches = false;
  item.relevance.signature_match = MatchLevel::None;
  // Only the name is scored here; `set_type_and_name_signals` would also set the match against the
  // expected type.
  item.relevance.name_match = completion_name_match(item.label, request.context);
  return item;
}

}  // namespace

CompletionContext completion_context(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file,
                                     std::uint32_t offset) {
  // A file without text yields a default context instead of an error.
  auto text = snapshot.file_text(file);
  if (!text) return CompletionContext{};
  return completion_context(*text, offset);
}

// Builds one item for one type, which may be null. With overloads it is called once for each
// signature, so the items share label and documentation and differ in detail and signals. The
// documentation is set on every call, with no regard to resolving.
CompletionItem member_completion_item(const zarn_hir::MemberCompletion& member, const TypeRef* type,
                                      const CompletionContext& context, FileId file, std::uint32_t offset,
                                      const TypeRef* expected, const CompletionCallInfo& call) {
  CompletionItem item;
  item.label = member.name;
  if (type != nullptr) item.signature_detail = format_type_ref(*type);
  item.documentation = member.description;
  set_callable_edit(item, context, member.name, type, CompletionKind::Member, nullptr);
  item.resolve_position = CompletionPosition{file, offset};
  item.source = CompletionSource::Member;
  item.kind = CompletionKind::Member;
  apply_call_signals(item.relevance, context, type, std::nullopt, call);
  item.relevance.expected_type_match = expected_type_match(type, expected);
  item.relevance.name_match = completion_name_match(item.label, context);
  return item;
}

// A member with no overloads or just one gives a single item typed by `member.ty`. From two
// overloads on, each signature gives its own item and `member.ty` is not read.
std::vector<CompletionItem> member_completion_items(const zarn_hir::MemberCompletion& member,
                                                    const CompletionContext& context, FileId file,
                                                    std::uint32_t offset, const TypeRef* expected,
                                                    const CompletionCallInfo& call) {
  std::vector<CompletionItem> out;
  if (member.overloads.size() < 2) {
    out.push_back(member_completion_item(member, ptr(member.ty), context, file, offset, expected, call));
    return out;
  }
  // Keeps the formatted text beside the type, so the sort need not format signatures again at each
  // comparison.
  struct Overload {
    TypeRef type;
    std::string text;
  };
  std::vector<Overload> overloads;
  overloads.reserve(member.overloads.size());
  for (const zarn_hir::FunctionTypeRef& signature : member.overloads) {
    TypeRef type = TypeRef::function(signature);
    std::string text = format_type_ref(type);
    overloads.push_back({std::move(type), std::move(text)});
  }
  // Fewer parameters come first, and equal counts go by text. Overloads with 2, 0 and 1 parameters
  // therefore come out as 0, 1, 2, whatever order they were declared in.
  std::stable_sort(overloads.begin(), overloads.end(), [](const Overload& a, const Overload& b) {
    const std::size_t pa = a.type.signature().params.size();
    const std::size_t pb = b.type.signature().params.size();
    if (pa != pb) return pa < pb;
    return a.text < b.text;
  });
  for (const Overload& overload : overloads) {
    out.push_back(member_completion_item(member, &overload.type, context, file, offset, expected, call));
  }
  return out;
}

namespace {

std::vector<CompletionItem> completion_items_with(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file,
                                                  std::uint32_t offset, bool resolve, bool use_file_summaries) {
  // The values follow the declaration order of Request. The two empty braces are the expected type
  // and the call information, which are assigned further down.
  Request request{snapshot, file, offset, resolve, completion_context(snapshot, file, offset), {}, {}, CompletionFileCache(snapshot), use_file_summaries};
  const CompletionContext& context = request.context;
  std::vector<CompletionItem> items;

  // A documentation context offers its own items only, so the type and call queries are not made
  // at all.
  if (context.doc.kind != DocCompletionKind::None) {
    items = doc_completion_items(context.doc);
    rank_completion_items(items, context);
    return items;
  }
  // Directly after a single colon nothing is offered.
  if (context.after_single_colon) return items;

  // Queries use the offset reported by the context, while the items record the offset as
  // requested, so that resolving repeats the same request.
  const std::uint32_t at = context.offset;
  request.expected = snapshot.expected_type_at(file, at);
  request.call.argument_count = snapshot.call_argument_count_for_cursor(file, at);
  request.call.active_parameter = snapshot.active_parameter_index_for_cursor(file, at);
  request.call.argument_types = snapshot.call_argument_types_for_cursor(file, at);

  // Behind a module path, only the module's members and the auto-import candidates apply. Unlike
  // the general path below, this one does not filter the candidates by prefix before ranking.
  if (context.module_path) {
    for (const auto& member : snapshot.imported_module_completions(file, *context.module_path)) {
      items.push_back(module_item(request, member));
    }
    for (const auto& candidate : snapshot.auto_import_candidates(file, at)) {
      items.push_back(auto_import_item(request, candidate));
    }
    rank_completion_items(items, context);
    return items;
  }

  // The workspace symbols are walked in place below rather than copied;
  // the plain path (no file summaries) takes the copied list.
  const bool walk_workspace_in_place = use_file_summaries;
  std::optional<zarn_db::db::CompletionInputs> inputs =
      zarn_db::db::completion_inputs(snapshot, file, at, !walk_workspace_in_place);
  // Without inputs the request ends with an empty list.
  if (!inputs) return items;
  const zarn_hir::FileHir* hir = request.files.hir(file);

  // Candidates are matched by substring and without regard to ASCII case: the prefix `Map` keeps
  // `flatMap` and drops `filter`. An empty prefix keeps them all.
  const std::string lower_prefix = zarn_base::ascii_lowercase(context.prefix);
  std::vector<zarn_db::db::AutoImportCandidate> candidates;
  std::set<std::pair<FileId, std::string_view>> candidate_keys;
  if (!context.is_member_access) {
    for (auto& candidate : snapshot.auto_import_candidates(file, at)) {
      if (!lower_prefix.empty() && zarn_base::ascii_lowercase(candidate.name).find(lower_prefix) == std::string::npos) {
        continue;
      }
      candidates.push_back(std::move(candidate));
    }
    // The keys hold views of the candidates' names, so they are taken only once the vector has
    // stopped growing, and `candidates` must stay unchanged while the keys are in use.
    for (const auto& candidate : candidates) candidate_keys.emplace(candidate.target_file_id, candidate.name);
  }

  items = postfix_completion_items(context);
  // Items are large records: grow the list once.
  items.reserve(items.size() + inputs->member_completions.size() +
                (context.is_member_access ? 0
                                          : inputs->visible_symbols.size() + snapshot.symbols().size() +
                                                candidates.size() + snapshot.semantics().functions.size()));

  // After a member access, names in scope make no sense, so only the postfix items above and the
  // members below remain.
  if (!context.is_member_access) {
    for (const auto& symbol : inputs->visible_symbols) items.push_back(visible_item(request, symbol, hir));
    auto add_project_item = [&](const zarn_db::LocatedWorkspaceSymbol& symbol,
                                const WorkspaceSummaryTable::Entry* listed) {
      // The auto-import item already stands for this symbol. The key pairs file and name, so a
      // symbol of the same name in another file is still added.
      if (!candidate_keys.empty() && candidate_keys.count({symbol.file_id, symbol.symbol.name}) != 0) return;
      items.push_back(project_item(request, symbol, listed));
    };
    if (walk_workspace_in_place) {
      const std::unordered_set<std::string_view> visible_names =
          zarn_db::db::visible_symbol_names(inputs->visible_symbols);
      // Where each symbol's file summary lists it, looked up once per
      // snapshot rather than per request.
      const std::shared_ptr<const WorkspaceSummaryTable> table = workspace_summary_table(request.files);
      // Entry i of the table describes symbol i, so both sequences must have the same order and
      // length. The index is shared for that reason, and skipped symbols still advance it.
      const auto& symbols = snapshot.symbols();
      for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (zarn_db::db::shown_as_workspace_completion(symbols[i], visible_names)) {
          add_project_item(symbols[i], &table->entries[i]);
        }
      }
    } else {
      // No table row is passed, and summaries are off on this path, so `project_item` looks up
      // each symbol's metadata separately.
      for (const auto& symbol : inputs->workspace_symbols) add_project_item(symbol, nullptr);
    }
    for (const auto& candidate : candidates) items.push_back(auto_import_item(request, candidate));
    // The set holds views into the labels of `items`. Builtins are collected in a list of their
    // own because appending to `items` here could move those labels and leave the views dangling.
    // Builtins are not added to the set, so two with the same name do not exclude each other.
    std::unordered_set<std::string_view> labels;
    labels.reserve(items.size());
    for (const CompletionItem& item : items) labels.insert(item.label);
    std::vector<CompletionItem> builtins;
    builtins.reserve(snapshot.semantics().functions.size());
    for (const zarn_db::HostFunction& function : snapshot.semantics().functions) {
      if (labels.count(function.name) != 0) continue;
      builtins.push_back(builtin_item(request, function));
    }
    std::move(builtins.begin(), builtins.end(), std::back_inserter(items));
  }

  // One member can give several items, one per overload, so the list may outgrow the room reserved
  // above, which counts each member once.
  for (const zarn_hir::MemberCompletion& member : inputs->member_completions) {
    auto member_items = member_completion_items(member, context, file, offset, request.expected_type(), request.call);
    std::move(member_items.begin(), member_items.end(), std::back_inserter(items));
  }

  // Ranking comes last because it has to see the items of all sources together.
  rank_completion_items(items, context);
  return items;
}

}  // namespace

std::vector<CompletionItem> completion_items(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file,
                                             std::uint32_t offset, bool resolve) {
  return completion_items_with(snapshot, file, offset, resolve, true);
}

// Takes the copied workspace list and looks up metadata symbol by symbol, where `completion_items`
// walks the snapshot's symbols beside the summary table.
std::vector<CompletionItem> completion_items_without_file_summaries(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                    FileId file, std::uint32_t offset, bool resolve) {
  return completion_items_with(snapshot, file, offset, resolve, false);
}

// Documentation is left out of the comparison because resolving is what adds it; edits and
// relevance are ignored as well. The signature detail has to take part, since it tells apart the
// overloads of one member, which agree in label, kind and source.
bool same_completion_item(const CompletionItem& a, const CompletionItem& b) {
  return a.label == b.label && a.kind == b.kind && a.source == b.source && a.origin == b.origin &&
         a.signature_detail == b.signature_detail && a.file_id == b.file_id && a.exported == b.exported;
}

// Runs the whole completion again at the recorded position, this time with documentation, and
// returns the first item that matches. An item without a position, or one that no longer matches
// anything in this snapshot, comes back as it was given.
CompletionItem resolve_completion(const zarn_db::db::DatabaseSnapshot& snapshot, CompletionItem item) {
  if (!item.resolve_position) return item;
  std::vector<CompletionItem> items =
      completion_items(snapshot, item.resolve_position->file_id, item.resolve_position->offset, true);
  for (CompletionItem& candidate : items) {
    // `candidate` is a reference into the local vector, so without the explicit move the return
    // would copy the item.
    if (same_completion_item(candidate, item)) return std::move(candidate);
  }
  return item;
}

}  // namespace zarn_ide::completion
