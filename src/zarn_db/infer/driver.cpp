#include "zarn_db/infer/driver.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "zarn_base/mapped_table.h"
#include "zarn_db/infer/calls/bindings.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_db/infer/calls/selection.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/exprs/pass.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/loops.h"
#include "zarn_db/infer/propagation.h"
#include "zarn_db/infer/read_targets.h"

namespace zarn_db::infer {

using helpers::can_refine_with_expected;
using helpers::join_types;
using zarn_hir::SymbolKind;
using zarn_hir::SymbolValueFlow;
using zarn_hir::TypeKind;
using zarn_hir::TypeSlotAssignments;

// --- merges ----------------------------------------------------------------------

namespace {

std::optional<std::uint32_t> slot_of(std::span<const zarn_hir::ExprInfo> exprs, ExprId expr) {
  if (expr.index() >= exprs.size()) return std::nullopt;
  return zarn_hir::type_slot_of(expr);
}

}  // namespace

bool merge_expr_type(std::span<const zarn_hir::ExprInfo> exprs, TypeSlotAssignments& slots,
                     ExprId expr, TypeRef type) {
  auto slot = slot_of(exprs, expr);
  if (!slot) return false;
  const TypeRef* current = slots.get(*slot);
  if (current == nullptr) {
    slots.set(*slot, helpers::bounded_type(std::move(type)));
    return true;
  }
  TypeRef joined = join_types(*current, type);
  // A join past the size bound keeps what is known: the type stops growing.
  if (joined == *current ||
      helpers::type_exceeds_nodes(joined, helpers::max_inferred_type_nodes)) {
    return false;
  }
  slots.set(*slot, std::move(joined));
  return true;
}

bool merge_symbol_type(FileTypeInference& state, SymbolId symbol, TypeRef type) {
  TypeRef* entry = state.symbol_types.find(symbol);
  if (entry == nullptr) {
    state.symbol_types.set(symbol, helpers::bounded_type(std::move(type)));
    return true;
  }
  TypeRef joined = join_types(*entry, type);
  if (joined == *entry || helpers::type_exceeds_nodes(joined, helpers::max_inferred_type_nodes)) {
    return false;
  }
  *entry = std::move(joined);
  return true;
}

// --- working state ---------------------------------------------------------------


namespace {

/// The distinct reads of `reads` in order, placed into `buffer` each by a
/// walk from the back; how many, `too_many_reads` once more than `limit`
/// (at most the buffer's size).
using ReadBuffer = std::array<WorkingState::Read, WorkingState::max_remembered_reads>;
std::size_t distinct_by_walk(std::span<const WorkingState::Read> reads, ReadBuffer& buffer,
                             std::size_t limit) {
  std::size_t count = 0;
  for (const WorkingState::Read read : reads) {
    std::size_t at = count;
    while (at > 0 && buffer[at - 1] > read) --at;
    if (at > 0 && buffer[at - 1] == read) continue;
    if (count == limit) return WorkingState::too_many_reads;
    // The read goes in at `at`, each later one a place up: carried along
    // one by one (a move of the tail as one block is a call, for the one
    // or two reads it mostly moves).
    WorkingState::Read carried = read;
    for (std::size_t i = at; i < count; ++i) std::swap(carried, buffer[i]);
    buffer[count] = carried;
    ++count;
  }
  return count;
}

/// Appends the distinct reads of `reads` to `pool` in order, each placed
/// by a walk from the back (a computation reads a handful of entries, often
/// the same one again); false, with `pool` as before, once they are more
/// than `limit`.
bool append_distinct_by_walk(std::span<const WorkingState::Read> reads,
                             WorkingState::ReadSet& pool, std::size_t limit) {
  // The distinct reads are gathered in a buffer on the stack and appended
  // at once: an insertion into the pool moves its tail and checks its room
  // for every read.
  constexpr std::size_t buffered = WorkingState::max_remembered_reads;
  if (limit > buffered) {
    const std::size_t first = pool.size();
    for (const WorkingState::Read read : reads) {
      std::size_t at = pool.size();
      while (at > first && pool[at - 1] > read) --at;
      if (at > first && pool[at - 1] == read) continue;
      if (pool.size() - first == limit) {
        pool.resize(first);
        return false;
      }
      pool.insert(pool.begin() + static_cast<std::ptrdiff_t>(at), read);
    }
    return true;
  }
  std::array<WorkingState::Read, buffered> buffer;
  const std::size_t count = distinct_by_walk(reads, buffer, limit);
  if (count == WorkingState::too_many_reads) return false;
  // One by one after making room: a block insert is a call for the two or
  // three reads it mostly copies.
  if (pool.capacity() - pool.size() < count) {
    pool.reserve(std::max(pool.size() + count, 2 * pool.capacity()));
  }
  for (std::size_t i = 0; i < count; ++i) pool.push_back(buffer[i]);
  return true;
}

/// As `append_distinct_by_walk`, for a long recording: each read is looked
/// up in a small open-addressed set of the distinct ones so far (at most
/// `limit`, so the set stays sparse), and the few distinct reads are sorted
/// at the end. The cost is one probe a read, however many distinct entries
/// the walk would pass.
bool append_distinct_by_set(std::span<const WorkingState::Read> reads,
                            WorkingState::ReadSet& pool, std::size_t limit) {
  constexpr std::size_t set_size = 128;
  static_assert(set_size >= 3 * (WorkingState::max_remembered_reads + 1));
  // A place holds its read plus one: zero marks a free one.
  std::array<std::uint64_t, set_size> set{};
  const std::size_t first = pool.size();
  for (const WorkingState::Read read : reads) {
    const std::uint64_t key = std::uint64_t{read} + 1;
    std::size_t at = static_cast<std::uint32_t>(read * std::uint32_t{0x9E3779B1}) >> 25;
    while (set[at] != 0 && set[at] != key) at = (at + 1) & (set_size - 1);
    if (set[at] == key) continue;
    if (pool.size() - first == limit) {
      pool.resize(first);
      return false;
    }
    set[at] = key;
    pool.push_back(read);
  }
  std::sort(pool.begin() + static_cast<std::ptrdiff_t>(first), pool.end());
  return true;
}

/// Recordings up to this long are made distinct by a walk, longer ones
/// through a set.
constexpr std::size_t walked_reads = 24;

/// The distinct reads of `reads` appended to `pool` in order (see above);
/// false, with `pool` as before, once they are more than `limit`.
bool append_distinct_sorted(std::span<const WorkingState::Read> reads, WorkingState::ReadSet& pool,
                            std::size_t limit) {
  constexpr std::size_t walked = walked_reads;
  if (reads.size() <= walked || limit > WorkingState::max_remembered_reads) {
    return append_distinct_by_walk(reads, pool, limit);
  }
  return append_distinct_by_set(reads, pool, limit);
}

/// Doubles a shared pool of reads, its new room mapped in at once.
[[gnu::noinline]] void grow_shared_pool(WorkingState::ReadSet& pool) {
  zarn_base::reserve_mapped(pool, 2 * pool.capacity());
}

/// Makes room for one computation's reads in `pool`: a shared pool of many
/// computations' reads grows by doubling, its new room mapped in at once;
/// the short lists of one computation grow as they are appended to.
void make_room_for_reads(WorkingState::ReadSet& pool) {
  constexpr std::size_t shared_pool = std::size_t{1} << 16;
  if (pool.capacity() >= shared_pool &&
      pool.capacity() - pool.size() < WorkingState::max_remembered_reads) {
    grow_shared_pool(pool);
  }
}

/// The distinct reads of a recording of one or two reads, in order: `low`
/// and `high` (equal for one); returns how many.
std::size_t distinct_of_few(std::span<const WorkingState::Read> recorded, WorkingState::Read& low,
                            WorkingState::Read& high) {
  const WorkingState::Read first = recorded.front();
  const WorkingState::Read last = recorded.back();
  low = std::min(first, last);
  high = std::max(first, last);
  return low == high ? 1 : 2;
}

/// Appends the distinct reads `distinct_of_few` found to `pool`. Out of
/// line: a recording that read what it read before (most of those compared)
/// appends nothing, and its end then needs no registers saved for a call.
[[gnu::noinline]] void append_few(WorkingState::ReadSet& pool, WorkingState::Read low,
                                  WorkingState::Read high, std::size_t count) {
  make_room_for_reads(pool);
  pool.push_back(low);
  if (count == 2) pool.push_back(high);
}

/// The distinct reads of a longer recording appended to `pool` (see
/// `append_distinct_sorted`): how many, `too_many_reads` when too many. Out
/// of line, so that the short recordings do not pay for its frame.
[[gnu::noinline]] std::size_t append_distinct_counted(std::span<const WorkingState::Read> recorded,
                                                      WorkingState::ReadSet& pool) {
  const std::size_t first = pool.size();
  if (!append_distinct_sorted(recorded, pool, WorkingState::max_remembered_reads)) {
    return WorkingState::too_many_reads;
  }
  return pool.size() - first;
}

}  // namespace

void WorkingState::make_read_room() const {
  reads_.resize(max_recorded_reads);
  read_room_ = reads_.size();
}

void WorkingState::note_read_past_room(Read read) const {
  if (read_count_ >= max_recorded_reads) {
    overflowed_ = true;
    return;
  }
  make_read_room();
  reads_[read_count_++] = read;
}

void WorkingState::drop_reads(std::size_t /*mark*/) const {
  if (recording_ > 0) --recording_;
  // The reads stay for the recordings around this one; without any, the
  // buffer starts over.
  if (recording_ == 0) {
    read_count_ = 0;
    overflowed_ = false;
  }
}

bool WorkingState::end_reads(std::size_t mark, ReadSet& into) const {
  into.clear();
  return end_reads_counted(mark, into) != too_many_reads;
}

[[gnu::flatten]] std::size_t WorkingState::end_recorded_reads(std::size_t mark,
                                                              ReadSet& pool) const {
  std::size_t count = too_many_reads;
  if (!overflowed_) {
    make_room_for_reads(pool);
    const auto recorded = noted_reads().subspan(std::min(mark, read_count_));
    if (recorded.size() == 1 || recorded.size() == 2) {
      // One read (a name's value, a field's receiver) or two (most of the
      // others) are put in order right here.
      Read low = 0;
      Read high = 0;
      count = distinct_of_few(recorded, low, high);
      pool.push_back(low);
      if (count == 2) pool.push_back(high);
    } else {
      count = append_distinct_counted(recorded, pool);
    }
  }
  if (recording_ > 0) --recording_;
  // The reads stay for the recordings around this one; without any, the
  // buffer starts over.
  if (recording_ == 0) {
    read_count_ = 0;
    overflowed_ = false;
  }
  return count;
}

namespace {

/// `end_reads_unless_same` past its short recordings: `recorded` holds the
/// reads noted since `mark`, none when they overflowed.
[[gnu::noinline]] std::size_t end_longer_reads_unless_same(
    const WorkingState& state, std::span<const WorkingState::Read> recorded, bool overflowed,
    std::size_t mark, WorkingState::ReadSet& pool, std::span<const WorkingState::Read> previous) {
  using Read = WorkingState::Read;
  if (!overflowed && recorded.size() <= walked_reads) {
    // Made distinct on the stack and compared there: only a list that
    // differs goes into the pool.
    ReadBuffer buffer;
    const std::size_t distinct =
        distinct_by_walk(recorded, buffer, WorkingState::max_remembered_reads);
    if (distinct != WorkingState::too_many_reads && distinct == previous.size() &&
        WorkingState::same_reads(buffer.data(), previous.data(), distinct)) {
      state.drop_reads(mark);
      return WorkingState::same_as_previous;
    }
  }
  // Any other list, as without a previous one. The previous list may lie in
  // the pool, which the append may move: it is found again by its offset.
  const Read* base = pool.data();
  const bool in_pool = !previous.empty() && !std::less<const Read*>()(previous.data(), base) &&
                       std::less<const Read*>()(previous.data(), base + pool.size());
  const std::size_t offset = in_pool ? static_cast<std::size_t>(previous.data() - base) : 0;
  const std::size_t first = pool.size();
  std::size_t count = state.end_reads_counted(mark, pool);
  if (count != WorkingState::too_many_reads && count == previous.size()) {
    // A long recording (made distinct in the pool) that read what it read
    // before.
    const Read* before = in_pool ? pool.data() + offset : previous.data();
    if (WorkingState::same_reads(before, pool.data() + first, count)) {
      pool.resize(first);
      count = WorkingState::same_as_previous;
    }
  }
  return count;
}

}  // namespace

std::size_t WorkingState::end_other_reads_unless_same(std::size_t mark, ReadSet& pool,
                                                      std::span<const Read> previous) const {
  const auto recorded = noted_reads().subspan(std::min(mark, read_count_));
  if (overflowed_ || (recorded.size() != 1 && recorded.size() != 2)) {
    return end_longer_reads_unless_same(*this, recorded, overflowed_, mark, pool, previous);
  }
  // Most recordings: compared, or appended, right here.
  Read low = 0;
  Read high = 0;
  std::size_t count = distinct_of_few(recorded, low, high);
  if (previous.size() == count && previous.front() == low && previous.back() == high) {
    count = same_as_previous;
  } else {
    append_few(pool, low, high, count);
  }
  if (recording_ > 0) --recording_;
  // The reads stay for the recordings around this one; without any, the
  // buffer starts over.
  if (recording_ == 0) {
    read_count_ = 0;
    overflowed_ = false;
  }
  return count;
}

// Inlined into the stores: every change of a slot passes here.
[[gnu::always_inline]] inline void WorkingState::note_slot(std::uint32_t slot,
                                                          const TypeRef* old) {
  if (old == nullptr && slot < untyped_runs_.group_of_slot.size()) {
    const std::uint32_t group = untyped_runs_.group_of_slot[slot];
    if (group < untyped_runs_.typed.size()) ++untyped_runs_.typed[group];
  }
  if (slot >= slot_version_.size()) [[unlikely]] {
    slot_version_.resize(std::size_t{slot} + 1, 0);
  }
  // A slot changed earlier in the round has a version past its start.
  const bool first_in_round = slot_version_[slot] <= round_start_;
  slot_version_[slot] = changes_ + 1;
  if (slot < symbol_bit && armed(slot_read(slot))) wake(slot_read(slot));
  if (first_in_round) slot_starts_.note(slot, old);
}

void WorkingState::StartList::grow() {
  const std::size_t larger = std::max<std::size_t>(64, 2 * room);
  auto moved = std::make_unique_for_overwrite<StartValue[]>(larger);
  zarn_base::map_in_table(moved.get(), larger * sizeof(StartValue));
  std::copy(values.get(), values.get() + count, moved.get());
  values = std::move(moved);
  room = larger;
}

void WorkingState::grow_symbol_versions(std::size_t index) {
  // By doubling: symbols change in no particular order, and each growth by
  // one entry would fill the new room again.
  symbol_version_.resize(std::max(index + 1, 2 * symbol_version_.size()), 0);
}

// Inlined into the symbol stores, as `note_slot` is into the slot stores.
[[gnu::always_inline]] inline void WorkingState::note_symbol(SymbolId symbol,
                                                            const TypeRef* old) {
  const std::size_t index = symbol.index();
  if (index >= symbol_version_.size()) [[unlikely]] {
    grow_symbol_versions(index);
  }
  const bool first_in_round = symbol_version_[index] <= round_start_;
  symbol_version_[index] = changes_ + 1;
  if (index < symbol_bit && armed(symbol_read(symbol))) {
    wake(symbol_read(symbol));
  }
  if (first_in_round) symbol_starts_.note(static_cast<std::uint32_t>(index), old);
  if (index + 1 < group_begin_.size()) note_symbol_groups(index);
}

void WorkingState::note_symbol_groups(std::size_t symbol) {
  // The groups the symbol belongs to change with it.
  for (std::uint32_t at = group_begin_[symbol]; at < group_begin_[symbol + 1]; ++at) {
    const std::size_t entry = std::size_t{group_base_} + group_ids_[at];
    if (entry >= symbol_bit) continue;
    if (entry >= symbol_version_.size()) [[unlikely]] grow_symbol_versions(entry);
    symbol_version_[entry] = changes_ + 1;
    const Read key = symbol_read(SymbolId(static_cast<std::uint32_t>(entry)));
    if (armed(key)) wake(key);
  }
}

namespace {

/// Whether the type is or contains a vague part anywhere, union members
/// included. Types are bounded in depth, so this recursion is too.
bool still_vague(const TypeRef& type) {
  if (type.kind() == TypeKind::Union) {
    const auto members = type.members();
    return std::any_of(members.begin(), members.end(),
                       [](const TypeRef& member) { return still_vague(member); });
  }
  // `helpers::type_has_vague_parts`, read inline from the node.
  return type.has_vague_parts();
}

}  // namespace

bool WorkingState::settled_union(const TypeRef& type) { return !still_vague(type); }

[[gnu::always_inline]] inline void WorkingState::note_settled(SymbolId symbol, const TypeRef* old,
                                                             const TypeRef& now) {
  // Nothing read the entries yet, or this one is slept on by no one: there
  // is nothing to wake (and no version of them is compared).
  if (settled_base_ == 0) return;
  // Told from the two types first: most stores leave it as it was, and
  // then no bit is looked up.
  if (settled_symbol_type(old) == settled_symbol_type(&now)) return;
  const std::size_t index = settled_base_ + symbol.index();
  if (index >= symbol_bit) return;
  const Read key = slot_read(static_cast<std::uint32_t>(index));
  if (armed(key)) wake(key);
}

// The merges below work as `merge_expr_type` and `merge_symbol_type`, with
// the change noted between the join and the store (while the old value is
// still in place). The type comes by reference: a merge copies no type
// besides the one it stores (the join, or the type itself into an empty
// entry), and one that changes nothing copies none. Each copy of a type is a
// locked count of its node, which costs more than the rest of a merge.

namespace {

// What a merge stores over `current` (null: the entry has no type yet), put
// into `out`. False when the merge changes nothing: joining a type with
// itself (or a union with what it holds already) gives it back, found
// without a join or a copy, and a join past the size bound keeps what is
// known (the type stops growing).
[[gnu::always_inline]] inline bool joined_value(const TypeRef* current, const TypeRef& type,
                                               TypeRef& out, WorkingState::ObjectJoinMemo& joins) {
  if (current == nullptr) {
    out = helpers::type_exceeds_nodes(type, helpers::max_inferred_type_nodes) ? TypeRef::Unknown
                                                                              : type;
    return true;
  }
  // `join_keeps_left` can only hold for an equal type, a vague `type` or a
  // union or ambiguous `current`: other merges (most, such as one object
  // over another) go straight to the join without the call.
  if (*current == type) return false;
  const TypeKind left = current->kind();
  const TypeKind right = type.kind();
  if ((left == TypeKind::Union || left == TypeKind::Ambiguous || right == TypeKind::Unknown ||
       right == TypeKind::Never) &&
      helpers::join_keeps_left(*current, type)) {
    return false;
  }
  joins.join_into(*current, type, out);
  return !(out == *current || helpers::type_exceeds_nodes(out, helpers::max_inferred_type_nodes));
}

// What a replacement stores: the type, or `Unknown` past the size bound.
const TypeRef& replacement_value(const TypeRef& type) {
  return helpers::type_exceeds_nodes(type, helpers::max_inferred_type_nodes) ? TypeRef::Unknown
                                                                             : type;
}

}  // namespace

void WorkingState::ObjectJoinMemo::join_afresh(const TypeRef& left_type, const TypeRef& right_type,
                                               TypeRef& out) {
  out = join_types(left_type, right_type);
  if (left_type.kind() != TypeKind::Object || right_type.kind() != TypeKind::Object) return;
  // Objects always have a node, whose id is never 0 (the empty memo's).
  left = left_type.node_id();
  right = right_type.node_id();
  result = out;
}

// A store of a type that differs from what the slot holds: into the entry
// `current` is (the slot's, as read by the caller) when it holds one, without
// finding it again and comparing.
[[gnu::always_inline]] inline void WorkingState::store_slot(std::uint32_t slot,
                                                           const TypeRef* current,
                                                           TypeRef&& type) {
  if (current != nullptr) {
    *const_cast<TypeRef*>(current) = std::move(type);
  } else {
    out_.expr_types.set(slot, std::move(type));
  }
}

bool WorkingState::merge_expr(const FileHir& hir, ExprId expr, const TypeRef& type) {
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  if (info == nullptr) return false;
  const std::uint32_t slot = zarn_hir::type_slot_of(expr);
  return merge_slot(slot, out_.expr_types.get(slot), type);
}

bool WorkingState::merge_slot(std::uint32_t slot, const TypeRef* current, const TypeRef& type) {
  // What a store does depends on the slot: a read like any other.
  if (recording_ != 0) note_slot_read(slot);
  // Two objects whose join the memo holds, as in `merge_symbol_differing`.
  if (current != nullptr) {
    if (const TypeRef* held = object_joins_.held_join(*current, type)) {
      if (*held == *current || helpers::type_exceeds_nodes(*held, helpers::max_inferred_type_nodes)) {
        return false;
      }
      note_slot(slot, current);
      *const_cast<TypeRef*>(current) = *held;
      ++changes_;
      return true;
    }
  }
  TypeRef stored;
  if (!joined_value(current, type, stored, object_joins_)) return false;
  note_slot(slot, current);
  store_slot(slot, current, std::move(stored));
  ++changes_;
  return true;
}

bool WorkingState::replace_expr(const FileHir& hir, ExprId expr, const TypeRef& type) {
  if (hir.expr(expr) == nullptr) return false;
  const std::uint32_t slot = zarn_hir::type_slot_of(expr);
  return replace_slot_from(slot, out_.expr_types.get(slot), type, nullptr);
}

bool WorkingState::replace_expr(const FileHir& hir, ExprId expr, TypeRef&& type) {
  if (hir.expr(expr) == nullptr) return false;
  const std::uint32_t slot = zarn_hir::type_slot_of(expr);
  return replace_slot_from(slot, out_.expr_types.get(slot), type, &type);
}

bool WorkingState::replace_slot(std::uint32_t slot, const TypeRef* current, TypeRef&& type) {
  return replace_slot_from(slot, current, type, &type);
}

bool WorkingState::replace_slot_known_different(std::uint32_t slot, const TypeRef* current,
                                                TypeRef&& type) {
  if (helpers::type_exceeds_nodes(type, helpers::max_inferred_type_nodes)) [[unlikely]] {
    return replace_slot_from(slot, current, type, &type);
  }
  if (recording_ != 0) note_slot_read(slot);
  note_slot(slot, current);
  store_slot(slot, current, std::move(type));
  ++changes_;
  return true;
}

bool WorkingState::replace_slot_from(std::uint32_t slot, const TypeRef* current,
                                     const TypeRef& type, TypeRef* movable) {
  // What a store does depends on the slot: a read like any other.
  if (recording_ != 0) note_slot_read(slot);
  const TypeRef& stored = replacement_value(type);
  if (current != nullptr && *current == stored) return false;
  note_slot(slot, current);
  if (movable != nullptr && &stored == &type) {
    out_.expr_types.set(slot, std::move(*movable));
  } else {
    out_.expr_types.set(slot, stored);
  }
  ++changes_;
  return true;
}

// The symbol stores below change an entry the symbol has in place, through
// the entry the read found: no second look-up, no argument passed by value
// into the table's insertion. Inlined into the two stores (each kept out of
// line itself): a call of its own cost a frame and the moves of its four
// arguments at every store.
[[gnu::always_inline]] inline void WorkingState::store_symbol(SymbolId symbol, TypeRef* entry,
                                                             const TypeRef& value, TypeRef* movable) {
  note_symbol(symbol, entry);
  note_settled(symbol, entry, value);
  if (entry != nullptr) {
    if (movable != nullptr) {
      *entry = std::move(*movable);
    } else {
      *entry = value;
    }
  } else if (movable != nullptr) {
    out_.symbol_types.set(symbol, std::move(*movable));
  } else {
    out_.symbol_types.set(symbol, value);
  }
  ++changes_;
}

bool WorkingState::merge_symbol(SymbolId symbol, const TypeRef& type) {
  return merge_symbol_into(symbol, symbol_entry(symbol), type);
}

bool WorkingState::replace_symbol(SymbolId symbol, const TypeRef& type) {
  return replace_symbol_into(symbol, symbol_entry(symbol), type);
}

[[gnu::always_inline]] inline bool WorkingState::merge_symbol_differing(SymbolId symbol,
                                                                      TypeRef* current,
                                                                      const TypeRef& type) {
  // Two objects whose join the memo holds (the links of a chain, over and
  // over): as below, the join copied from the memo straight into the entry,
  // with no temporary made, moved from and dropped. (An object over an
  // object never keeps the left one without the join: see `joined_value`.)
  if (current != nullptr) {
    if (const TypeRef* held = object_joins_.held_join(*current, type)) {
      if (*held == *current || helpers::type_exceeds_nodes(*held, helpers::max_inferred_type_nodes)) {
        return false;
      }
      store_symbol(symbol, current, *held, nullptr);
      return true;
    }
  }
  TypeRef stored;
  if (!joined_value(current, type, stored, object_joins_)) return false;
  store_symbol(symbol, current, stored, &stored);
  return true;
}

[[gnu::always_inline]] inline bool WorkingState::replace_symbol_differing(SymbolId symbol,
                                                                        TypeRef* current,
                                                                        const TypeRef& type) {
  // Past the size bound `Unknown` is stored, which the entry may hold.
  const TypeRef& stored = replacement_value(type);
  if (&stored != &type && current != nullptr && *current == stored) return false;
  store_symbol(symbol, current, stored, nullptr);
  return true;
}

[[gnu::noinline]] bool WorkingState::merge_symbol_into(SymbolId symbol, TypeRef* current,
                                                     const TypeRef& type) {
  return merge_symbol_differing(symbol, current, type);
}

bool WorkingState::merge_symbol_unless_known_quiet(SymbolId symbol, const TypeRef& type,
                                                   QuietMerge& quiet) {
  const std::size_t index = symbol.index();
  const std::uint64_t version = index < symbol_version_.size() ? symbol_version_[index] : 0;
  // Another call may have merged the same type into the symbol since it
  // last changed, to no effect.
  bool changed = false;
  if (calls::targets::known_quiet_merge(*this, symbol, version, type)) {
    (void)symbol_type(symbol);
  } else {
    changed = merge_symbol(symbol, type);
    if (!changed) calls::targets::note_quiet_merge(*this, symbol, version, type);
  }
  quiet.valid = !changed;
  quiet.symbol = symbol;
  if (!(quiet.type == type)) quiet.type = type;
  quiet.stamp = changes_;
  return changed;
}

[[gnu::noinline]] bool WorkingState::replace_symbol_into(SymbolId symbol, TypeRef* current,
                                                       const TypeRef& type) {
  const TypeRef& stored = replacement_value(type);
  if (current != nullptr && *current == stored) return false;
  store_symbol(symbol, current, stored, nullptr);
  return true;
}

bool WorkingState::merge_expr_if_refinable(const FileHir& hir, ExprId expr, const TypeRef& type) {
  const TypeRef* current = expr_type(hir, expr);
  if (current != nullptr && !can_refine_with_expected(*current, type)) return false;
  return merge_expr(hir, expr, type);
}

bool WorkingState::merge_symbol_if_refinable(SymbolId symbol, const TypeRef& type) {
  const TypeRef* current = symbol_type(symbol);
  if (current != nullptr && !can_refine_with_expected(*current, type)) return false;
  return merge_symbol(symbol, type);
}

void WorkingState::begin_round() {
  if (round_start_ == 0 && slot_version_.capacity() == 0) {
    // The tables by slot grow to hold the slots changed and watched, in a
    // file nearly all of them: room for every slot once, instead of
    // growing by doubling (which leaves up to half unused, and holds the
    // old and the new copy at once while it grows).
    // The watch heads and their bits cover every slot from the start, so
    // that a watch never has to grow them.
    // The heads and bits of the entries past the slots, one per symbol
    // (`settled_read`), take their room here too when the sizes are known:
    // the first watch on one of them then finds its room.
    const std::size_t slots = out_.expr_types.size();
    const std::size_t watched = std::max(slots, expected_settled_end_);
    zarn_base::reserve_mapped(slot_version_, slots);
    zarn_base::reserve_mapped(slot_watch_, watched);
    zarn_base::reserve_mapped(slot_armed_, (watched + 63) / 64);
    slot_version_.resize(slots, 0);
    slot_watch_.resize(slots);
    slot_armed_.resize((slots + 63) / 64, 0);
  }
  round_start_ = changes_;
  // The first rounds change much, the later ones little: a list far longer
  // than the last round needed gives its room back.
  for (StartList* starts : {&slot_starts_, &symbol_starts_}) {
    constexpr std::size_t kept = 1024;
    if (starts->room > kept && starts->room / 8 > starts->count) {
      starts->values.reset();
      starts->room = 0;
    }
    starts->count = 0;
  }
}

bool WorkingState::round_restored_start_state() const {
  for (const StartValue& start : slot_starts_.noted()) {
    if (!start.same_as(out_.expr_types.get(start.index))) return false;
  }
  for (const StartValue& start : symbol_starts_.noted()) {
    if (!start.same_as(symbol_type(SymbolId(start.index)))) return false;
  }
  return true;
}

namespace {

template <class T>
std::size_t capacity_bytes(const std::vector<T>& table) {
  return table.capacity() * sizeof(T);
}

}  // namespace

std::size_t WorkingState::table_bytes() const {
  std::size_t bytes = capacity_bytes(slot_version_) + capacity_bytes(symbol_version_) +
                      capacity_bytes(slot_watch_) + capacity_bytes(symbol_watch_) +
                      capacity_bytes(slot_armed_) + capacity_bytes(symbol_armed_) +
                      watches_.capacity() * sizeof(Watch) +
                      (slot_starts_.room + symbol_starts_.room) * sizeof(StartValue) +
                      capacity_bytes(reads_) + capacity_bytes(candidates_.entries) +
                      capacity_bytes(candidates_.candidate) + capacity_bytes(candidates_.reads) +
                      capacity_bytes(untyped_runs_.group_of_slot) +
                      capacity_bytes(untyped_runs_.typed) +
                      capacity_bytes(untyped_runs_.run_of_write) +
                      capacity_bytes(field_values_.entries) + capacity_bytes(write_stores_);
  for (const FieldValueMemo::Entry& entry : field_values_.entries) {
    bytes += capacity_bytes(entry.values);
  }
  bytes += capacity_bytes(field_values_.first);
  for (const Schedule& schedule : schedules_) {
    bytes += capacity_bytes(schedule.items) + capacity_bytes(schedule.watched_begin) +
             capacity_bytes(schedule.watched) +
             capacity_bytes(schedule.due) + capacity_bytes(schedule.due_words) +
             capacity_bytes(schedule.queued_next) + capacity_bytes(schedule.queued_next_words);
  }
  return bytes;
}

// --- scheduling ------------------------------------------------------------------

namespace {

/// Sets the bits of items 0 .. count - 1 in a table of `(count + 63) / 64`
/// words.
void set_all(std::vector<std::uint64_t>& bits, std::size_t count) {
  zarn_base::assign_mapped(bits, (count + 63) / 64, ~std::uint64_t{0});
  if (count % 64 != 0) bits.back() = (std::uint64_t{1} << (count % 64)) - 1;
}

/// Clears a table of bits, sized for `count` bits.
void clear_all(std::vector<std::uint64_t>& bits, std::size_t count) {
  zarn_base::assign_mapped(bits, (count + 63) / 64, 0);
}

}  // namespace

void WorkingState::begin_step(Step step, std::size_t count, bool reads_kept) {
  current_step_ = static_cast<std::size_t>(step);
  current_schedule_ = &schedules_[current_step_];
  Schedule& schedule = *current_schedule_;
  schedule.running = true;
  schedule.cursor = 0;
  schedule.word = 0;
  if (!use_memos) {
    // Every item, in order.
    set_all(schedule.due, count);
    set_all(schedule.due_words, schedule.due.size());
    return;
  }
  if (!schedule.started || schedule.items.size() != count ||
      schedule.reads_kept != reads_kept) {
    // The first run takes every item (as does a table of another size,
    // which no model gives one state).
    schedule.started = true;
    schedule.reads_kept = reads_kept;
    zarn_base::assign_mapped(schedule.items, count, Schedule::Item{0, Schedule::queued, 0});
    if (reads_kept) {
      std::vector<std::uint32_t>().swap(schedule.watched_begin);
    } else {
      zarn_base::assign_mapped(schedule.watched_begin, count, 0);
    }
    schedule.watched.clear();
    schedule.stale_watched = 0;
    set_all(schedule.queued_next, count);
    set_all(schedule.queued_next_words, schedule.queued_next.size());
  }
  // The items queued since the last run are this run's. The run before
  // took all of its own, so the other table is clear for the next run (its
  // marks of words are cleared: some may stand for words found empty).
  std::swap(schedule.due, schedule.queued_next);
  std::swap(schedule.due_words, schedule.queued_next_words);
  if (schedule.queued_next.size() != schedule.due.size()) {
    clear_all(schedule.queued_next, count);
  }
  clear_all(schedule.queued_next_words, schedule.queued_next.size());
}

std::uint32_t WorkingState::next_due_item() {
  // The word of the last item taken holds no more (`next_item` looked):
  // the next word marked that holds items.
  Schedule& schedule = schedules_[current_step_];
  const std::size_t words = schedule.due.size();
  std::size_t word = schedule.word + 1;
  while (word < words) {
    std::size_t mark = word >> 6;
    std::uint64_t marks = schedule.due_words[mark] & (~std::uint64_t{0} << (word & 63));
    while (marks == 0) {
      if (++mark == schedule.due_words.size()) {
        schedule.word = words;
        return no_item;
      }
      marks = schedule.due_words[mark];
    }
    word = mark * 64 + static_cast<std::size_t>(std::countr_zero(marks));
    std::uint64_t& bits = schedule.due[word];
    if (bits != 0) {
      schedule.word = word;
      const auto item = static_cast<std::uint32_t>(word * 64 + std::countr_zero(bits));
      bits &= bits - 1;
      return take_item(schedule, item);
    }
    // Marked, but its items were taken: the mark goes.
    schedule.due_words[mark] &= ~(std::uint64_t{1} << (word & 63));
    ++word;
  }
  schedule.word = words;
  return no_item;
}

void WorkingState::grow_watchers(Read key) {
  // By doubling: the symbols and their groups are numbered densely, and
  // their watches come in no particular order (the slots' table holds every
  // slot from the start).
  const std::uint32_t index = read_index(key);
  std::vector<Watchers>& table = is_symbol_read(key) ? symbol_watch_ : slot_watch_;
  std::size_t size = std::max(std::size_t{index} + 1, 2 * table.size());
  // The entries past the slots, one per symbol (`settled_read`), take
  // their room at once, and no more.
  if (!is_symbol_read(key) && settled_base_ != 0 && index >= settled_base_) {
    size = std::max(std::size_t{index} + 1, settled_base_ + settled_count_);
  }
  // Room for `size` and no more (a resize alone would double the room),
  // mapped in at once; room taken and mapped in before is used as it is.
  if (size > table.capacity()) zarn_base::reserve_mapped(table, size);
  table.resize(size);
  std::vector<std::uint64_t>& bits = is_symbol_read(key) ? symbol_armed_ : slot_armed_;
  bits.resize((table.size() + 63) / 64, 0);
}

// Inlined into the sleeps, which register a watch for each entry read (and
// the own slot, when given) in one loop: the entries' tables are held in
// locals (looked up again only when one grows), a new watch is written where
// it is made, and the counters are added once.
inline void WorkingState::watch_all(std::span<const Read> reads, std::uint32_t own_slot,
                                    std::uint32_t who, std::uint32_t generation) {
  const std::size_t count = reads.size() + (own_slot != no_item ? 1 : 0);
  std::size_t slots = slot_watch_.size();
  std::size_t symbols = symbol_watch_.size();
  Watchers* slot_heads = slot_watch_.data();
  Watchers* symbol_heads = symbol_watch_.data();
  std::uint64_t* slot_bits = slot_armed_.data();
  std::uint64_t* symbol_bits = symbol_armed_.data();
  std::uint32_t free_node = free_watch_;
  for (std::size_t i = 0; i < count; ++i) {
    const Read key = i < reads.size() ? reads[i] : slot_read(own_slot);
    const std::uint32_t index = read_index(key);
    const bool symbol = is_symbol_read(key);
    if (index >= (symbol ? symbols : slots)) [[unlikely]] {
      grow_watchers(key);
      slots = slot_watch_.size();
      symbols = symbol_watch_.size();
      slot_heads = slot_watch_.data();
      symbol_heads = symbol_watch_.data();
      slot_bits = slot_armed_.data();
      symbol_bits = symbol_armed_.data();
    }
    Watchers& entry = (symbol ? symbol_heads : slot_heads)[index];
    const Watch watch{who, generation, entry.head};
    if (free_node != no_watch) [[unlikely]] {
      entry.head = free_node;
      free_node = watches_[free_node].next;
      watches_[entry.head] = watch;
    } else {
      entry.head = static_cast<std::uint32_t>(watches_.size());
      watches_.emplace_back() = watch;
    }
    (symbol ? symbol_bits : slot_bits)[index >> 6] |= std::uint64_t{1} << (index & 63);
  }
  free_watch_ = free_node;
  linked_watches_ += count;
  watch_registrations_ += count;
}

void WorkingState::sleep_item_afresh(std::span<const Read> reads, std::uint32_t own_slot) {
  if (!use_memos) return;
  Schedule& schedule = schedules_[current_step_];
  const std::uint32_t item = schedule.cursor;
  // A watch has 29 bits for the item: items past that run every round.
  if (item >= max_watched_items) {
    enqueue(current_step_, item);
    return;
  }
  Schedule::Item& state = schedule.items[item];
  // Woken again during its own run (it read what it wrote): it runs again.
  if ((state.flags & Schedule::queued) != 0) return;
  const bool with_own = own_slot != no_item;
  const std::size_t count = reads.size() + (with_own ? 1 : 0);
  if (schedule.reads_kept) {
    // Not on the entries of its watches (`sleep_item`): new ones.
    disown_watches(schedule, item);
    if (count > UINT8_MAX) {
      enqueue(current_step_, item);
      return;
    }
  } else {
    if (state.watched_count == count) {
      const auto watched =
          std::span<const Read>(schedule.watched).subspan(schedule.watched_begin[item], count);
      if (same_reads(reads.data(), watched.data(), reads.size()) &&
          (!with_own || watched.back() == slot_read(own_slot))) {
        // The same entries as its last sleep: its watches are in place.
        state.flags = Schedule::sleeping;
        // Its watches made room for these entries' bits when they were set
        // (the schedule's own copy of them, just compared).
        for (const Read key : watched) set_armed(key, true);
        return;
      }
    }
    // Other entries: a new generation of watches (the old ones go stale).
    if (state.watched_count != 0) {
      schedule.stale_watched += state.watched_count;
      stale_watches_ += state.watched_count;
      state.watched_count = 0;
      stale_since_check_ = true;
    }
    // Checked here: most sleeps leave no stale entries to compact.
    if (schedule.stale_watched > std::max(schedule.watched.size() / 2, schedule.items.size()))
        [[unlikely]] {
      compact_watched(schedule);
    }
    // Positions in the table of watched entries are 32-bit and an item's
    // count of them 8-bit: past that, the item runs in every round instead.
    if (schedule.watched.size() + count > UINT32_MAX || count > UINT8_MAX) {
      enqueue(current_step_, item);
      return;
    }
    schedule.watched_begin[item] = static_cast<std::uint32_t>(schedule.watched.size());
    if (schedule.watched.size() + count > schedule.watched.capacity()) {
      zarn_base::reserve_mapped(schedule.watched, std::max(schedule.watched.size() + count,
                                                2 * schedule.watched.capacity()));
    }
    // A plain loop: the lists are short, and a copy call costs more.
    for (const Read key : reads) schedule.watched.push_back(key);
    if (with_own) schedule.watched.push_back(slot_read(own_slot));
  }
  state.flags = Schedule::sleeping;
  const std::uint32_t generation = ++state.generation;
  state.watched_count = static_cast<std::uint8_t>(count);
  const std::uint32_t who = static_cast<std::uint32_t>(current_step_ << 29) | item;
  watch_all(reads, own_slot, who, generation);
  // The stale watches are swept once they outnumber the live ones (and
  // half the entries), so that their cost is paid by the sleeps that left
  // them behind. Only more stale watches can tip the balance: new watches,
  // wakes (which free stale ones) and more entries each move it back.
  if (stale_since_check_) [[unlikely]] {
    stale_since_check_ = false;
    const std::size_t live = linked_watches_ - std::min(stale_watches_, linked_watches_);
    if (stale_watches_ > std::max(live, (slot_watch_.size() + symbol_watch_.size()) / 2)) {
      sweep_stale_watches();
    }
  }
}

bool WorkingState::sleep_again_past_count(std::size_t mark) {
  // The outermost recording of an item starts with nothing noted.
  const std::size_t recorded = read_count_;
  if (mark != 0 || recorded > 2 || recording_ != 1 || overflowed_) return false;
  Schedule& schedule = schedules_[current_step_];
  const std::uint32_t item = schedule.cursor;
  if (schedule.reads_kept || item >= max_watched_items) return false;
  Schedule::Item& state = schedule.items[item];
  // Told first from the count alone: one or two reads noted are one or two
  // entries, and a first sleep has no watches yet.
  const std::size_t watched_count = state.watched_count;
  if (watched_count == 0 ? recorded != 0 : watched_count > recorded) return false;
  // Woken during its own run: as usual.
  if ((state.flags & Schedule::queued) != 0) return false;
  if (recorded != 0) {
    const Read first = reads_[0];
    const Read last = reads_[recorded - 1];
    const Read low = std::min(first, last);
    const Read high = std::max(first, last);
    if (watched_count != (low == high ? 1u : 2u)) return false;
    const Read* watched = schedule.watched.data() + schedule.watched_begin[item];
    if (watched[0] != low || watched[watched_count - 1] != high) return false;
    // Room for their bits was made when the watches were set.
    for (const Read key : {low, high}) {
      std::uint64_t* bits = (is_symbol_read(key) ? symbol_armed_ : slot_armed_).data();
      bits[read_index(key) >> 6] |= std::uint64_t{1} << (read_index(key) & 63);
    }
  }
  state.flags = Schedule::sleeping;
  recording_ = 0;
  read_count_ = 0;
  return true;
}

void WorkingState::compact_watched(Schedule& schedule) {
  std::vector<Read> live;
  live.reserve(schedule.watched.size() - schedule.stale_watched);
  for (std::size_t item = 0; item < schedule.items.size(); ++item) {
    const std::uint8_t count = schedule.items[item].watched_count;
    if (count == 0) continue;
    const auto first = schedule.watched.begin() + schedule.watched_begin[item];
    schedule.watched_begin[item] = static_cast<std::uint32_t>(live.size());
    live.insert(live.end(), first, first + count);
  }
  schedule.watched = std::move(live);
  schedule.stale_watched = 0;
}

void WorkingState::end_step() {
  Schedule& schedule = schedules_[current_step_];
  schedule.running = false;
  // A run left unfinished leaves nothing due for the next one but what was
  // queued for it.
  if (schedule.word < schedule.due.size()) {
    std::fill(schedule.due.begin() + static_cast<std::ptrdiff_t>(schedule.word),
              schedule.due.end(), 0);
  }
  std::fill(schedule.due_words.begin(), schedule.due_words.end(), 0);
  schedule.word = 0;
}

void WorkingState::enqueue(std::size_t step, std::uint32_t item) {
  Schedule& schedule = schedules_[step];
  std::uint8_t& flags = schedule.items[item].flags;
  if ((flags & Schedule::queued) != 0) return;
  flags = Schedule::queued;
  // An item woken during its step's run joins the run when its id is still
  // ahead, and runs in the next run otherwise.
  if (schedule.running && item > schedule.cursor) {
    Schedule::mark(schedule.due, schedule.due_words, item);
  } else {
    Schedule::mark(schedule.queued_next, schedule.queued_next_words, item);
  }
}

bool WorkingState::watch_current(const Watch& watch) const {
  const Schedule& schedule = schedules_[watch.item >> 29];
  const std::uint32_t item = watch.item & (max_watched_items - 1);
  return item < schedule.items.size() && schedule.items[item].generation == watch.generation;
}

void WorkingState::wake(Read key) {
  Watchers& entry = (is_symbol_read(key) ? symbol_watch_ : slot_watch_)[read_index(key)];
  // Every item sleeping on the entry wakes: until one sleeps on it again,
  // its changes need not visit the watches.
  set_armed(key, false);
  std::uint32_t* link = &entry.head;
  while (*link != no_watch) {
    const std::uint32_t node = *link;
    Watch& watch = watches_[node];
    ++watch_visits_;
    if (!watch_current(watch)) {
      // Left behind by a newer generation of its item: freed on the way.
      *link = watch.next;
      watch.next = free_watch_;
      free_watch_ = node;
      --linked_watches_;
      if (stale_watches_ > 0) --stale_watches_;
      continue;
    }
    const std::size_t step = watch.item >> 29;
    const std::uint32_t item = watch.item & (max_watched_items - 1);
    Schedule& schedule = schedules_[step];
    std::uint8_t& flags = schedule.items[item].flags;
    if (flags == Schedule::sleeping) {
      flags = 0;
      enqueue(step, item);
    }
    link = &watch.next;
  }
}

void WorkingState::sweep_stale_watches() {
  for (std::vector<Watchers>* table : {&slot_watch_, &symbol_watch_}) {
    for (Watchers& entry : *table) {
      std::uint32_t* link = &entry.head;
      while (*link != no_watch) {
        const std::uint32_t node = *link;
        Watch& watch = watches_[node];
        if (watch_current(watch)) {
          link = &watch.next;
          continue;
        }
        *link = watch.next;
        watch.next = free_watch_;
        free_watch_ = node;
        --linked_watches_;
      }
    }
  }
  stale_watches_ = 0;
}

// --- seeding and rounds -----------------------------------------------------------

std::uint64_t round_limit(const FileHir& hir) {
  return static_cast<std::uint64_t>(hir.exprs.size()) + hir.symbols.size() + hir.calls.size() +
         hir.bodies.size();
}

FileTypeInference seed_state(const FileHir& hir, const SymbolTypeMap& seed) {
  FileTypeInference state;
  state.expr_types = zarn_hir::new_type_slot_assignments(hir);
  state.symbol_types = SymbolTypeTable(hir.symbols.size());
  for (const auto& [symbol, type] : seed) merge_symbol_type(state, symbol, type);
  for (SymbolId s : hir.symbols.ids()) {
    if (hir.symbols[s].annotation) merge_symbol_type(state, s, *hir.symbols[s].annotation);
  }
  return state;
}

namespace {

std::optional<TypeRef> copy_of(const TypeRef* type) {
  return type ? std::optional<TypeRef>(*type) : std::nullopt;
}

/// After a run of the item at the cursor that changed nothing, its reads
/// recorded from `mark`: it sleeps on them (or stays asleep on what it read
/// last time, when they are the same), unless they were too many to record,
/// when it runs again in the next run.
void sleep_on_reads(WorkingState& state, std::size_t mark, WorkingState::ReadSet& reads) {
  if (state.sleep_again_on_recorded(mark)) return;
  if (state.end_reads(mark, reads)) {
    state.sleep_item(reads);
  } else {
    state.requeue_item();
  }
}

/// Runs the items of one step that are due (see `WorkingState::begin_step`).
/// `unit(i)` runs item i and tells whether it changed anything. An item
/// whose run changed nothing sleeps on the entries it read; one whose reads
/// were too many to record runs again in every round, as does one that
/// changed something (its next run may change more, or nothing).
template <class Unit>
bool run_units(WorkingState& state, WorkingState::Step step, std::size_t count, Unit&& unit) {
  bool changed = false;
  state.begin_step(step, count);
  WorkingState::ReadSet reads;
  for (std::uint32_t i; (i = state.next_item()) != WorkingState::no_item;) {
    if (!state.use_memos) {
      changed |= unit(i);
      continue;
    }
    const std::uint64_t changes = state.changes();
    const std::size_t mark = state.begin_reads();
    changed |= unit(i);
    if (state.changes() != changes) {
      // It runs again in the next run: what it read is not needed.
      state.drop_reads(mark);
      state.requeue_item();
    } else {
      sleep_on_reads(state, mark, reads);
    }
  }
  state.end_step();
  return changed;
}

bool bind_for_loops(const InferContext& ctx, WorkingState& state) {
  const auto& fors = ctx.hir.fors;
  return run_units(state, WorkingState::Step::ForBindings, fors.size(), [&](std::size_t f) {
    const zarn_hir::ForExprInfo& info = fors[f];
    if (!info.iterable) return false;
    const TypeRef* iterable = state.expr_type(ctx.hir, *info.iterable);
    if (iterable == nullptr) return false;
    auto types = calls::bindings::for_binding_types_from_iterable(*iterable, info.bindings.size());
    if (!types) return false;
    bool changed = false;
    const std::size_t n = std::min(types->size(), info.bindings.size());
    for (std::size_t i = 0; i < n; ++i) {
      changed |= state.merge_symbol(info.bindings[i], std::move((*types)[i]));
    }
    return changed;
  });
}

/// What a write into `symbol` is expected to hold: the symbol's type, once
/// inference has informed it. While it is still vague it may stem from the
/// value receiving it (`let y = []; y = [y];` makes y `array<array<unknown>>`,
/// which would fill the `[]` one level deeper every round), so only the
/// symbol's annotation is expected then.
const TypeRef* expected_write_type(const InferContext& ctx, const WorkingState& state,
                                   SymbolId symbol) {
  const TypeRef* type = state.symbol_type(symbol);
  if (type != nullptr && !still_vague(*type)) return type;
  const zarn_hir::Symbol* info = ctx.hir.symbol(symbol);
  if (info == nullptr || !info->annotation) return nullptr;
  return &*info->annotation;
}

bool propagate_expected_types(const InferContext& ctx, WorkingState& state) {
  const auto& flows = ctx.hir.value_flows;
  propagation::PropagationScratch scratch;  // reused across flows
  return run_units(state, WorkingState::Step::ExpectedTypes, flows.size(), [&](std::size_t f) {
    const SymbolValueFlow& flow = flows[f];
    // The expected type is lent from the state or the model, or is the
    // parameter below: the walk takes its own copy before it changes
    // anything.
    const TypeRef* expected = nullptr;
    std::optional<TypeRef> parameter;
    // What a write expects is told first: while the variable's type is not
    // settled it is the annotation (or nothing) whatever the type, read as
    // whether the type is settled alone, so that the flow sleeps until that
    // changes rather than waking at every change of the type or the value.
    const bool write_told = state.use_memos && flow.kind == SymbolValueFlow::Kind::Write;
    if (write_told) {
      const auto target = flow.target_symbol();
      if (!target) return false;
      expected = propagation::write_expectation(ctx, state, *target);
      if (expected == nullptr) return false;
    }
    // An expression no expectation can refine takes nothing from this
    // flow, whatever it expects: the expectation (for an argument, the
    // merge of the call's targets) is not worked out. The flow sleeps on
    // what that was told from, and runs in full once it changes.
    if (state.use_memos && propagation::settled_for_any_expectation(ctx, state, flow.expr)) {
      return false;
    }
    switch (flow.kind) {
      case SymbolValueFlow::Kind::Write:
        if (write_told) {
          // The expectation told above comes to matter: its symbol is read.
          (void)state.symbol_type(*flow.target_symbol());
          break;
        }
        if (auto target = flow.target_symbol()) expected = expected_write_type(ctx, state, *target);
        break;
      case SymbolValueFlow::Kind::Return:
        if (auto target = flow.target_symbol()) {
          const TypeRef* type = state.symbol_type(*target);
          if (type != nullptr && type->kind() == TypeKind::Function) {
            expected = &type->signature().ret;
          }
        }
        break;
      case SymbolValueFlow::Kind::CallArgument:
        if (const zarn_hir::CallSite* call =
                flow.target_call() ? ctx.hir.call(*flow.target_call()) : nullptr) {
          propagation::note_argument_expectation();
          parameter =
              calls::signatures::expected_call_parameter(ctx, state, *call, flow.position);
          if (parameter) expected = &*parameter;
        }
        break;
    }
    if (expected == nullptr) return false;
    std::optional<TypeRef> informative_part;
    const TypeRef* informative = helpers::informative_expected_type(*expected, informative_part);
    if (informative == nullptr) return false;
    return propagation::propagate_expected_type_to_expr(ctx, state, flow.expr, *informative,
                                                        scratch);
  });
}

bool bind_call_arguments(const InferContext& ctx, WorkingState& state) {
  ArgTypeList args;  // reused across calls
  std::vector<calls::targets::CallableTarget> storage;
  std::vector<calls::targets::TargetMerge> dirty;  // reused across calls
  const auto& calls = ctx.hir.calls.raw();
  return run_units(state, WorkingState::Step::CallArguments, calls.size(), [&](std::size_t c) {
    const zarn_hir::CallSite& call = calls[c];
    const std::uint64_t start = state.changes();
    bool changed = false;
    const std::size_t count = std::min(call.args.size(), call.arg_parameters.size());
    // A call runs again when anything it read changed, often one
    // parameter among many of its targets: the merges into the others,
    // unchanged since they changed nothing, are not worked out again.
    calls::targets::CallMemo::Entry* memo = calls::targets::call_memo_entry(ctx, state, call);
    std::size_t merges = 0;
    // The merges looked at, counted once the run ends.
    struct Looked {
      std::size_t count = 0;
      ~Looked() { calls::targets::binding_merge_visit_count += count; }
    } looked;
    auto merge = [&](SymbolId parameter, const TypeRef& type) {
      ++looked.count;
      WorkingState::QuietMerge* quiet =
          memo != nullptr ? state.call_memo().quiet_merge(*memo, merges++) : nullptr;
      if (quiet == nullptr) return state.merge_symbol(parameter, type);
      return state.merge_symbol_unless_quiet(parameter, type, *quiet);
    };
    // `helper.m(1)`: the model pairs the arguments with the parameters of
    // the receiver's name, which is not what the call calls. The callee is
    // looked at once there is a parameter to merge into: a call whose
    // arguments bind none (most calls of no local function) does not read
    // its expression, spread over the model.
    bool callee_checked = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!call.arg_parameters[i]) continue;
      if (!callee_checked) {
        callee_checked = true;
        const zarn_hir::ExprInfo* callee = call.callee ? ctx.hir.expr(*call.callee) : nullptr;
        if (callee != nullptr && callee->kind == zarn_hir::ExprKind::Field) break;
      }
      const TypeRef* type = state.expr_type(ctx.hir, call.args[i]);
      if (type == nullptr) continue;
      changed |= merge(*call.arg_parameters[i], *type);
    }
    const std::size_t skip = calls::selection::skips_first_argument(ctx.hir, call) ? 1 : 0;
    args.clear();
    bool any_typed = false;
    for (std::size_t i = skip; i < call.args.size(); ++i) {
      args.push_back(copy_of(state.expr_type(ctx.hir, call.args[i])));
      any_typed |= args.back().has_value();
    }
    // Without an argument type there is nothing to merge into the targets'
    // parameters: they are not worked out (the call runs again once an
    // argument it read gets a type).
    if (!any_typed && state.use_memos) return changed;
    const auto targets = calls::targets::callable_targets_view(ctx, state, call, &args, storage);
    const auto binding = calls::targets::begin_target_binding(ctx, state, call, args);
    const std::size_t direct = merges;
    // Built on the call's last pass over its targets, only the merges into
    // parameters changed since are made: the others would change nothing.
    // The pass reads the groups of the overloads and their parameters
    // (`end_target_binding`), and runs again when any of them changes.
    if (!binding.skip && memo != nullptr && binding.entry != nullptr &&
        calls::targets::dirty_target_merges(ctx, state, *memo, args, direct, targets, start,
                                            dirty)) {
      looked.count += dirty.size();
      for (const calls::targets::TargetMerge& dirty_merge : dirty) {
        WorkingState::QuietMerge* quiet =
            state.call_memo().quiet_merge(*memo, dirty_merge.index);
        const TypeRef& type = *args[dirty_merge.position];
        changed |= quiet == nullptr
                       ? state.merge_symbol(dirty_merge.parameter, type)
                       : state.merge_symbol_unless_quiet(dirty_merge.parameter, type, *quiet);
      }
      calls::targets::end_target_binding(state, binding);
      return changed;
    }
    for (const auto& target : binding.skip ? decltype(targets)() : targets) {
      if (!target.symbol) continue;
      // Only a function of the file has parameters: no symbol is read.
      auto params = ctx.index.parameters_of(*target.symbol);
      const std::size_t n = std::min(params.size(), args.size());
      for (std::size_t j = 0; j < n; ++j) {
        if (args[j]) changed |= merge(params[j], *args[j]);
      }
    }
    if (memo != nullptr && !binding.skip) {
      calls::targets::note_target_merges(ctx, state, *memo, args, direct, targets, merges, start);
    }
    calls::targets::end_target_binding(state, binding);
    return changed;
  });
}

