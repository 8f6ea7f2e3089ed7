// Object-map field navigation and hover: the literal fields that declare the
// field under the cursor, here and in the modules a receiver path reaches.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "zarn_db/db/inference_view.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/db/object_fields.h"
#include "zarn_db/infer/objects.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {

using zarn_hir::ExprId;
using zarn_hir::FileHir;
using zarn_hir::ReferenceId;
using zarn_hir::SymbolId;
using zarn_hir::TextRange;
using zarn_hir::TextSize;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

namespace navigation::object_fields {

std::optional<SymbolId> object_field_owner(const FileHir& hir, TextRange field) {
  std::optional<SymbolId> best;
  auto consider = [&](SymbolId symbol, ExprId expr) {
    const zarn_hir::ExprInfo* info = hir.expr(expr);
    if (info == nullptr || info->range.start > field.start || info->range.end < field.end) return;
    if (!best || symbol < *best) best = symbol;
  };
  for (const zarn_hir::SymbolWrite& write : hir.writes) consider(write.symbol, write.expr);
  for (const zarn_hir::SymbolRead& mutation : hir.mutations) consider(mutation.symbol, mutation.expr);
  // The record is checked only after the minimum is settled: a smallest id without a record gives
  // nullopt, not the next larger id. object_field_owners keeps the same rule.
  if (best && hir.symbol(*best) == nullptr) return std::nullopt;
  return best;
}

// Gives object_field_owner's answer for many fields at once; `out[i]` belongs to `fields[i]` in
// whatever order the fields come. A change to the ownership rule in one of the two functions has
// to be made in the other as well.
std::vector<std::optional<SymbolId>> object_field_owners(const FileHir& hir, const std::vector<TextRange>& fields) {
  // Offline sweep: write and mutation values sorted by start, fields by
  // start; a value is entered once its start is at or before the field's,
  // keyed by its end, and the field asks for the smallest symbol among the
  // entered values ending at or after its own end (a Fenwick tree over the
  // reversed ends keeps prefix minima).
  struct Holder {
    TextRange range;
    SymbolId symbol;
  };
  std::vector<Holder> holders;
  auto add = [&](SymbolId symbol, ExprId expr) {
    if (const zarn_hir::ExprInfo* info = hir.expr(expr)) holders.push_back(Holder{info->range, symbol});
  };
  for (const zarn_hir::SymbolWrite& write : hir.writes) add(write.symbol, write.expr);
  for (const zarn_hir::SymbolRead& mutation : hir.mutations) add(mutation.symbol, mutation.expr);
  std::vector<TextSize> ends;
  for (const Holder& h : holders) ends.push_back(h.range.end);
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  // Holders that share a start may land in either order: the sweep enters all of them before it
  // answers a field with that start, and a minimum does not depend on the order of entry.
  std::sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) { return a.range.start < b.range.start; });
  // The fields are visited through sorted positions, so the results can be written back in the
  // caller's order.
  std::vector<std::size_t> order(fields.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fields[a].start < fields[b].start; });

  // Marks an empty tree cell. As the largest 32-bit value it loses every minimum against a smaller
  // id.
  constexpr std::uint32_t no_symbol = UINT32_MAX;
  // Position p (1-based) stands for the p-th largest end.
  std::vector<std::uint32_t> tree(ends.size() + 1, no_symbol);
  // With ends 10, 20 and 30, the end 30 gets position 1, 20 gets 2 and 10 gets 3. A field ending
  // at 15 gets 2 as well, so its prefix covers the ends 30 and 20, just those that reach past it.
  // An end beyond 30 gets 0, the empty prefix.
  auto reversed_position = [&](TextSize end) {
    // Ends at or after `end`: positions 1 .. (count of ends >= end).
    return static_cast<std::size_t>(ends.end() - std::lower_bound(ends.begin(), ends.end(), end));
  };
  auto insert = [&](TextSize end, std::uint32_t symbol) {
    // `p & (~p + 1)` is the lowest set bit of `p`. Adding it visits the cells whose span includes
    // the position: with four ends, position 1 updates cells 1, 2 and 4. Position 0 has to stay
    // out, since adding its lowest bit would not move on.
    for (std::size_t p = reversed_position(end); p > 0 && p < tree.size(); p += p & (~p + 1)) {
      tree[p] = std::min(tree[p], symbol);
    }
  };
  auto query = [&](TextSize end) {
    std::uint32_t best = no_symbol;
    // Removing the lowest bit covers the prefix in pieces: position 3 reads cell 3 and then cell
    // 2, which already holds the minimum of positions 1 and 2.
    for (std::size_t p = reversed_position(end); p > 0; p -= p & (~p + 1)) best = std::min(best, tree[p]);
    return best;
  };
  std::vector<std::optional<SymbolId>> out(fields.size());
  std::size_t next = 0;
  for (std::size_t i : order) {
    // Holders stay entered for good: later fields start no earlier, so a holder that starts at or
    // before this field does so for the following ones too. Only the end is left to test, which
    // the query does.
    while (next < holders.size() && holders[next].range.start <= fields[i].start) {
      insert(holders[next].range.end, static_cast<std::uint32_t>(holders[next].symbol.index()));
      ++next;
    }
    const std::uint32_t best = query(fields[i].end);
    if (best != no_symbol && hir.symbol(SymbolId(best)) != nullptr) out[i] = SymbolId(best);
  }
  return out;
}

