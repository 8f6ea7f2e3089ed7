// The semantic model of one Zarn file: flat tables of scopes, symbols,
// references, bodies, expressions and their per-kind side records, calls,
// value flows, imports, exports and doc blocks. Records refer to each other
// by typed u32 ids that are positions in these tables, in creation order.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_base/typed_id.h"
#include "zarn_hir/docs.h"
#include "zarn_hir/list_slice.h"
#include "zarn_hir/name.h"
#include "zarn_hir/operators.h"
#include "zarn_hir/ty.h"

namespace zarn_hir {

using zarn_base::TextRange;
using zarn_base::TextSize;

using zarn_base::IdVector;
using zarn_base::TypedId;

struct ScopeIdTag {
  static constexpr std::string_view prefix = "scope";
};
struct SymbolIdTag {
  static constexpr std::string_view prefix = "sym";
};
struct ReferenceIdTag {
  static constexpr std::string_view prefix = "ref";
};
struct BodyIdTag {
  static constexpr std::string_view prefix = "body";
};
struct ExprIdTag {
  static constexpr std::string_view prefix = "e";
};
struct CallIdTag {
  static constexpr std::string_view prefix = "call";
};
struct DocBlockIdTag {
  static constexpr std::string_view prefix = "doc";
};
struct ImportIdTag {
  static constexpr std::string_view prefix = "import";
};

/// Index into `FileHir::scopes`; scope 0 is the file scope.
using ScopeId = TypedId<ScopeIdTag>;
/// Index into `FileHir::symbols`.
using SymbolId = TypedId<SymbolIdTag>;
/// Index into `FileHir::references`.
using ReferenceId = TypedId<ReferenceIdTag>;
/// Index into `FileHir::bodies`.
using BodyId = TypedId<BodyIdTag>;
/// Index into `FileHir::exprs`; also the expression's type slot.
using ExprId = TypedId<ExprIdTag>;
/// Index into `FileHir::calls`.
using CallId = TypedId<CallIdTag>;
/// Index into `FileHir::doc_blocks`.
using DocBlockId = TypedId<DocBlockIdTag>;
/// Index into `FileHir::imports`.
using ImportId = TypedId<ImportIdTag>;

// ---------------------------------------------------------------------------
// Scopes, symbols, references and bodies.

enum class ScopeKind : std::uint8_t {
#define ZARN_SCOPE_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class SymbolKind : std::uint8_t {
#define ZARN_SYMBOL_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class ReferenceKind : std::uint8_t {
#define ZARN_REFERENCE_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class BodyKind : std::uint8_t {
#define ZARN_BODY_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class ExitKind : std::uint8_t {
#define ZARN_EXIT_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class ConditionalRegionKind : std::uint8_t {
#define ZARN_CONDITIONAL_REGION_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class SymbolWriteKind : std::uint8_t {
#define ZARN_SYMBOL_WRITE_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class ImportModuleKind : std::uint8_t {
#define ZARN_IMPORT_MODULE_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

/// One lexical scope. Its lists are slices of the model's list pool
/// (`FileHir::lists`), filled when lowering has made every record.
struct Scope {
  /// Scopes whose parent this is, in creation order.
  ListSlice<ScopeId> children;
  /// Symbols declared directly here, in declaration order.
  ListSlice<SymbolId> symbols;
  /// References whose use site lies directly here, in creation order.
  ListSlice<ReferenceId> references;
  /// Bodies that open this scope, in creation order.
  ListSlice<BodyId> bodies;
  /// None only for scope 0.
  std::optional<ScopeId> parent;
  TextRange range;
  ScopeKind kind = ScopeKind::File;

  friend bool operator==(const Scope&, const Scope&) = default;
};

/// One declaration.
struct Symbol {
  /// The declared name as written.
  Name name;
  /// References resolved to this symbol, in id order; empty until names are
  /// resolved. A slice of the model's list pool.
  ListSlice<ReferenceId> references;
  /// The declared type, from doc tags.
  std::optional<TypeRef> annotation;
  std::optional<DocBlockId> docs;
  /// The same-named symbol this declaration hides; set by name resolution.
  std::optional<SymbolId> shadows;
  /// The first earlier equal declaration of the same scope; set by name
  /// resolution.
  std::optional<SymbolId> duplicate_of;
  /// Range of the declared name token.
  TextRange range;
  ScopeId scope;
  /// Set only for a fn item marked `private`.
  bool is_private = false;
  SymbolKind kind = SymbolKind::Variable;

