// Expression lowering: the entry step every expression shares, the kinds
// that open no scope, the control-flow kinds that open scopes and bodies,
// and the iterative walks over unbounded spines.
#include <array>
#include <cstddef>
#include <utility>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/lowering/depth.h"

namespace zarn_hir::lowering {

namespace ast = zarn_syntax::ast;
using zarn_syntax::SyntaxKind;
using zarn_syntax::SyntaxNode;
using zarn_syntax::SyntaxToken;
using zarn_syntax::TokenKind;

namespace {

// The enumerator's value is the index into the tables below, so it must stay under
// `token_kind_count`.
constexpr std::size_t tag(TokenKind kind) { return static_cast<std::size_t>(kind); }

// One slot per token kind. A kind that has no entry keeps an empty slot, so a lookup can tell "not
// in this table" from a real value without reserving one.
template <class T>
using TokenTable = std::array<std::optional<T>, zarn_syntax::token_kind_count>;

// Filled at compile time. The three string spellings share `String` and the two keywords share
// `Bool`; kinds not listed here stay empty and come out of `literal_kind` as `Other`.
constexpr TokenTable<LiteralKind> literal_table = [] {
  TokenTable<LiteralKind> t{};
  t[tag(TokenKind::Int)] = LiteralKind::Int;
  t[tag(TokenKind::Float)] = LiteralKind::Float;
  t[tag(TokenKind::String)] = LiteralKind::String;
  t[tag(TokenKind::RawString)] = LiteralKind::String;
  t[tag(TokenKind::BacktickString)] = LiteralKind::String;
  t[tag(TokenKind::Char)] = LiteralKind::Char;
  t[tag(TokenKind::TrueKw)] = LiteralKind::Bool;
  t[tag(TokenKind::FalseKw)] = LiteralKind::Bool;
  return t;
}();

// The rows come from operators.def, so a binary operator added to that list reaches this table
// without a change here. The two tables below are filled from the same list in the same way.
constexpr TokenTable<BinaryOperator> binary_table = [] {
  TokenTable<BinaryOperator> t{};
#define ZARN_BINARY_OPERATOR(name, token) t[tag(TokenKind::token)] = BinaryOperator::name;
#include "zarn_hir/operators.def"
  return t;
}();

constexpr TokenTable<AssignOperator> assign_table = [] {
  TokenTable<AssignOperator> t{};
#define ZARN_ASSIGN_OPERATOR(name, token) t[tag(TokenKind::token)] = AssignOperator::name;
#include "zarn_hir/operators.def"
  return t;
}();

constexpr TokenTable<UnaryOperator> unary_table = [] {
  TokenTable<UnaryOperator> t{};
#define ZARN_UNARY_OPERATOR(name, token) t[tag(TokenKind::token)] = UnaryOperator::name;
#include "zarn_hir/operators.def"
  return t;
}();

std::optional<AssignOperator> assign_operator(TokenKind kind) { return assign_table[tag(kind)]; }
std::optional<UnaryOperator> unary_operator(TokenKind kind) { return unary_table[tag(kind)]; }

}  // namespace

// `Other` stands for a token that is no literal; `lower_literal` takes it as the sign to write no
// record.
LiteralKind literal_kind(TokenKind kind) {
  return literal_table[tag(kind)].value_or(LiteralKind::Other);
}

std::optional<BinaryOperator> binary_operator(TokenKind kind) { return binary_table[tag(kind)]; }

namespace {

/// The expression kind of a node kind; `Error` for anything that is no
/// expression.
ExprKind expr_kind_of(std::optional<SyntaxKind> kind) {
  // Both lists come from the syntax `Expr` variants, so the tags agree.
  auto variant = kind ? ast::Expr::kind_of(*kind) : std::nullopt;
  return variant ? static_cast<ExprKind>(*variant) : ExprKind::Error;
}

// Casts a copy of the node handle, so the caller's node stays usable, and gives nothing when the
// node is of another kind. Where a result is dereferenced at once, the node's kind has already
// been matched by the dispatch or by the frame.
template <class T>
std::optional<T> as(const SyntaxNode& node) {
  return T::cast(SyntaxNode(node));
}

std::optional<TokenKind> token_kind(const SyntaxToken& token) { return token.kind().token_kind(); }

/// The kinds whose first lowered part can nest without bound: their left
/// operand, callee, receiver or operand.
bool is_spine_kind(ExprKind kind) {
  // A kind added here also needs its case in `spine_child` and in the finishing switch of
  // `lower_spine`. Without the first, the walk stops at that node and its first part is never
  // lowered; without the second, its record is lost.
  return kind == ExprKind::Binary || kind == ExprKind::Call || kind == ExprKind::Index ||
         kind == ExprKind::Field || kind == ExprKind::Unary;
}

/// The first part a spine expression lowers, if present.
std::optional<SyntaxNode> spine_child(const SyntaxNode& node, ExprKind kind) {
  auto node_of = [](const auto& expr) -> std::optional<SyntaxNode> {
    if (!expr) return std::nullopt;
    return expr->syntax();
  };
  if (kind == ExprKind::Binary) return node_of(as<ast::BinaryExpr>(node)->lhs());
  if (kind == ExprKind::Call) return node_of(as<ast::CallExpr>(node)->callee());
  if (kind == ExprKind::Index) return node_of(as<ast::IndexExpr>(node)->receiver());
  if (kind == ExprKind::Field) return node_of(as<ast::FieldExpr>(node)->receiver());
  if (kind == ExprKind::Unary) return node_of(as<ast::UnaryExpr>(node)->expr());
  return std::nullopt;
}

}  // namespace

// Appends the expression and its scratch record together, so one id indexes both; growing one list
// alone would shift every later pairing. The lowering functions call this before they lower any
// part of the node, so an outer expression has a smaller id than the expressions inside it.
ExprId LoweringContext::entry(const SyntaxNode& node, ExprKind kind, ScopeId scope) {
  TextRange range = node.text_range();
  // An expression's slot is its own id.
  ++hir.type_slot_count;
  ExprId id = hir.exprs.push(ExprInfo{range, scope, kind});
  scratch_.emplace_back();
  return id;
}

// A part missing from the syntax stays an empty id: it gets no entry, and the record that holds it
// shows the gap.
std::optional<ExprId> LoweringContext::lower_opt(const std::optional<ast::Expr>& expr,
                                                 ScopeId scope) {
  if (!expr) return std::nullopt;
  return lower_expr_node(expr->syntax(), scope);
}

// Dispatches on the node's kind. Spines and `if` chains make the entries of all their nodes
// themselves, so they branch off before the shared `entry` call; entering them here as well would
// give the top node two ids.
ExprId LoweringContext::lower_expr_node(const SyntaxNode& node, ScopeId scope) {
  ExprKind kind = expr_kind_of(node.kind().syntax_kind());
  DepthGuard guard;
  // Past the budget the expression still gets its entry, so the parent has an id to refer to, but
  // its parts, records and references are left out. The level equal to `max_lowering_depth` is
  // still lowered in full; the next one down is cut short.
  if (!guard.ok()) return entry(node, kind, scope);
  if (is_spine_kind(kind)) return lower_spine(node, scope);
  if (kind == ExprKind::If) return lower_if_chain(node, scope);

  ExprId id = entry(node, kind, scope);
  switch (kind) {
    case ExprKind::Name:
      lower_name(id, node, scope);
      break;
    case ExprKind::Literal:
      lower_literal(id, node);
      break;
    case ExprKind::Array:
      lower_array(id, node, scope);
      break;
    case ExprKind::Object:
      lower_object(id, node, scope);
      break;
    case ExprKind::Switch:
      lower_switch(id, node, scope);
      break;
    case ExprKind::While:
      lower_while(id, node, scope);
      break;
    case ExprKind::Loop:
      lower_loop(id, node, scope);
      break;
    case ExprKind::For:
      lower_for(id, node, scope);
      break;
    case ExprKind::Do:
      lower_do(id, node, scope);
      break;
    case ExprKind::Path:
      lower_path(id, node, scope);
      break;
    case ExprKind::Closure:
      lower_closure(id, node, scope);
      break;
    case ExprKind::InterpolatedString:
      lower_interpolated_string(id, node, scope);
      break;
    case ExprKind::Assign:
      lower_assign(id, node, scope);
      break;
    case ExprKind::Paren:
      lower_paren(id, node, scope);
      break;
    case ExprKind::Block:
      lower_block(id, node, scope);
      break;
    // An error node keeps its bare entry, and nothing inside it is lowered.
    case ExprKind::Error:
      break;
    // Handled above.
    case ExprKind::If:
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Call:
    case ExprKind::Index:
    case ExprKind::Field:
      break;
  }
  return id;
}

// ---------------------------------------------------------------------------
// Spines. `a + b + c` is Binary(Binary(a, b), c); `a.b(c)[d]` is
// Index(Call(Field(a, b), c), d); `!-x` is Unary(Unary(x)). Each expression
// lowers its spine child first, right after its own entry, so the walk gives
// every spine node its id on the way down, lowers the innermost leaf, and
// finishes the nodes (remaining parts, side records) on the way back up.

ExprId LoweringContext::lower_spine(const SyntaxNode& top, ScopeId scope) {
  // The frames of every spine being walked share one stack, so a spine
  // costs no allocation of its own: this walk's frames are those above
  // `base`, and the walks nested in its right operands, arguments and
  // indexes push theirs above them and take them off before returning.
  const std::size_t base = spine_frames_.size();
  // Holds the node to visit next. After the loop it is the first node that is no spine kind, which
  // is the leaf, or empty when the innermost spine node lacks its first part.
  std::optional<SyntaxNode> cur = top;
  while (cur) {
    ExprKind kind = expr_kind_of(cur->kind().syntax_kind());
    if (!is_spine_kind(kind)) break;
    // Marks where this node's references begin, before anything under it is lowered.
    // `callee_reference_of` starts its search here.
    auto refs_before = static_cast<std::uint32_t>(hir.references.size());
    ExprId id = entry(*cur, kind, scope);
    std::optional<SyntaxNode> child = spine_child(*cur, kind);
    std::optional<TextRange> first_range;
    if (child) first_range = child->text_range();
    // The node is moved into the frame, so its kind, child and child range have to be read before
    // this line.
    spine_frames_.push_back(SpineFrame{std::move(*cur), kind, id, refs_before, first_range});
    cur = std::move(child);
  }
  // For `a.b(c)[d]` the frames are now Index, Call and Field from the bottom up, and the leaf is
  // `a`. Nothing else is entered on the way down, so a child's id is one above its parent's: with
  // Index at 10, Call is 11, Field 12 and `a` 13.
  if (cur) lower_expr_node(*cur, scope);
  // Read before the loop below takes the frame off. There is at least one frame, because
  // `lower_expr_node` comes here only with a spine kind.
  const ExprId outermost = spine_frames_[base].id;
  // Each node is finished in a function of its own, so the recursion into
  // right operands, arguments and indexes carries only that kind's locals.
  // The frame leaves the shared stack first: the nested walks grow it.
  while (spine_frames_.size() > base) {
    const SpineFrame frame = std::move(spine_frames_.back());
    spine_frames_.pop_back();
    switch (frame.kind) {
      case ExprKind::Binary:
        finish_binary(frame, scope);
        break;
      case ExprKind::Unary:
        finish_unary(frame);
        break;
      case ExprKind::Call:
        finish_call(frame, scope);
        break;
      case ExprKind::Index:
        finish_index(frame, scope);
        break;
      case ExprKind::Field:
        finish_field(frame, scope);
        break;
      // These kinds never get a frame, since the walk down stops at the first of them. They are
      // listed rather than covered by a default.
      case ExprKind::Name:
      case ExprKind::Literal:
      case ExprKind::Array:
      case ExprKind::Object:
      case ExprKind::If:
      case ExprKind::Switch:
      case ExprKind::While:
      case ExprKind::Loop:
      case ExprKind::For:
      case ExprKind::Do:
      case ExprKind::Path:
      case ExprKind::Closure:
      case ExprKind::InterpolatedString:
      case ExprKind::Assign:
      case ExprKind::Paren:
      case ExprKind::Block:
      case ExprKind::Error:
        break;
    }
  }
  return outermost;
}

// Lowers the right operand before looking at the operator, so its expressions and references exist
// even when the operator token is missing or not in the table. In that case only the binary record
// is left out.
void LoweringContext::finish_binary(const SpineFrame& f, ScopeId scope) {
  auto node = *as<ast::BinaryExpr>(f.node);
  std::optional<ExprId> rhs = lower_opt(node.rhs(), scope);
  auto op_token = node.operator_token();
  if (!op_token) return;
  auto op_kind = token_kind(*op_token);
  auto op = op_kind ? binary_operator(*op_kind) : std::nullopt;
  if (!op) return;
  push_record(hir.binaries, f.id, BinaryExprInfo{f.first(), rhs, op_token->text_range(), f.id, *op});
}

// The operand was already lowered as the spine child, so only the record remains to be written and
// no scope is needed.
void LoweringContext::finish_unary(const SpineFrame& f) {
  auto op_token = as<ast::UnaryExpr>(f.node)->operator_token();
  if (!op_token) return;
  auto op_kind = token_kind(*op_token);
  auto op = op_kind ? unary_operator(*op_kind) : std::nullopt;
  if (!op) return;
  push_record(hir.unaries, f.id, UnaryExprInfo{f.first(), op_token->text_range(), f.id, *op});
}

// Runs in three steps: find the callee's reference, lower the arguments onto the open lists, then
// move them from there into the call's record.
void LoweringContext::finish_call(const SpineFrame& f, ScopeId scope) {
  // This frame stays on the stack across the recursion into the arguments,
  // so it holds two words: calls nested to the parser's depth limit must
  // fit on a thread's stack. The work lives in the helpers.
  const std::optional<ReferenceId> callee_reference = callee_reference_of(f);
  // Arguments of enclosing calls lie below `base` and must not be touched. In `f(a, g(b))`, `a` is
  // already open when `g` is finished, so `g` has base 1, pushes `b` at index 1 and takes it off
  // again; then `g(b)` itself goes to index 1 as the second argument of `f`.
  const std::size_t base = open_args_.size();
  lower_call_args(f, scope);
  record_call(f, scope, base, callee_reference);
}

// Returns the first reference, in id order, that was made since this node was entered and lies
// inside the callee's range. It must run before the arguments are lowered, while the callee's
// references are the last ones in the list. A call without a callee has none.
std::optional<ReferenceId> LoweringContext::callee_reference_of(const SpineFrame& f) const {
  if (!f.first_range) return std::nullopt;
  // The references made while lowering the callee; the arguments are not
  // lowered yet.
  for (ReferenceId r : hir.references.ids_from(ReferenceId(f.refs_before))) {
    if (f.first_range->contains_range(hir.references[r].range)) return r;
  }
  return std::nullopt;
}

void LoweringContext::lower_call_args(const SpineFrame& f, ScopeId scope) {
  // The calls inside the arguments finish first and take their own
  // arguments off the top of the open lists.
  auto args = as<ast::CallExpr>(f.node)->args();
  // Without an argument list the open lists stay at the call's base, and `record_call` then gives
  // the call empty slices.
  if (!args) return;
  for (const auto& arg : args->args()) {
    // The argument is lowered completely before either list is pushed to. Calls nested in it use
    // the tops of these lists meanwhile and cut them back to where they were, so this call's
    // arguments end up next to each other and in source order.
    const ExprId id = lower_expr_node(arg.syntax(), scope);
    open_arg_ranges_.push_back(arg.syntax().text_range());
    open_args_.push_back(id);
  }
}

// Moves the open arguments from `base` up into the shared pools and appends the call site that
// points at them. Because this happens after the arguments are lowered, an inner call is recorded
// before the call around it: in `f(g(b))`, `g` gets the smaller call id though `f` has the smaller
// expression id.
void LoweringContext::record_call(const SpineFrame& f, ScopeId scope, std::size_t base,
                                  std::optional<ReferenceId> callee_reference) {
  const auto first = static_cast<std::ptrdiff_t>(base);
  ModelLists& lists = *lists_;
  // The pool is reserved for every argument, so it does not move and the
  // call's slices are set here, while the record is being written; should
  // it move, `bind_lists` points every call at it again.
  const TextRange* const ranges_before = lists.call_arg_ranges.data();
  const ExprId* const args_before = lists.call_args.data();
  // Kept as an index, not a pointer, so it still marks this call's first argument if the inserts
  // below move the pool.
  const std::size_t start = lists.call_args.size();
  lists.call_arg_ranges.insert(lists.call_arg_ranges.end(), open_arg_ranges_.begin() + first,
                               open_arg_ranges_.end());
  lists.call_args.insert(lists.call_args.end(), open_args_.begin() + first, open_args_.end());
  // Both lists are cut back to the same length, which drops this call's arguments and leaves those
  // of the enclosing calls in place.
  open_arg_ranges_.resize(base);
  open_args_.resize(base);
  // Stores where this call's arguments end, which is where those of the next recorded call begin.
  // Starting from an empty pool, calls with 2, 0 and 1 arguments push 2, 2 and 3.
  call_arg_starts_.push_back(static_cast<std::uint32_t>(lists.call_args.size()));
  if (lists.call_arg_ranges.data() != ranges_before || lists.call_args.data() != args_before) {
    call_args_moved_ = true;
  }
  const auto count = static_cast<std::uint32_t>(lists.call_args.size() - start);
  CallSite site;
  site.arg_ranges = ListSlice<TextRange>(lists.call_arg_ranges.data() + start, count);
  site.args = ListSlice<ExprId>(lists.call_args.data() + start, count);
  site.callee_reference = callee_reference;
  site.range = f.node.text_range();
  site.callee_range = f.first_range;
  site.scope = scope;
  site.caller_scope = as<ast::CallExpr>(f.node)->uses_caller_scope();
  site.expr = f.id;
  site.callee = f.first();
  // For a call the expression's link is the index of its call site.
  hir.exprs[f.id].link = hir.calls.push(std::move(site)).value;
}

// The receiver was lowered as the spine child, so only the index operand is still to be lowered.
// The record is written even when either of them is missing; `queue_read` then leaves the read
// out.
void LoweringContext::finish_index(const SpineFrame& f, ScopeId scope) {
  std::optional<ExprId> index = lower_opt(as<ast::IndexExpr>(f.node)->index(), scope);
  // The size is the index of the record pushed on the next line. It must be read after the operand
  // is lowered, because that can add index records of its own: in `a[b[c]]` the inner record takes
  // 0 and the outer one gets 1.
  scratch_[f.id].aux = static_cast<std::uint32_t>(hir.indexes.size());
  push_record(hir.indexes, f.id, IndexExprInfo{f.first(), index, f.id});
  queue_read(f.id);
}

// Without a receiver or a name token this makes neither a reference nor a record, and queues no
// read.
void LoweringContext::finish_field(const SpineFrame& f, ScopeId scope) {
  auto receiver = f.first();
  if (!receiver) return;
  auto name = as<ast::FieldExpr>(f.node)->name_token();
  if (!name) return;
  ReferenceId ref =
      alloc_reference(name->text(), ReferenceKind::Field, name->text_range(), scope);
  scratch_[f.id].aux = static_cast<std::uint32_t>(hir.member_accesses.size());
  push_record(hir.member_accesses, f.id,
              MemberAccessInfo{f.node.text_range(), f.id, scope, *receiver, ref});
  // `queue_read` finds the member access through `aux`, so the record has to be in place before
  // this call.
  queue_read(f.id);
}

// Extends the receiver's read path by one segment and queues the result as a read. A path is a
// chain through the scratch records: `prefix` is the receiver's expression, `payload` the field
// reference or index expression, and `root` the reference the path starts from. In `a.b[i]` the
// field extends `a` and the index extends the field, both with the root of `a`, and both are
// queued.
void LoweringContext::queue_read(ExprId id) {
  ExprScratch& self = scratch_[id];
  std::uint32_t receiver = none;
  if (hir.exprs[id].kind == ExprKind::Index) {
    const IndexExprInfo& info = hir.indexes[self.aux];
    if (!info.receiver || !info.index) return;
    receiver = info.receiver->value;
    self.payload = info.index->value;
    self.payload_is_field = false;
  } else {
    const MemberAccessInfo& info = hir.member_accesses[self.aux];
    receiver = info.receiver.value;
    self.payload = info.name.value;
    self.payload_is_field = true;
  }
  const ExprScratch& base = scratch_[ExprId(receiver)];
  // A receiver without a root, such as a call's result, starts no path. Returning before `root` is
  // set also ends longer paths through this node. The sum is taken in 32 bits so that it cannot
  // wrap, and the limit must itself fit in 16 bits for the narrowing below to keep the value.
  if (base.root == none || std::uint32_t{base.depth} + 1 > max_read_path_segments) return;
  self.root = base.root;
  self.depth = static_cast<std::uint16_t>(base.depth + 1);
  self.prefix = receiver;
  pending_reads.push_back(PendingRead{hir.exprs[id].range, id, ReferenceId(self.root)});
}

// ---------------------------------------------------------------------------
// Kinds without scopes.

void LoweringContext::lower_name(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::NameExpr>(syntax);
  auto token = node.token();
  if (!token) return;
  // `this` is lowered like a name, but its reference carries a kind of its own.
  ReferenceKind kind =
      token_kind(*token) == TokenKind::ThisKw ? ReferenceKind::This : ReferenceKind::Name;
  ReferenceId ref = alloc_reference(token->text(), kind, token->text_range(), scope);
  ExprScratch& self = scratch_[id];
  self.aux = ref.value;
  // The name becomes the root of a read path, and gets its link, only when the reference spans the
  // whole expression. `aux` holds the reference either way.
  if (hir.references[ref].range == hir.exprs[id].range) {
    self.root = ref.value;
    hir.exprs[id].link = ref.value;
  }
}

void LoweringContext::lower_literal(ExprId id, const SyntaxNode& syntax) {
  const auto node = *as<ast::LiteralExpr>(syntax);
  auto token = node.token();
  if (!token) return;
  auto tk = token_kind(*token);
  if (!tk) return;
  LiteralKind kind = literal_kind(*tk);
  if (kind == LiteralKind::Other) return;
  // The token's text is interned as written, unlike an object's field names, which lose their
  // double quotes.
  push_record(hir.literals, id,
              LiteralInfo{names_->intern(token->text()), token->text_range(), id, kind});
}

void LoweringContext::lower_array(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::ArrayExpr>(syntax);
  ArrayExprInfo info;
  info.expr = id;
  if (auto items = node.items()) {
    for (const auto& item : items->exprs())
      info.items.push_back(lower_expr_node(item.syntax(), scope));
  }
  // Written after the items, so arrays nested in them come earlier in `hir.arrays`. An array
  // without an item list still gets its record, with no items.
  push_record(hir.arrays, id, std::move(info));
}

void LoweringContext::lower_object(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::ObjectExpr>(syntax);
  auto list = node.field_list();
  if (!list) return;
  for (const auto& field : list->fields()) {
    // The value is lowered before the name is checked, so a field without a name loses its record
    // but not the expressions in its value.
    std::optional<ExprId> value = lower_opt(field.value(), scope);
    auto name_token = field.name_token();
    if (!name_token) continue;
    std::string_view name = name_token->text();
    // Makes `"id"` and `id` intern as the same name: four characters, of which `substr(1, 2)`
    // keeps the middle two. The length test comes first so that an empty text is not indexed and a
    // lone quote does not count as both ends. Escapes inside the quotes stay as written.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
    }
    // Fields of an object nested in a value are appended before the field that holds it: `{a: 1,
    // b: {c: 2}}` gives a, c, b. An object's fields are therefore not always adjacent, and the
    // owner's id stored in each tells them apart.
    hir.object_fields.push_back(
        ObjectFieldInfo{names_->intern(name), value, name_token->text_range(), id});
  }
}