/// How a write stores into its symbol: not at all (its symbol or value is
/// not in the model), replacing the symbol's type, or joined into it.
enum class WriteStore : std::uint8_t { Untold = 0, None, Replaced, Joined };

/// The store of a write, from the model alone.
WriteStore write_store_of(const InferContext& ctx, const zarn_hir::SymbolWrite& write) {
  const zarn_hir::Symbol* symbol = ctx.hir.symbol(write.symbol);
  const zarn_hir::ExprInfo* expr = ctx.hir.expr(write.expr);
  if (symbol == nullptr || expr == nullptr) return WriteStore::None;
  // The one write of a variable, of a value computed afresh each round,
  // replaces its type: a join would keep what older rounds computed.
  const std::size_t s = write.symbol.index();
  const bool single_recomputed_write =
      !symbol->annotation &&
      (symbol->kind == SymbolKind::Variable || symbol->kind == SymbolKind::Constant) &&
      exprs::is_recomputed_kind(expr->kind) && !ctx.index.has_mutation[s] &&
      ctx.index.write_count[s] == 1;
  return single_recomputed_write ? WriteStore::Replaced : WriteStore::Joined;
}

// Out of line: the stores inlined here stay out of the round's other steps.
[[gnu::noinline]] bool apply_writes(const InferContext& ctx, WorkingState& state) {
  const auto& writes = ctx.hir.writes;
  std::vector<std::uint8_t>& stores = state.write_stores();
  if (state.use_memos && stores.size() != writes.size()) {
    zarn_base::assign_mapped(stores, writes.size(), static_cast<std::uint8_t>(WriteStore::Untold));
  }
  // What a write read: its value's slot (when the expression is in the
  // model), then its symbol's entry (when it went on to store).
  struct WriteReads {
    bool slot = false;
    bool symbol = false;
  };
  // Read once for the step: each write would read them again, one through
  // a division by the size of an expression's record.
  const std::size_t expr_count = ctx.hir.exprs.size();
  const bool memos = state.use_memos;
  auto unit = [&](std::size_t w, WriteReads& read) {
    const zarn_hir::SymbolWrite& write = writes[w];
    read.slot = write.expr.index() < expr_count;
    // `expr_type` without a recording (the step runs unrecorded).
    const TypeRef* value =
        read.slot ? state.result().expr_types.get(zarn_hir::type_slot_of(write.expr)) : nullptr;
    if (value == nullptr) return false;
    // Told again at every run without remembered answers (tests compare).
    auto store = memos ? static_cast<WriteStore>(stores[w]) : WriteStore::Untold;
    if (store == WriteStore::Untold) {
      store = write_store_of(ctx, write);
      if (memos) stores[w] = static_cast<std::uint8_t>(store);
    }
    if (store == WriteStore::None) return false;
    // Storing the type the symbol holds changes nothing either way: no
    // copy of it is made. The read is the one the store would note: the
    // store goes into the entry found here.
    read.symbol = true;
    TypeRef* current = state.symbol_entry(write.symbol);
    if (current != nullptr && *current == *value) return false;
    if (store == WriteStore::Replaced) {
      return state.replace_symbol_differing(write.symbol, current, *value);
    }
    return state.merge_symbol_differing(write.symbol, current, *value);
  };
  // `run_units`, except that a write runs unrecorded: most runs store (and
  // run again in the next run, their reads not needed), and the reads of
  // one that changed nothing are noted afterwards, as it would have noted
  // them, for its sleep.
  bool changed = false;
  state.begin_step(WorkingState::Step::Writes, writes.size());
  WorkingState::ReadSet reads;
  // The unit is run from one place, so that it is inlined into the loop.
  for (std::uint32_t i; (i = state.next_item()) != WorkingState::no_item;) {
    WriteReads read;
    const bool stored = unit(i, read);
    changed |= stored;
    if (!memos) continue;
    if (stored) {
      state.requeue_taken_item();
      continue;
    }
    const std::size_t mark = state.begin_reads();
    const zarn_hir::SymbolWrite& write = writes[i];
    if (read.slot) state.note_slot_read(zarn_hir::type_slot_of(write.expr));
    if (read.symbol) state.note_symbol_read(write.symbol);
    sleep_on_reads(state, mark, reads);
  }
  state.end_step();
  return changed;
}