  friend bool operator==(const Symbol&, const Symbol&) = default;
};

/// The few bytes of a symbol that a pass over every symbol of a file reads,
/// packed: 12 bytes a symbol where its record takes 80, so such a pass
/// streams a small table instead of every record.
struct SymbolBrief {
  /// The end of the declared name token (`Symbol::range.end`).
  TextSize name_end = 0;
  /// The index of `Symbol::scope`.
  std::uint32_t scope = 0;
  SymbolKind kind = SymbolKind::Variable;
  /// Whether `Symbol::annotation` is set.
  bool annotated = false;

  friend bool operator==(const SymbolBrief&, const SymbolBrief&) = default;
};

/// One use of a name.
struct Reference {
  Name name;
  /// None until names are resolved.
  std::optional<SymbolId> target;
  /// Range of the name token.
  TextRange range;
  /// The scope the use stands in.
  ScopeId scope;
  ReferenceKind kind = ReferenceKind::Name;

  friend bool operator==(const Reference&, const Reference&) = default;
};

/// One `return`, `throw`, `break` or `continue` recorded in a body.
struct BodyExit {
  /// Range of the value expression; none for `continue` and bare exits.
  std::optional<TextRange> value_range;
  /// For `break`/`continue`, the innermost enclosing loop's scope.
  std::optional<ScopeId> loop_scope;
  /// Range of the whole statement.
  TextRange range;
  ExitKind kind = ExitKind::Return;

  friend bool operator==(const BodyExit&, const BodyExit&) = default;
};

/// An `if`, `switch` or loop expression recorded in a body.
struct ConditionalRegion {
  TextRange range;
  ConditionalRegionKind kind = ConditionalRegionKind::If;

  friend bool operator==(const ConditionalRegion&, const ConditionalRegion&) = default;
};

/// What a body records of the control flow inside it: its exits, the
/// values they return or throw, its conditional regions and its
/// unreachable items. Slices of the model's list pool. Most bodies (the
/// blocks of branches and loops) record none of it, so a body keeps only
/// the position of its record (`Body::flow`).
struct BodyFlow {
  ListSlice<BodyExit> exits;
  /// Value expressions of the `return` statements recorded here.
  ListSlice<ExprId> returns;
  /// Value expressions of the `throw` statements recorded here.
  ListSlice<ExprId> throws;
  ListSlice<ConditionalRegion> conditional_regions;
  /// Items of this body's block that follow an item which cannot fall
  /// through.
  ListSlice<TextRange> unreachable_ranges;

  bool empty() const {
    return exits.empty() && returns.empty() && throws.empty() && conditional_regions.empty() &&
           unreachable_ranges.empty();
  }

  friend bool operator==(const BodyFlow&, const BodyFlow&) = default;
};

/// One executable body: a function or closure body, a block, a loop, `try`
/// or `catch` block, or the interpolations of a back-tick string. Its
/// exits, returns, throws, regions and unreachable items are read through
/// `FileHir::flow_of`.
struct Body {
  /// `flow` of a body that records no control flow.
  static constexpr std::uint32_t no_flow = 0xFFFFFFFFu;

  /// The fn symbol for a Function body; none otherwise.
  std::optional<SymbolId> owner;
  /// The expression that gives the body its value.
  std::optional<ExprId> tail;
  /// The block (a closure: the whole closure; interpolations: the string).
  TextRange range;
  /// The scope the body opens.
  ScopeId scope;
  /// The position of the body's record in `FileHir::body_flows`; `no_flow`
  /// when its lists are all empty.
  std::uint32_t flow = no_flow;
  /// Whether control can reach the end of the body.
  bool falls_through = true;
  BodyKind kind = BodyKind::Block;

  friend bool operator==(const Body&, const Body&) = default;
};

/// One step of a member path below its root symbol.
struct ReadPathSegment {
  /// A member name (`.name`).
  struct Field {
    Name name;
    friend bool operator==(const Field&, const Field&) = default;
  };
  /// An index expression (`[index]`).
  struct Index {
    ExprId index;
    friend bool operator==(const Index&, const Index&) = default;
  };

  std::variant<Field, Index> value;

  static ReadPathSegment field(Name name) { return {Field{std::move(name)}}; }
  static ReadPathSegment index_of(ExprId index) { return {Index{index}}; }
  const Field* as_field() const { return std::get_if<Field>(&value); }
  const Index* as_index() const { return std::get_if<Index>(&value); }

