// Read-only questions asked of one file's model: what lies at an offset or
// at an exact range, which symbols are visible where and how far out, the
// identity of a declaration for duplicate detection, where a symbol is
// declared and used, and the per-kind side records of expressions. Offset
// queries answer from the position indexes that `lower_file` builds once
// (and scan the tables when a model has none); ids from another model give
// none or empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn_hir/model.h"
#include "zarn_hir/slots.h"

namespace zarn_hir {

/// What makes two declarations the same declaration for visibility and
/// duplicate detection. Variables, constants, parameters and aliases of one
/// name share a key; functions differ by receiver type, parameter count and
/// declared parameter types.
struct SymbolConflictKey {
  std::string name;
  /// Receiver type of a typed method.
  std::optional<TypeRef> this_type;
  /// Parameter count of a function; none for other kinds.
  std::optional<std::uint32_t> arity;
  /// Declared parameter types of a function whose annotation is a function
  /// type with at least one parameter that is not unknown.
  std::optional<std::vector<TypeRef>> param_types;

  std::size_t hash() const noexcept;
  friend bool operator==(const SymbolConflictKey&, const SymbolConflictKey&) = default;
};

/// One visible symbol as completion wants it.
struct CompletionSymbol {
  SymbolId symbol;
  std::string name;
  SymbolKind kind = SymbolKind::Variable;
  std::optional<TypeRef> annotation;
  std::optional<DocBlockId> docs;
  /// The declared name.
  TextRange range;
  /// Scopes walked outward from the innermost scope at the offset to the
  /// declaring scope; saturates at 255.
  std::uint8_t scope_distance = 0;

  friend bool operator==(const CompletionSymbol&, const CompletionSymbol&) = default;
};

/// One `@field` tag of a doc block.
struct DocumentedField {
  std::string name;
  std::optional<std::string> description;
  TypeRef ty;

  friend bool operator==(const DocumentedField&, const DocumentedField&) = default;
};

struct SymbolLocation {
  SymbolId symbol;
  /// Both equal to the declared name's range.
  TextRange full_range;
  TextRange focus_range;
  SymbolKind kind = SymbolKind::Variable;

  friend bool operator==(const SymbolLocation&, const SymbolLocation&) = default;
};

struct ReferenceLocation {
  ReferenceId reference;
  TextRange range;
  /// The symbol the reference resolved to.
  SymbolId symbol;
  ReferenceKind kind = ReferenceKind::Name;

  friend bool operator==(const ReferenceLocation&, const ReferenceLocation&) = default;
};

/// A resolved symbol with its declaration and its uses, in the order name
/// resolution recorded them.
struct SymbolReferences {
  SymbolId symbol;
  SymbolLocation declaration;
  std::vector<ReferenceLocation> references;

  friend bool operator==(const SymbolReferences&, const SymbolReferences&) = default;
};

/// A visible symbol and the number of scopes walked outward to find it.
using ScopedSymbol = std::pair<SymbolId, std::uint8_t>;

/// The work the model queries did on the calling thread, for growth checks
/// by counts: a request must not build a whole-file table or scan a table
/// once per name it looks at. Only ever grows; read it before and after.
struct QueryWork {
  /// Whole-file tables built (the symbol container table, ...).
  std::uint64_t whole_file_builds = 0;
  /// Table entries visited by those builds and by table scans.
  std::uint64_t entries = 0;
};
QueryWork& query_work();
/// Adds a scan over `entries` table entries to the calling thread's work.
inline void count_scan(std::size_t entries) { query_work().entries += entries; }

// --- offsets -----------------------------------------------------------------
// A range contains an offset when start <= offset < end. Of several entries
// containing the offset the smallest wins, the first in table order on ties;
// of two scopes with the same range the later, nested one.
// The `_at_cursor` forms ask once more at min(offset, end of file) - 1 when
// nothing is found (never when that value would be below 0).

/// The `_at_cursor` rule for any offset query: asks `query` at the offset,
/// then once more at min(offset, end of file) - 1 when that found nothing.
template <class Query>
auto at_cursor(const FileHir& hir, TextSize offset, Query query) -> decltype(query(offset)) {
  auto found = query(offset);
  if (found) return found;
  TextSize before = std::min(offset, hir.range.end);
  if (before == 0) return found;
  return query(before - 1);
}

/// The position indexes the offset queries use, built from the model's
/// reference, expression, symbol, scope and call tables, all at once. A
/// model built by `lower_file` builds each of them on its first use; one
/// assigned these keeps them; a model with neither is scanned.
OffsetIndexes build_offset_indexes(const FileHir& hir);
/// The model's position index of `table`, built by this call if it is
/// built on demand and not built yet; null for a model that keeps none.
const RangeStabIndex* offset_index_of(const FileHir& hir, OffsetTable table);

/// A set of offsets kept as one bit per offset up to the largest, with the
/// count of set bits before each 64-bit word: the offsets come out sorted
/// and distinct with no sort, and the position of an offset among them is
/// found in constant time. The offset indexes collect range bounds in it.
class OffsetSet {
 public:
  /// An empty set for offsets up to `max_offset`.
  explicit OffsetSet(TextSize max_offset);
  /// Adds `offset` (at most `max_offset`). Only before `finish`.
  void add(TextSize offset) { words_[offset >> 6] |= std::uint64_t{1} << (offset & 63); }
  /// Ends the adding: the offsets in increasing order, each once.
  std::vector<TextSize> finish();
  /// How many offsets of the set are below `offset` (at most
  /// `max_offset`), which for an offset of the set is its position in
  /// `finish`'s list. Only after `finish`.
  std::size_t rank(TextSize offset) const;

