// What every step of one inference call shares: the read-only inputs with
// the per-file index, and the working state with the record of what the
// current round changed.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_base/mapped_table.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/infer.h"
#include "zarn_db/types.h"
#include "zarn_hir/model.h"
#include "zarn_hir/slots.h"

namespace zarn_db::infer {

/// An optional list of argument types: absent means no argument information
/// at all (no arity filtering), an empty entry an argument without a type yet.
using ArgTypeList = std::vector<std::optional<TypeRef>>;

/// The read-only inputs of one inference call. Borrowed.
struct InferContext {
  const FileHir& hir;
  const FileIndex& index;
  const zarn_hir::ExternalSignatureIndex& external;
  std::span<const HostFunction> host_functions;
  std::span<const HostType> host_types;
  std::span<const ImportedMethodSignature> imported_methods;
  std::span<const ImportedModuleMember> imported_members;
};

namespace calls::targets {
/// Call resolutions remembered per call site (targets.h).
struct CallMemo;
struct CallMemoDeleter {
  void operator()(CallMemo* memo) const noexcept;
};
}  // namespace calls::targets

/// The working state of one inference call. Every change goes through the
/// merge and replace operations, which note the value an entry held when the
/// round began, so that the end of a round can tell whether the state as a
/// whole differs from its start without copying it.
class WorkingState {
 public:
  /// The symbol entries of `out` change only through this state from here
  /// on.
  explicit WorkingState(FileTypeInference& out) : out_(out) {}
  /// Neither copied nor moved: it points into its own schedules.
  WorkingState(const WorkingState&) = delete;
  WorkingState& operator=(const WorkingState&) = delete;

  FileTypeInference& result() { return out_; }
  const FileTypeInference& result() const { return out_; }

  const TypeRef* expr_type(const FileHir& hir, ExprId expr) const {
    if (expr.index() >= hir.exprs.size()) return nullptr;
    const std::uint32_t slot = zarn_hir::type_slot_of(expr);
    if (recording_ != 0) note_slot_read(slot);
    return out_.expr_types.get(slot);
  }
  const TypeRef* symbol_type(SymbolId symbol) const {
    if (recording_ != 0) note_symbol_read(symbol);
    return out_.symbol_types.find(symbol);
  }

  /// Joins into the slot (or stores into an empty one); true when it changed.
  bool merge_expr(const FileHir& hir, ExprId expr, const TypeRef& type);
  /// Stores the type in the slot; true when it differed.
  bool replace_expr(const FileHir& hir, ExprId expr, const TypeRef& type);
  bool replace_expr(const FileHir& hir, ExprId expr, TypeRef&& type);
  /// `merge_expr` and `replace_expr` for the slot of an expression of the
  /// file, whose value `current` the caller has just read
  /// (`result().expr_types.get(slot)`): the expression is not looked up
  /// again.
  bool merge_slot(std::uint32_t slot, const TypeRef* current, const TypeRef& type);
  bool replace_slot(std::uint32_t slot, const TypeRef* current, TypeRef&& type);
  /// `replace_slot` for a type the caller has found to differ from
  /// `current` (or for an empty slot): the store is not compared again,
  /// unless the type is past the size bound (then `Unknown` is stored, which
  /// the slot may hold already).
  bool replace_slot_known_different(std::uint32_t slot, const TypeRef* current, TypeRef&& type);
  /// `replace_slot_known_different` inline, for the expression step's
  /// stores of recomputed candidates (one for most of its runs): the usual
  /// store (a type within the size bound into a slot with a version entry)
  /// makes no call but the wake of a slot slept on.
  [[gnu::always_inline]] bool replace_slot_known_different_inline(std::uint32_t slot,
                                                                  const TypeRef* current,
                                                                  TypeRef&& type) {
    if (helpers::type_exceeds_nodes(type, helpers::max_inferred_type_nodes) ||
        !note_slot_usual(slot, current)) [[unlikely]] {
      return replace_slot_known_different(slot, current, std::move(type));
    }
    if (current != nullptr) {
      *const_cast<TypeRef*>(current) = std::move(type);
    } else {
      out_.expr_types.set(slot, std::move(type));
    }
    ++changes_;
    return true;
  }
  /// `merge_slot`, inline for an object over an object whose join the
  /// join memo holds (an object literal of a run of links, stored over and
  /// over): the join is copied from the memo straight into the slot.
  [[gnu::always_inline]] bool merge_slot_inline(std::uint32_t slot, const TypeRef* current,
                                                const TypeRef& type) {
    if (current != nullptr && recording_ == 0) {
      if (const TypeRef* held = object_joins_.held_join(*current, type)) {
        if (*held == *current ||
            helpers::type_exceeds_nodes(*held, helpers::max_inferred_type_nodes)) {
          return false;
        }
        if (note_slot_usual(slot, current)) {
          *const_cast<TypeRef*>(current) = *held;
          ++changes_;
          return true;
        }
      }
    }
    return merge_slot(slot, current, type);
  }
  /// `replace_slot_known_different_inline` of a lent type, copied
  /// straight into the slot: no temporary is made, moved from and dropped.
  [[gnu::always_inline]] bool replace_slot_known_different_lent(std::uint32_t slot,
                                                                const TypeRef* current,
                                                                const TypeRef& type) {
    if (helpers::type_exceeds_nodes(type, helpers::max_inferred_type_nodes) ||
        !note_slot_usual(slot, current)) [[unlikely]] {
      return replace_slot_known_different(slot, current, TypeRef(type));
    }
    if (current != nullptr) {
      *const_cast<TypeRef*>(current) = type;
    } else {
      out_.expr_types.set(slot, type);
    }
    ++changes_;
    return true;
  }
  bool merge_symbol(SymbolId symbol, const TypeRef& type);
  bool replace_symbol(SymbolId symbol, const TypeRef& type);
  /// `symbol_type`, for a store into the entry found.
  TypeRef* symbol_entry(SymbolId symbol) {
    if (recording_ != 0) note_symbol_read(symbol);
    return out_.symbol_types.find(symbol);
  }
  /// `merge_symbol` and `replace_symbol` into the entry `current` the
  /// caller has just found by `symbol_entry` (null when the symbol has
  /// none): the symbol is not looked up, nor its read noted, again.
  bool merge_symbol_into(SymbolId symbol, TypeRef* current, const TypeRef& type);
  bool replace_symbol_into(SymbolId symbol, TypeRef* current, const TypeRef& type);
  /// `merge_symbol_into` and `replace_symbol_into` of a type the caller
  /// has found to differ from `current`, inline (driver.cpp only: the
  /// write step's stores, one for most of its runs, without a frame each).
  bool merge_symbol_differing(SymbolId symbol, TypeRef* current, const TypeRef& type);
  bool replace_symbol_differing(SymbolId symbol, TypeRef* current, const TypeRef& type);
  /// As the merges, but only where the current type may be refined by the
  /// expected one.
  bool merge_expr_if_refinable(const FileHir& hir, ExprId expr, const TypeRef& type);
  bool merge_symbol_if_refinable(SymbolId symbol, const TypeRef& type);