  friend bool operator==(const ReadPathSegment&, const ReadPathSegment&) = default;
};

/// A value written to a whole symbol.
struct SymbolWrite {
  SymbolId symbol;
  /// The initializer, the assigned value, or for a compound operator the
  /// assignment expression itself.
  ExprId expr;
  /// The whole `let`/`const` statement or assignment expression.
  TextRange range;
  SymbolWriteKind kind = SymbolWriteKind::Initializer;

  friend bool operator==(const SymbolWrite&, const SymbolWrite&) = default;
};

/// A read of, or a nested mutation through, a member path rooted at a
/// symbol.
struct SymbolRead {
  /// Below the root, outermost first: `a.b[i].c` gives `b`, `[i]`, `c`.
  std::vector<ReadPathSegment> segments;
  /// The read expression; for a mutation the assignment expression.
  TextRange range;
  /// The root symbol.
  SymbolId symbol;
  /// For a read the `Index`/`Field` expression read; for a mutation the
  /// value written.
  ExprId expr;

  friend bool operator==(const SymbolRead&, const SymbolRead&) = default;
};

/// A value flowing into a symbol, out of a function, or into a parameter.
struct SymbolValueFlow {
  enum class Kind : std::uint32_t {
#define ZARN_VALUE_FLOW_KIND(name) name,
#include "zarn_hir/model_kinds.def"
  };
  /// A symbol for Write and Return flows, a call for CallArgument flows.
  using Target = std::variant<SymbolId, CallId>;
  Kind kind = Kind::Write;
  Target target;
  /// Parameter position of a CallArgument flow; 0 otherwise.
  std::uint64_t position = 0;
  ExprId expr;

  /// The target symbol of a Write or Return flow.
  std::optional<SymbolId> target_symbol() const {
    if (const auto* symbol = std::get_if<SymbolId>(&target)) return *symbol;
    return std::nullopt;
  }
  /// The target call of a CallArgument flow.
  std::optional<CallId> target_call() const {
    if (const auto* call = std::get_if<CallId>(&target)) return *call;
    return std::nullopt;
  }

  friend bool operator==(const SymbolValueFlow&, const SymbolValueFlow&) = default;
};

/// One `import` statement.
struct ImportDirective {
  /// The module expression's source text exactly as written.
  std::optional<std::string> module_path;
  std::optional<ExprId> module_expr;
  /// The first Name reference inside the module expression.
  std::optional<ReferenceId> module_reference;
  /// The ImportAlias symbol.
  std::optional<SymbolId> alias;
  /// The whole statement.
  TextRange range;
  std::optional<TextRange> module_range;
  ScopeId scope;
  bool at_file_level = false;
  bool has_alias = false;
  ImportModuleKind module_kind = ImportModuleKind::Dynamic;

  friend bool operator==(const ImportDirective&, const ImportDirective&) = default;
};

/// One `export` statement.
struct ExportDirective {
  /// The declared name of `export let`/`export const`, else the target
  /// expression's source text.
  std::optional<std::string> name;
  /// The exported `let`/`const` symbol.
  std::optional<SymbolId> symbol;
  /// For an expression target, its first Name reference.
  std::optional<ReferenceId> target;
  /// The ExportAlias symbol.
  std::optional<SymbolId> alias;
  /// The whole statement.
  TextRange range;
  /// The target expression, or the declared name token.
  std::optional<TextRange> name_range;
  ScopeId scope;

  friend bool operator==(const ExportDirective&, const ExportDirective&) = default;
};

// ---------------------------------------------------------------------------
// Expression records.

/// The kind of a lowered expression, numbered like the syntax `Expr` variants.
enum class ExprKind : std::uint8_t {
#define ZARN_AST_EXPR(variant, wrapper, kind) variant,
#include "zarn_syntax/ast/variants.def"
};

enum class LiteralKind : std::uint8_t {
#define ZARN_LITERAL_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

enum class DoConditionKind : std::uint8_t {
#define ZARN_DO_CONDITION_KIND(name) name,
#include "zarn_hir/model_kinds.def"
};

/// One lowered expression.
struct ExprInfo {
  /// `link` when the expression has none.
  static constexpr std::uint32_t no_link = 0xFFFFFFFFu;