void LoweringContext::lower_path(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::PathExpr>(syntax);
  PathExprInfo info;
  info.expr = id;
  if (auto base = node.base()) {
    bool global = false;
    if (auto name = as<ast::NameExpr>(base->syntax())) {
      auto token = name->token();
      global = token && token_kind(*token) == TokenKind::GlobalKw;
    }
    if (global) {
      // A leading `global` keyword becomes this flag alone; it gets no expression or reference,
      // and `base` stays empty.
      info.is_global = true;
    } else {
      info.base = lower_expr_node(base->syntax(), scope);
    }
  }
  // Segments become references in source order, after those made by the base.
  for (const auto& token : node.segments()) {
    info.segments.push_back(alloc_reference(token.text(), ReferenceKind::PathSegment,
                                            token.text_range(), scope));
  }
  push_record(hir.paths, id, std::move(info));
}

void LoweringContext::lower_assign(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::AssignExpr>(syntax);
  // Taken before either side is lowered, so the searches below start at the target's own
  // references.
  auto first_ref = static_cast<std::uint32_t>(hir.references.size());
  auto op_token = node.operator_token();
  std::optional<AssignOperator> op;
  if (op_token) {
    if (auto tk = token_kind(*op_token)) op = assign_operator(*tk);
  }
  std::optional<ExprId> target = lower_opt(node.lhs(), scope);
  std::optional<ExprId> value = lower_opt(node.rhs(), scope);
  // Both sides are lowered whether or not the operator is known; only the assignment record
  // depends on it.
  if (op) {
    push_record(hir.assignments, id,
                AssignExprInfo{target, value, op_token->text_range(), id, *op});
  }

  // The expression whose value ends up in the target. For `x = y` that is `y`; for `x += y` it is
  // the assignment itself, since neither side alone is the stored value. Without a recognized
  // operator the two sides are treated as a plain assignment.
  std::optional<ExprId> flowing;
  bool compound = op && *op != AssignOperator::Assign;
  if (compound) {
    if (target) flowing = id;
  } else if (target && value) {
    flowing = value;
  }
  // Both branches above need a target, so it can be dereferenced from here on.
  if (!flowing) return;
  TextRange range = hir.exprs[id].range;
  if (hir.exprs[*target].kind == ExprKind::Name) {
    if (auto ref = simple_receiver_reference_from(ReferenceId(first_ref), *target)) {
      pending_writes.push_back(PendingWrite{*ref, *flowing, range, SymbolWriteKind::Assignment});
    }
  }
  // Asked for every kind of target, apart from the name check above, so one assignment can queue a
  // write, a mutation, both or neither.
  if (auto mutation = mutation_target_from_expr(ReferenceId(first_ref), *target)) {
    pending_mutations.push_back(
        PendingMutation{std::move(mutation->path), range, mutation->root, *flowing});
  }
}