// Collects the leaves of nested unions and ambiguous types in first-seen order, dropping those
// equal to one already held.
void push_hover_union_member(std::vector<TypeRef>& members, const TypeRef& t) {
  // Types are depth-bounded, so is this recursion.
  if (t.kind() == TypeKind::Union || t.kind() == TypeKind::Ambiguous) {
    for (const TypeRef& member : t.members()) push_hover_union_member(members, member);
    return;
  }
  if (std::find(members.begin(), members.end(), t) == members.end()) members.push_back(t);
}

// Merges two types for display. Unknown and Never yield to the other side, two types of one shape
// merge part by part, and the rest becomes a flat union. An array of int and an array of string
// thus give one array of the union, not a union of two arrays.
TypeRef join_hover_types(const TypeRef& a, const TypeRef& b) {
  if (a == b) return a;
  if (a.kind() == TypeKind::Unknown || a.kind() == TypeKind::Never) return b;
  if (b.kind() == TypeKind::Unknown || b.kind() == TypeKind::Never) return a;
  const TypeKind kind = a.kind();
  if (kind == b.kind() && kind == TypeKind::Array) return TypeRef::array(join_hover_types(a.element(), b.element()));
  if (kind == b.kind() && kind == TypeKind::Nullable) return TypeRef::nullable(join_hover_types(a.inner(), b.inner()));
  // Parameters merge by position, which needs equal counts; one parameter against two has no
  // pairing, and both signatures go on to the union below.
  if (kind == b.kind() && kind == TypeKind::Function &&
      a.signature().params.size() == b.signature().params.size()) {
    zarn_hir::FunctionTypeRef joined;
    for (std::size_t i = 0; i < a.signature().params.size(); ++i) {
      joined.params.push_back(join_hover_types(a.signature().params[i], b.signature().params[i]));
    }
    joined.ret = join_hover_types(a.signature().ret, b.signature().ret);
    return TypeRef::function(std::move(joined));
  }
  // Starts from the fields of `a` in their order; shared names get a merged type and names only
  // `b` has are appended. {x: int} with {x: string, y: int} gives x as the union and y as plain
  // int, with no mark that one side lacks y.
  if (kind == b.kind() && kind == TypeKind::Object) {
    std::vector<zarn_hir::ObjectField> fields(a.fields().begin(), a.fields().end());
    for (const zarn_hir::ObjectField& field : b.fields()) {
      auto same = std::find_if(fields.begin(), fields.end(),
                               [&](const zarn_hir::ObjectField& f) { return f.name == field.name; });
      if (same != fields.end()) {
        same->type = join_hover_types(same->type, field.type);
      } else {
        fields.push_back(field);
      }
    }
    return TypeRef::object(std::move(fields));
  }
  // Members of a union are not merged by shape: a union of int array and string joined with a
  // string array keeps three members.
  std::vector<TypeRef> members;
  push_hover_union_member(members, a);
  push_hover_union_member(members, b);
  if (members.size() == 1) return members.front();
  return TypeRef::union_of(std::move(members));
}

}  // namespace navigation::object_fields

namespace of = navigation::object_fields;