  /// Range of the expression's syntax node.
  TextRange range;
  /// The scope in force where the expression stands.
  ScopeId scope;
  ExprKind kind = ExprKind::Error;
  /// What lowering linked the expression to, by kind (read it through the
  /// accessors in query.h):
  /// - a kind with a side record (Literal, Array, Block, If, While, Do,
  ///   Switch, Closure, Path, For, Unary, Binary, Assign, Index, Field):
  ///   the position of its record in that kind's table; Call: its `CallId`;
  /// - Paren: the `ExprId` of its inner expression, the largest expression
  ///   inside the parentheses (`largest_inner_expr`);
  /// - Name: the `ReferenceId` of its name token, when that token is the
  ///   whole expression.
  /// `no_link` without a record, inner expression or reference.
  std::uint32_t link = no_link;

  friend bool operator==(const ExprInfo&, const ExprInfo&) = default;
};
// Budget: a range, a scope, the link and a kind byte; the largest table of a
// model, one entry per expression. An expression's type slot is its id
// (`type_slot_of`), so the record keeps none.
static_assert(sizeof(ExprInfo) == 20, "ExprInfo must stay 20 bytes");

/// The type slot of an expression (one of `FileHir::type_slot_count`): its
/// own id.
constexpr std::uint32_t type_slot_of(ExprId expr) { return expr.value; }

struct LiteralInfo {
  /// The token text exactly as written (quotes and escapes included).
  std::optional<Name> text;
  TextRange range;
  ExprId expr;
  LiteralKind kind = LiteralKind::Other;

  friend bool operator==(const LiteralInfo&, const LiteralInfo&) = default;
};

struct ArrayExprInfo {
  std::vector<ExprId> items;
  ExprId expr;

  friend bool operator==(const ArrayExprInfo&, const ArrayExprInfo&) = default;
};

/// One named field of an object-map literal.
struct ObjectFieldInfo {
  /// The name token's text; a double-quoted name loses its two quotes.
  Name name;
  std::optional<ExprId> value;
  /// Range of the name token.
  TextRange range;
  ExprId object;

  friend bool operator==(const ObjectFieldInfo&, const ObjectFieldInfo&) = default;
};

struct BlockExprInfo {
  ExprId expr;
  BodyId body;

  friend bool operator==(const BlockExprInfo&, const BlockExprInfo&) = default;
};

struct IfExprInfo {
  std::optional<ExprId> condition;
  /// The then block, an expression of kind Block.
  std::optional<ExprId> then_branch;
  /// The expression after `else` (a Block or an If).
  std::optional<ExprId> else_branch;
  ExprId expr;

  friend bool operator==(const IfExprInfo&, const IfExprInfo&) = default;
};

struct WhileExprInfo {
  std::optional<ExprId> condition;
  std::optional<BodyId> body;
  ExprId expr;

  friend bool operator==(const WhileExprInfo&, const WhileExprInfo&) = default;
};

struct DoExprInfo {
  std::optional<ExprId> condition;
  std::optional<BodyId> body;
  ExprId expr;
  /// None without a condition clause or without its keyword token.
  std::optional<DoConditionKind> keyword;

  friend bool operator==(const DoExprInfo&, const DoExprInfo&) = default;
};

struct SwitchExprInfo {
  /// Each arm's value, in arm order.
  std::vector<std::optional<ExprId>> arm_values;
  std::optional<ExprId> scrutinee;
  ExprId expr;

  friend bool operator==(const SwitchExprInfo&, const SwitchExprInfo&) = default;
};

struct SwitchArmInfo {
  /// Pattern expressions in source order; the `_` wildcard is not one.
  std::vector<ExprId> patterns;
  std::optional<ExprId> value;
  ExprId switch_expr;
  /// The arm's scope; patterns and value stand in it.
  ScopeId scope;
  bool has_wildcard = false;

  friend bool operator==(const SwitchArmInfo&, const SwitchArmInfo&) = default;
};

struct ClosureExprInfo {
  ExprId expr;
  /// The Closure body; its tail is the closure's body expression.
  BodyId body;

  friend bool operator==(const ClosureExprInfo&, const ClosureExprInfo&) = default;
};

struct PathExprInfo {
  /// One PathSegment reference per segment name, in source order.
  std::vector<ReferenceId> segments;
  /// None without a base or when the base is `global`.
  std::optional<ExprId> base;
  ExprId expr;
  bool is_global = false;

