// The builder in which one file's semantic model is assembled: the model's
// tables, the stacks of open bodies and loops, the reads, writes and
// mutations waiting for name resolution, and the operations that lower
// items and expressions into it.
//
// Deep trees. The parser bounds the nesting of brackets, blocks, closures and
// right-associative operators, but not left-associative operator chains,
// postfix chains (calls, fields, indexing), prefix-operator chains or
// `else if` chains. Lowering walks those four spines with an explicit stack
// (`lower_spine`, `lower_if_chain`; the fall-through test loops over `else
// if` and parentheses) and recurses only into the bounded nesting, with
// small frames on the recursive path. As a backstop, lowering and the
// fall-through test share a recursion budget, `max_lowering_depth`, above
// anything the parser builds: an expression past it keeps its own record and
// type slot but none of its parts, an item past it is skipped, and a
// construct past it is taken to fall through. Member paths longer than
// `max_read_path_segments` are not tracked as reads or mutations, so a long
// `a.b.c...` chain costs linear, not quadratic, memory; likewise an exit or
// region is recorded in at most `max_block_bodies_per_record` enclosing
// Block bodies (and always in the function or closure body around them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn_base/mapped_table.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir::lowering {

/// Recursion budget of item and expression lowering and of the
/// fall-through test; above every depth the parser produces.
inline constexpr std::uint32_t max_lowering_depth = 2048;

/// Block bodies, innermost first, that record one exit, return or throw
/// value or conditional region; further enclosing Block bodies do not, so a
/// record costs bounded memory however deep the blocks nest.
inline constexpr std::uint32_t max_block_bodies_per_record = 64;

/// Longest member path below a root name that is tracked as a read or a
/// mutation.
inline constexpr std::uint32_t max_read_path_segments = 64;

/// An assignment to a plain name, waiting for the name to resolve.
struct PendingWrite {
  ReferenceId reference;
  ExprId value;
  /// The whole assignment.
  TextRange range;
  SymbolWriteKind kind = SymbolWriteKind::Assignment;

  friend bool operator==(const PendingWrite&, const PendingWrite&) = default;
};

/// An assignment through a member path rooted at a name.
struct PendingMutation {
  std::vector<ReadPathSegment> path;
  /// The whole assignment.
  TextRange range;
  ReferenceId root;
  ExprId value;

  friend bool operator==(const PendingMutation&, const PendingMutation&) = default;
};

/// A member or index read whose receiver chain ends at a name. Its path is
/// built only once the root resolves (`LoweringContext::pending_read_path`):
/// a read of an unknown name's members costs no allocation.
struct PendingRead {
  /// The read expression.
  TextRange range;
  /// The `Index` or `Field` expression.
  ExprId expr;
  ReferenceId root;

  friend bool operator==(const PendingRead&, const PendingRead&) = default;
};

/// The name at the root of a member path, and the path below it (outermost
/// first; empty for a plain name).
struct ReadTarget {
  ReferenceId root;
  std::vector<ReadPathSegment> path;

  friend bool operator==(const ReadTarget&, const ReadTarget&) = default;
};

/// Whether each block lowered so far falls through, keyed by the block's
/// start: every block starts at its own `{` token, so no two blocks share a
/// start. Two bits per offset of the text (known, falls through), so a
/// lookup is an index and the memo costs a quarter byte per source byte.
class BlockFallThroughMemo {
 public:
  BlockFallThroughMemo() = default;
  /// A memo for blocks starting below `text_len`.
  /// The two bit arrays are a sixteenth of the text each, mapped in at
  /// once (a large file's would otherwise fault in page by page).
  explicit BlockFallThroughMemo(std::size_t text_len) {
    zarn_base::assign_mapped(known_, text_len / 64 + 1, 0);
    zarn_base::assign_mapped(falls_, text_len / 64 + 1, 0);
  }
  /// Records the answer for the block; a block outside the text is not
  /// kept.
  void set(const zarn_syntax::ast::BlockExpr& block, bool falls_through);
  /// The recorded answer for the block, if any.
  std::optional<bool> get(const zarn_syntax::ast::BlockExpr& block) const;