// The tables name a field by its position in `hir.object_fields`, so they hold only for the model
// they were built from.
ObjectFieldIndex build_object_field_index(const FileHir& hir) {
  zarn_hir::QueryWork& work = zarn_hir::query_work();
  ++work.whole_file_builds;
  work.entries += hir.object_fields.size() + hir.writes.size() + hir.mutations.size();
  ObjectFieldIndex out;
  std::vector<TextRange> ranges;
  ranges.reserve(hir.object_fields.size());
  for (std::size_t i = 0; i < hir.object_fields.size(); ++i) {
    const zarn_hir::ObjectFieldInfo& field = hir.object_fields[i];
    ranges.push_back(field.range);
    // Positions are added in ascending order, which gives each list its table order. A field
    // without a value is left out here but still has its range and owner, so those two lists stay
    // aligned with the field table.
    if (field.value) out.by_value[static_cast<std::uint32_t>(field.value->index())].push_back(static_cast<std::uint32_t>(i));
  }
  out.owners = of::object_field_owners(hir, ranges);
  out.fields = zarn_hir::FirstContainingIndex(ranges);
  return out;
}

namespace {

/// The object-field tables of the file when `hir` is its stored model, kept
/// for the snapshot; null for any other model.
Shared<ObjectFieldIndex> object_field_index_for(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  // The cache key is the file alone, so the table of another model must be neither read nor stored
  // under it. Comparing addresses lets just the stored model through.
  if (a == nullptr || a->hir.get() != &hir) return nullptr;
  SnapshotQueryCache& cache = snapshot.query_cache();
  return kept_or_built(cache, cache.object_fields, file, [&] {
    return std::make_shared<const ObjectFieldIndex>(build_object_field_index(hir));
  });
}

/// The file's lookup tables when `hir` is its stored model, else built.
Shared<infer::FileIndex> index_for(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  if (a != nullptr && a->hir.get() == &hir) return snapshot.cached_file_index(file);
  // These tables are not kept, so each call with another model pays for a build.
  return std::make_shared<const infer::FileIndex>(infer::build_file_index(hir));
}

std::optional<zarn_hir::SymbolKind> kind_of(const FileHir& hir, std::optional<SymbolId> symbol) {
  if (!symbol) return std::nullopt;
  const zarn_hir::Symbol* record = hir.symbol(*symbol);
  if (record == nullptr) return std::nullopt;
  return record->kind;
}

}  // namespace

// Results follow the order of `values` and, within one value, table order; a value listed twice
// gives its fields twice. A given `owner` is taken for all results, otherwise the owner of each
// field is looked up.
std::vector<ObjectFieldDecl> DatabaseSnapshot::object_field_decls_from_value_exprs(
    FileId file, const FileHir& hir, const std::string& name, const std::vector<ExprId>& values,
    std::optional<SymbolId> owner) const {
  // The fields of that name by value, in table order: from the snapshot's
  // table of the stored model, else from one pass over the fields.
  Shared<ObjectFieldIndex> index = object_field_index_for(*this, file, hir);
  std::vector<std::uint32_t> matched;
  if (index != nullptr) {
    for (ExprId value : values) {
      auto found = index->by_value.find(static_cast<std::uint32_t>(value.index()));
      if (found == index->by_value.end()) continue;
      for (std::uint32_t at : found->second) {
        if (hir.object_fields[at].name == name) matched.push_back(at);
      }
    }
  } else {
    zarn_hir::count_scan(hir.object_fields.size());
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_value;
    for (std::size_t i = 0; i < hir.object_fields.size(); ++i) {
      const zarn_hir::ObjectFieldInfo& field = hir.object_fields[i];
      if (field.value && field.name == name) {
        by_value[static_cast<std::uint32_t>(field.value->index())].push_back(static_cast<std::uint32_t>(i));
      }
    }
    // Walks `values` and not the map, whose iteration order is unspecified, so that both branches
    // give the same order.
    for (ExprId value : values) {
      auto found = by_value.find(static_cast<std::uint32_t>(value.index()));
      if (found == by_value.end()) continue;
      matched.insert(matched.end(), found->second.begin(), found->second.end());
    }
  }
  // Parallel to `matched` when no owner was given and empty otherwise; the loop below reads it
  // only in the first case.
  std::vector<std::optional<SymbolId>> owners;
  if (!owner) {
    if (index != nullptr) {
      for (std::uint32_t at : matched) owners.push_back(index->owners[at]);
    } else {
      std::vector<TextRange> ranges;
      for (std::uint32_t at : matched) ranges.push_back(hir.object_fields[at].range);
      owners = of::object_field_owners(hir, ranges);
    }
  }
  std::vector<ObjectFieldDecl> out;
  for (std::size_t i = 0; i < matched.size(); ++i) {
    const zarn_hir::ObjectFieldInfo* field = &hir.object_fields[matched[i]];
    std::optional<SymbolId> holder = owner ? owner : owners[i];
    out.push_back(ObjectFieldDecl{field->name, holder, field->value, file, field->range, kind_of(hir, holder)});
  }
  return out;
}

