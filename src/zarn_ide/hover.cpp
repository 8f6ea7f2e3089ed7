/*
 * Builds the hover content for one offset in a file by asking a fixed chain of sources and
 * returning the first answer. The sources share a read-only `FileView` holding the file's model,
 * its type inference and the offset; one that does not apply returns nothing and the next is
 * tried. Field, module member, bracket, dot and operator sources run before symbol lookup, and
 * callee, receiver method and global function sources run after it. The order decides which source
 * wins when several could answer for the same token. Type texts come from the shared formatting
 * helpers, so declared and inferred signatures can be compared as strings.
 */
#include "zarn_ide/hover.h"

#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/builtin/topics.h"
#include "zarn_hir/call_query.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_ide/hints/signature_help.h"
#include "zarn_ide/types.h"

#include <algorithm>
#include <string>

namespace zarn_ide::hover {

namespace {

using zarn_db::db::DatabaseSnapshot;
using zarn_hir::ExprId;
using zarn_hir::FileHir;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;
using zarn_hir::TextRange;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;
using zarn_vfs::FileId;

namespace topics = zarn_db::builtin::topics;
namespace methods = zarn_db::builtin::signatures::methods;

// The end is exclusive: 4..7 contains 4, 5 and 6 but not 7, so of two adjacent tokens only the
// later one claims their common boundary.
bool contains(TextRange range, std::uint32_t offset) { return range.start <= offset && offset < range.end; }

// What every source reads of the file.
struct FileView {
  // Held by reference, so a view must not outlive the snapshot given to `hover`.
  const DatabaseSnapshot& snapshot;
  FileId file;
  std::uint32_t offset;
  // May be null; a source that reads the model directly has to test it first.
  zarn_db::db::Shared<FileHir> hir;
  // `type_of` hands out plain pointers looked up here, so the view must stay alive while a source
  // uses them.
  zarn_db::db::Shared<zarn_db::infer::FileTypeInference> inference;