  friend bool operator==(const PathExprInfo&, const PathExprInfo&) = default;
};

struct ForExprInfo {
  /// The loop variables, in source order.
  std::vector<SymbolId> bindings;
  std::optional<ExprId> iterable;
  std::optional<BodyId> body;
  ExprId expr;

  friend bool operator==(const ForExprInfo&, const ForExprInfo&) = default;
};

/// One fn item.
struct FunctionInfo {
  /// The receiver type of a typed method.
  std::optional<TypeRef> this_type;
  SymbolId symbol;

  friend bool operator==(const FunctionInfo&, const FunctionInfo&) = default;
};

struct UnaryExprInfo {
  std::optional<ExprId> operand;
  std::optional<TextRange> operator_range;
  ExprId expr;
  UnaryOperator op = UnaryOperator::Plus;

  friend bool operator==(const UnaryExprInfo&, const UnaryExprInfo&) = default;
};

struct BinaryExprInfo {
  std::optional<ExprId> lhs;
  std::optional<ExprId> rhs;
  std::optional<TextRange> operator_range;
  ExprId expr;
  BinaryOperator op = BinaryOperator::Or;

  friend bool operator==(const BinaryExprInfo&, const BinaryExprInfo&) = default;
};

struct AssignExprInfo {
  std::optional<ExprId> target;
  std::optional<ExprId> value;
  std::optional<TextRange> operator_range;
  ExprId expr;
  AssignOperator op = AssignOperator::Assign;

  friend bool operator==(const AssignExprInfo&, const AssignExprInfo&) = default;
};

struct IndexExprInfo {
  std::optional<ExprId> receiver;
  std::optional<ExprId> index;
  ExprId expr;

  friend bool operator==(const IndexExprInfo&, const IndexExprInfo&) = default;
};

/// A field expression with both a receiver and a member name.
struct MemberAccessInfo {
  /// The whole field expression.
  TextRange range;
  ExprId expr;
  ScopeId scope;
  ExprId receiver;
  /// The Field reference of the member name.
  ReferenceId name;

  friend bool operator==(const MemberAccessInfo&, const MemberAccessInfo&) = default;
};

/// One call expression. Its argument lists are slices of the model's list
/// pool.
struct CallSite {
  // Checking a call reads its arguments, callee, scope and whether it is
  // written with `!` together; those fields come first so they share a
  // cache line, and the ranges that only navigation reads come last.
  ListSlice<ExprId> args;
  /// The first reference inside the callee.
  std::optional<ReferenceId> callee_reference;
  ScopeId scope;
  /// The `Call` expression.
  ExprId expr;
  /// The callee expression; none when the call has no callee.
  std::optional<ExprId> callee;
  /// Written with `!` (`name!(...)`).
  bool caller_scope = false;
  /// The chosen local callee; set by name resolution.
  std::optional<SymbolId> callee_symbol;
  /// Parameter each argument binds to; filled by name resolution.
  ListSlice<std::optional<SymbolId>> arg_parameters;
  ListSlice<TextRange> arg_ranges;
  TextRange range;
  std::optional<TextRange> callee_range;

