/*
 * Gathers what completion at a cursor needs: the visible symbols with their scope distance, the
 * members of the receiver before the dot and, on request, workspace symbols. The receiver is
 * looked for in three ways, first in the model's member accesses and then in the text, and the
 * first way that finds one gives the answer. Its members collect in a map keyed by name: fields
 * known to the model go in first, inferred types then refine them, and host methods are merged
 * last. That order matters, because the early steps keep or overwrite entries while the last one
 * joins with what is there.
 */
#include "zarn_db/db/completion_inputs.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/builtin/topics.h"
#include "zarn_db/db/inference_reader.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/objects.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/objects.h"

namespace zarn_db::db {

using zarn_hir::ExprId;
using zarn_hir::FileHir;
using zarn_hir::FunctionTypeRef;
using zarn_hir::MemberCompletion;
using zarn_hir::MemberCompletionKind;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

namespace {

// Each kind other than Method counts as a field, documented fields included.
bool is_field_kind(MemberCompletionKind kind) { return kind != MemberCompletionKind::Method; }

// The first member with a name wins, so the order of the calls sets the priority of the sources.
// The name is copied before the move, since the key could not be read from a member that has been
// moved from.
void insert_if_vacant(MemberCompletionMap& map, MemberCompletion member) {
  if (map.find(member.name) != map.end()) return;
  std::string name = member.name;
  map.emplace(std::move(name), std::move(member));
}

// Moves the members out and leaves the map with emptied values, so it has to be the last use of
// the map.
std::vector<MemberCompletion> values_of(MemberCompletionMap& map) {
  std::vector<MemberCompletion> out;
  out.reserve(map.size());
  for (auto& [name, member] : map) out.push_back(std::move(member));
  return out;
}

/// Step 3 of the receiver type: the member type of a receiver written as
/// an access `a.b`.
std::optional<TypeRef> receiver_type(InferenceReader& reader, ExprId expr) {
  const FileHir& hir = reader.hir();
  // The type inferred for the expression itself comes first; the steps below run only when it has
  // none.
  if (const TypeRef* slot = reader.expr_type(expr)) return *slot;
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  if (info == nullptr) return std::nullopt;
  // A name without a type of its own takes the inferred type of the symbol it refers to.
  if (info->kind == zarn_hir::ExprKind::Name) {
    if (auto reference = zarn_hir::name_reference(hir, expr)) {
      const zarn_hir::Reference* ref = hir.reference(*reference);
      if (ref->target) {
        if (const auto* found = reader.inference().symbol_types.find(*ref->target)) return *found;
      }
    }
  }
  if (const zarn_hir::MemberAccessInfo* access = zarn_hir::member_access(hir, expr)) {
    const zarn_hir::Reference* name = hir.reference(access->name);
    if (name == nullptr) return std::nullopt;
    std::optional<TypeRef> member =
        infer::objects::infer_member_type_from_expr(reader.context(), reader.state(), access->receiver, name->name);
    std::optional<TypeRef> universal;
    if (auto signature = builtin::signatures::methods::builtin_universal_method_signature(name->name)) {
      universal = TypeRef::function(std::move(*signature));
    }
    // The name is both a member of the receiver and a universal method, as a field called `tag`
    // can be. If the receiver's type leaves open which one is meant, the two types are joined;
    // otherwise the member wins.
    if (member && universal) {
      const TypeRef* inner = reader.expr_type(access->receiver);
      if (inner != nullptr && infer::objects::type_supports_field_method_ambiguity(*inner)) {
        return infer::helpers::join_types(*member, *universal);
      }
      return member;
    }
    return member ? member : universal;
  }
  return std::nullopt;
}

// Refines the types of the members already in the map. An object type of the receiver also adds
// its missing fields; the loop after that changes types only and inserts nothing, so iterating
// over the map stays valid.
void enrich_with_inference(MemberCompletionMap& map, InferenceReader& reader, ExprId receiver) {
  std::optional<TypeRef> type = receiver_type(reader, receiver);
  if (type) enrich_member_completions_with_type(map, *type);
  for (auto& [name, member] : map) {
    std::optional<TypeRef> candidate;
    bool from_object = false;
    if (type && type->kind() == TypeKind::Object) {
      for (const zarn_hir::ObjectField& field : type->fields()) {
        if (field.name == name) {
          candidate = field.type;
          from_object = true;
          break;
        }
      }
    }
    // When the receiver's type does not name the field, the types of the value expressions found
    // for it are joined: one int value and one string value give the join of int and string.
    // Values without a type are passed over.
    if (!from_object) {
      for (ExprId value : infer::objects::field_value_exprs_from_expr(reader.context(), receiver, name)) {
        const TypeRef* slot = reader.expr_type(value);
        if (slot == nullptr) continue;
        candidate = candidate ? infer::helpers::join_types(*candidate, *slot) : *slot;
      }
    }
    // A member for which nothing was found keeps the type it came with.
    if (candidate) member.ty = std::move(*candidate);
  }
}

// Lists host methods and universal methods for the receiver in a map of their own, so that the
// caller can compare them with the fields it already has before merging.
std::vector<MemberCompletion> host_members(const ProjectSemantics& semantics, const AnalysisMap& analyses, FileId file,
                                           InferenceReader& reader, ExprId receiver) {
  std::optional<TypeRef> type = receiver_type(reader, receiver);
  if (!type) {
    // Without a type for the expression, the type at its start offset in the file's stored
    // analysis is tried.
    auto found = analyses.find(file);
    const zarn_hir::ExprInfo* info = reader.hir().expr(receiver);
    if (found != analyses.end() && info != nullptr && found->second->type_inference) {
      if (const TypeRef* at = zarn_hir::expr_type_at_offset(*found->second->hir, info->range.start,
                                                            found->second->type_inference->expr_types)) {
        type = *at;
      }
    }
  }
  // An untyped receiver gets no host members, and not even the universal methods.
  if (!type) return {};
  MemberCompletionMap map;
  collect_host_type_member_completions(map, semantics.types, *type);
  return values_of(map);
}

// True when a host method would clash with a field of the same name on a type where the two are
// ambiguous; the field entry then stays as it is. On other types the method is merged into the
// field's entry.
bool skip_ambiguous(const MemberCompletionMap& map, const MemberCompletion& member, InferenceReader& reader,
                    ExprId receiver) {
  if (member.kind != MemberCompletionKind::Method) return false;
  std::optional<TypeRef> type = receiver_type(reader, receiver);
  if (!type || !infer::objects::type_supports_field_method_ambiguity(*type)) return false;
  auto found = map.find(member.name);
  return found != map.end() && is_field_kind(found->second.kind);
}

/// Object-literal fields, the given members, inference and host types for
/// one receiver expression (roads A and C).
void members_of_receiver(const DatabaseSnapshot& snapshot, FileId file, const CachedFileAnalysis& analysis,
                         InferenceReader& reader, ExprId receiver, const std::vector<MemberCompletion>* cached,
                         MemberCompletionMap& map) {
  const FileHir& hir = *analysis.hir;
  // The model's kept lookup tables: the receiver's fields without a scan
  // of every field of the file.
  const CachedFileAnalysis* stored = snapshot.analysis(file);
  // The index holds positions in the stored model's tables, which mean nothing for another model.
  // It is used only when the analysis shares that model; otherwise it is null and the scans below
  // take over.
  const Shared<infer::FileIndex> index =
      stored != nullptr && stored->hir == analysis.hir ? snapshot.cached_file_index(file) : nullptr;
  auto add_field = [&](const zarn_hir::ObjectFieldInfo& field) {
    MemberCompletion member;
    member.name = field.name;
    if (field.value) member.ty = zarn_hir::object_field_annotation_from_expr(hir, *field.value);
    member.range = field.range;
    member.kind = MemberCompletionKind::Field;
    insert_if_vacant(map, std::move(member));
  };
  if (index != nullptr) {
    for (std::uint32_t at : index->object_fields_of(receiver)) add_field(hir.object_fields[at]);
  } else {
    for (const zarn_hir::ObjectFieldInfo& field : hir.object_fields) {
      if (field.object == receiver) add_field(field);
    }
  }
  // A kept member list replaces the computation of the model's members. The receiver's literal
  // fields are already in the map and take precedence either way.
  if (cached != nullptr) {
    for (const MemberCompletion& member : *cached) insert_if_vacant(map, member);
  } else {
    for (MemberCompletion& member : index != nullptr ? indexed_member_completions(hir, *index, receiver)
                                                     : zarn_hir::member_completions_for_expr(hir, receiver)) {
      insert_if_vacant(map, std::move(member));
    }
  }
  // Has to run after the model's members are in, since it looks up values for the names in the
  // map, and before the host members, since it overwrites types and would discard the joined ones.
  enrich_with_inference(map, reader, receiver);
  for (MemberCompletion& member : host_members(snapshot.semantics(), snapshot.analyses(), file, reader, receiver)) {
    if (skip_ambiguous(map, member, reader, receiver)) continue;
    merge_member_completion(map, std::move(member));
  }
}

// Only ASCII letters, digits and the underscore count, so a backward walk over a word stops at any
// byte of a non-ASCII character.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// The offset clamped to the text and moved back to a character start.
std::size_t char_start_at(const std::string& text, std::uint32_t offset) {
  // UTF-8 continuation bytes have the form 10xxxxxx. If a two-byte character takes bytes 4 and 5,
  // offset 5 moves back to 4. An offset at or past the end becomes the text's size and is not
  // moved further.
  std::size_t p = std::min<std::size_t>(offset, text.size());
  while (p > 0 && p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  return p;
}

/// The position of the `.` before the word that ends at the offset.
std::optional<std::size_t> dot_before_word(const std::string& text, std::uint32_t offset) {
  // In `cfg.na` with offset 6 the walk goes back over `na` to 4 and the result is 3, the position
  // of the dot. The word may be empty: in `cfg.` offset 4 gives 3 as well.
  std::size_t p = char_start_at(text, offset);
  while (p > 0 && is_word_byte(text[p - 1])) --p;
  if (p == 0 || text[p - 1] != '.') return std::nullopt;
  return p - 1;
}

// Null means that no list is kept for the symbol, which is different from a kept empty list:
// `members_of_receiver` computes the members itself only for null. The list belongs to the
// analysis, which must outlive the pointer.
const std::vector<MemberCompletion>* cached_members_of(const CachedFileAnalysis& analysis, zarn_hir::SymbolId symbol) {
  if (!analysis.query_support || !analysis.query_support->member_completion_map) return nullptr;
  const auto& members = *analysis.query_support->member_completion_map;
  auto found = members.find(symbol);
  return found == members.end() || !found->second ? nullptr : found->second.get();
}

}  // namespace

// The set holds views of the symbols' names, so the vector must outlive it and must not change
// while the set is in use.
std::unordered_set<std::string_view> visible_symbol_names(const std::vector<zarn_hir::CompletionSymbol>& symbols) {
  std::unordered_set<std::string_view> names;
  names.reserve(symbols.size());
  for (const zarn_hir::CompletionSymbol& symbol : symbols) names.insert(symbol.name);
  return names;
}

// Gives no value only when the file has no analysis; otherwise the lists may simply be empty.
std::optional<CompletionInputs> completion_inputs(const DatabaseSnapshot& snapshot, FileId file, std::uint32_t offset,
                                                  bool with_workspace_symbols) {
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return std::nullopt;
  const FileHir& hir = *analysis->hir;
  CompletionInputs out;
  out.file_id = file;
  out.offset = offset;
  if (analysis->query_support && analysis->query_support->completion_symbol_map) {
    const auto& records = *analysis->query_support->completion_symbol_map;
    for (const auto& [symbol, distance] : zarn_hir::visible_symbols_with_scope_distance_at_cursor(hir, offset)) {
      auto found = records.find(symbol);
      if (found == records.end()) continue;
      // The stored record is shared by all cursor positions, while the scope distance depends on
      // the cursor. The distance is therefore set on a copy.
      zarn_hir::CompletionSymbol record = found->second;
      record.scope_distance = distance;
      out.visible_symbols.push_back(std::move(record));
    }
  } else {
    out.visible_symbols = zarn_hir::completion_symbols_at_cursor(hir, offset);
  }
  out.member_completions = cached_member_completion_at(snapshot, file, *analysis, offset);
  if (!with_workspace_symbols) return out;
  // Taken only once the visible symbols are complete, because the set points into that vector.
  const std::unordered_set<std::string_view> visible = visible_symbol_names(out.visible_symbols);
  for (const LocatedWorkspaceSymbol& symbol : snapshot.symbols()) {
    if (shown_as_workspace_completion(symbol, visible)) out.workspace_symbols.push_back(symbol);
  }
  return out;
}

// Tries the ways marked A, B and C in turn. Once a way has found its receiver, its result is
// returned even when empty, and the later ways are not tried. Without type inference there are no
// member completions at all.
std::vector<MemberCompletion> cached_member_completion_at(const DatabaseSnapshot& snapshot, FileId file,
                                                          const CachedFileAnalysis& analysis, std::uint32_t offset) {
  const FileHir& hir = *analysis.hir;
  if (!analysis.type_inference) return {};
  InferenceReader reader(hir, *analysis.type_inference);
  MemberCompletionMap map;

  // A: the member access at the offset.
  const zarn_hir::MemberAccessInfo* chosen = nullptr;
  for (const zarn_hir::MemberAccessInfo& access : hir.member_accesses) {
    // The end is exclusive, so a cursor right behind the last word of an access is not inside it
    // and is left to the text-based ways below.
    bool contains = access.range.start <= offset && offset < access.range.end;
    if (!contains) {
      const zarn_hir::Reference* name = hir.reference(access.name);
      contains = name != nullptr && name->range.start <= offset && offset < name->range.end;
    }
    if (!contains) continue;
    // The shortest access wins, the first one on a tie. In `a.b.c` with the cursor on `b`, both
    // `a.b` and `a.b.c` contain the offset; `a.b` is shorter, so the members of `a` are offered.
    if (chosen == nullptr || access.range.end - access.range.start < chosen->range.end - chosen->range.start) {
      chosen = &access;
    }
  }
  if (chosen != nullptr) {
    const ExprId receiver = chosen->receiver;
    const std::vector<MemberCompletion>* cached = nullptr;
    const zarn_hir::ExprInfo* info = hir.expr(receiver);
    // Member lists are kept by symbol, so only a receiver that is a plain name bound to a symbol
    // can use one.
    if (info != nullptr && info->kind == zarn_hir::ExprKind::Name && analysis.query_support) {
      if (auto reference = zarn_hir::name_reference(hir, receiver)) {
        if (const auto target = hir.reference(*reference)->target) cached = cached_members_of(analysis, *target);
      }
    }
    members_of_receiver(snapshot, file, analysis, reader, receiver, cached, map);
    return values_of(map);
  }

  // From here on the receiver is read from the text, for a cursor that lies in no member access of
  // the model.
  Shared<std::string> text = snapshot.file_text(file);
  if (!text) return {};

  // B: a visible symbol named before the dot.
  if (auto dot = dot_before_word(*text, offset)) {
    // White space between the name and the dot is skipped, so `cfg .na` still finds `cfg`.
    std::size_t end = *dot;
    while (end > 0 && (std::string_view(" \t\n\f\r").find((*text)[end - 1]) != std::string_view::npos)) --end;
    std::size_t start = end;
    while (start > 0 && is_word_byte((*text)[start - 1])) --start;
    // There is no word in front of the dot in a text such as `f().`, which is left to the search
    // by expression.
    if (end > 0 && start < end) {
      const std::string_view name(text->data() + start, end - start);
      const std::vector<zarn_hir::SymbolId> visible = zarn_hir::visible_symbols_at_cursor(hir, offset);
      // Walks the visible symbols from the back, so the last one with the name is taken, and the
      // loop returns at that symbol whatever it yields.
      for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        if (hir.symbols[*it].name != name) continue;
        if (const auto* cached = cached_members_of(analysis, *it)) {
          for (const MemberCompletion& member : *cached) insert_if_vacant(map, member);
        }
        const TypeRef* type = snapshot.inferred_symbol_type(file, *it);
        // Without an inferred type only the kept members can be offered.
        if (type == nullptr) return values_of(map);
        enrich_member_completions_with_type(map, *type);
        // Host members go into a separate map first. Collected straight into `map`, a host method
        // whose name is taken would be dropped instead of merged.
        MemberCompletionMap host;
        collect_host_type_member_completions(host, snapshot.semantics().types, *type);
        const bool ambiguous = infer::objects::type_supports_field_method_ambiguity(*type);
        for (auto& [member_name, member] : host) {
          auto present = map.find(member_name);
          // The same rule as in `skip_ambiguous`, applied to the symbol's type, which is already
          // at hand here.
          if (member.kind == MemberCompletionKind::Method && ambiguous && present != map.end() &&
              is_field_kind(present->second.kind)) {
            continue;
          }
          merge_member_completion(map, std::move(member));
        }
        return values_of(map);
      }
    }
  }