bool apply_mutations(const InferContext& ctx, WorkingState& state) {
  const auto& mutations = ctx.hir.mutations;
  return run_units(state, WorkingState::Step::Mutations, mutations.size(), [&](std::size_t m) {
    const zarn_hir::SymbolRead& mutation = mutations[m];
    const TypeRef* value = state.expr_type(ctx.hir, mutation.expr);
    if (value == nullptr) return false;
    // The container type reads the slots of the index keys: read them
    // through the state too, so that they count among the unit's reads.
    for (const zarn_hir::ReadPathSegment& segment : mutation.segments) {
      if (const auto* index = segment.as_index()) (void)state.expr_type(ctx.hir, index->index);
    }
    TypeRef container = helpers::nested_mutation_container_type(
        ctx.hir, state.result().expr_types, mutation.segments, *value);
    return state.merge_symbol(mutation.symbol, std::move(container));
  });
}

bool infer_function_signatures(const InferContext& ctx, WorkingState& state) {
  const std::size_t symbols = ctx.hir.symbols.size();
  return run_units(state, WorkingState::Step::Signatures, symbols, [&](std::size_t s) {
    const SymbolId function(static_cast<std::uint32_t>(s));
    if (ctx.hir.symbols[function].kind != SymbolKind::Function) return false;
    zarn_hir::FunctionTypeRef signature;
    for (SymbolId param : ctx.index.parameters_of(function)) {
      if (const TypeRef* type = state.symbol_type(param)) {
        signature.params.push_back(*type);
      } else if (const auto& annotation = ctx.hir.symbols[param].annotation) {
        signature.params.push_back(*annotation);
      } else {
        signature.params.push_back(TypeRef::Unknown);
      }
    }
    std::optional<TypeRef> result;
    if (auto body = ctx.index.body_of(function)) {
      result = loops::function_like_body_result_type(ctx, state, *body);
    }
    signature.ret = std::move(result).value_or(TypeRef::Unknown);
    return state.merge_symbol(function, TypeRef::function(std::move(signature)));
  });
}

}  // namespace