  friend bool operator==(const CallSite&, const CallSite&) = default;
};

// ---------------------------------------------------------------------------
// The model.

/// The arrays that the list members of a model's records are slices of,
/// one per kind of list, each grouped by owner in id order.
struct ModelLists {
  std::vector<ScopeId> scope_children;
  std::vector<SymbolId> scope_symbols;
  std::vector<ReferenceId> scope_references;
  std::vector<BodyId> scope_bodies;
  std::vector<ReferenceId> symbol_references;
  std::vector<BodyExit> body_exits;
  std::vector<ExprId> body_returns;
  std::vector<ExprId> body_throws;
  std::vector<ConditionalRegion> body_regions;
  std::vector<TextRange> body_unreachable;
  std::vector<TextRange> call_arg_ranges;
  std::vector<ExprId> call_args;
  std::vector<std::optional<SymbolId>> call_arg_parameters;
};

/// Where the entries of one table lie, for answering "which entry contains
/// this offset" without scanning the table.
///
/// When the table's ranges are non-empty and do not overlap (name tokens),
/// at most one contains an offset, and the index keeps only the order of
/// the entries by start (`by_start`, or nothing when the table is in that
/// order already): a lookup is a binary search over the table itself.
///
/// Otherwise the distinct range bounds of the table cut the file into
/// elementary intervals, and each interval keeps the best entry among the
/// ranges that cover it (shortest range, then the table's tie rule). It is
/// computed with a bottom-up segment tree over the intervals, whose nodes
/// keep the best entry among the ranges that cover the node whole; an
/// interval's answer is the best on its path to the root.
struct RangeStabIndex {
  /// Length of the table the index was built for; a table of another length
  /// is scanned instead.
  std::uint32_t table_size = 0;
  bool built = false;
  /// The ranges are non-empty and disjoint; `bounds` and `best` are empty.
  bool disjoint = false;
  /// For disjoint ranges out of table order: the entries by start.
  std::vector<std::uint32_t> by_start;
  /// Sorted distinct starts and ends of the table's non-empty ranges.
  std::vector<TextSize> bounds;
  /// The answer for each of the `bounds.size() - 1` elementary intervals;
  /// UINT32_MAX where no range covers the interval.
  std::vector<std::uint32_t> best;
};

/// The position indexes of a model, one per table that offset queries
/// search: references, expressions, declared symbol names, scopes and
/// calls.
struct OffsetIndexes {
  RangeStabIndex references;
  RangeStabIndex exprs;
  RangeStabIndex symbols;
  RangeStabIndex scopes;
  RangeStabIndex calls;
};

/// The tables `OffsetIndexes` has an index for.
enum class OffsetTable : std::uint8_t { References, Exprs, Symbols, Scopes, Calls };

/// The position indexes a model keeps. A model built by lowering has each
/// one built by the first query that needs it and kept from then on (most
/// files are never asked about most of their tables); a model given a set
/// of indexes keeps those; any other model has none and is scanned.
/// Building takes a lock and publishes the index once, so threads sharing
/// the model share it. A copy carries the indexes built so far and whether
/// the others are built on demand.
class LazyOffsetIndexes {
 public:
  LazyOffsetIndexes() = default;
  LazyOffsetIndexes(const LazyOffsetIndexes& other) { copy_from(other); }
  LazyOffsetIndexes(LazyOffsetIndexes&& other) noexcept { copy_from(other); }
  LazyOffsetIndexes& operator=(const LazyOffsetIndexes& other) {
    if (this != &other) copy_from(other);
    return *this;
  }
  LazyOffsetIndexes& operator=(LazyOffsetIndexes&& other) noexcept {
    if (this != &other) copy_from(other);
    return *this;
  }
  /// Keeps `built`, and builds no other index.
  LazyOffsetIndexes& operator=(OffsetIndexes built) {
    std::shared_ptr<const RangeStabIndex> owned[table_count];
    RangeStabIndex* parts[table_count] = {&built.references, &built.exprs, &built.symbols,
                                          &built.scopes, &built.calls};
    for (std::size_t i = 0; i < table_count; ++i) {
      if (parts[i]->built) owned[i] = std::make_shared<const RangeStabIndex>(std::move(*parts[i]));
    }
    store(false, owned);
    return *this;
  }
  ~LazyOffsetIndexes() = default;

  /// From now on, an index not yet built is built on its first use.
  void build_on_demand() {
    std::lock_guard<std::mutex> lock(mutex_);
    on_demand_ = true;
  }
  bool builds_on_demand() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_demand_;
  }
  /// The index of `table` if it has been built.
  const RangeStabIndex* built(OffsetTable table) const {
    return slots_[static_cast<std::size_t>(table)].ready.load(std::memory_order_acquire);
  }
  /// The index of `table`: built now by `build` when it is built on demand
  /// and not yet built; null when the model keeps none.
  template <class Build>
  const RangeStabIndex* get(OffsetTable table, Build&& build) const {
    const Slot& slot = slots_[static_cast<std::size_t>(table)];
    if (const RangeStabIndex* ready = slot.ready.load(std::memory_order_acquire)) return ready;
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot.owned == nullptr) {
      if (!on_demand_) return nullptr;
      slot.owned = std::make_shared<const RangeStabIndex>(build());
      slot.ready.store(slot.owned.get(), std::memory_order_release);
    }
    return slot.owned.get();
  }

 private:
  static constexpr std::size_t table_count = 5;
  struct Slot {
    mutable std::atomic<const RangeStabIndex*> ready{nullptr};
    mutable std::shared_ptr<const RangeStabIndex> owned;
  };