 private:
  std::vector<std::uint64_t> known_;
  std::vector<std::uint64_t> falls_;
};

/// The position of the first of `trivia` (sorted, not overlapping) that
/// ends past `offset`, `trivia.size()` without one: `std::upper_bound` on
/// the ends, searched outward from `hint` in doubling steps, so a lookup
/// near the last one reads a few neighbouring tokens instead of halving the
/// whole list. Any hint gives the same position.
std::size_t trivia_ending_after(std::span<const zarn_syntax::TriviaToken> trivia, std::size_t hint,
                                TextSize offset);

/// A reference's missing target in `LoweringContext::bind_symbol_references`.
inline constexpr std::uint32_t no_target = 0xFFFFFFFFu;

/// Builder of one file's model. Lives for one lowering of one parse, which
/// it borrows. Ids passed to its operations must come from its own earlier
/// allocations.
class LoweringContext {
 public:
  explicit LoweringContext(const zarn_syntax::Parse& parse);

  /// The tables being filled; `hir.range` is the root node's range.
  FileHir hir;
  /// Bodies currently open, innermost last.
  std::vector<BodyId> body_stack;
  /// Scopes of the loops being lowered, innermost last.
  std::vector<ScopeId> loop_stack;
  std::vector<PendingWrite> pending_writes;
  std::vector<PendingMutation> pending_mutations;
  std::vector<PendingRead> pending_reads;

  // --- allocation ---
  /// Appends a scope with empty lists and registers it with its parent.
  ScopeId new_scope(ScopeKind kind, TextRange range, std::optional<ScopeId> parent);
  /// Appends a body (falls through, no tail) and registers it with `scope`.
  BodyId new_body(BodyKind kind, TextRange range, ScopeId scope, std::optional<SymbolId> owner);
  /// A symbol annotated with the first `@type` tag of its doc block.
  SymbolId alloc_symbol(std::string_view name, SymbolKind kind, TextRange range, ScopeId scope,
                        std::optional<DocBlockId> docs);
  SymbolId alloc_symbol_with_annotation(std::string_view name, SymbolKind kind, bool is_private,
                                        TextRange range, ScopeId scope,
                                        std::optional<DocBlockId> docs,
                                        std::optional<TypeRef> annotation);
  /// An unresolved reference, registered with `scope`.
  ReferenceId alloc_reference(std::string_view name, ReferenceKind kind, TextRange range, ScopeId scope);
  /// The doc block written before the declaration starting at `offset`,
  /// appended to `hir.doc_blocks`; none without one.
  std::optional<DocBlockId> docs_for_range(TextSize offset);

  // --- read targets ---
  /// The target of a lowered assignment target that is a member or index
  /// path rooted at a name (parentheses seen through); none for a plain
  /// name. `first` is the reference count before the target was lowered.
  std::optional<ReadTarget> mutation_target_from_expr(ReferenceId first, ExprId target) const;
  /// The member path of a pending read below its root, outermost first.
  std::vector<ReadPathSegment> pending_read_path(const PendingRead& read) const;
  /// The Name reference of a lowered plain-name receiver (parentheses seen
  /// through), created at or after `first`.
  std::optional<ReferenceId> simple_receiver_reference_from(ReferenceId first,
                                                            ExprId receiver) const;

  // --- items ---
  /// Lowers one statement or fn item standing in `scope`; the id of the
  /// expression of an expression statement, else none.
  std::optional<ExprId> lower_item(const zarn_syntax::ast::Item& item, ScopeId scope);
  /// Lowers a block's items into `scope`, recording reachability and the
  /// tail on the innermost open body.
  void lower_block_items(const zarn_syntax::ast::BlockExpr& block, ScopeId scope);

  // --- expressions ---
  /// Opens a Block scope and body for `block` and lowers its items.
  BodyId lower_block_expr_with_owner(const zarn_syntax::ast::BlockExpr& block, ScopeId scope);