void LoweringContext::lower_paren(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::ParenExpr>(syntax);
  std::optional<ExprId> inner = lower_opt(node.expr(), scope);
  if (!inner) return;
  // Every expression node holds a token of its own besides its child
  // expressions (an operator, a bracket, a keyword or its name), so nothing
  // lowered inside the inner expression spans all of it: the inner
  // expression is the largest one inside the parentheses. A zero-width
  // error is no inner expression (`largest_inner_expr`).
  const ExprInfo& found = hir.exprs[*inner];
  if (!(found.kind == ExprKind::Error && found.range.is_empty())) {
    hir.exprs[id].link = inner->value;
  }
  // Parentheses pass the inner read path on unchanged, so in `(a.b).c` the field `c` extends the
  // path from `a` without an extra segment. No read is queued here, as the inner expression has
  // queued its own. `aux` is not copied.
  ExprScratch copy = scratch_[*inner];
  ExprScratch& self = scratch_[id];
  self.root = copy.root;
  self.depth = copy.depth;
  self.prefix = copy.prefix;
  self.payload = copy.payload;
  self.payload_is_field = copy.payload_is_field;
}

// ---------------------------------------------------------------------------
// Kinds that open scopes and bodies.

void LoweringContext::record_region(TextRange range, ConditionalRegionKind kind) {
  for_each_open_body(
      [&](BodyId body) { push_mapped(body_regions_, body, ConditionalRegion{range, kind}); });
}