  void copy_from(const LazyOffsetIndexes& other) {
    std::shared_ptr<const RangeStabIndex> owned[table_count];
    bool on_demand = false;
    {
      std::lock_guard<std::mutex> lock(other.mutex_);
      on_demand = other.on_demand_;
      for (std::size_t i = 0; i < table_count; ++i) owned[i] = other.slots_[i].owned;
    }
    store(on_demand, owned);
  }
  void store(bool on_demand, std::shared_ptr<const RangeStabIndex> (&owned)[table_count]) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_demand_ = on_demand;
    for (std::size_t i = 0; i < table_count; ++i) {
      slots_[i].owned = std::move(owned[i]);
      slots_[i].ready.store(slots_[i].owned.get(), std::memory_order_release);
    }
  }

  mutable std::mutex mutex_;
  Slot slots_[table_count];
  bool on_demand_ = false;
};

struct SymbolContainerTable;
struct ScopeNameTable;

/// Tables derived from a finished model on their first use and kept with
/// it, so that a query about one symbol does not walk the whole file again
/// (the enclosing functions, container paths and ordinals of every symbol;
/// the symbols of each scope by name with their conflict keys).
/// Built once under a lock and read-only afterwards, so threads sharing the
/// model share them. A copied or moved-to model starts without them; a
/// table is built anew when `fits` says the model's tables no longer match
/// it (only a model still being put together by hand changes).
class DerivedModelTables {
 public:
  DerivedModelTables() = default;
  DerivedModelTables(const DerivedModelTables&) noexcept {}
  DerivedModelTables(DerivedModelTables&&) noexcept {}
  DerivedModelTables& operator=(const DerivedModelTables&) noexcept {
    reset();
    return *this;
  }
  DerivedModelTables& operator=(DerivedModelTables&&) noexcept {
    reset();
    return *this;
  }
  ~DerivedModelTables() = default;

  template <class Fits, class Build>
  std::shared_ptr<const SymbolContainerTable> containers(Fits fits, Build build) const {
    return get(containers_, fits, build);
  }
  template <class Fits, class Build>
  std::shared_ptr<const ScopeNameTable> scope_names(Fits fits, Build build) const {
    return get(scope_names_, fits, build);
  }

 private:
  template <class T, class Fits, class Build>
  std::shared_ptr<const T> get(std::shared_ptr<const T>& slot, Fits& fits, Build& build) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!slot || !fits(*slot)) slot = build();
    return slot;
  }
  void reset() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    containers_.reset();
    scope_names_.reset();
  }

  mutable std::mutex mutex_;
  mutable std::shared_ptr<const SymbolContainerTable> containers_;
  mutable std::shared_ptr<const ScopeNameTable> scope_names_;
};

/// The semantic model of one file. Tables are filled in creation order and
/// never reordered, so an id is the position of its record. Built by
/// lowering and immutable afterwards; shared as `shared_ptr<const FileHir>`.
/// The getters check bounds: an id that is no position of this model (say,
/// one from another file's model) gives null.
struct FileHir {
  IdVector<ScopeId, Scope> scopes;
  IdVector<SymbolId, Symbol> symbols;
  IdVector<ReferenceId, Reference> references;
  IdVector<BodyId, Body> bodies;
  IdVector<ExprId, ExprInfo> exprs;
  /// The control flow of the bodies that record any (`Body::flow`).
  std::vector<BodyFlow> body_flows;
  std::vector<LiteralInfo> literals;
  std::vector<ArrayExprInfo> arrays;
  std::vector<BlockExprInfo> blocks;
  std::vector<IfExprInfo> ifs;
  std::vector<WhileExprInfo> whiles;
  std::vector<DoExprInfo> do_loops;
  std::vector<SwitchExprInfo> switches;
  std::vector<SwitchArmInfo> switch_arms;
  std::vector<ClosureExprInfo> closures;
  std::vector<PathExprInfo> paths;
  std::vector<ForExprInfo> fors;
  std::vector<FunctionInfo> functions;
  std::vector<UnaryExprInfo> unaries;
  std::vector<BinaryExprInfo> binaries;
  std::vector<AssignExprInfo> assignments;
  std::vector<IndexExprInfo> indexes;
  /// The number of type slots: one per expression, slot i being
  /// expression i's (its range is the expression's). Zero for a model not
  /// built by lowering.
  std::uint32_t type_slot_count = 0;
  std::vector<SymbolWrite> writes;
  std::vector<SymbolRead> mutations;
  std::vector<SymbolRead> reads;
  IdVector<CallId, CallSite> calls;
  std::vector<SymbolValueFlow> value_flows;
  std::vector<ObjectFieldInfo> object_fields;
  std::vector<MemberAccessInfo> member_accesses;
  IdVector<ImportId, ImportDirective> imports;
  std::vector<ExportDirective> exports;
  IdVector<DocBlockId, DocBlock> doc_blocks;
  /// One brief per symbol, in id order, written by lowering with each
  /// symbol; empty in a model not built by lowering.
  std::vector<SymbolBrief> symbol_briefs;
  /// The bodies that have an owner, in id order, written by lowering with
  /// each body; empty in a model not built by lowering.
  std::vector<BodyId> owned_bodies;
  /// Range of the whole file's root node.
  TextRange range;
  /// Indexes of the reference, expression, symbol, scope and call ranges
  /// for the offset queries; built on demand in a model built by
  /// `lower_file`, else none unless assigned.
  LazyOffsetIndexes offset_index;
  /// Whole-file tables the symbol queries build on first use.
  DerivedModelTables derived;
  /// What the list members of the records above point into; shared by
  /// every copy of the model, so their slices live as long as any copy.
  /// Null for a model not built by lowering (its lists are empty).
  std::shared_ptr<const ModelLists> lists;
  /// What the names of the records above point into (`Name`); shared by
  /// every copy of the model. Null for a model not built by lowering (its
  /// names own their characters).
  std::shared_ptr<const NamePool> names;