  // --- fall-through ---
  /// Whether control can run past an item. Purely syntactic.
  static bool item_may_fall_through(const zarn_syntax::ast::Item& item);
  static bool block_may_fall_through(const zarn_syntax::ast::BlockExpr& block);
  static bool expr_may_fall_through(const zarn_syntax::ast::Expr& expr);
  static bool stmt_may_fall_through(const zarn_syntax::ast::Stmt& stmt);
  /// `item_may_fall_through` of an item already lowered: the blocks inside
  /// it answer from the memo their lowering filled.
  bool item_falls_through_after_lowering(const zarn_syntax::ast::Item& item) const;

  /// Reserves the largest tables for the expressions of the tree at
  /// `root`, so they are filled without growing.
  void reserve_tables(const zarn_tree::GreenNode& root);

  /// Fills the list pool from the finished tables and the lists recorded
  /// while lowering, and points the records' list members into it. Runs
  /// once, when every item is lowered; until then the lists are empty.
  void bind_lists();
  /// The pool the records' lists point into.
  ModelLists& lists() { return *lists_; }
  /// Points each symbol's `references` at the references resolved to it,
  /// in id order (one counting pass), from the references' targets as
  /// symbol ids in reference order (`no_target` for none), as resolution
  /// keeps them.
  void bind_symbol_references(std::span<const std::uint32_t> targets);

  /// Moves the tables out, leaving names unresolved.
  FileHir take_hir() &&;

  /// The text of the file being lowered.
  std::string_view text() const { return text_; }
  /// The root node of the file being lowered.
  const zarn_syntax::SyntaxNode& root() const { return root_; }

 private:
  /// Per-expression lowering scratch, indexed by `ExprId`.
  struct ExprScratch {
    /// Name: its reference. Index, Field: the position of its side record.
    std::uint32_t aux = none;
    /// Read target, as a link to the receiver's target: `root` is the root
    /// reference (none when the expression has no target), `depth` the
    /// number of path segments, `prefix` the expression whose target gives
    /// the first `depth - 1` segments, and the last segment is a Field
    /// (payload: the member's reference) or an Index (payload: the index
    /// expression).
    std::uint32_t root = none;
    std::uint32_t prefix = none;
    std::uint32_t payload = 0;
    /// At most `max_read_path_segments`.
    std::uint16_t depth = 0;
    bool payload_is_field = false;
  };
  // One per expression, next to the model's own 24 bytes.
  static_assert(sizeof(ExprScratch) == 20);
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // Expression lowering (exprs.cpp).
  ExprId lower_expr_node(const zarn_syntax::SyntaxNode& node, ScopeId scope);
  ExprId entry(const zarn_syntax::SyntaxNode& node, ExprKind kind, ScopeId scope);
  std::optional<ExprId> lower_opt(const std::optional<zarn_syntax::ast::Expr>& expr, ScopeId scope);
  /// One expression on the way down a spine, finished on the way back.
  struct SpineFrame {
    zarn_syntax::SyntaxNode node;
    ExprKind kind;
    ExprId id;
    /// The reference count before the expression's first part was lowered.
    std::uint32_t refs_before;
    /// The range of the first part (operand, callee or receiver), if any.
    std::optional<TextRange> first_range;
    /// The first part's id: it is lowered right after the expression.
    std::optional<ExprId> first() const {
      if (!first_range) return std::nullopt;
      return ExprId(id.value + 1);
    }
  };
  [[gnu::noinline]] ExprId lower_spine(const zarn_syntax::SyntaxNode& node, ScopeId scope);
  [[gnu::noinline]] void finish_binary(const SpineFrame& frame, ScopeId scope);
  [[gnu::noinline]] void finish_unary(const SpineFrame& frame);
  [[gnu::noinline]] void finish_call(const SpineFrame& frame, ScopeId scope);
  [[gnu::noinline]] std::optional<ReferenceId> callee_reference_of(const SpineFrame& frame) const;
  [[gnu::noinline]] void lower_call_args(const SpineFrame& frame, ScopeId scope);
  [[gnu::noinline]] void record_call(const SpineFrame& frame, ScopeId scope, std::size_t base,
                                     std::optional<ReferenceId> callee_reference);
  [[gnu::noinline]] void finish_index(const SpineFrame& frame, ScopeId scope);
  [[gnu::noinline]] void finish_field(const SpineFrame& frame, ScopeId scope);
  [[gnu::noinline]] ExprId lower_if_chain(const zarn_syntax::SyntaxNode& node, ScopeId scope);
  [[gnu::noinline]] void lower_name(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                    ScopeId scope);
  [[gnu::noinline]] void lower_literal(ExprId id, const zarn_syntax::SyntaxNode& syntax);
  [[gnu::noinline]] void lower_array(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                     ScopeId scope);
  [[gnu::noinline]] void lower_object(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                      ScopeId scope);
  [[gnu::noinline]] void lower_path(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                    ScopeId scope);
  [[gnu::noinline]] void lower_assign(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                      ScopeId scope);
  [[gnu::noinline]] void lower_paren(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                     ScopeId scope);
  [[gnu::noinline]] void lower_block(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                     ScopeId scope);
  [[gnu::noinline]] void lower_switch(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                      ScopeId scope);
  [[gnu::noinline]] void lower_while(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                     ScopeId scope);
  [[gnu::noinline]] void lower_loop(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                    ScopeId scope);
  [[gnu::noinline]] void lower_for(ExprId id, const zarn_syntax::SyntaxNode& syntax, ScopeId scope);
  [[gnu::noinline]] void lower_do(ExprId id, const zarn_syntax::SyntaxNode& syntax, ScopeId scope);
  [[gnu::noinline]] void lower_closure(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                       ScopeId scope);
  [[gnu::noinline]] void lower_interpolated_string(ExprId id, const zarn_syntax::SyntaxNode& syntax,
                                                   ScopeId scope);
  BodyId lower_loop_body(const zarn_syntax::ast::BlockExpr& block, ScopeId loop_scope);
  /// Appends the side record of `expr` to its kind's table and links the
  /// expression to it.
  template <class T>
  void push_record(std::vector<T>& table, ExprId expr, T record) {
    hir.exprs[expr].link = static_cast<std::uint32_t>(table.size());
    table.push_back(std::move(record));
  }
  void record_region(TextRange range, ConditionalRegionKind kind);
  /// Computes and stores the read target of a just-lowered Index or Field
  /// expression and queues its read.
  void queue_read(ExprId id);

