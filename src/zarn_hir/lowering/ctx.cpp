#include "zarn_hir/lowering/ctx.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "zarn_hir/lowering/doc_tags.h"
#include "zarn_hir/query.h"

namespace zarn_hir::lowering {

using zarn_syntax::TokenKind;

LoweringContext::LoweringContext(const zarn_syntax::Parse& parse)
    : root_(parse.root()),
      text_(*parse.text),
      trivia_(parse.trivia.trivia()),
      block_falls_through_(text_.size()) {
  hir.range = root_.text_range();
  hir.lists = lists_;
  hir.names = names_;
}

namespace {

/// Appends `record`, placed in `scope` with its kind and range, to `table`.
/// The scope's list of them is filled from the records' scopes when the
/// lowering is done (`bind_lists`).
template <class Id, class T, class Kind>
Id push_in_scope(IdVector<Id, T>& table, T record, Kind kind, TextRange range, ScopeId scope) {
  record.kind = kind;
  record.range = range;
  record.scope = scope;
  return table.push(std::move(record));
}

}  // namespace

ScopeId LoweringContext::new_scope(ScopeKind kind, TextRange range, std::optional<ScopeId> parent) {
  Scope scope;
  scope.parent = parent;
  scope.range = range;
  scope.kind = kind;
  return hir.scopes.push(std::move(scope));
}

BodyId LoweringContext::new_body(BodyKind kind, TextRange range, ScopeId scope,
                                 std::optional<SymbolId> owner) {
  Body body;
  body.owner = owner;
  const BodyId id = push_in_scope(hir.bodies, std::move(body), kind, range, scope);
  if (owner) hir.owned_bodies.push_back(id);
  return id;
}

SymbolId LoweringContext::alloc_symbol(std::string_view name, SymbolKind kind, TextRange range,
                                       ScopeId scope, std::optional<DocBlockId> docs) {
  std::optional<TypeRef> annotation;
  if (docs) annotation = first_type_tag(hir.doc_blocks[*docs]);
  return alloc_symbol_with_annotation(name, kind, false, range, scope, docs,
                                      std::move(annotation));
}

SymbolId LoweringContext::alloc_symbol_with_annotation(std::string_view name, SymbolKind kind,
                                                       bool is_private, TextRange range,
                                                       ScopeId scope,
                                                       std::optional<DocBlockId> docs,
                                                       std::optional<TypeRef> annotation) {
  Symbol symbol;
  symbol.name = names_->intern(name);
  symbol.annotation = std::move(annotation);
  symbol.docs = docs;
  symbol.is_private = is_private;
  hir.symbol_briefs.push_back(SymbolBrief{range.end, static_cast<std::uint32_t>(scope.index()), kind,
                                          symbol.annotation.has_value()});
  return push_in_scope(hir.symbols, std::move(symbol), kind, range, scope);
}

ReferenceId LoweringContext::alloc_reference(std::string_view name, ReferenceKind kind, TextRange range,
                                             ScopeId scope) {
  Reference reference;
  reference.name = names_->intern(name);
  return push_in_scope(hir.references, std::move(reference), kind, range, scope);
}

std::size_t trivia_ending_after(std::span<const zarn_syntax::TriviaToken> trivia, std::size_t hint,
                                TextSize offset) {
  const auto ends_past = [&](std::size_t i) { return trivia[i].range.end > offset; };
  const std::size_t n = trivia.size();
  hint = std::min(hint, n);
  // The answer lies in [below, high]: the tokens before `below` end at or
  // before the offset, and `high` is the end of the list or a token ending
  // past it.
  std::size_t below = 0;
  std::size_t high = n;
  if (hint == n || ends_past(hint)) {
    // Backwards: double the step until a token ends at or before it.
    high = hint;
    std::size_t step = 1;
    while (high > 0) {
      const std::size_t probe = high >= step ? high - step : 0;
      if (!ends_past(probe)) {
        below = probe + 1;
        break;
      }
      high = probe;
      step *= 2;
    }
  } else {
    // Forwards from the hint, which ends at or before the offset.
    below = hint;
    std::size_t step = 1;
    while (below < n) {
      const std::size_t probe = std::min(below + step, n) - 1;
      if (ends_past(probe)) {
        high = probe;
        break;
      }
      below = probe + 1;
      step *= 2;
    }
  }
  const auto first = trivia.begin() + static_cast<std::ptrdiff_t>(below);
  const auto last = trivia.begin() + static_cast<std::ptrdiff_t>(high);
  const auto found = std::upper_bound(
      first, last, offset,
      [](TextSize o, const zarn_syntax::TriviaToken& t) { return o < t.range.end; });
  return static_cast<std::size_t>(found - trivia.begin());
}

// The walk back from a declaration over doc comments runs on the parse's
// trivia list, found from where the last lookup stopped. Trivia tokens that
// do not touch have a significant token between them, which ends the walk.
std::optional<DocBlockId> LoweringContext::docs_for_range(TextSize offset) {
  const auto trivia = trivia_;
  // The trivia token ending exactly at the offset, if the token before the
  // declaration is trivia at all.
  const std::size_t after = trivia_ending_after(trivia, doc_cursor_, offset);
  doc_cursor_ = after;
  if (after == 0 || trivia[after - 1].range.end != offset) return std::nullopt;
  std::size_t first_doc = after;
  std::size_t i = after;
  TextSize expected_end = offset;
  while (i > 0) {
    --i;
    const zarn_syntax::TriviaToken& token = trivia[i];
    if (token.range.end != expected_end) break;
    expected_end = token.range.start;
    if (token.kind == TokenKind::DocLineComment || token.kind == TokenKind::DocBlockComment) {
      first_doc = i;
      continue;
    }
    if (token.kind == TokenKind::Whitespace) {
      std::string_view ws = zarn_base::slice(text_, token.range);
      if (std::count(ws.begin(), ws.end(), '\n') >= 2) break;
      continue;
    }
    break;
  }
  if (first_doc == after) return std::nullopt;
  // The run's doc comments in source order; the white space between them
  // is left out.
  doc_comments_.clear();
  for (std::size_t t = first_doc; t < after; ++t) {
    const TokenKind kind = trivia[t].kind;
    if (kind != TokenKind::DocLineComment && kind != TokenKind::DocBlockComment) continue;
    doc_comments_.push_back({kind, zarn_base::slice(text_, trivia[t].range), trivia[t].range});
  }
  auto block = docs::doc_block_from_comments(doc_comments_);
  if (!block) return std::nullopt;
  return hir.doc_blocks.push(std::move(*block));
}

// ---------------------------------------------------------------------------
// Read targets. Every lowered Name, Index, Field and Paren expression stores
// its target as a link to its receiver's (see `ExprScratch`), so a lookup is
// O(1) plus the length of the path it returns, and no lookup recurses.

std::optional<ReadTarget> LoweringContext::stored_target(ExprId expr) const {
  const ExprScratch* found = scratch_.get(expr);
  if (!found) return std::nullopt;
  const ExprScratch& head = *found;
  if (head.root == none) return std::nullopt;
  ReadTarget target;
  target.root = ReferenceId(head.root);
  target.path.resize(head.depth);
  ExprId cur = expr;
  for (std::uint32_t i = head.depth; i > 0; --i) {
    const ExprScratch& link = scratch_[cur];
    if (link.payload_is_field) {
      target.path[i - 1] = ReadPathSegment::field(hir.references[ReferenceId(link.payload)].name);
    } else {
      target.path[i - 1] = ReadPathSegment::index_of(ExprId(link.payload));
    }
    cur = ExprId(link.prefix);
  }
  return target;
}

std::vector<ReadPathSegment> LoweringContext::pending_read_path(const PendingRead& read) const {
  auto target = stored_target(read.expr);
  if (!target) return {};
  return std::move(target->path);
}

std::optional<ReferenceId> LoweringContext::simple_receiver_reference_from(ReferenceId first,
                                                                           ExprId receiver) const {
  auto cur = skip_parens(hir, receiver);
  if (!cur) return std::nullopt;
  const ExprInfo& info = hir.exprs[*cur];
  if (info.kind != ExprKind::Name) return std::nullopt;
  // A name expression holds one token, so the only reference inside it is
  // the one its lowering made.
  std::uint32_t ref = scratch_[*cur].aux;
  if (ref == none || ref < first.value) return std::nullopt;
  const Reference& reference = hir.references[ReferenceId(ref)];
  if (reference.kind != ReferenceKind::Name || !info.range.contains_range(reference.range)) {
    return std::nullopt;
  }
  return ReferenceId(ref);
}

std::optional<ReadTarget> LoweringContext::mutation_target_from_expr(ReferenceId first,
                                                                     ExprId target) const {
  // Walks down from the target through parentheses, fields and indexing,
  // collecting segments innermost-last, to the name at the root.
  std::vector<ReadPathSegment> reversed;
  ExprId cur = target;
  while (hir.exprs.contains(cur)) {
    const ExprInfo& info = hir.exprs[cur];
    const ExprScratch& scratch = scratch_[cur];
    if (info.kind == ExprKind::Paren) {
      auto inner = skip_parens(hir, cur);
      if (!inner) return std::nullopt;
      cur = *inner;
      continue;
    }
    if (reversed.size() >= max_read_path_segments) return std::nullopt;
    if (info.kind == ExprKind::Field) {
      if (scratch.aux == none) return std::nullopt;
      const MemberAccessInfo& access = hir.member_accesses[scratch.aux];
      reversed.push_back(ReadPathSegment::field(hir.references[access.name].name));
      cur = access.receiver;
      continue;
    }
    if (info.kind == ExprKind::Index) {
      if (scratch.aux == none) return std::nullopt;
      const IndexExprInfo& index = hir.indexes[scratch.aux];
      if (!index.index || !index.receiver) return std::nullopt;
      reversed.push_back(ReadPathSegment::index_of(*index.index));
      cur = *index.receiver;
      continue;
    }
    if (info.kind != ExprKind::Name || reversed.empty()) return std::nullopt;
    auto root = simple_receiver_reference_from(first, cur);
    if (!root) return std::nullopt;
    std::reverse(reversed.begin(), reversed.end());
    return ReadTarget{*root, std::move(reversed)};
  }
  return std::nullopt;
}

namespace {

/// The heap block the allocator hands out for `bytes`: a word of header,
/// 16-byte steps, 32 bytes at least.
constexpr std::size_t heap_block(std::size_t bytes) {
  if (bytes == 0) return 0;
  return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

/// Gives back a list's unused room when that frees memory: a list of a few
/// ids whose room fits in the block it already has is left alone.
template <class List>
void fit_list(List& list) {
  using T = typename List::value_type;
  if (heap_block(list.capacity() * sizeof(T)) > heap_block(list.size() * sizeof(T))) {
    list.shrink_to_fit();
  }
}

/// A table whose room lies in blocks mapped for it alone: room that was
/// never written there costs address space only.
constexpr std::size_t mapped_table_bytes = std::size_t{1} << 20;

/// Gives back a table's unused room. A small table lives among the heap's
/// other blocks, whose pages are resident whether the room was written or
/// not (a worker lowering file after file reuses what the last file freed),
/// so it is fitted whenever that frees a step of the allocator. A large
/// table's room was never written (tables are reserved from the tree's
/// counts or grown by doubling) and lies in pages of its own, so it is
/// copied only when more than a quarter of it is room.
template <class T>
bool table_worth_fitting(std::size_t size, std::size_t capacity) {
  if (capacity * sizeof(T) < mapped_table_bytes) {
    return heap_block(capacity * sizeof(T)) > heap_block(size * sizeof(T));
  }
  return capacity - size > capacity / 4;
}
template <class T>
void fit_table(std::vector<T>& table) {
  if (table_worth_fitting<T>(table.size(), table.capacity())) table.shrink_to_fit();
}
template <class Id, class T>
void fit_table(IdVector<Id, T>& table) {
  if (table_worth_fitting<T>(table.size(), table.raw().capacity())) table.shrink_to_fit();
}

}  // namespace

FileHir LoweringContext::take_hir() && {
  // Every name is made; the table that finds equal ones goes.
  names_->seal();
  // The model lives as long as its file's analysis: give back the room of
  // the tables that is worth a copy.
  auto fit = [](auto&... tables) { (fit_table(tables), ...); };
  fit(hir.scopes, hir.symbols, hir.references, hir.bodies, hir.exprs, hir.body_flows, hir.literals, hir.arrays,
      hir.blocks, hir.ifs, hir.whiles, hir.do_loops, hir.switches, hir.switch_arms, hir.closures,
      hir.paths, hir.fors, hir.functions, hir.unaries, hir.binaries, hir.assignments, hir.indexes,
      hir.writes, hir.mutations, hir.reads, hir.calls, hir.value_flows,
      hir.object_fields, hir.member_accesses, hir.imports, hir.exports, hir.doc_blocks,
      hir.symbol_briefs, hir.owned_bodies);
  // And so do the lists inside the records, most of which hold a few ids.
  auto fit_lists = [](auto&... lists) { (fit_list(lists), ...); };
  for (ArrayExprInfo& array : hir.arrays) fit_lists(array.items);
  for (SwitchExprInfo& switch_expr : hir.switches) fit_lists(switch_expr.arm_values);
  for (SwitchArmInfo& arm : hir.switch_arms) fit_lists(arm.patterns);
  for (PathExprInfo& path : hir.paths) fit_lists(path.segments);
  for (ForExprInfo& for_expr : hir.fors) fit_lists(for_expr.bindings);
  for (SymbolRead& read : hir.reads) fit_lists(read.segments);
  for (SymbolRead& mutation : hir.mutations) fit_lists(mutation.segments);
  return std::move(hir);
}

namespace {

/// The scope or body index of an optional id; `none` (past every owner)
/// without one.
template <class Id>
std::size_t owner_index(const std::optional<Id>& id) {
  return id ? id->index() : std::numeric_limits<std::size_t>::max();
}

/// Groups (owner, entry) pairs by owner into `pool`; returns where each of
/// the `owners` runs starts, plus the end.
template <class Id, class T>
std::vector<std::uint32_t> group_pairs(std::size_t owners, const std::vector<std::pair<Id, T>>& pairs,
                                       std::vector<T>& pool) {
  return group_by_owner(
      owners, pairs.size(), [&](std::size_t i) { return pairs[i].first.index(); },
      [&](std::size_t i) { return pairs[i].second; }, pool);
}

/// Groups the ids of `table` by the owner `owner_of` gives each record
/// (one of `owners`) into `pool`; returns where each owner's run starts,
/// plus the end.
template <class Id, class T, class OwnerOf>
std::vector<std::uint32_t> group_ids(const IdVector<Id, T>& table, std::size_t owners,
                                     std::vector<Id>& pool, OwnerOf&& owner_of) {
  return group_by_owner(
      owners, table.size(), [&](std::size_t i) { return owner_of(table.raw()[i]); },
      [&](std::size_t i) { return Id::from_index(i); }, pool);
}

}  // namespace

void LoweringContext::bind_lists() {
  ModelLists& lists = *lists_;
  // The scopes' four lists are grouped first and the scopes then written in
  // one pass: in a large file each pass over the scope records reads and
  // writes megabytes.
  auto scope_of = [](const auto& record) -> std::size_t { return record.scope.index(); };
  const std::size_t scope_count = hir.scopes.size();
  const auto children = group_ids(hir.scopes, scope_count, lists.scope_children,
                                  [](const Scope& scope) { return owner_index(scope.parent); });
  const auto symbols = group_ids(hir.symbols, scope_count, lists.scope_symbols, scope_of);
  const auto references = group_ids(hir.references, scope_count, lists.scope_references, scope_of);
  const auto bodies = group_ids(hir.bodies, scope_count, lists.scope_bodies, scope_of);
  for (std::size_t o = 0; o < scope_count; ++o) {
    Scope& scope = hir.scopes[ScopeId::from_index(o)];
    scope.children = owner_slice(lists.scope_children, children, o);
    scope.symbols = owner_slice(lists.scope_symbols, symbols, o);
    scope.references = owner_slice(lists.scope_references, references, o);
    scope.bodies = owner_slice(lists.scope_bodies, bodies, o);
  }

  // Each body's lists, and a flow record for the bodies with any.
  const std::size_t body_count = hir.bodies.size();
  auto exits = group_pairs(body_count, body_exits_, lists.body_exits);
  auto returns = group_pairs(body_count, body_returns_, lists.body_returns);
  auto throws = group_pairs(body_count, body_throws_, lists.body_throws);
  auto regions = group_pairs(body_count, body_regions_, lists.body_regions);
  auto unreachable = group_pairs(body_count, body_unreachable_, lists.body_unreachable);
  // Only the bodies with any list get a flow record: counted first, so the
  // records are written once into room mapped in for exactly them.
  std::size_t flow_count = 0;
  for (std::size_t b = 0; b < body_count; ++b) {
    for (const auto* starts : {&exits, &returns, &throws, &regions, &unreachable}) {
      if ((*starts)[b] != (*starts)[b + 1]) {
        ++flow_count;
        break;
      }
    }
  }
  std::vector<BodyFlow> flows;
  zarn_base::reserve_mapped(flows, flow_count);
  for (std::size_t b = 0; b < body_count; ++b) {
    BodyFlow flow{owner_slice(lists.body_exits, exits, b), owner_slice(lists.body_returns, returns, b),
                  owner_slice(lists.body_throws, throws, b), owner_slice(lists.body_regions, regions, b),
                  owner_slice(lists.body_unreachable, unreachable, b)};
    if (flow.empty()) continue;
    hir.bodies[BodyId::from_index(b)].flow = static_cast<std::uint32_t>(flows.size());
    flows.push_back(flow);
  }
  hir.body_flows = std::move(flows);
  for (auto* pairs : {&body_returns_, &body_throws_}) std::vector<std::pair<BodyId, ExprId>>().swap(*pairs);
  std::vector<std::pair<BodyId, BodyExit>>().swap(body_exits_);
  std::vector<std::pair<BodyId, ConditionalRegion>>().swap(body_regions_);
  std::vector<std::pair<BodyId, TextRange>>().swap(body_unreachable_);

  // The arguments were moved to the pool call by call, in call id order,
  // and each call's slices set then; only a pool that has moved since (as
  // it grew, or fitted here) needs every call pointed at it again.
  const TextRange* const ranges_before = lists.call_arg_ranges.data();
  const ExprId* const args_before = lists.call_args.data();
  fit_table(lists.call_arg_ranges);
  fit_table(lists.call_args);
  const bool moved = call_args_moved_ || lists.call_arg_ranges.data() != ranges_before ||
                     lists.call_args.data() != args_before;
  if (!moved) return;
  for (CallId c : hir.calls.ids()) {
    const std::uint32_t first = call_arg_starts_[c.index()];
    const auto count = static_cast<std::uint32_t>(call_arg_starts_[c.index() + 1] - first);
    CallSite& call = hir.calls[c];
    call.arg_ranges = ListSlice<TextRange>(lists.call_arg_ranges.data() + first, count);
    call.args = ListSlice<ExprId>(lists.call_args.data() + first, count);
  }
}

void LoweringContext::bind_symbol_references(std::span<const std::uint32_t> targets) {
  const auto start = group_by_owner(
      hir.symbols.size(), targets.size(), [&](std::size_t i) { return targets[i]; },
      [](std::size_t i) { return ReferenceId::from_index(i); }, lists_->symbol_references);
  for (std::size_t s = 0; s < hir.symbols.size(); ++s) {
    hir.symbols[SymbolId::from_index(s)].references =
        owner_slice(lists_->symbol_references, start, s);
  }
}

namespace {

/// How many elements of each raw kind the tree holds, how many name
/// tokens stand in parameter lists and loop bindings (each declares at
/// most one symbol) and how many nodes in argument lists, counted with an
/// explicit stack over the green nodes (no cursors are made).
struct KindCounts {
  std::array<std::uint32_t, zarn_syntax::zarn_kind_count> kinds{};
  std::uint32_t binding_names = 0;
  /// Nodes inside argument lists: at least one per argument.
  std::uint32_t argument_nodes = 0;
  /// Blocks that are the body of a loop, fn item or catch clause, which
  /// open no scope besides their owner's.
  std::uint32_t owned_blocks = 0;
};

/// What a node's children add to `KindCounts` besides their kinds.
enum ParentRole : std::uint8_t {
  binds_names = 1,       ///< a parameter list or loop bindings
  holds_arguments = 2,   ///< an argument list
  owns_body_block = 4,   ///< a loop, fn item or catch clause
};

constexpr std::array<std::uint8_t, zarn_syntax::zarn_kind_count> parent_roles = [] {
  using zarn_syntax::SyntaxKind;
  std::array<std::uint8_t, zarn_syntax::zarn_kind_count> roles{};
  const auto mark = [&](SyntaxKind kind, ParentRole role) { roles[zarn_syntax::to_raw(kind)] |= role; };
  for (SyntaxKind kind : {SyntaxKind::ParamList, SyntaxKind::ClosureParamList, SyntaxKind::ForBindings}) {
    mark(kind, binds_names);
  }
  mark(SyntaxKind::ArgList, holds_arguments);
  for (SyntaxKind kind : {SyntaxKind::WhileExpr, SyntaxKind::LoopExpr, SyntaxKind::ForExpr,
                          SyntaxKind::DoExpr, SyntaxKind::FnItem, SyntaxKind::CatchClause}) {
    mark(kind, owns_body_block);
  }
  return roles;
}();

// Every element is counted when its parent is taken off the stack (the
// root before the walk), and most nodes play no role in the extra counts:
// their children are only counted and, when nodes, stacked. The walk reads
// each element's header once, which in a large file is most of its cost.
KindCounts count_kinds(const zarn_tree::GreenNode& root) {
  using zarn_syntax::SyntaxKind;
  const auto block = zarn_syntax::to_raw(SyntaxKind::BlockExpr);
  const auto ident = zarn_syntax::to_raw(zarn_syntax::TokenKind::Ident);
  KindCounts out;
  auto& counts = out.kinds;
  const auto count = [&](zarn_tree::RawKind kind) {
    if (kind < counts.size()) ++counts[kind];
  };
  count(root.kind());
  std::vector<const zarn_tree::GreenNode*> stack{&root};
  while (!stack.empty()) {
    const zarn_tree::GreenNode* node = stack.back();
    stack.pop_back();
    const zarn_tree::RawKind kind = node->kind();
    const std::uint8_t role = kind < parent_roles.size() ? parent_roles[kind] : 0;
    if (role == 0) {
      for (const zarn_tree::GreenElement& child : node->children()) {
        count(child.kind());
        if (const zarn_tree::GreenNode* inner = child.as_node()) stack.push_back(inner);
      }
      continue;
    }
    for (const zarn_tree::GreenElement& child : node->children()) {
      count(child.kind());
      if (const zarn_tree::GreenNode* inner = child.as_node()) {
        stack.push_back(inner);
        if ((role & holds_arguments) != 0) ++out.argument_nodes;
        if ((role & owns_body_block) != 0 && inner->kind() == block) ++out.owned_blocks;
      } else if ((role & binds_names) != 0 && child.kind() == ident) {
        ++out.binding_names;
      }
    }
  }
  return out;
}

}  // namespace

void LoweringContext::reserve_tables(const zarn_tree::GreenNode& root) {
  const KindCounts counted = count_kinds(root);
  const auto& counts = counted.kinds;
  auto nodes = [&](zarn_syntax::SyntaxKind kind) -> std::size_t {
    return counts[zarn_syntax::to_raw(kind)];
  };
  // Every expression node is lowered once, into one record and one slot.
  std::size_t exprs = 0;
  for (std::size_t raw = zarn_syntax::token_kind_count; raw < counts.size(); ++raw) {
    auto kind = static_cast<zarn_syntax::SyntaxKind>(raw - zarn_syntax::token_kind_count);
    if (zarn_syntax::ast::Expr::kind_of(kind)) exprs += counts[raw];
  }
  // The tables of a large file are tens of megabytes, filled front to back
  // once: each has its pages mapped in as it is reserved.
  auto reserve = [](auto& table, std::size_t count) {
    table.reserve(count);
    const auto& records = [&]() -> const auto& {
      if constexpr (requires { table.raw(); }) {
        return table.raw();
      } else {
        return table;
      }
    }();
    zarn_base::map_in_table(records.data(), records.capacity() * sizeof(*records.data()));
  };
  reserve(hir.exprs, exprs);
  scratch_.reserve(exprs);
  using zarn_syntax::SyntaxKind;
  reserve(hir.literals, nodes(SyntaxKind::LiteralExpr));
  reserve(hir.binaries, nodes(SyntaxKind::BinaryExpr));
  reserve(hir.calls, nodes(SyntaxKind::CallExpr));
  reserve(hir.member_accesses, nodes(SyntaxKind::FieldExpr));
  // A scope for each construct that opens one (the block that is a loop's,
  // fn item's or catch clause's body opens none besides its owner's), a
  // body for each that may open one, a reference for each name token.
  reserve(hir.scopes, 1 + nodes(SyntaxKind::BlockExpr) - counted.owned_blocks +
                     nodes(SyntaxKind::SwitchArm) +
                     nodes(SyntaxKind::WhileExpr) + nodes(SyntaxKind::LoopExpr) +
                     nodes(SyntaxKind::ForExpr) + nodes(SyntaxKind::DoExpr) +
                     nodes(SyntaxKind::ClosureExpr) + nodes(SyntaxKind::InterpolatedStringExpr) +
                     nodes(SyntaxKind::CatchClause) + nodes(SyntaxKind::FnItem));
  reserve(hir.bodies, nodes(SyntaxKind::BlockExpr) + nodes(SyntaxKind::ClosureExpr) +
                     nodes(SyntaxKind::InterpolatedStringExpr) + nodes(SyntaxKind::FnItem));
  reserve(hir.references, counts[zarn_syntax::to_raw(zarn_syntax::TokenKind::Ident)]);
  // A symbol per declaring statement, fn item, catch binding and binding
  // name.
  reserve(hir.symbols, counted.binding_names + nodes(SyntaxKind::LetStmt) +
                           nodes(SyntaxKind::ConstStmt) + nodes(SyntaxKind::ImportStmt) +
                           nodes(SyntaxKind::ExportStmt) + nodes(SyntaxKind::FnItem) +
                           nodes(SyntaxKind::CatchClause));
  reserve(hir.symbol_briefs, hir.symbols.raw().capacity());
  reserve(hir.owned_bodies, nodes(SyntaxKind::FnItem));
  // A read is queued per member or index expression at most.
  reserve(pending_reads, nodes(SyntaxKind::FieldExpr) + nodes(SyntaxKind::IndexExpr));
  // A side record per expression of its kind, a record per switch arm,
  // object field and fn item.
  reserve(hir.ifs, nodes(SyntaxKind::IfExpr));
  reserve(hir.whiles, nodes(SyntaxKind::WhileExpr));
  reserve(hir.fors, nodes(SyntaxKind::ForExpr));
  reserve(hir.do_loops, nodes(SyntaxKind::DoExpr));
  reserve(hir.switches, nodes(SyntaxKind::SwitchExpr));
  reserve(hir.switch_arms, nodes(SyntaxKind::SwitchArm));
  reserve(hir.unaries, nodes(SyntaxKind::UnaryExpr));
  reserve(hir.indexes, nodes(SyntaxKind::IndexExpr));
  reserve(hir.assignments, nodes(SyntaxKind::AssignExpr));
  reserve(hir.paths, nodes(SyntaxKind::PathExpr));
  reserve(hir.arrays, nodes(SyntaxKind::ArrayExpr));
  reserve(hir.closures, nodes(SyntaxKind::ClosureExpr));
  reserve(hir.object_fields, nodes(SyntaxKind::ObjectField));
  reserve(hir.functions, nodes(SyntaxKind::FnItem));
  // Every argument is a node of its call's argument list.
  reserve(lists_->call_args, counted.argument_nodes);
  reserve(lists_->call_arg_ranges, counted.argument_nodes);
}

LoweringContext lower_items(const zarn_syntax::Parse& parse) {
  LoweringContext ctx(parse);
  ctx.reserve_tables(parse.green);
  ScopeId file = ctx.new_scope(ScopeKind::File, ctx.hir.range, std::nullopt);
  if (auto typed = zarn_syntax::ast::Root::cast(ctx.root())) {
    if (auto list = typed->item_list()) {
      for (const auto& item : list->items()) ctx.lower_item(item, file);
    }
  }
  ctx.bind_lists();
  return ctx;
}

FileHir lower_file_unresolved(const zarn_syntax::Parse& parse) {
  return lower_items(parse).take_hir();
}

}  // namespace zarn_hir::lowering