// Opens a scope and a body for the block and lowers its items with that body on top of the stack.
// It makes no expression entry and no block record; the two callers here do both around it.
BodyId LoweringContext::lower_block_expr_with_owner(const ast::BlockExpr& block, ScopeId scope) {
  TextRange range = block.syntax().text_range();
  ScopeId inner = new_scope(ScopeKind::Block, range, scope);
  BodyId body = new_body(BodyKind::Block, range, inner, std::nullopt);
  body_stack.push_back(body);
  lower_block_items(block, inner);
  body_stack.pop_back();
  return body;
}

void LoweringContext::lower_block(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::BlockExpr>(syntax);
  BodyId body = lower_block_expr_with_owner(node, scope);
  push_record(hir.blocks, id, BlockExprInfo{id, body});
}

// `else if` chains nest without bound: the walk goes down the chain giving
// each `if` its id, condition and then block in source order, and appends
// the records and regions innermost first on the way back. A condition that
// is itself a block is lowered once, as the condition; the `if` then has no
// then block (the same holds for the body of `while` and `for` below).
ExprId LoweringContext::lower_if_chain(const SyntaxNode& top, ScopeId scope) {
  struct Frame {
    ExprId id;
    TextRange range;
    std::optional<ExprId> condition;
    std::optional<ExprId> then_branch;
  };
  std::vector<Frame> frames;
  std::optional<ExprId> last_else;
  std::optional<ast::IfExpr> cur = as<ast::IfExpr>(top);
  while (cur) {
    Frame frame;
    frame.range = cur->syntax().text_range();
    frame.id = entry(cur->syntax(), ExprKind::If, scope);
    frame.condition = lower_opt(cur->condition(), scope);
    if (auto block = ast::distinct_then_branch(*cur)) {
      // The block does not pass through `lower_expr_node`, so its entry and record are made here.
      // The entry comes before its contents, as for other expressions.
      ExprId block_id = entry(block->syntax(), ExprKind::Block, scope);
      BodyId body = lower_block_expr_with_owner(*block, scope);
      push_record(hir.blocks, block_id, BlockExprInfo{block_id, body});
      frame.then_branch = block_id;
    }
    frames.push_back(frame);
    std::optional<ast::Expr> else_body;
    if (auto branch = cur->else_branch()) else_body = branch->body();
    // Cleared before the `else` is examined, so the loop goes on only if another `if` is put in
    // its place.
    cur.reset();
    if (!else_body) break;
    if (auto nested = as<ast::IfExpr>(else_body->syntax())) {
      cur = std::move(nested);
      continue;
    }
    // A final `else` that is no `if` ends the chain. It belongs to the last frame.
    last_else = lower_expr_node(else_body->syntax(), scope);
  }
  // The `else` of a frame is the `if` of the next frame, and the last frame takes `last_else`. For
  // `if a {} else if b {} else {}` there are two frames: at i = 2 the second gets the final block,
  // and at i = 1 the first gets the id of the second.
  for (std::size_t i = frames.size(); i > 0; --i) {
    const Frame& f = frames[i - 1];
    std::optional<ExprId> else_branch = i < frames.size() ? frames[i].id : last_else;
    push_record(hir.ifs, f.id, IfExprInfo{f.condition, f.then_branch, else_branch, f.id});
    record_region(f.range, ConditionalRegionKind::If);
  }
  return frames.front().id;
}