// Collects in two steps: the values the receiver can have in this file, then the symbols its path
// imports. The second step adds to the first even when that one found something.
std::vector<ObjectFieldDecl> DatabaseSnapshot::object_field_declarations_for_reference(FileId file,
                                                                                       const FileHir& hir,
                                                                                       ReferenceId reference) const {
  const zarn_hir::Reference* ref = hir.reference(reference);
  const zarn_hir::MemberAccessInfo* access =
      ref != nullptr ? member_access_for_name(*this, file, hir, reference) : nullptr;
  // `access` can be set only when `ref` is, so this one check covers both.
  if (access == nullptr) return {};
  const std::string& name = ref->name;
  Shared<infer::FileIndex> index = index_for(*this, file, hir);
  std::vector<ObjectFieldDecl> found = object_field_decls_from_value_exprs(
      file, hir, name, infer::objects::field_value_exprs_from_expr(model_only_context(hir, *index), access->receiver, name),
      std::nullopt);

  const zarn_hir::PathExprInfo* path = zarn_hir::path_expr(hir, access->receiver);
  if (path != nullptr && !path->segments.empty()) {
    for (const LocatedSymbolIdentity& target :
         linked_import_targets_for_path_reference(file, hir, path->segments.back())) {
      // Expression and symbol ids count within one file, so the target's own model and index are
      // used from here on. A target without analysis is skipped and the others still count.
      const CachedFileAnalysis* a = analysis(target.file_id);
      if (a == nullptr) continue;
      Shared<infer::FileIndex> target_index = cached_file_index(target.file_id);
      std::vector<ObjectFieldDecl> imported = object_field_decls_from_value_exprs(
          target.file_id, *a->hir, name,
          infer::objects::field_value_exprs_from_symbol(model_only_context(*a->hir, *target_index), target.identity.symbol,
                                                        name),
          target.identity.symbol);
      for (ObjectFieldDecl& decl : imported) found.push_back(std::move(decl));
    }
  }

  // Keyed by file and range, which fixes the order and lists a literal found both ways once.
  // `emplace` keeps the first entry, so a local find wins over an imported one, along with the
  // owner it carries.
  std::map<std::tuple<FileId, TextSize, TextSize>, ObjectFieldDecl> ordered;
  for (ObjectFieldDecl& decl : found) {
    ordered.emplace(std::make_tuple(decl.file_id, decl.range.start, decl.range.end), std::move(decl));
  }
  std::vector<ObjectFieldDecl> out;
  out.reserve(ordered.size());
  for (auto& [key, decl] : ordered) out.push_back(std::move(decl));
  return out;
}

// Tries the member name of an access first, then the literal field around the offset. Finding
// nothing is nullopt, so a returned list has at least one entry.
std::optional<std::vector<ObjectFieldDecl>> DatabaseSnapshot::object_field_declarations_at(FileId file,
                                                                                           TextSize offset) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return std::nullopt;
  const FileHir& hir = *a->hir;
  std::optional<ReferenceId> ref = zarn_hir::reference_at_offset(hir, offset);
  if (ref && hir.references[*ref].kind == zarn_hir::ReferenceKind::Field) {
    std::vector<ObjectFieldDecl> found = object_field_declarations_for_reference(file, hir, *ref);
    if (!found.empty()) return found;
  }
  // The first field holding the offset, from the snapshot's tables.
  Shared<ObjectFieldIndex> index = object_field_index_for(*this, file, hir);
  // `hir` is this file's stored model, the case for which object_field_index_for gives a table, so
  // `index` is used without a null test.
  const std::optional<std::uint32_t> at = index->fields.at(offset);
  if (!at) return std::nullopt;
  const zarn_hir::ObjectFieldInfo& field = hir.object_fields[*at];
  const std::optional<SymbolId> owner = index->owners[*at];
  return std::vector<ObjectFieldDecl>{
      ObjectFieldDecl{field.name, owner, field.value, file, field.range, kind_of(hir, owner)}};
}