  // C: the expression that ends at the dot.
  std::size_t p = char_start_at(*text, offset);
  while (p > 0 && is_word_byte((*text)[p - 1])) --p;
  if (p == 0 || (*text)[p - 1] != '.') return {};
  const auto dot = static_cast<zarn_base::TextSize>(p - 1);
  std::optional<ExprId> receiver;
  for (std::size_t i = 0; i < hir.exprs.size(); ++i) {
    const ExprId id = ExprId::from_index(i);
    const zarn_base::TextRange range = hir.exprs[id].range;
    // The expression has to end exactly at the dot, so unlike the search by name this one does not
    // skip white space.
    if (range.end != dot) continue;
    // Several expressions can end at the same place. For `a + f().` both `a + f()` (0 to 7) and
    // `f()` (4 to 7) end at the dot; the shorter `f()` is the receiver.
    if (!receiver || range.end - range.start < hir.exprs[*receiver].range.end - hir.exprs[*receiver].range.start) {
      receiver = id;
    }
  }
  if (!receiver) return {};
  members_of_receiver(snapshot, file, analysis, reader, *receiver, nullptr, map);
  return values_of(map);
}

// Collects the members from three sources, and the first entry with a name wins: fields of the
// literal itself, documented fields of the symbol behind a name, then fields of literals written
// to that symbol. The index must have been built for `hir`, as its results are used as positions
// in the model's tables. The result is in name order.
std::vector<MemberCompletion> indexed_member_completions(const FileHir& hir, const infer::FileIndex& index,
                                                         ExprId expr) {
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  if (info == nullptr) return {};
  std::map<std::string, MemberCompletion, std::less<>> members;
  auto add_field = [&](const zarn_hir::ObjectFieldInfo& field) {
    if (members.find(field.name) != members.end()) return;
    std::optional<TypeRef> ty;
    if (field.value) ty = zarn_hir::object_field_annotation_from_expr(hir, *field.value);
    members.emplace(field.name, MemberCompletion{field.name, {}, std::nullopt, std::move(ty), field.range,
                                                 MemberCompletionKind::Field});
  };
  for (std::uint32_t at : index.object_fields_of(expr)) add_field(hir.object_fields[at]);
  if (info->kind == zarn_hir::ExprKind::Name) {
    const std::optional<zarn_hir::ReferenceId> reference = zarn_hir::name_reference(hir, expr);
    const zarn_hir::Reference* ref = reference ? hir.reference(*reference) : nullptr;
    if (ref != nullptr && ref->target) {
      const zarn_hir::SymbolId target = *ref->target;
      for (auto& doc : zarn_hir::documented_fields(hir, target)) {
        if (members.find(doc.name) != members.end()) continue;
        // The key is copied first, because the name is moved into the member within the same call.
        std::string name = doc.name;
        members.emplace(std::move(name), MemberCompletion{std::move(doc.name), {}, std::move(doc.description),
                                                          std::move(doc.ty), std::nullopt,
                                                          MemberCompletionKind::DocumentedField});
      }
      // The fields of every literal written to the symbol, by write and
      // then by field.
      for (std::uint32_t write : index.writes_of(target)) {
        for (std::uint32_t at : index.object_fields_of(hir.writes[write].expr)) add_field(hir.object_fields[at]);
      }
    }
  }
  std::vector<MemberCompletion> out;
  out.reserve(members.size());
  for (auto& [name, member] : members) out.push_back(std::move(member));
  return out;
}

// Adds the member, or combines it with the one of the same name: types are joined, new overloads
// are appended and descriptions are put together. The kind and range of the present entry stay.
void merge_member_completion(MemberCompletionMap& map, MemberCompletion member) {
  auto found = map.find(member.name);
  if (found == map.end()) {
    std::string name = member.name;
    map.emplace(std::move(name), std::move(member));
    return;
  }
  MemberCompletion& present = found->second;
  if (member.ty) present.ty = present.ty ? infer::helpers::join_types(*present.ty, *member.ty) : *member.ty;
  for (FunctionTypeRef& overload : member.overloads) {
    if (std::find(present.overloads.begin(), present.overloads.end(), overload) == present.overloads.end()) {
      present.overloads.push_back(std::move(overload));
    }
  }
  // As soon as there are overloads, the type is rebuilt from all of them and replaces the type
  // joined above. If they cannot be merged, the type is cleared.
  if (!present.overloads.empty()) present.ty = completion_annotation_for_overloads(present.overloads);
  // A first description is taken over as it is. A further one is appended below a separator,
  // unless the present text already contains it, so that docs shared by two sources appear once.
  if (!present.description) {
    present.description = std::move(member.description);
  } else if (member.description && !member.description->empty() &&
             present.description->find(*member.description) == std::string::npos) {
    *present.description += "\n\n---\n\n" + *member.description;
  }
}

// No overloads give no type, a single one is used directly, and several are merged into one
// signature.
std::optional<TypeRef> completion_annotation_for_overloads(const std::vector<FunctionTypeRef>& overloads) {
  if (overloads.empty()) return std::nullopt;
  if (overloads.size() == 1) return TypeRef::function(overloads.front());
  auto merged = infer::calls::signatures::merge_function_candidate_signatures(overloads, std::nullopt);
  if (!merged) {
    // When the overloads do not merge as they are, the merge is tried again with the smallest
    // parameter count: overloads with 1, 2 and 3 parameters are retried with 1.
    std::size_t arity = overloads.front().params.size();
    for (const FunctionTypeRef& overload : overloads) arity = std::min(arity, overload.params.size());
    merged = infer::calls::signatures::merge_function_candidate_signatures(overloads, arity);
  }
  if (!merged) return std::nullopt;
  return TypeRef::function(std::move(*merged));
}

// For object types only. A member that is present gets its type replaced and keeps its kind, range
// and description; a field not yet in the map is added.
void enrich_member_completions_with_type(MemberCompletionMap& map, const TypeRef& type) {
  if (type.kind() != TypeKind::Object) return;
  for (const zarn_hir::ObjectField& field : type.fields()) {
    auto found = map.find(field.name);
    if (found != map.end()) {
      found->second.ty = field.type;
      continue;
    }
    MemberCompletion member;
    member.name = field.name;
    member.ty = field.type;
    member.kind = MemberCompletionKind::Field;
    map.emplace(field.name, std::move(member));
  }
}

namespace {

std::string_view host_type_name(const TypeRef& type) {
  return infer::objects::host_type_name(type).value_or(std::string_view{});
}

// Adds the methods of the first host type that has the type's name; a type without a name or
// without a matching host type adds nothing.
void host_type_methods(MemberCompletionMap& map, std::span<const HostType> host_types, const TypeRef& type) {
  const std::string_view name = host_type_name(type);
  if (name.empty()) return;
  const HostType* host = nullptr;
  for (const HostType& candidate : host_types) {
    if (candidate.name == name) {
      host = &candidate;
      break;
    }
  }
  if (host == nullptr) return;
  for (const HostFunction& method : host->methods) {
    // Names already in the map are left alone. When the members of a union are walked into one
    // map, the method of the earlier member therefore stays.
    if (map.find(method.name) != map.end()) continue;
    MemberCompletion member;
    member.name = method.name;
    for (const HostFunctionOverload& overload : method.overloads) {
      // An overload without a signature contributes no type. A method with no signatures at all is
      // still offered, just without one.
      if (overload.signature) {
        member.overloads.push_back(infer::generics::specialize_signature_with_receiver_and_arg_types(
            *overload.signature, &type, host->type_params, nullptr, host_types));
      }
    }
    member.ty = completion_annotation_for_overloads(member.overloads);
    member.description = joined_overload_docs(method);
    member.kind = MemberCompletionKind::Method;
    map.emplace(method.name, std::move(member));
  }
}

// Offers `tag` as an int for types that have it as a property. For a union this runs for each
// member and again for the union itself, and a host type may bring its own `tag`, so the entry can
// exist already. Int is then joined into its type, and the docs are appended unless the present
// text contains one of the two phrases tested below.
void tag_property(MemberCompletionMap& map, const TypeRef& type) {
  if (infer::objects::type_supports_field_method_ambiguity(type)) return;
  std::optional<builtin::topics::BuiltinTopic> topic = builtin::topics::builtin_property_access_topic(type, "tag");
  if (!topic) return;
  auto found = map.find("tag");
  if (found == map.end()) {
    MemberCompletion member;
    member.name = "tag";
    member.description = topic->docs;
    member.ty = TypeRef::Int;
    member.kind = MemberCompletionKind::Method;
    map.emplace("tag", std::move(member));
    return;
  }
  MemberCompletion& present = found->second;
  present.ty = present.ty ? infer::helpers::join_types(*present.ty, TypeRef::Int) : TypeRef::Int;
  if (!present.description) {
    present.description = topic->docs;
  } else if (present.description->find("dynamic value tag") == std::string::npos &&
             present.description->find("object map is ambiguous") == std::string::npos) {
    *present.description += "\n\n---\n\n" + topic->docs;
  }
}

// Fills in the universal methods whose names are still free, so a host method or an earlier `tag`
// entry with such a name is kept.
void universal_methods(MemberCompletionMap& map) {
  for (std::string_view name : {"type_of", "tag", "is_shared"}) {
    if (map.find(name) != map.end()) continue;
    MemberCompletion member;
    member.name = std::string(name);
    if (auto signature = builtin::signatures::methods::builtin_universal_method_signature(name)) {
      member.overloads.push_back(std::move(*signature));
    }
    member.ty = completion_annotation_for_overloads(member.overloads);
    member.description = builtin::signatures::methods::builtin_universal_method_docs(name);
    member.kind = MemberCompletionKind::Method;
    map.emplace(std::string(name), std::move(member));
  }
}

}  // namespace

// Adds the methods of the host type, or of the host types of all members of a union, and then
// `tag` and the universal methods. The last two are tried for types without a host type as well.
void collect_host_type_member_completions(MemberCompletionMap& map, std::span<const HostType> host_types,
                                          const TypeRef& type) {
  // Unions nest no deeper than the type depth bound, so the walk over
  // their members recurses at most that deep.
  if (type.kind() == TypeKind::Union || type.kind() == TypeKind::Ambiguous) {
    for (const TypeRef& member : type.members()) collect_host_type_member_completions(map, host_types, member);
  } else {
    host_type_methods(map, host_types, type);
  }
  // Runs before the universal methods, which skip names that are taken: in an empty map `tag` thus
  // gets the type int and not a method signature.
  tag_property(map, type);
  universal_methods(map);
}

}  // namespace zarn_db::db

namespace zarn_db::db {

std::optional<CompletionInputs> DatabaseSnapshot::completion_inputs(FileId file, std::uint32_t offset) const {
  // The qualifier is needed: inside the class the bare name would find this member function and
  // not the free one.
  return db::completion_inputs(*this, file, offset);
}

}  // namespace zarn_db::db