  // Item lowering (items.cpp).
  std::optional<ExprId> lower_stmt(const zarn_syntax::ast::Stmt& stmt, ScopeId scope);
  [[gnu::noinline]] void lower_let(const zarn_syntax::SyntaxNode& node,
                                   zarn_syntax::SyntaxKind kind, ScopeId scope);
  [[gnu::noinline]] void lower_import(const zarn_syntax::SyntaxNode& node, ScopeId scope);
  [[gnu::noinline]] void lower_export(const zarn_syntax::SyntaxNode& node, ScopeId scope);
  [[gnu::noinline]] void lower_jump(const zarn_syntax::SyntaxNode& node,
                                    zarn_syntax::SyntaxKind kind, ScopeId scope);
  [[gnu::noinline]] void lower_try(const zarn_syntax::SyntaxNode& node, ScopeId scope);
  void lower_fn_item(const zarn_syntax::ast::FnItem& item, ScopeId scope);
  /// A fn item's body block with the body and scope opened for it.
  struct FnBody {
    zarn_syntax::ast::BlockExpr block;
    BodyId body;
    ScopeId scope;
  };
  /// Declares a fn item: its symbol, `FunctionInfo`, scope, and with a body
  /// block its body and parameters. None when there is no body to lower.
  [[gnu::noinline]] std::optional<FnBody> declare_fn(const zarn_syntax::ast::FnItem& item,
                                                     ScopeId scope);
  /// Calls `f` on the open bodies a record belongs to: the innermost, then
  /// outward while the body just given is a Block body. Of a run of Block
  /// bodies only the innermost `max_block_bodies_per_record` are given; the
  /// enclosing function, closure or interpolation body always is.
  template <class F>
  void for_each_open_body(F&& f) {
    std::uint32_t blocks = 0;
    for (auto it = body_stack.rbegin(); it != body_stack.rend(); ++it) {
      if (hir.bodies[*it].kind != BodyKind::Block) {
        f(*it);
        return;
      }
      if (blocks++ < max_block_bodies_per_record) f(*it);
    }
  }