std::optional<std::vector<LocatedNavigationTarget>> DatabaseSnapshot::object_field_goto_targets(FileId file,
                                                                                               TextSize offset) const {
  std::optional<std::vector<ObjectFieldDecl>> decls = object_field_declarations_at(file, offset);
  if (!decls || decls->empty()) return std::nullopt;
  std::vector<LocatedNavigationTarget> out;
  for (const ObjectFieldDecl& decl : *decls) {
    // A field without an owner is still a place to go to: its symbol id falls back to 0 and its
    // kind to Variable, so the range is the part to rely on.
    out.push_back(LocatedNavigationTarget{decl.file_id, decl.owner.value_or(SymbolId(0)), decl.range, decl.range,
                                          decl.kind.value_or(zarn_hir::SymbolKind::Variable)});
  }
  // `unique` drops only neighbours, so equal ranges have to be sorted together first; the stable
  // sort keeps the earliest of them.
  std::stable_sort(out.begin(), out.end(), [](const LocatedNavigationTarget& a, const LocatedNavigationTarget& b) {
    return std::tie(a.file_id, a.full_range.start, a.full_range.end) <
           std::tie(b.file_id, b.full_range.start, b.full_range.end);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const LocatedNavigationTarget& a, const LocatedNavigationTarget& b) {
                          return a.file_id == b.file_id && a.full_range == b.full_range;
                        }),
            out.end());
  return out;
}

// Merges what all the declarations say, keeping documented types and value types apart. Name and
// range come from the first declaration alone.
std::optional<ObjectFieldHover> DatabaseSnapshot::object_field_hover(FileId file, TextSize offset) const {
  std::optional<std::vector<ObjectFieldDecl>> decls = object_field_declarations_at(file, offset);
  if (!decls || decls->empty()) return std::nullopt;
  std::optional<TypeRef> declared;
  std::optional<TypeRef> inferred;
  std::vector<std::string> descriptions;
  // The first type is taken as it is and later ones are joined to it, so literals giving a field
  // an int here and a string there show a union.
  auto add = [](std::optional<TypeRef>& into, const TypeRef& type) {
    into = into ? of::join_hover_types(*into, type) : type;
  };
  for (const ObjectFieldDecl& decl : *decls) {
    // `owner` and `value` are ids within the declaration's own file, which need not be the file
    // under the cursor.
    const CachedFileAnalysis* a = analysis(decl.file_id);
    if (a == nullptr) continue;
    if (decl.owner) {
      for (const zarn_hir::DocumentedField& field : zarn_hir::documented_fields(*a->hir, *decl.owner)) {
        if (field.name != decl.name) continue;
        add(declared, field.ty);
        if (field.description) {
          const std::string& text = *field.description;
          const bool blank = std::all_of(text.begin(), text.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
          });
          if (!blank) descriptions.push_back(text);
        }
        break;
      }
    }
    if (decl.value && a->type_inference != nullptr) {
      const zarn_hir::ExprInfo* value = a->hir->expr(*decl.value);
      const TypeRef* type = value != nullptr ? a->type_inference->expr_types.get(zarn_hir::type_slot_of(*decl.value)) : nullptr;
      if (type != nullptr) add(inferred, *type);
    }
  }
  // The type at the cursor is asked for only when no declaration gave a value type; it is not
  // joined with the others.
  if (!inferred) {
    if (const TypeRef* here = inferred_expr_type_at(file, offset)) inferred = *here;
  }
  // Sorting brings repeats together for `unique` and makes the text independent of the order of
  // the declarations.
  std::sort(descriptions.begin(), descriptions.end());
  descriptions.erase(std::unique(descriptions.begin(), descriptions.end()), descriptions.end());
  std::optional<std::string> documentation;
  for (const std::string& text : descriptions) {
    documentation = documentation ? *documentation + "\n\n" + text : text;
  }
  const ObjectFieldDecl& first = decls->front();
  return ObjectFieldHover{first.name, std::move(documentation), std::move(declared), std::move(inferred), first.range};
}

}  // namespace zarn_db::db