void LoweringContext::lower_switch(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::SwitchExpr>(syntax);
  SwitchExprInfo info;
  info.expr = id;
  info.scrutinee = lower_opt(node.scrutinee(), scope);
  if (auto arms = node.arm_list()) {
    for (const auto& arm : arms->arms()) {
      // Every arm has a scope of its own, shared by its patterns and its value. The scrutinee was
      // lowered in the surrounding scope.
      ScopeId arm_scope = new_scope(ScopeKind::SwitchArm, arm.syntax().text_range(), scope);
      SwitchArmInfo arm_info;
      arm_info.switch_expr = id;
      arm_info.scope = arm_scope;
      if (auto patterns = arm.patterns()) {
        arm_info.has_wildcard = patterns->wildcard_token().has_value();
        for (const auto& pattern : patterns->exprs()) {
          arm_info.patterns.push_back(lower_expr_node(pattern.syntax(), arm_scope));
        }
      }
      arm_info.value = lower_opt(arm.value(), arm_scope);
      // Pushed even when empty, so `arm_values` keeps one slot per arm in source order.
      info.arm_values.push_back(arm_info.value);
      // Appended after the arm's parts, so the arms of a switch nested in one come before it.
      // `switch_expr` says which switch an arm belongs to.
      hir.switch_arms.push_back(std::move(arm_info));
    }
  }
  push_record(hir.switches, id, std::move(info));
  record_region(hir.exprs[id].range, ConditionalRegionKind::Switch);
}