bool run_round(const InferContext& ctx, WorkingState& state) {
  bool changed = exprs::infer_expr_types(ctx, state);
  changed |= bind_for_loops(ctx, state);
  changed |= propagate_expected_types(ctx, state);
  changed |= bind_call_arguments(ctx, state);
  changed |= apply_writes(ctx, state);
  changed |= apply_mutations(ctx, state);
  changed |= infer_function_signatures(ctx, state);
  return changed;
}

std::uint64_t work_budget(const FileHir& hir) {
  const std::uint64_t entries = static_cast<std::uint64_t>(hir.exprs.size()) + hir.symbols.size() +
                                hir.calls.size() + hir.writes.size() + hir.mutations.size() +
                                hir.value_flows.size() + hir.fors.size() + 1;
  return std::max(min_work_budget, work_budget_per_table_entry * entries);
}

FileTypeInference infer_file_types_with_index(const InferContext& ctx, const SymbolTypeMap& seed,
                                              InferCounts* counts) {
  // The rounds store the same few types over one another in many entries:
  // their copies and drops are counted in batches.
  const zarn_hir::ty::SpareReferences spare_references;
  FileTypeInference result = seed_state(ctx.hir, seed);
  WorkingState state(result);
  state.expect_table_sizes(ctx.hir.exprs.size(), ctx.hir.symbols.size());
  const std::uint64_t limit = round_limit(ctx.hir);
  const std::uint64_t budget = work_budget(ctx.hir);
  std::uint64_t counter = 0;
  std::uint32_t rounds = 0;
  bool stopped = false;
  while (true) {
    state.begin_round();
    const bool changed = run_round(ctx, state);
    if (rounds < UINT32_MAX) ++rounds;
    if (!changed) break;
    // A round is a function of the state it starts from: when it ends where
    // it began, every later round would repeat it (replacements undoing the
    // joins of the same round keep the changed flag set without progress).
    if (state.round_restored_start_state()) break;
    if (counter >= limit) break;
    if (state.work() >= budget) {
      stopped = true;
      break;
    }
    ++counter;
  }
  result.rounds = rounds;
  result.body_returns = build_body_return_table(ctx.hir, result);
  result.shown_types = build_shown_type_table(ctx.hir, result, result.body_returns);
  if (counts != nullptr) {
    counts->evaluations = state.evaluations();
    counts->work = state.work();
    counts->watch_registrations = state.watch_registrations();
    counts->watch_visits = state.watch_visits();
    counts->stopped_by_budget = stopped;
    counts->table_bytes = state.table_bytes();
  }
  return result;
}

FileTypeInference infer_file_types(const FileHir& hir,
                                   const zarn_hir::ExternalSignatureIndex& external,
                                   std::span<const HostFunction> host_functions,
                                   std::span<const HostType> host_types,
                                   std::span<const ImportedMethodSignature> imported_methods,
                                   std::span<const ImportedModuleMember> imported_members,
                                   const SymbolTypeMap& seed) {
  const FileIndex index = build_file_index(hir);
  const InferContext ctx{hir,        index,           external,        host_functions,
                         host_types, imported_methods, imported_members};
  return infer_file_types_with_index(ctx, seed);
}

}  // namespace zarn_db::infer