  const Scope* scope(ScopeId id) const { return scopes.get(id); }
  const Symbol* symbol(SymbolId id) const { return symbols.get(id); }
  const Reference* reference(ReferenceId id) const { return references.get(id); }
  const Body* body(BodyId id) const { return bodies.get(id); }
  /// The control flow `body` records; empty lists when it records none.
  const BodyFlow& flow_of(const Body& body) const {
    static const BodyFlow none;
    return body.flow < body_flows.size() ? body_flows[body.flow] : none;
  }
  const ExprInfo* expr(ExprId id) const { return exprs.get(id); }
  const CallSite* call(CallId id) const { return calls.get(id); }
  const DocBlock* doc_block(DocBlockId id) const { return doc_blocks.get(id); }
  const ImportDirective* import(ImportId id) const { return imports.get(id); }
  /// The range of a type slot.
  std::optional<TextRange> type_slot_range(std::uint32_t slot) const {
    if (slot >= type_slot_count || slot >= exprs.size()) return std::nullopt;
    return exprs.raw()[slot].range;
  }
};

// For debugging and tests.
std::string_view kind_name(ScopeKind kind);
std::string_view kind_name(SymbolKind kind);
std::string_view kind_name(ReferenceKind kind);
std::string_view kind_name(BodyKind kind);
std::string_view kind_name(ExitKind kind);
std::string_view kind_name(ConditionalRegionKind kind);
std::string_view kind_name(SymbolWriteKind kind);
std::string_view kind_name(ImportModuleKind kind);
std::string_view kind_name(ExprKind kind);
std::string_view kind_name(LiteralKind kind);
std::string_view kind_name(DoConditionKind kind);
std::string_view kind_name(SymbolValueFlow::Kind kind);
std::string_view operator_text(UnaryOperator op);
std::string_view operator_text(BinaryOperator op);
std::string_view operator_text(AssignOperator op);

std::ostream& operator<<(std::ostream& os, ScopeKind kind);
std::ostream& operator<<(std::ostream& os, SymbolKind kind);
std::ostream& operator<<(std::ostream& os, ReferenceKind kind);
std::ostream& operator<<(std::ostream& os, BodyKind kind);
std::ostream& operator<<(std::ostream& os, ExprKind kind);
std::ostream& operator<<(std::ostream& os, const ReadPathSegment& segment);
std::ostream& operator<<(std::ostream& os, const Reference& reference);
std::ostream& operator<<(std::ostream& os, const Symbol& symbol);
std::ostream& operator<<(std::ostream& os, const ExprInfo& expr);

/// Every table of `hir` as text, for golden tests and logs: one section per
/// non-empty table, one line per record, ids written as their printers write
/// them (`scope1`, `sym0`, `ref2`, `body0`, `e3`, `call0`) and expressions
/// with a short quote of their source; `text` is the lowered source.
std::string dump_hir(const FileHir& hir, std::string_view text);

}  // namespace zarn_hir