// The body uses the loop's scope directly instead of opening a block scope, so the bindings of a
// `for` and the items of its body share one scope. Both stacks are pushed before the items and
// popped after them, so an expression lowered later does not count as inside the loop.
BodyId LoweringContext::lower_loop_body(const ast::BlockExpr& block, ScopeId loop_scope) {
  BodyId body = new_body(BodyKind::Block, block.syntax().text_range(), loop_scope, std::nullopt);
  loop_stack.push_back(loop_scope);
  body_stack.push_back(body);
  lower_block_items(block, loop_scope);
  body_stack.pop_back();
  loop_stack.pop_back();
  return body;
}

void LoweringContext::lower_while(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::WhileExpr>(syntax);
  WhileExprInfo info;
  info.expr = id;
  // Lowered in the surrounding scope, before the loop scope exists, so it is not placed among the
  // names the body declares.
  info.condition = lower_opt(node.condition(), scope);
  if (auto block = ast::distinct_body(node)) {
    ScopeId loop_scope = new_scope(ScopeKind::Loop, block->syntax().text_range(), scope);
    info.body = lower_loop_body(*block, loop_scope);
  }
  // Written even without a distinct body block; `body` is then empty, and the region is still
  // recorded.
  push_record(hir.whiles, id, info);
  record_region(hir.exprs[id].range, ConditionalRegionKind::Loop);
}