  // The inferred type of an expression, when it has one.
  const TypeRef* type_of(std::optional<ExprId> expr) const {
    // A null result covers a missing expression, model or inference, an id the model does not
    // know, and an expression without a type. Callers need only one null check.
    if (!expr || !hir || !inference) return nullptr;
    const zarn_hir::ExprInfo* info = hir->expr(*expr);
    return info == nullptr ? nullptr : inference->expr_types.get(zarn_hir::type_slot_of(*expr));
  }
  std::optional<TextRange> range_of(std::optional<ExprId> expr) const {
    if (!expr || !hir) return std::nullopt;
    const zarn_hir::ExprInfo* info = hir->expr(*expr);
    if (info == nullptr) return std::nullopt;
    return info->range;
  }
  // A missing expression counts as not inside. `index_brackets` and `member_dot` rely on this when
  // they exclude the operands around a token.
  bool inside(std::optional<ExprId> expr) const {
    const auto range = range_of(expr);
    return range && contains(*range, offset);
  }
};

// Topics describe language behaviour rather than a declaration in the file, hence the Structural
// source and the label serving as both shown and declared signature.
HoverResult topic_result(const topics::BuiltinTopic& topic) {
  HoverResult result;
  result.signature = topic.label;
  result.declared_signature = topic.label;
  result.documentation = topic.docs;
  result.notes = topic.notes;
  result.type_source = HoverTypeSource::Structural;
  return result;
}

std::optional<std::string> doc_text(const FileHir& hir, const zarn_hir::Symbol& symbol) {
  if (!symbol.docs) return std::nullopt;
  const zarn_hir::DocBlock* block = hir.doc_block(*symbol.docs);
  if (block == nullptr) return std::nullopt;
  return block->text;
}

// Wraps the signature in a `TypeRef` because the symbol formatter takes a type. The local only has
// to live through that call.
std::string function_signature(std::string_view name, const zarn_hir::FunctionTypeRef& signature) {
  const TypeRef type = TypeRef::function(signature);
  return format_symbol_signature(name, SymbolKind::Function, &type);
}

// 1. An object-map field.
std::optional<HoverResult> object_field(const FileView& view) {
  const auto field = view.snapshot.object_field_hover(view.file, view.offset);
  if (!field) return std::nullopt;
  // Both texts get the same prefix, so the comparison further down differs only when the type
  // texts differ.
  auto text = [&](const TypeRef& type) { return "field " + field->name + ": " + format_type_ref(type); };
  std::optional<std::string> declared;
  std::optional<std::string> inferred;
  if (field->declared_type) declared = text(*field->declared_type);
  // An Unknown inferred type is treated as absent, which lets the field fall through to the bare
  // "field name" form. The declared type is not filtered this way.
  if (field->inferred_type && field->inferred_type->kind() != TypeKind::Unknown) inferred = text(*field->inferred_type);
  HoverResult result;
  if (declared) {
    result.signature = *declared;
    result.type_source = HoverTypeSource::Declared;
  } else if (inferred) {
    result.signature = *inferred;
    result.type_source = HoverTypeSource::Inferred;
    result.notes.push_back("Field type is inferred from structural object flows and object literal analysis.");
  } else {
    result.signature = "field " + field->name;
    result.type_source = HoverTypeSource::Structural;
  }
  // The declared type wins the main line, and a disagreeing inference is kept as a note. With
  // declared text `field hp: int` and inferred text `field hp: string`, the first is shown and the
  // second is noted; equal texts add nothing.
  if (declared && inferred && *declared != *inferred) result.notes.push_back("Inferred type: " + *inferred);
  result.documentation = field->documentation;
  // The moves come last because the signature and the note above still read both strings.
  result.declared_signature = std::move(declared);
  result.inferred_signature = std::move(inferred);
  return result;
}

// An unresolved reference at the offset with the expression there.
struct Unresolved {
  zarn_hir::ReferenceId reference;
  const zarn_hir::Reference* record;
  ExprId expr;
};

std::optional<Unresolved> unresolved_at(const FileView& view) {
  if (!view.hir) return std::nullopt;
  // Shared by `module_member` and `receiver_method`, which both explain names the file itself
  // cannot resolve.
  const auto reference = zarn_hir::reference_at_offset(*view.hir, view.offset);
  if (!reference) return std::nullopt;
  const zarn_hir::Reference* record = view.hir->reference(*reference);
  // A reference with a target is left to the symbol step in `hover`, which can show its
  // definition.
  if (record == nullptr || record->target) return std::nullopt;
  // The callers start from this expression to find the surrounding path or member access, so a
  // reference without one is of no use to them.
  const auto expr = zarn_hir::expr_at_offset(*view.hir, view.offset);
  if (!expr) return std::nullopt;
  return Unresolved{*reference, record, *expr};
}

// 2. The last, unresolved name of a module path.
std::optional<HoverResult> module_member(const FileView& view) {
  const auto at = unresolved_at(view);
  if (!at) return std::nullopt;
  const FileHir& hir = *view.hir;
  std::optional<std::vector<std::string>> module_path;
  // The last part must equal the name under the cursor, otherwise the cursor is on an earlier
  // segment. For parts {tools, math, add} with the cursor on `add`, the module path becomes
  // {tools, math}; with the cursor on `math` this branch does not apply.
  if (auto imported = zarn_hir::imported_module_path(hir, at->expr);
      imported && !imported->parts.empty() && imported->parts.back() == at->record->name) {
    imported->parts.pop_back();
    module_path = std::move(imported->parts);
  } else if (const zarn_hir::PathExprInfo* path = zarn_hir::path_expr(hir, at->expr); path && path->is_global) {
    if (auto parts = zarn_hir::qualified_path_parts(hir, at->expr);
        parts && !parts->empty() && parts->back() == at->record->name) {
      parts->pop_back();
      // The lookup expects the global root as its own first part, so it is put back in front:
      // parts {a, b} with the name `b` give {global, a}.
      module_path = std::vector<std::string>{"global"};
      module_path->insert(module_path->end(), parts->begin(), parts->end());
    }
  }
  if (!module_path) return std::nullopt;
  // The first member with the name wins. If none has it, nothing is returned and `hover` goes on
  // to the later sources.
  for (const auto& member : view.snapshot.imported_module_completions(view.file, *module_path)) {
    if (member.name != at->record->name) continue;
    HoverResult result;
    // The cast relies on the member's kind using the same numbering as `SymbolKind`; changing one
    // without the other would show the wrong kind of symbol.
    result.signature = format_symbol_signature(member.name, static_cast<SymbolKind>(member.kind),
                                               member.ty ? &*member.ty : nullptr);
    result.declared_signature = result.signature;
    result.documentation = member.docs;
    result.notes.push_back("Imported module member is provided by workspace or external module metadata.");
    return result;
  }
  return std::nullopt;
}

// The innermost record of a table whose range contains the offset: the
// smallest range, the earliest on ties.
template <class Record, class RangeOf>
const Record* innermost(const std::vector<Record>& table, RangeOf range_of) {
  const Record* best = nullptr;
  std::uint32_t best_size = 0;
  for (const Record& record : table) {
    const std::optional<TextRange> range = range_of(record);
    if (!range) continue;
    const std::uint32_t size = range->end - range->start;
    // The null test admits the first candidate, since `best_size` starts at 0 and no size is below
    // that. The strict `<` keeps the earlier of equals: sizes 8, 3, 3 pick the second record.
    if (best == nullptr || size < best_size) {
      best = &record;
      best_size = size;
    }
  }
  return best;
}

// 3. The brackets of an index expression.
std::optional<HoverResult> index_brackets(const FileView& view) {
  if (!view.hir) return std::nullopt;
  // Records that do not cover the offset yield no range and are skipped, so in `a[b[0]]` a cursor
  // on an inner bracket picks the inner expression.
  const auto* index = innermost(view.hir->indexes, [&](const zarn_hir::IndexExprInfo& record) {
    const auto range = view.range_of(record.expr);
    return range && contains(*range, view.offset) ? range : std::nullopt;
  });
  // What remains after excluding both operands is the brackets and any space beside them. In
  // `ab[i]` starting at 0, offsets 2 and 4 pass, while 0, 1 and 3 belong to the operands and are
  // left to later sources.
  if (index == nullptr || view.inside(index->receiver) || view.inside(index->index)) return std::nullopt;
  const TypeRef* receiver = view.type_of(index->receiver);
  if (receiver == nullptr) return std::nullopt;
  // Only the receiver's type is required; the index type may be null and is passed on as such.
  const auto topic = topics::builtin_indexer_topic(*receiver, view.type_of(index->index));
  if (!topic) return std::nullopt;
  return topic_result(*topic);
}

// 4. The `.` or `?.` of a member access.
std::optional<HoverResult> member_dot(const FileView& view) {
  if (!view.hir) return std::nullopt;
  const FileHir& hir = *view.hir;
  const auto* access = innermost(hir.member_accesses, [&](const zarn_hir::MemberAccessInfo& record) {
    return contains(record.range, view.offset) ? std::optional(record.range) : std::nullopt;
  });
  // Together with the name check below, this leaves just the access token and space around it: in
  // `ab.cd` starting at 0, only offset 2 passes.
  if (access == nullptr || view.inside(access->receiver)) return std::nullopt;
  const zarn_hir::Reference* name = hir.reference(access->name);
  if (name == nullptr || contains(name->range, view.offset)) return std::nullopt;
  const TypeRef* receiver = view.type_of(access->receiver);
  if (receiver == nullptr) return std::nullopt;
  const auto topic = topics::builtin_property_access_topic(*receiver, name->name);
  if (!topic) return std::nullopt;
  return topic_result(*topic);
}

// 5 to 7. An operator token: of the expressions whose operator lies at the
// offset, the smallest.
template <class Record>
const Record* operator_at(const FileView& view, const std::vector<Record>& table) {
  return innermost(table, [&](const Record& record) -> std::optional<TextRange> {
    // The operator's own range decides whether a record matches, but the whole expression's range
    // is returned, so `innermost` compares expression sizes and not operator widths.
    if (!record.operator_range || !contains(*record.operator_range, view.offset)) return std::nullopt;
    return view.range_of(record.expr);
  });
}

std::optional<HoverResult> operators(const FileView& view) {
  // Without inference no operator topic is looked up, even though `type_of` would cope by
  // returning null.
  if (!view.hir || !view.inference) return std::nullopt;
  const FileHir& hir = *view.hir;
  // A matching record without a topic does not end the search; the next table is still tried.
  // Operand types may be null here.
  if (const auto* binary = operator_at(view, hir.binaries)) {
    if (auto topic = topics::builtin_binary_operator_topic(binary->op, view.type_of(binary->lhs),
                                                           view.type_of(binary->rhs))) {
      return topic_result(*topic);
    }
  }
  if (const auto* assignment = operator_at(view, hir.assignments)) {
    if (auto topic = topics::builtin_assignment_operator_topic(assignment->op, view.type_of(assignment->target),
                                                               view.type_of(assignment->value))) {
      return topic_result(*topic);
    }
  }
  if (const auto* unary = operator_at(view, hir.unaries)) {
    if (auto topic = topics::builtin_unary_operator_topic(unary->op, view.type_of(unary->operand))) {
      return topic_result(*topic);
    }
  }
  return std::nullopt;
}

// The content of an import alias that an `import` statement names.
std::optional<HoverResult> import_alias(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                                        SymbolId alias) {
  for (std::uint32_t i = 0; i < hir.imports.size(); ++i) {
    // The loop index doubles as the import's id, and the same index is handed to `linked_import`
    // below, so the table must be walked by position.
    const zarn_hir::ImportDirective& import = *hir.import(zarn_hir::ImportId{i});
    if (import.alias != alias) continue;
    // The placeholder starts with `<` and ends with `>`, so it fails the quote test below and a
    // dynamic import shows only its signature line.
    const std::string module = import.module_path.value_or("<dynamic module>");
    HoverResult result;
    result.signature = "import " + module + " as " + hir.symbol(alias)->name;
    result.declared_signature = result.signature;
    // Only a path written as a plain quoted literal can be looked up by name: `"fs"` has 4
    // characters and `substr(1, 2)` gives `fs`. The size test stops a lone quote from matching
    // itself as both ends and keeps `size() - 2` from wrapping.
    if (module.size() >= 2 && module.front() == module.back() && (module.front() == '"' || module.front() == '`')) {
      const std::string name = module.substr(1, module.size() - 2);
      const auto& modules = snapshot.semantics().modules;
      const auto host = std::find_if(modules.begin(), modules.end(),
                                     [&](const zarn_db::HostModule& candidate) { return candidate.name == name; });
      // Host metadata comes first, then a linked workspace file, then inline directives. Only the
      // first match adds notes, and only a host module supplies documentation.
      if (host != modules.end()) {
        result.documentation = host->docs;
        result.notes.push_back("Resolved from host module metadata.");
        // Functions and constants are counted together: 3 functions and 1 constant give "4
        // members", a total of 1 drops the plural, and 0 leaves the note out.
        const std::size_t members = host->functions.size() + host->constants.size();
        if (members > 0) {
          result.notes.push_back("Module exposes " + std::to_string(members) + " member" +
                                 (members == 1 ? "" : "s") + ".");
        }
      } else if (const auto linked = snapshot.linked_import(file, i)) {
        const auto path = snapshot.normalized_path(linked->target_file_id);
        result.notes.push_back(path ? "Linked workspace module: " + *path : "Linked to a workspace module file.");
      } else if (const auto directives = snapshot.comment_directives(file);
                 directives && directives->declared_modules.count(name) != 0) {
        result.notes.push_back("Resolved from inline external module directives.");
      }
    }
    return result;
  }
  return std::nullopt;
}

// The content of an export alias that an `export` statement names.
std::optional<HoverResult> export_alias(const FileHir& hir, SymbolId alias) {
  for (const zarn_hir::ExportDirective& exported : hir.exports) {
    if (exported.alias != alias) continue;
    const zarn_hir::Symbol& symbol = *hir.symbol(alias);
    HoverResult result;
    result.signature = "export " + exported.name.value_or("<export target>") + " as " + symbol.name;
    result.declared_signature = result.signature;
    result.documentation = doc_text(hir, symbol);
    // The directive's own symbol is preferred; otherwise the symbol is taken from what its target
    // reference resolved to. Both may be empty, and the generic note below covers that.
    std::optional<SymbolId> target = exported.symbol;
    if (!target && exported.target) {
      if (const zarn_hir::Reference* reference = hir.reference(*exported.target)) target = reference->target;
    }
    const zarn_hir::Symbol* target_symbol = target ? hir.symbol(*target) : nullptr;
    if (target_symbol != nullptr) {
      // Uses the target's written annotation only, so an unannotated target is shown without a
      // type even if one could be inferred.
      result.notes.push_back("Re-exports: " + format_symbol_signature(target_symbol->name, target_symbol->kind,
                                                                      target_symbol->annotation
                                                                          ? &*target_symbol->annotation
                                                                          : nullptr));
    } else {
      result.notes.push_back("Re-exports a module-level symbol through this alias.");
    }
    const zarn_hir::Scope* scope = hir.scope(symbol.scope);
    // An alias in any scope other than the file's does not get this note.
    if (scope != nullptr && scope->kind == zarn_hir::ScopeKind::File) {
      result.notes.push_back("Export alias is visible to importing modules.");
    }
    return result;
  }
  return std::nullopt;
}

HoverResult symbol_content(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir, SymbolId id) {
  // The id is dereferenced unchecked, so it must come from this same `hir`. Both calls in `hover`
  // take the id from the model they pass.
  const zarn_hir::Symbol& symbol = *hir.symbol(id);
  // An alias that no directive names falls through and is described like an ordinary symbol.
  if (symbol.kind == SymbolKind::ImportAlias) {
    if (auto result = import_alias(snapshot, file, hir, id)) return *result;
  } else if (symbol.kind == SymbolKind::ExportAlias) {
    if (auto result = export_alias(hir, id)) return *result;
  }
  HoverResult result;
  result.documentation = doc_text(hir, symbol);
  std::optional<std::string> declared;
  std::optional<std::string> inferred;
  // An annotation of Unknown counts as no annotation, so an inferred type can take the main line
  // instead.
  if (symbol.annotation && symbol.annotation->kind() != TypeKind::Unknown) {
    declared = format_symbol_signature(symbol.name, symbol.kind, &*symbol.annotation);
  }
  // `file` must be the file that declares the symbol, which can differ from the one being hovered.
  const TypeRef* type = snapshot.inferred_symbol_type(file, id);
  if (type != nullptr && type->kind() != TypeKind::Unknown) {
    inferred = format_symbol_signature(symbol.name, symbol.kind, type);
  }
  if (declared) {
    result.signature = *declared;
    result.type_source = HoverTypeSource::Declared;
  } else if (inferred) {
    result.signature = *inferred;
    result.type_source = HoverTypeSource::Inferred;
    result.notes.push_back("Signature shown is inferred from local flow and call-site analysis.");
  } else {
    result.signature = format_symbol_signature(symbol.name, symbol.kind, nullptr);
    result.type_source = HoverTypeSource::Structural;
  }
  if (declared && inferred && *declared != *inferred) result.notes.push_back("Inferred type: " + *inferred);
  // Tests the inferred type on its own, so the note can appear even when a declared signature is
  // the one shown.
  if (type != nullptr && type->kind() == TypeKind::Ambiguous) {
    result.notes.push_back("Multiple call candidates remain viable at this location.");
  }
  result.declared_signature = std::move(declared);
  result.inferred_signature = std::move(inferred);
  return result;
}

// 9. The callable of a call whose callee lies at the offset.
std::optional<HoverResult> callee(const FileView& view) {
  if (!view.hir) return std::nullopt;
  const FileHir& hir = *view.hir;
  const auto call_id = zarn_hir::call_at_offset(hir, view.offset);
  if (!call_id) return std::nullopt;
  const zarn_hir::CallSite& call = *hir.call(*call_id);
  // The call found may contain the offset in its arguments too; only the callee itself is
  // explained here.
  if (!call.callee_range || !contains(*call.callee_range, view.offset)) return std::nullopt;
  const auto help = hints::signature_help::signature_help(view.snapshot, view.file, view.offset);
  if (!help || help->signatures.empty()) return std::nullopt;
  const std::size_t active = help->active_signature < help->signatures.size() ? help->active_signature : 0;
  const SignatureInformation& chosen = help->signatures[active];
  HoverResult result;
  result.signature = chosen.label;
  result.declared_signature = chosen.label;
  for (std::size_t i = 0; i < help->signatures.size(); ++i) {
    if (i != help->active_signature) result.other_overloads.push_back(help->signatures[i].label);
  }
  // The count includes the chosen signature: one active plus two others reads "3 overloads".
  if (help->signatures.size() >= 2) {
    result.notes.push_back(std::to_string(help->signatures.size()) + " overloads are available for this callable.");
  }
  result.documentation = chosen.documentation;
  if (!result.documentation) {
    // The universal method's docs, unless the name is a function held in a
    // field of the receiver.
    if (const auto expr = zarn_hir::expr_at(hir, *call.callee_range)) {
      if (const zarn_hir::MemberAccessInfo* access = zarn_hir::member_access(hir, *expr)) {
        const zarn_hir::Reference* name = hir.reference(access->name);
        // No argument types are passed, since only the existence of a callable field matters.
        // Without inference the check cannot run and the flag stays false, so the universal docs
        // are used.
        const bool field_function =
            name != nullptr && view.inference &&
            hints::signature_help::callable_field_signature(view.snapshot, view.file, hir, *view.inference,
                                                            access->receiver, name->name, nullptr);
        if (name != nullptr && !field_function) {
          result.documentation = methods::builtin_universal_method_docs(name->name);
        }
      }
    }
  }
  return result;
}

// 10. A host or universal method a member access names.
std::optional<HoverResult> receiver_method(const FileView& view) {
  const auto at = unresolved_at(view);
  if (!at) return std::nullopt;
  const zarn_hir::MemberAccessInfo* access = zarn_hir::member_access(*view.hir, at->expr);
  // The cursor must be on the accessed name itself, not on another reference within the same
  // expression.
  if (access == nullptr || access->name != at->reference) return std::nullopt;
  const TypeRef* receiver = view.type_of(access->receiver);
  if (receiver == nullptr) return std::nullopt;
  const std::string& name = at->record->name;
  // No call is consulted here, so the argument list is empty and overloads are not narrowed by
  // arguments.
  const auto candidates = hints::signature_help::host_method_candidates_for_type(
      view.snapshot.semantics().types, *receiver, name, std::span<const std::optional<TypeRef>>());
  HoverResult result;
  if (!candidates.empty()) {
    // The first documented overload is preferred so that the hover has text to show; if none has
    // docs, the first candidate is used.
    const auto documented = std::find_if(candidates.begin(), candidates.end(),
                                         [](const auto& candidate) { return candidate.docs.has_value(); });
    const auto& chosen = documented != candidates.end() ? *documented : candidates.front();
    result.signature = function_signature(name, chosen.signature);
    result.declared_signature = result.signature;
    result.documentation = chosen.docs;
    for (const auto& candidate : candidates) {
      std::string text = function_signature(name, candidate.signature);
      // Comparing texts drops the chosen overload and any that prints the same. For A without
      // docs, A with docs and B, the second is chosen, only B is listed, and the note below still
      // counts 3.
      if (text != result.signature) result.other_overloads.push_back(std::move(text));
    }
    if (candidates.size() != 1) {
      result.notes.push_back(std::to_string(candidates.size()) + " overloads are available for this method.");
    }
    return result;
  }
  // Reached only when the receiver's type offers no host method of this name, so a host method
  // hides a universal one.
  const auto universal = methods::builtin_universal_method_signature(name);
  if (!universal) return std::nullopt;
  result.signature = function_signature(name, *universal);
  result.declared_signature = result.signature;
  result.documentation = methods::builtin_universal_method_docs(name);
  result.notes.push_back("Builtin universal Zarn method available on any value.");
  return result;
}

// 11. A builtin global function.
std::optional<HoverResult> global_function(const FileView& view) {
  if (!view.hir) return std::nullopt;
  const auto reference = zarn_hir::reference_at_offset(*view.hir, view.offset);
  if (!reference) return std::nullopt;
  const zarn_hir::Reference* record = view.hir->reference(*reference);
  // Only plain, unresolved names qualify: a script definition of the same name has a target and so
  // is not described as the builtin.
  if (record == nullptr || record->target || record->kind != zarn_hir::ReferenceKind::Name) return std::nullopt;
  const zarn_db::HostFunction* function = view.snapshot.global_function(record->name);
  if (function == nullptr) return std::nullopt;
  HoverResult result;
  const auto& overloads = function->overloads;
  // A full signature is shown only when there is exactly one overload and it has a type. Otherwise
  // the main line is the untyped form and no declared signature is set.
  if (overloads.size() == 1 && overloads.front().signature) {
    result.signature = function_signature(record->name, *overloads.front().signature);
    result.declared_signature = result.signature;
  } else {
    result.signature = format_symbol_signature(record->name, SymbolKind::Function, nullptr);
  }
  for (const auto& overload : overloads) {
    if (!overload.signature) continue;
    std::string text = function_signature(record->name, *overload.signature);
    // With a single typed overload the text equals the main line and nothing is listed. With
    // several, the main line is the untyped form, so each typed overload whose text differs from
    // it is listed.
    if (text != result.signature) result.other_overloads.push_back(std::move(text));
  }
  if (overloads.size() >= 2) {
    result.notes.push_back(std::to_string(overloads.size()) + " overloads are available for this builtin function.");
  }
  // Takes the docs of the overloads together, as no single one has been chosen.
  result.documentation = zarn_db::joined_overload_docs(*function);
  return result;
}

}  // namespace

std::optional<HoverResult> hover(const DatabaseSnapshot& snapshot, FileId file, std::uint32_t offset) {
  // The initialisers must follow the field order of `FileView`. Loading the model and inference
  // once lets the sources share the same data.
  const FileView view{snapshot, file, offset, snapshot.hir(file), snapshot.type_inference(file)};
  if (auto result = object_field(view)) return result;
  if (auto result = module_member(view)) return result;
  if (auto result = index_brackets(view)) return result;
  if (auto result = member_dot(view)) return result;
  if (auto result = operators(view)) return result;

  // 8. The symbol defined or referenced at the offset.
  const auto targets = snapshot.goto_definition(file, offset);
  // Only the first target is used. Once a target exists the search ends here: if its model or
  // symbol cannot be found the hover is empty, and the later sources are not tried.
  if (!targets.empty()) {
    const auto target_hir = snapshot.hir(targets.front().file_id);
    if (!target_hir) return std::nullopt;
    // Symbol ids are local to one file's model, so the target's range is turned into an id using
    // the target file's own model.
    const auto symbol = zarn_hir::symbol_at(*target_hir, targets.front().full_range);
    if (!symbol) return std::nullopt;
    return symbol_content(snapshot, targets.front().file_id, *target_hir, *symbol);
  }
  if (!view.hir) return std::nullopt;
  // Catches a cursor on a definition for which the lookup above returned no target.
  if (const auto symbol = zarn_hir::definition_at_offset(*view.hir, offset)) {
    return symbol_content(snapshot, file, *view.hir, *symbol);
  }

  // These run last because they explain names without a script symbol. A callee that resolves to a
  // script function has already been answered by the symbol step.
  if (auto result = callee(view)) return result;
  if (auto result = receiver_method(view)) return result;
  return global_function(view);
}

}  // namespace zarn_ide::hover