  /// Appends to one of the lists recorded while lowering (the bodies'
  /// pairs below): in a large file they run to megabytes, so the room each
  /// doubling adds is mapped in at once instead of one fault per 4 KiB as it
  /// is written.
  template <class T, class... Args>
  static void push_mapped(std::vector<T>& list, Args&&... args) {
    zarn_base::grow_mapped(list);
    list.emplace_back(std::forward<Args>(args)...);
  }

  // Read targets (ctx.cpp).
  /// Materialises the stored target of an expression.
  std::optional<ReadTarget> stored_target(ExprId expr) const;

  /// Where the last doc-block lookup stopped in the trivia list: the
  /// declarations come mostly in source order, so the next lookup starts
  /// there (`trivia_ending_after`).
  std::size_t doc_cursor_ = 0;
  /// The doc comments of the block being read, kept between lookups.
  std::vector<docs::DocComment> doc_comments_;
  /// The frames of the spines being walked, innermost walk's last
  /// (`lower_spine`).
  std::vector<SpineFrame> spine_frames_;

  /// The lists of the bodies, recorded as (body, entry) pairs while
  /// lowering and grouped by body in `bind_lists`.
  std::vector<std::pair<BodyId, BodyExit>> body_exits_;
  std::vector<std::pair<BodyId, ExprId>> body_returns_;
  std::vector<std::pair<BodyId, ExprId>> body_throws_;
  std::vector<std::pair<BodyId, ConditionalRegion>> body_regions_;
  std::vector<std::pair<BodyId, TextRange>> body_unreachable_;
  /// The arguments of the calls being lowered, innermost call's last: a
  /// call's arguments are moved to the pool, contiguously, when the call is
  /// finished, so nested calls never interleave with them.
  std::vector<TextRange> open_arg_ranges_;
  std::vector<ExprId> open_args_;
  /// Where each call's arguments start in the pool's argument arrays, by
  /// call id, plus the end.
  std::vector<std::uint32_t> call_arg_starts_{0};
  /// Whether the argument pool moved while calls were recorded.
  bool call_args_moved_ = false;
  /// The pool the records' lists point into, shared with the model.
  std::shared_ptr<ModelLists> lists_ = std::make_shared<ModelLists>();
  /// The pool the records' names point into, shared with the model.
  std::shared_ptr<NamePool> names_ = std::make_shared<NamePool>();

  zarn_syntax::SyntaxNode root_;
  std::string_view text_;
  /// The parse's trivia tokens (their buffer stays put when the parse moves).
  std::span<const zarn_syntax::TriviaToken> trivia_;
  /// Tens of megabytes for a large file, for the time of its lowering.
  zarn_base::MappedTable<ExprScratch> scratch_;
  /// Whether each block lowered so far falls through. Lets the
  /// fall-through test of an item stop at blocks already lowered instead of
  /// walking them again at every enclosing level, which was quadratic in the
  /// nesting depth.
  BlockFallThroughMemo block_falls_through_;
};

/// Lowers every item of a parsed file into a fresh context whose scope 0 is
/// the file scope: scopes, symbols, unresolved references, bodies,
/// expressions, calls, initializer writes, imports, exports and doc blocks,
/// plus the pending reads, writes and mutations that name resolution turns
/// into records. No body is open at file level. The context borrows the
/// parse's text.
LoweringContext lower_items(const zarn_syntax::Parse& parse);

/// The tables of `lower_items`, names left unresolved. Tests and
/// benchmarks use it until name resolution completes the model.
FileHir lower_file_unresolved(const zarn_syntax::Parse& parse);

/// The pending writes, mutations and reads of a lowering context as text,
/// in the style of `dump_hir`.
std::string dump_pending(const LoweringContext& ctx);

/// `dump_hir` of the context's tables followed by `dump_pending`.
std::string dump_lowering(const LoweringContext& ctx);

/// The literal kind of a literal token.
LiteralKind literal_kind(zarn_syntax::TokenKind kind);
/// The operator of a binary operator token, none for any other token.
std::optional<BinaryOperator> binary_operator(zarn_syntax::TokenKind kind);

}  // namespace zarn_hir::lowering