  /// A merge of a type into a symbol found to change nothing, and the
  /// change count it was found at.
  struct QuietMerge {
    SymbolId symbol;
    TypeRef type;
    std::uint64_t stamp = 0;
    bool valid = false;
  };
  /// `merge_symbol`, except that a merge `quiet` holds (the same symbol
  /// and an equal type, found to change nothing) is not worked out again
  /// while the symbol's entry is unchanged since: it would change nothing
  /// again. `quiet` then holds this merge when it changed nothing.
  /// Inline for a merge found quiet before into an entry unchanged since
  /// (most of a call's merges, when it runs again for a change of one of
  /// its many targets' parameters): a few compares, no call.
  bool merge_symbol_unless_quiet(SymbolId symbol, const TypeRef& type, QuietMerge& quiet) {
    if (quiet.valid && quiet.symbol == symbol && quiet.type == type) {
      const std::size_t index = symbol.index();
      if (index >= symbol_version_.size() || symbol_version_[index] <= quiet.stamp) {
        // What the merge would have counted and read.
        work_ += type.depth();
        (void)symbol_type(symbol);
        return false;
      }
    }
    return merge_symbol_unless_known_quiet(symbol, type, quiet);
  }

  /// How many merges and replacements changed an entry so far: two equal
  /// counts mean the same state in between.
  std::uint64_t changes() const { return changes_; }

  /// The call resolutions remembered for this state (targets.cpp); none
  /// are kept while `use_memos` is false.
  calls::targets::CallMemo& call_memo() const {
    if (!call_memo_) [[unlikely]] {
      make_call_memo();
    }
    return *call_memo_;
  }
  /// Whether remembered answers are used: call resolutions, the field
  /// value sources, the expression candidates, and the steps' items run
  /// only when due (`begin_step`).
  /// Tests turn this off and compare.
  bool use_memos = true;
  /// Whether the type of a variable at a read comes from scanning all its
  /// writes (every write, mutation and `if` around them) instead of walking
  /// back from the read to the latest write that decides it. Tests turn
  /// this on and compare.
  bool scan_all_writes = false;

  /// The field value expressions of `name` below a member receiver
  /// (`objects::field_value_exprs_from_expr`), which depend on the model
  /// alone, remembered per receiver and name for the whole call.
  struct FieldValueMemo {
    static constexpr std::uint32_t none = UINT32_MAX;
    struct Entry {
      std::string name;
      std::vector<ExprId> values;
      std::uint32_t next = none;
    };
    /// By receiver expression id: its first entry, `none` without. Sized
    /// for all `receivers` expressions on the first lookup, so that a state
    /// only read costs nothing to set up.
    std::vector<std::uint32_t> first;
    std::vector<Entry> entries;
    /// The link to the first entry of `receiver`, one of `receivers`
    /// expressions; null past them.
    std::uint32_t* head(std::uint32_t receiver, std::size_t receivers) {
      if (receiver >= receivers) return nullptr;
      if (first.size() != receivers) [[unlikely]] first.assign(receivers, none);
      return &first[receiver];
    }
  };
  FieldValueMemo& field_value_memo() const { return field_values_; }

  /// Per write of the file: how it stores into its symbol, told from the
  /// model alone at its first run (the write step's `WriteStore`, 0 before):
  /// its later runs read one byte instead of the records of the symbol and
  /// the value, and the symbol's counts, again.
  std::vector<std::uint8_t>& write_stores() { return write_stores_; }