void LoweringContext::lower_loop(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::LoopExpr>(syntax);
  if (auto block = node.body()) {
    ScopeId loop_scope = new_scope(ScopeKind::Loop, block->syntax().text_range(), scope);
    lower_loop_body(*block, loop_scope);
  }
  // `loop` gets no record of its own: it leaves its entry, the scope and body of its block, and
  // this region.
  record_region(hir.exprs[id].range, ConditionalRegionKind::Loop);
}

void LoweringContext::lower_for(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::ForExpr>(syntax);
  ForExprInfo info;
  info.expr = id;
  // Lowered in the surrounding scope before the bindings are made, so the iterable in `for x in x`
  // is not inside the scope of the new `x`.
  info.iterable = lower_opt(node.iterable(), scope);
  TextRange range = hir.exprs[id].range;
  // Spans the whole `for`, unlike the scope of `while`, which spans the block, because the
  // bindings stand outside the block.
  ScopeId loop_scope = new_scope(ScopeKind::Loop, range, scope);
  if (auto bindings = node.bindings()) {
    for (const auto& token : bindings->names()) {
      info.bindings.push_back(
          alloc_symbol_with_annotation(token.text(), SymbolKind::Variable, false,
                                       token.text_range(), loop_scope, std::nullopt, std::nullopt));
    }
  }
  // Comes after the bindings, so their symbols are already in the loop scope when the body is
  // lowered.
  if (auto block = ast::distinct_body(node)) info.body = lower_loop_body(*block, loop_scope);
  push_record(hir.fors, id, std::move(info));
  record_region(range, ConditionalRegionKind::Loop);
}