 private:
  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> ranks_;
};

/// Of ranges given in table order, the first one containing an offset,
/// found without a scan: for side tables whose queries want the first match
/// rather than the smallest (object fields, import module expressions).
class FirstContainingIndex {
 public:
  FirstContainingIndex() = default;
  explicit FirstContainingIndex(const std::vector<TextRange>& ranges);
  /// The position of the first range with start <= offset < end.
  std::optional<std::uint32_t> at(TextSize offset) const;

 private:
  std::vector<TextRange> ranges_;
  RangeStabIndex index_;
};

std::optional<ReferenceId> reference_at_offset(const FileHir& hir, TextSize offset);
std::optional<ReferenceId> reference_at_cursor(const FileHir& hir, TextSize offset);
std::optional<ExprId> expr_at_offset(const FileHir& hir, TextSize offset);
/// The innermost scope containing the offset; of scopes with one range the
/// later, nested one.
std::optional<ScopeId> innermost_scope_at(const FileHir& hir, TextSize offset);
/// The smallest call containing the offset, the first in table order on
/// ties.
std::optional<CallId> call_index_at_offset(const FileHir& hir, TextSize offset);
/// The symbol whose declared name contains the offset.
std::optional<SymbolId> symbol_at_offset(const FileHir& hir, TextSize offset);
/// The target of the reference at the offset (none when it is unresolved);
/// without a reference there, the symbol declared at the offset.
std::optional<SymbolId> definition_at_offset(const FileHir& hir, TextSize offset);
/// The symbol chosen as by `definition_at_offset`, with its declaration and
/// uses.
std::optional<SymbolReferences> find_references(const FileHir& hir, TextSize offset);
/// The type of the innermost expression at the offset; borrowed from
/// `assignments`, null when unknown.
const TypeRef* expr_type_at_offset(const FileHir& hir, TextSize offset,
                                   const TypeSlotAssignments& assignments);

/// The symbols visible at the offset, innermost and newest first, each with
/// its scope distance. Of declarations with one conflict key only the
/// innermost, newest visible one is listed. Functions are visible anywhere
/// in their scope; a `let`/`const` binding from the end of its statement
/// on; other declarations from the start of their name. Inside a fn item,
/// only functions and file-level import aliases of the enclosing scopes are
/// visible.
std::vector<ScopedSymbol> visible_symbols_with_scope_distance_at(const FileHir& hir,
                                                                 TextSize offset);
std::vector<ScopedSymbol> visible_symbols_with_scope_distance_at_cursor(const FileHir& hir,
                                                                        TextSize offset);
std::vector<SymbolId> visible_symbols_at(const FileHir& hir, TextSize offset);
std::vector<SymbolId> visible_symbols_at_cursor(const FileHir& hir, TextSize offset);
std::vector<CompletionSymbol> completion_symbols_at_cursor(const FileHir& hir, TextSize offset);

// --- exact ranges (first match in table order) ---------------------------------

std::optional<ReferenceId> reference_at(const FileHir& hir, TextRange range);
std::optional<ExprId> expr_at(const FileHir& hir, TextRange range);
/// By declared-name range.
std::optional<SymbolId> symbol_at(const FileHir& hir, TextRange range);

// --- symbols -------------------------------------------------------------------

/// None for an id that is not a symbol of `hir`.
std::optional<SymbolConflictKey> symbol_conflict_key(const FileHir& hir, SymbolId symbol);
/// The key the symbol would have under `new_name`.
std::optional<SymbolConflictKey> renamed_symbol_conflict_key(const FileHir& hir, SymbolId symbol,
                                                             std::string_view new_name);
/// The functions of the reference's name visible at its start, in visibility
/// order; empty for a reference that is no plain name.
std::vector<SymbolId> visible_function_overloads_for_reference(const FileHir& hir,
                                                               ReferenceId reference);
/// The parameters of the function's body scope, in declaration order.
std::vector<SymbolId> function_parameters(const FileHir& hir, SymbolId function);
/// The first body the symbol owns.
std::optional<BodyId> body_of(const FileHir& hir, SymbolId symbol);
/// The `@field` tags of the symbol's doc block, in tag order.
std::vector<DocumentedField> documented_fields(const FileHir& hir, SymbolId symbol);
/// The static type of an object-map field value: annotations of named
/// symbols, literal kinds, arrays, nested objects and closures.
std::optional<TypeRef> object_field_annotation_from_expr(const FileHir& hir, ExprId expr);
/// The first read whose expression is `expr`. Borrowed.
const SymbolRead* symbol_read(const FileHir& hir, ExprId expr);

/// The largest expression strictly inside `expr`'s range (the highest id on
/// equal lengths), ignoring zero-width `Error` expressions, so `()` has
/// none. Sees through parentheses: for a parenthesis the answer is the link
/// lowering stored; other expressions are answered by a scan of the table.
std::optional<ExprId> largest_inner_expr(const FileHir& hir, ExprId expr);

/// `expr` with any parentheses around it stepped through (by
/// `largest_inner_expr`); none when a parenthesis has nothing inside or
/// `expr` is no expression of the model.
std::optional<ExprId> skip_parens(const FileHir& hir, ExprId expr);

/// The reference of a name expression whose name token is the whole
/// expression (a Name or This reference); none for other expressions.
std::optional<ReferenceId> name_reference(const FileHir& hir, ExprId expr);

/// Conflict keys, parameter counts and first bodies of a model's symbols,
/// with the function records and bodies looked up once for all symbols
/// instead of one table scan per symbol. Borrows the model.
class ConflictKeys {
 public:
  explicit ConflictKeys(const FileHir& hir);
  /// None for an id that is not a symbol of the model.
  std::optional<SymbolConflictKey> key(SymbolId symbol) const;
  /// The number of parameters of the first body the symbol owns; 0 without.
  std::uint32_t parameter_count(SymbolId symbol) const;
  std::optional<BodyId> body_of(SymbolId symbol) const;