  /// An entry a remembered computation read: an expression slot, or a
  /// symbol with `symbol_bit` set (`slot_read`, `symbol_read`). Ids from
  /// `symbol_bit` up have no number: a read of one is not remembered.
  using Read = std::uint32_t;
  using ReadSet = std::vector<Read>;
  static constexpr Read symbol_bit = Read{1} << 31;
  static Read slot_read(std::uint32_t slot) { return slot; }
  static Read symbol_read(SymbolId symbol) { return symbol_bit | symbol.index(); }
  static bool is_symbol_read(Read read) { return (read & symbol_bit) != 0; }
  /// Whether two read lists of one length are equal, read by read: the
  /// lists are short and one was mostly just written, which a block compare
  /// would read back in wider loads than the stores (a stall each).
  static bool same_reads(const Read* a, const Read* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  static std::uint32_t read_index(Read read) { return read & ~symbol_bit; }
  /// Starts recording the entries read from here on (recordings nest: an
  /// outer one sees the reads of the inner ones); returns the mark for
  /// `end_reads`.
  std::size_t begin_reads() const {
    ++recording_;
    return read_count_;
  }
  /// Ends the recording begun at `mark`, storing its distinct reads; false
  /// (and nothing stored) when they are too many to remember.
  bool end_reads(std::size_t mark, ReadSet& into) const;
  /// Ends the recording begun at `mark` without keeping its reads (the
  /// computation changed something and runs again anyway).
  void drop_reads(std::size_t mark) const;
  /// As `end_reads`, appending the distinct reads to `pool`; returns how
  /// many it appended, none when too many.
  std::optional<std::size_t> end_reads_appending(std::size_t mark, ReadSet& pool) const {
    const std::size_t count = end_reads_counted(mark, pool);
    if (count == too_many_reads) return std::nullopt;
    return count;
  }
  /// `end_reads_appending` with `too_many_reads` for none: a plain count
  /// comes back in one register (an optional comes back through memory,
  /// written in two parts and read in one, which stalls the read).
  static constexpr std::size_t too_many_reads = SIZE_MAX;
  std::size_t end_reads_counted(std::size_t mark, ReadSet& pool) const {
    // Inline for an outermost recording that read nothing (many do): no
    // list to make, nothing to append.
    if (recording_ == 1 && read_count_ == 0 && !overflowed_) {
      recording_ = 0;
      return 0;
    }
    return end_recorded_reads(mark, pool);
  }
  /// `end_reads_counted`, except that when the distinct reads are those of
  /// `previous` (a list `end_reads_counted` made) nothing is appended and
  /// `same_as_previous` comes back: a computation that read what it read
  /// last time keeps its list without a copy of it made and dropped again.
  static constexpr std::size_t same_as_previous = SIZE_MAX - 1;
  std::size_t end_reads_unless_same(std::size_t mark, ReadSet& pool,
                                    std::span<const Read> previous) const {
    // Inline for an outermost recording of one or two reads that read what
    // it read last time (most computations run again): told in place.
    if (recording_ == 1 && !overflowed_ && mark < read_count_ && read_count_ - mark <= 2 &&
        !previous.empty()) {
      const Read first = reads_[mark];
      const Read last = reads_[read_count_ - 1];
      const Read low = first < last ? first : last;
      const Read high = first < last ? last : first;
      if (previous.size() == (low == high ? 1u : 2u) && previous.front() == low &&
          previous.back() == high) {
        recording_ = 0;
        read_count_ = 0;
        return same_as_previous;
      }
    }
    return end_other_reads_unless_same(mark, pool, previous);
  }
  /// Adds the reads of a remembered result to the recordings under way, as
  /// if the computation had run again.
  void add_reads(std::span<const Read> reads) const {
    if (recording_ == 0) return;
    if (read_count_ + reads.size() > max_recorded_reads) {
      overflowed_ = true;
      return;
    }
    if (read_count_ + reads.size() > read_room_) make_read_room();
    for (const Read read : reads) reads_[read_count_++] = read;
  }
  /// Notes a read of the slot or symbol for the recordings under way.
  void note_slot_read(std::uint32_t slot) const {
    if (slot < symbol_bit) {
      note_read(slot_read(slot));
    } else {
      note_too_many_reads();
    }
  }
  void note_symbol_read(SymbolId symbol) const {
    if (symbol.index() < symbol_bit) {
      note_read(symbol_read(symbol));
    } else {
      note_too_many_reads();
    }
  }
  /// Notes one read for the recordings under way.
  void note_read(Read read) const {
    if (overflowed_) return;  // nothing under way is remembered any more
    if (read_count_ < read_room_) [[likely]] {
      reads_[read_count_++] = read;
    } else {
      note_read_past_room(read);
    }
  }
  /// Tells the recordings under way that the computation read more than
  /// `max_remembered_reads` distinct entries: none of them is remembered,
  /// and the reads from here on need not be noted.
  void note_too_many_reads() const {
    if (recording_ != 0) overflowed_ = true;
  }
  /// A computation that reads more than this many distinct entries is not
  /// remembered (it runs again each time, as without remembering), and
  /// recordings nested together note at most `max_recorded_reads` reads:
  /// what is remembered stays small beside the model.
  static constexpr std::size_t max_remembered_reads = 32;
  static_assert(max_remembered_reads <= UINT16_MAX, "a candidate's read count is 16-bit");
  static constexpr std::size_t max_recorded_reads = 4096;
  /// Whether none of the entries changed after the change count `stamp`.
  bool reads_unchanged(std::span<const Read> reads, std::uint64_t stamp) const {
    for (const Read read : reads) {
      const std::uint32_t index = read_index(read);
      const std::vector<std::uint64_t>& versions =
          is_symbol_read(read) ? symbol_version_ : slot_version_;
      if (index < versions.size() && versions[index] > stamp) return false;
    }
    return true;
  }

  /// Groups of symbols read as one entry: `group_read(g)` changes (and wakes
  /// its readers) whenever a member of group g changes, so an answer shared
  /// by the members is remembered with one read instead of one per member.
  /// Per symbol s, its groups are `groups[begin[s] .. begin[s + 1])`; group
  /// entries are numbered from `base` up (past the file's symbols). The
  /// groups are given once, by `owner`, before the first group read: true
  /// when those of `owner` are in place (none others were given first).
  bool use_symbol_groups(const void* owner, std::uint32_t base,
                         std::span<const std::uint32_t> begin,
                         std::span<const std::uint32_t> groups) const {
    if (groups_owner_ == nullptr) {
      groups_owner_ = owner;
      group_base_ = base;
      group_begin_ = begin;
      group_ids_ = groups;
    }
    return groups_owner_ == owner;
  }
  Read group_read(std::uint32_t group) const {
    return symbol_read(SymbolId(group_base_ + group));
  }

  /// Whether a symbol's type is settled: there, and no part of it vague
  /// (union members included). What a write's value is expected to be
  /// depends on the symbol's type only while it is settled.
  /// Inline for the usual type that is no union: its node tells.
  [[gnu::always_inline]] static bool settled_symbol_type(const TypeRef* type) {
    if (type == nullptr) return false;
    if (type->kind() != zarn_hir::TypeKind::Union) return !type->has_vague_parts();
    return settled_union(*type);
  }
  /// `settled_symbol_type` of a union: no member vague.
  static bool settled_union(const TypeRef& type);
  /// An entry that changes only when whether the symbol's type is settled
  /// changes, numbered past the slots of the file's `exprs` expressions: a
  /// computation that read only that of the symbol sleeps on it, and the
  /// symbol's other changes wake nothing. Only sleeps read it (no
  /// remembered result compares its version). None (nothing noted) when the
  /// number would not fit; the caller then reads the symbol itself. The
  /// file has `symbols` symbols: the entries' watches take room for that
  /// many at once.
  std::optional<Read> settled_read(SymbolId symbol, std::size_t exprs, std::size_t symbols) const {
    if (settled_base_ == 0) {
      settled_base_ = exprs > 0 ? exprs : 1;
      settled_count_ = symbols;
    }
    const std::size_t index = settled_base_ + symbol.index();
    if (index >= symbol_bit) return std::nullopt;
    return slot_read(static_cast<std::uint32_t>(index));
  }

  /// Tells the state the sizes of the model's expression and symbol tables
  /// before the first round: the watch heads then take room for the entries
  /// `settled_read` numbers past the slots along with the slots, instead of
  /// a copy of all the slots' heads when the first of them is watched.
  /// Changes no result; a state told nothing takes that room when needed.
  void expect_table_sizes(std::size_t exprs, std::size_t symbols) {
    expected_settled_end_ = (exprs > 0 ? exprs : 1) + symbols;
  }

  /// The candidate type of each expression from the expression pass, with
  /// the reads it was computed from (a range of `reads`) and the change
  /// count it was computed at: while none of those entries changed, the
  /// pass takes the candidate again instead of computing it (an expression
  /// runs again when its own slot changed, or after its store changed it).
  /// The candidate of a kind whose slot is replaced by it is not kept (a
  /// copy is a locked count of its node): its slot holds it while the slot
  /// is unchanged since the stamp, and it is computed again otherwise.
  ///
  /// An entry also keeps what the pass reads of the expression's own
  /// record before it knows whether the candidate holds: an expression that
  /// holds is told from its entry alone, without a second cache line (its
  /// record in the model) per expression.
  struct CandidateMemo {
    struct Entry {
      /// The change count the candidate was computed at, or (for a
      /// replaced slot that does not read itself) the count right after
      /// the candidate was stored.
      std::uint64_t stamp = 0;
      std::uint32_t begin = 0;
      /// At most `max_remembered_reads`.
      std::uint8_t count = 0;
      bool valid = false;
      /// Whether there is a candidate (`candidate` holds it, unless the
      /// slot is replaced by it).
      bool has_candidate = false;
      /// How the slot takes the candidate: joined, or replaced by it (the
      /// kinds of `exprs::is_recomputed_kind`); set with `valid`. A name of
      /// a variable written once and never mutated nor annotated, whose
      /// candidate was the type in its write's value slot (its one read),
      /// is told apart: while that slot holds a type narrowing leaves as it
      /// is, the candidate is that type again, taken without the name's
      /// lookups. So is a member path of fields below such a variable
      /// (`exprs` pass, `plain_member_path`), by which of its two reads is
      /// the write's value slot (the other is its receiver's). An object
      /// literal is joined, told apart as it reads the slots of its field
      /// values and nothing else: its reads stand whenever it runs again.
      /// The joined ones come first: a store from `Replaced` on replaces.
      enum class Store : std::uint8_t {
        Joined = 0,
        JoinedObject = 1,
        Replaced = 2,
        PlainName = 3,
        PlainPathFirst = 4,
        PlainPathSecond = 5
      };
      Store store = Store::Joined;
    };
    static_assert(max_remembered_reads <= UINT8_MAX, "a candidate's read count is 8-bit");
    static_assert(sizeof(Entry) == 16, "a candidate's entry fills a quarter of a cache line");
    /// Sixteen bytes an expression, beside eight for its candidate.
    std::vector<Entry> entries;
    std::vector<TypeRef> candidate;
    ReadSet reads;
    /// Reads of entries computed again since the last compaction.
    std::size_t stale = 0;
  };
  CandidateMemo& candidate_memo() const { return candidates_; }

  /// The steps of a round, each running over its own table of items.
  enum class Step : std::uint8_t {
    Expressions,
    ForBindings,
    ExpectedTypes,
    CallArguments,
    Writes,
    Mutations,
    Signatures,
    Count
  };
  /// The change count right after the slot's latest change (0 without).
  std::uint64_t slot_version(std::uint32_t slot) const {
    return slot < slot_version_.size() ? slot_version_[slot] : 0;
  }

  /// Runs of a variable's writes whose values have no type yet, which a
  /// read walking back past them may jump over (exprs/flow.cpp). Only
  /// writes outside any container whose value slot no other write shares
  /// are watched: each such slot belongs to its variable's group, and the
  /// group counts how often one of its slots got a type. A run noted at
  /// one count holds while the count is unchanged.
  struct UntypedRuns {
    static constexpr std::uint32_t none = UINT32_MAX;
    bool built = false;
    /// Per slot: the symbol whose watched write stores it, `none`.
    std::vector<std::uint32_t> group_of_slot;
    /// Per symbol: how often a watched slot of it got a type.
    std::vector<std::uint64_t> typed;
    /// Per write, at the top (latest by start) of a run: the position of
    /// the run's earliest write in the symbol's writes by start, and the
    /// group's count when the run was noted.
    struct Run {
      std::uint32_t bottom = none;
      std::uint64_t typed = 0;
    };
    std::vector<Run> run_of_write;
  };
  UntypedRuns& untyped_runs() const { return untyped_runs_; }

  /// Which items each step runs. A step's first run takes every item; after
  /// that, an item that ran and changed nothing, with all its reads
  /// recorded, sleeps until one of the entries it read changes, and only the
  /// items woken since (and those that changed something or could not
  /// record their reads) run again. A step runs its items in id order, and
  /// an item woken while its step runs joins that run when its id is still
  /// ahead, so each run sees what a run over the whole table would see.
  /// Without `use_memos` every step runs every item.
  ///
  /// Starts a run of the step over `count` items. With `reads_kept`, the
  /// caller keeps each item's reads as long as its watches are on them: the
  /// schedule keeps no copy, and the caller tells it (`forget_watched`)
  /// when an item's reads change.
  void begin_step(Step step, std::size_t count, bool reads_kept = false);
  /// The next item of the run, `no_item` past the last one.
  static constexpr std::uint32_t no_item = UINT32_MAX;
  std::uint32_t next_item() {
    // The lowest item due, from the word of the last one taken (further
    // words, `next_due_item`).
    Schedule& schedule = *current_schedule_;
    if (schedule.word < schedule.due.size()) {
      std::uint64_t& bits = schedule.due[schedule.word];
      if (bits != 0) {
        const auto item = static_cast<std::uint32_t>(schedule.word * 64 + std::countr_zero(bits));
        bits &= bits - 1;
        return take_item(schedule, item);
      }
    }
    return next_due_item();
  }
  /// The item just returned by `next_item` sleeps until one of `reads`
  /// changes (or `own_slot`, when given, an expression's own slot).
  void sleep_item(std::span<const Read> reads, std::uint32_t own_slot = no_item) {
    // Inline for the usual sleep of an unchanged item in a step whose
    // caller keeps the reads. The caller forgets the watches when the reads
    // change: while they stand, the same count means the same entries. The
    // caller's list is not the one the watches were made from: each entry
    // is checked to have room before its bit is set (`rearm`).
    if (!use_memos) return;
    Schedule& schedule = *current_schedule_;
    const std::uint32_t item = schedule.cursor;
    if (schedule.reads_kept && item < max_watched_items) {
      Schedule::Item& state = schedule.items[item];
      const std::size_t count = reads.size() + (own_slot != no_item ? 1 : 0);
      if ((state.flags & Schedule::queued) == 0 && state.watched_count == count &&
          rearm(reads, own_slot)) {
        state.flags = Schedule::sleeping;
        return;
      }
    }
    sleep_item_afresh(reads, own_slot);
  }
  /// `end_reads` followed by `sleep_item` for the item just returned by
  /// `next_item` in a step begun without `reads_kept`, in their usual case:
  /// a recording begun at `mark` (the outermost one) with at most two
  /// distinct reads, the entries the item's watches are on already. The
  /// watches are armed again straight from the recording, which ends. False,
  /// with nothing done, in any other case.
  bool sleep_again_on_recorded(std::size_t mark) {
    // Inline for the usual miss: more reads, or an item's first sleep.
    if (read_count_ > 2 || recording_ != 1 || overflowed_ || !use_memos) return false;
    const Schedule& schedule = *current_schedule_;
    if (schedule.cursor >= schedule.items.size()) return false;
    if (schedule.items[schedule.cursor].watched_count == 0 && read_count_ != 0) return false;
    return sleep_again_past_count(mark);
  }
  /// The item just returned by `next_item` has read other entries than
  /// those of its last sleep (steps begun with `reads_kept` only): its
  /// watches go stale. Inline: most items forgetting their reads have
  /// never slept, and have no watches to forget.
  void forget_watched() {
    if (!use_memos) return;
    Schedule& schedule = *current_schedule_;
    disown_watches(schedule, schedule.cursor);
  }
  /// The item just returned runs again in the step's next run.
  void requeue_item() {
    if (!use_memos) return;
    requeue_taken_item();
  }
  /// `requeue_item` with remembered answers in use, always inline: for the
  /// write step, whose runs mostly store and run again, each a call
  /// otherwise.
  [[gnu::always_inline]] void requeue_taken_item() {
    // As `enqueue` does for the item at the cursor: it runs in the next run.
    Schedule& schedule = *current_schedule_;
    const std::uint32_t item = schedule.cursor;
    std::uint8_t& flags = schedule.items[item].flags;
    if ((flags & Schedule::queued) != 0) return;
    flags = Schedule::queued;
    Schedule::mark(schedule.queued_next, schedule.queued_next_words, item);
  }
  void end_step();
  /// How many items the steps ran so far (each run of an item counts).
  std::uint64_t evaluations() const { return evaluations_; }
  /// How many watches sleeping items registered so far, and how many
  /// watches the changes of entries visited.
  std::uint64_t watch_registrations() const { return watch_registrations_; }
  std::uint64_t watch_visits() const { return watch_visits_; }
  /// The work of those runs: one for each (types are shared and joins of
  /// deep ones remembered, so a run's cost does not grow with the depth of
  /// the types it stores).
  std::uint64_t work() const { return work_; }

  /// The bytes the state's own tables hold (their capacities; the
  /// remembered call resolutions not included), beside the result.
  std::size_t table_bytes() const;

  /// Starts noting changes for a new round.
  void begin_round();
  /// Whether every entry changed during the round holds its value from the
  /// round's start again.
  bool round_restored_start_state() const;

 private:
  /// `merge_symbol_unless_quiet` past `quiet` itself.
  bool merge_symbol_unless_known_quiet(SymbolId symbol, const TypeRef& type, QuietMerge& quiet);
  /// `replace_slot`, moving from `movable` (when given, `type` itself)
  /// instead of copying it.
  bool replace_slot_from(std::uint32_t slot, const TypeRef* current, const TypeRef& type,
                         TypeRef* movable);
  /// Notes a change of the entry about to be made; `old` is what it holds
  /// now (null when empty), noted (by identity) when this is its first
  /// change in the round.
  void note_slot(std::uint32_t slot, const TypeRef* old);
  /// `note_slot` (with the read a store notes first) for a change in its
  /// usual case: the slot has a version entry. False, with nothing noted,
  /// otherwise.
  [[gnu::always_inline]] bool note_slot_usual(std::uint32_t slot, const TypeRef* old) {
    if (slot >= slot_version_.size()) return false;
    if (recording_ != 0) note_slot_read(slot);
    if (old == nullptr && slot < untyped_runs_.group_of_slot.size()) {
      const std::uint32_t group = untyped_runs_.group_of_slot[slot];
      if (group < untyped_runs_.typed.size()) ++untyped_runs_.typed[group];
    }
    std::uint64_t& version = slot_version_[slot];
    // A slot changed earlier in the round has a version past its start.
    const bool first_in_round = version <= round_start_;
    version = changes_ + 1;
    if (slot < symbol_bit && armed(slot_read(slot))) wake(slot_read(slot));
    if (first_in_round) slot_starts_.note(slot, old);
    return true;
  }
  /// Stores `type`, which differs from `current`, into the slot whose entry
  /// `current` is (null when the slot is empty).
  void store_slot(std::uint32_t slot, const TypeRef* current, TypeRef&& type);
  void note_symbol(SymbolId symbol, const TypeRef* old);
  /// `note_symbol` for the groups of the symbol (at `symbol`).
  void note_symbol_groups(std::size_t symbol);
  /// Stores `value` (moved from `movable` when given, which is then `value`
  /// itself) as the symbol's type, its change noted; `entry` is the
  /// symbol's entry (`symbol_entry`), null when it has none.
  void store_symbol(SymbolId symbol, TypeRef* entry, const TypeRef& value, TypeRef* movable);
  /// Makes room in the symbol versions for the entry at `index`.
  void grow_symbol_versions(std::size_t index);

  /// Makes the (empty) call memo on its first use.
  void make_call_memo() const;
  /// `end_reads_counted` past its inline case.
  std::size_t end_recorded_reads(std::size_t mark, ReadSet& pool) const;
  /// `sleep_item` past its inline case: the item's first sleep, or one on
  /// other entries (or, in a step that keeps no reads, any sleep).
  void sleep_item_afresh(std::span<const Read> reads, std::uint32_t own_slot);
  /// `sleep_again_on_recorded` past its inline checks.
  bool sleep_again_past_count(std::size_t mark);
  /// `end_reads_unless_same` past its inline case.
  std::size_t end_other_reads_unless_same(std::size_t mark, ReadSet& pool,
                                          std::span<const Read> previous) const;
  /// The reads noted by the recordings under way.
  std::span<const Read> noted_reads() const { return {reads_.data(), read_count_}; }
  /// Sizes the buffer of noted reads for the most recordings note, once.
  void make_read_room() const;
  /// `note_read` once the buffer is full (or not yet sized).
  void note_read_past_room(Read read) const;

  /// Wakes the items sleeping on the entry (`slot_read`, `symbol_read`).
  void wake(Read key);
  /// `next_item` past the word of the last item taken.
  std::uint32_t next_due_item();
  void enqueue(std::size_t step, std::uint32_t item);

  struct Schedule {
    static constexpr std::uint8_t queued = 1;
    static constexpr std::uint8_t sleeping = 2;
    bool started = false;
    bool running = false;
    /// Whether the caller keeps the items' reads (`watched_begin` and
    /// `watched` then stay empty).
    bool reads_kept = false;
    std::uint32_t cursor = 0;
    /// What the schedule keeps of an item, together: a sleep, a wake and a
    /// run each touch the one entry.
    struct Item {
      /// The generation of its watches. An item keeps its watches while it
      /// sleeps on the same entries again; sleeping on other entries starts
      /// a new generation, and the watches of older ones are stale.
      std::uint32_t generation = 0;
      /// The flags above.
      std::uint8_t flags = 0;
      /// How many entries its watches of the current generation are on
      /// (none before its first sleep; an item sleeps on at most
      /// `max_remembered_reads` entries and its own slot).
      std::uint8_t watched_count = 0;
    };
    std::vector<Item> items;
    /// Per item: where its watched entries start in `watched`. With
    /// `reads_kept` neither: the entries are the caller's reads of the item,
    /// and its own slot when the count is one more.
    std::vector<std::uint32_t> watched_begin;
    std::vector<Read> watched;
    /// Entries of `watched` left behind by newer generations.
    std::size_t stale_watched = 0;
    /// A bit per item: the items of the current run not taken yet (those
    /// woken during the run with ids still ahead among them), and those
    /// queued for the step's next run. Beside each, a bit per word of it
    /// that may hold items (set with them, cleared once found empty). A run
    /// takes the items in id order, from `word`, the word of the last item
    /// taken, on through the words marked: no list of the items due is
    /// sorted, and a run over few items of a large table visits a word per
    /// 4096 items besides theirs.
    std::vector<std::uint64_t> due;
    std::vector<std::uint64_t> due_words;
    std::vector<std::uint64_t> queued_next;
    std::vector<std::uint64_t> queued_next_words;
    std::size_t word = 0;
    /// Sets the item's bit in `bits` and its word's in `words`.
    static void mark(std::vector<std::uint64_t>& bits, std::vector<std::uint64_t>& words,
                     std::uint32_t item) {
      bits[item >> 6] |= std::uint64_t{1} << (item & 63);
      words[item >> 12] |= std::uint64_t{1} << ((item >> 6) & 63);
    }
  };
  /// The item's watches so far no longer count as its own: they go stale,
  /// and a new generation of its watches begins.
  void disown_watches(Schedule& schedule, std::uint32_t item) {
    Schedule::Item& state = schedule.items[item];
    if (state.watched_count == 0) return;
    stale_watches_ += state.watched_count;
    stale_since_check_ = true;
    state.watched_count = 0;
    ++state.generation;
  }
  /// Makes `item`, just taken off the run, the one running.
  std::uint32_t take_item(Schedule& schedule, std::uint32_t item) {
    schedule.cursor = item;
    if (use_memos) schedule.items[item].flags &= static_cast<std::uint8_t>(~Schedule::queued);
    ++evaluations_;
    ++work_;
    return item;
  }
  /// One watch of an item on an entry: the step in the top three bits of
  /// `item`, the item's watch generation, the next watch of the entry.
  struct Watch {
    std::uint32_t item = 0;
    std::uint32_t generation = 0;
    std::uint32_t next = 0;
  };
  static constexpr std::uint32_t no_watch = UINT32_MAX;
  static constexpr std::uint32_t max_watched_items = std::uint32_t{1} << 29;
  struct Watchers;
  /// Grows the table of the entry's watchers (and its bits) to hold it.
  void grow_watchers(Read key);
  /// Registers a watch of `item` (of `generation`) on each of `reads` and,
  /// unless `no_item`, on `own_slot`.
  void watch_all(std::span<const Read> reads, std::uint32_t own_slot, std::uint32_t item,
                 std::uint32_t generation);
  /// Arms the entries of a sleep on the entries of the item's watches in
  /// place (`own_slot` as in `sleep_item`). An entry whose table has no
  /// room for it has no watch on it: false then, and the item registers
  /// its watches afresh (an entry armed on the way only costs a visit).
  [[gnu::always_inline]] bool rearm(std::span<const Read> reads, std::uint32_t own_slot) {
    const std::size_t slots = slot_watch_.size();
    const std::size_t symbols = symbol_watch_.size();
    for (const Read key : reads) {
      if (read_index(key) >= (is_symbol_read(key) ? symbols : slots)) return false;
      set_armed(key, true);
    }
    if (own_slot == no_item) return true;
    if (own_slot >= slots) return false;
    set_armed(slot_read(own_slot), true);
    return true;
  }
  /// Whether the watch belongs to its item's current generation.
  bool watch_current(const Watch& watch) const;
  /// Unlinks and frees the stale watches of every entry (`sleep_item`
  /// calls it once they outnumber the current ones).
  void sweep_stale_watches();
  /// Drops the stale ranges of the step's watched entries (`sleep_item`
  /// calls it once they outnumber the current ones).
  static void compact_watched(Schedule& schedule);

  FileTypeInference& out_;
  /// The change count when the current round began: an entry whose
  /// version is past it changed during the round (and its value at the
  /// start is among `slot_starts_` / `symbol_starts_`).
  std::uint64_t round_start_ = 0;
  std::uint64_t evaluations_ = 0;
  std::uint64_t work_ = 0;
  std::array<Schedule, static_cast<std::size_t>(Step::Count)> schedules_;
  std::size_t current_step_ = 0;
  /// `schedules_[current_step_]`, read by every item of a run.
  Schedule* current_schedule_ = &schedules_[0];
  /// Per slot and per symbol: its first watch, and (one bit each) whether
  /// an item may sleep on it (cleared by a wake, set again by the next sleep
  /// on it, so that changes in between visit nothing). The watches, and the
  /// free ones for reuse.
  struct Watchers {
    std::uint32_t head = no_watch;
  };
  std::vector<Watchers> slot_watch_;
  std::vector<Watchers> symbol_watch_;
  std::vector<std::uint64_t> slot_armed_;
  std::vector<std::uint64_t> symbol_armed_;
  bool armed(Read key) const {
    const std::vector<std::uint64_t>& bits = is_symbol_read(key) ? symbol_armed_ : slot_armed_;
    const std::uint32_t index = read_index(key);
    return (index >> 6) < bits.size() && ((bits[index >> 6] >> (index & 63)) & 1) != 0;
  }
  /// Sets or clears the bit of an entry `watchers` has made room for.
  void set_armed(Read key, bool on) {
    std::vector<std::uint64_t>& bits = is_symbol_read(key) ? symbol_armed_ : slot_armed_;
    const std::uint32_t index = read_index(key);
    const std::uint64_t bit = std::uint64_t{1} << (index & 63);
    if (on) {
      bits[index >> 6] |= bit;
    } else {
      bits[index >> 6] &= ~bit;
    }
  }
  /// Watches in the entries' lists.
  std::size_t linked_watches_ = 0;
  zarn_base::MappedTable<Watch> watches_;
  std::uint32_t free_watch_ = no_watch;
  /// Watches in the lists that belong to older generations, and whether
  /// more were left since the last check for a sweep.
  std::size_t stale_watches_ = 0;
  bool stale_since_check_ = false;
  /// Watches registered and watches visited by wakes so far.
  std::uint64_t watch_registrations_ = 0;
  std::uint64_t watch_visits_ = 0;
  std::uint64_t changes_ = 0;
  mutable std::unique_ptr<calls::targets::CallMemo, calls::targets::CallMemoDeleter> call_memo_;
  /// Per slot and per symbol: the change count right after its latest
  /// change (0 when it never changed here).
  std::vector<std::uint64_t> slot_version_;
  std::vector<std::uint64_t> symbol_version_;
  mutable FieldValueMemo field_values_;
  std::vector<std::uint8_t> write_stores_;
  mutable UntypedRuns untyped_runs_;
  mutable CandidateMemo candidates_;
  /// Where the entries of `settled_read` start; 0 before the first one.
  mutable std::size_t settled_base_ = 0;
  mutable std::size_t settled_count_ = 0;
  /// Where the entries of `settled_read` end, as `expect_table_sizes` told
  /// (0 when not told).
  std::size_t expected_settled_end_ = 0;
  /// Notes a change of whether the symbol's type is settled, from `old` to
  /// `now`, for the sleeps on its `settled_read` entry.
  void note_settled(SymbolId symbol, const TypeRef* old, const TypeRef& now);
  mutable const void* groups_owner_ = nullptr;
  mutable std::uint32_t group_base_ = 0;
  mutable std::span<const std::uint32_t> group_begin_;
  mutable std::span<const std::uint32_t> group_ids_;
  mutable std::uint32_t recording_ = 0;
  mutable bool overflowed_ = false;
  /// The reads noted by the recordings under way, the first `read_count_`
  /// of a buffer sized once for `max_recorded_reads` (`read_room_`, none
  /// before the first read): a note stores into it without a check for
  /// growth.
  mutable ReadSet reads_;
  mutable std::size_t read_count_ = 0;
  mutable std::size_t read_room_ = 0;
  /// The value an entry (slot or symbol) held when the round began, by
  /// identity: equal types are one node, and a node's id is never reused,
  /// so the kind and the node id tell whether the entry holds that type
  /// again without holding (and counting references to) the type itself.
  struct StartValue {
    std::uint64_t node;
    std::uint32_t index;
    zarn_hir::TypeKind kind;
    /// Whether it held one (`kind` and `node` are set only then).
    bool held;

    /// Whether `now` is the value the entry held.
    bool same_as(const TypeRef* now) const {
      if (now == nullptr) return !held;
      return held && kind == now->kind() && node == now->node_id();
    }
  };
  /// The start values noted in the round: the first `count` of the
  /// `room` entries at `values` (left uninitialised until noted), so that a
  /// note is one store (and nothing a store path would have to inline).
  struct StartList {
    std::unique_ptr<StartValue[]> values;
    std::size_t room = 0;
    std::size_t count = 0;
    /// Notes that the entry at `index` held `type` (null: none), written
    /// into its place field by field: a value built first and copied in
    /// goes through the stack.
    [[gnu::always_inline]] void note(std::uint32_t index, const TypeRef* type) {
      if (count == room) [[unlikely]] grow();
      StartValue& value = values[count++];
      value.index = index;
      if (type == nullptr) {
        value.node = 0;
        value.kind = zarn_hir::TypeKind::Unknown;
        value.held = false;
      } else {
        value.node = type->node_id();
        value.kind = type->kind();
        value.held = true;
      }
    }
    /// Doubles the room (its pages mapped in at once), keeping the noted.
    void grow();
    std::span<const StartValue> noted() const { return {values.get(), count}; }
  };
  StartList slot_starts_;
  StartList symbol_starts_;

 public:
  /// The last join of two object types the merges worked out, by the ids
  /// of the two nodes (never reused by another node, so an equal pair of
  /// ids is the same pair of types): a value joined into its slot and then
  /// from there into its variable joins the same pair twice, and the
  /// values of a run of similar objects (the links of a chain) join one
  /// pair over and over.
  struct ObjectJoinMemo {
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    TypeRef result;
    /// `helpers::join_types` into `out`, answered from the memo for the
    /// pair it holds (inline: a compare of two ids).
    [[gnu::always_inline]] void join_into(const TypeRef& left_type, const TypeRef& right_type,
                                          TypeRef& out) {
      if (left_type.kind() == zarn_hir::TypeKind::Object &&
          right_type.kind() == zarn_hir::TypeKind::Object && left_type.node_id() == left &&
          right_type.node_id() == right) {
        out = result;
        return;
      }
      join_afresh(left_type, right_type, out);
    }
    /// The join the memo holds for two objects, lent; null for any other
    /// pair.
    [[gnu::always_inline]] const TypeRef* held_join(const TypeRef& left_type,
                                                    const TypeRef& right_type) const {
      if (left_type.kind() == zarn_hir::TypeKind::Object &&
          right_type.kind() == zarn_hir::TypeKind::Object && left_type.node_id() == left &&
          right_type.node_id() == right) {
        return &result;
      }
      return nullptr;
    }
    /// The join worked out, and kept when it is of two objects.
    void join_afresh(const TypeRef& left_type, const TypeRef& right_type, TypeRef& out);
  };

 private:
  ObjectJoinMemo object_joins_;
};

}  // namespace zarn_db::infer