void LoweringContext::lower_do(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::DoExpr>(syntax);
  DoExprInfo info;
  info.expr = id;
  if (auto block = node.body()) {
    ScopeId loop_scope = new_scope(ScopeKind::Loop, block->syntax().text_range(), scope);
    info.body = lower_loop_body(*block, loop_scope);
  }
  // Follows the body, as in the source, but is lowered in the surrounding scope and not in the one
  // the body declares its names in.
  if (auto condition = node.condition()) {
    if (auto keyword = condition->keyword_token()) {
      auto tk = token_kind(*keyword);
      // With any other token, or none, `keyword` keeps the default of `DoExprInfo`.
      if (tk == TokenKind::UntilKw) info.keyword = DoConditionKind::Until;
      if (tk == TokenKind::WhileKw) info.keyword = DoConditionKind::While;
    }
    info.condition = lower_opt(condition->expr(), scope);
  }
  push_record(hir.do_loops, id, info);
  record_region(hir.exprs[id].range, ConditionalRegionKind::Loop);
}

void LoweringContext::lower_closure(ExprId id, const SyntaxNode& syntax, ScopeId scope) {
  const auto node = *as<ast::ClosureExpr>(syntax);
  TextRange range = hir.exprs[id].range;
  // Spans the whole closure, so the parameters and the body expression share one scope. The
  // parameters are added to it before the body is lowered.
  ScopeId closure_scope = new_scope(ScopeKind::Closure, range, scope);
  BodyId body = new_body(BodyKind::Closure, range, closure_scope, std::nullopt);
  if (auto params = node.params()) {
    for (const auto& token : params->params()) {
      alloc_symbol_with_annotation(token.text(), SymbolKind::Parameter, false,
                                   token.text_range(), closure_scope, std::nullopt, std::nullopt);
    }
  }
  if (auto expr = node.body()) {
    body_stack.push_back(body);
    ExprId tail = lower_expr_node(expr->syntax(), closure_scope);
    body_stack.pop_back();
    // The body is looked up by id again at this point, because lowering the expression can append
    // further bodies. The closure's single expression becomes its tail.
    hir.bodies[body].tail = tail;
  }
  push_record(hir.closures, id, ClosureExprInfo{id, body});
}

void LoweringContext::lower_interpolated_string(ExprId id, const SyntaxNode& syntax,
                                                ScopeId scope) {
  const auto node = *as<ast::InterpolatedStringExpr>(syntax);
  TextRange range = hir.exprs[id].range;
  // The scope and body are made once for the whole string and shared by all its interpolations.
  // They exist even if the string has no part list.
  ScopeId inner = new_scope(ScopeKind::Interpolation, range, scope);
  BodyId body = new_body(BodyKind::Interpolation, range, inner, std::nullopt);
  auto parts = node.part_list();
  if (!parts) return;
  for (const auto& child : parts->syntax().children()) {
    // The literal pieces between interpolations fail this cast and are skipped.
    auto interpolation = as<ast::StringInterpolation>(child);
    if (!interpolation) continue;
    auto interpolation_body = interpolation->body();
    if (!interpolation_body) continue;
    // Pushed around each interpolation's items, so what they record goes to the string's body, and
    // taken off before the next part.
    body_stack.push_back(body);
    if (auto items = interpolation_body->item_list()) {
      for (const auto& item : items->items()) lower_item(item, inner);
    }
    body_stack.pop_back();
  }
}

}  // namespace zarn_hir::lowering