 private:
  const FileHir* hir_;
  /// Per symbol: its first owned body and its first function record.
  IdVector<SymbolId, std::optional<BodyId>> first_body_;
  IdVector<SymbolId, const FunctionInfo*> first_function_;
};

/// Whether `write` is an initializer declaring `symbol`: a `let`/`const`
/// binding whose initializer holds its name. Of a symbol's writes in table
/// order, the first such one makes the declaration visible from its end.
inline bool declares_with_initializer(const Symbol& symbol, const SymbolWrite& write) {
  return write.kind == SymbolWriteKind::Initializer &&
         (symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Constant) &&
         write.range.contains_range(symbol.range);
}

/// Where a declaration becomes visible to names at or after that offset,
/// ignoring the function rules: the end of the declaring statement for a
/// `let`/`const` binding with an initializer, else the start of its name.
/// Computed per call from the writes; `DeclarationStarts` caches it.
class DeclarationStarts {
 public:
  explicit DeclarationStarts(const FileHir& hir);
  TextSize visible_from(SymbolId symbol) const;

 private:
  const FileHir* hir_;
  /// Statement end per symbol, none for symbols that use their name start.
  IdVector<SymbolId, std::optional<TextSize>> ends_;
};

// --- per-kind side records (the record lowering linked; borrowed) -------------

const LiteralInfo* literal(const FileHir& hir, ExprId expr);
const BlockExprInfo* block_expr(const FileHir& hir, ExprId expr);
const IfExprInfo* if_expr(const FileHir& hir, ExprId expr);
const SwitchExprInfo* switch_expr(const FileHir& hir, ExprId expr);
const PathExprInfo* path_expr(const FileHir& hir, ExprId expr);
const UnaryExprInfo* unary_expr(const FileHir& hir, ExprId expr);
const BinaryExprInfo* binary_expr(const FileHir& hir, ExprId expr);
const MemberAccessInfo* member_access(const FileHir& hir, ExprId expr);
/// The call site of a `Call` expression.
const CallSite* call_site(const FileHir& hir, ExprId expr);
const FunctionInfo* function_info(const FileHir& hir, SymbolId symbol);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const SymbolConflictKey& key);
std::ostream& operator<<(std::ostream& os, const CompletionSymbol& symbol);

}  // namespace zarn_hir

template <>
struct std::hash<zarn_hir::SymbolConflictKey> {
  std::size_t operator()(const zarn_hir::SymbolConflictKey& key) const noexcept {
    return key.hash();
  }
};
