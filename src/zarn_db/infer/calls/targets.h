// Which callables a call can reach, with their signatures: local functions
// and their overloads, function values held in variables, host functions,
// external signatures and methods.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_base/table_rooms.h"
#include "zarn_db/infer/context.h"
#include "zarn_db/overload.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer::calls::targets {

using zarn_hir::FunctionTypeRef;

/// One possible callee.
struct CallableTarget {
  /// Parameters (a method's receiver excluded) and return type, specialised
  /// for the call's argument types where generic.
  FunctionTypeRef signature;
  /// The function symbol of the file when the target is that function's
  /// own type; none otherwise.
  std::optional<SymbolId> symbol;

  friend bool operator==(const CallableTarget&, const CallableTarget&) = default;
};

/// The targets a call resolved to, shared by every call that resolved to
/// the same list (the calls of one overload list with equal argument
/// types) instead of copied per call, with their merged signature kept
/// beside them: it depends on the targets alone.
struct TargetList {
  std::vector<CallableTarget> targets;
  /// `signatures::merge_target_signatures` of the targets for
  /// `merged_count` arguments, once worked out (no count: not yet).
  mutable std::optional<std::size_t> merged_count;
  mutable std::optional<FunctionTypeRef> merged;
  /// (symbol, position) of each target of a symbol, by symbol, once asked
  /// for (`dirty_target_merges`).
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> by_symbol;
  mutable bool by_symbol_known = false;
  /// Whether the memo holds the list for its entries (`CallMemo::entry_lists`).
  mutable bool held_for_entries = false;
  /// The result type of a call of these targets (`shared_call_result`),
  /// once worked out: it depends on the targets alone.
  mutable std::optional<TypeRef> call_result;
};
using SharedTargets = std::shared_ptr<const TargetList>;

/// Call resolutions remembered per call site. An entry holds the state
/// entries (expression slots and symbols) its computation read and the
/// change count it was computed at; it stays valid while none of those
/// entries changed since, whatever else changed. A computation that read
/// too many entries to list (a call of thousands of arguments) is kept
/// without them: it stays valid only while nothing at all changed, which
/// spares the arguments' flows of one call resolving it once each.
struct CallMemo {
  /// A remembered result's reads: `count` reads of the memo's `read_pool`
  /// from `begin`, in a slice of `room` kept for them (a later list that
  /// fits is written over it, a longer one gets a slice at the pool's end),
  /// so that the entries need no list of their own to build and free.
  struct Remembered {
    bool valid = false;
    /// The reads were too many to keep.
    bool unlisted = false;
    std::uint16_t count = 0;
    std::uint16_t room = 0;
    std::uint32_t begin = 0;
    std::uint64_t stamp = 0;

    /// The change count at which the entry was last found to hold.
    mutable std::uint64_t checked = 0;

    inline bool holds(const WorkingState& state) const;
    /// Tells the recordings under way what the computation read, as if it
    /// had run again.
    inline void replay_reads(const WorkingState& state) const;
    /// Ends the recording begun at `mark` and keeps the result's reads.
    void remember(const WorkingState& state, std::size_t mark);
  };
  /// The reads of every `Remembered` (see there).
  WorkingState::ReadSet read_pool;
  std::span<const WorkingState::Read> reads_of(const Remembered& remembered) const {
    return std::span<const WorkingState::Read>(read_pool).subspan(remembered.begin,
                                                                  remembered.count);
  }
  struct Shared;
  struct Chosen;
  /// The records of a shared overload list that a call's targets were
  /// taken from, for the call's argument types (nodes of the maps below,
  /// which stay where they are): a call resolved again with the same
  /// argument types takes them again without looking them up. Null for a
  /// record not looked up.
  struct SharedNodes {
    Shared* by_arity = nullptr;
    Chosen* chosen = nullptr;
    Shared* own = nullptr;
  };
  struct alignas(64) Entry {
    /// The targets for the argument types `args_count` of `arg_pool` from
    /// `args_begin`, in a slice of `args_room` (`args_of`; the room is
    /// read only when the types are kept again).
    Remembered targets_memo;
    std::uint32_t args_begin = 0;
    std::uint16_t args_count = 0;
    std::uint16_t args_room = 0;
    /// `targets->targets` as a span, set with `targets`: a call whose
    /// remembered targets hold reads them from here, beside the rest that
    /// check reads, instead of through the list (spread over the heap).
    std::uint32_t targets_size = 0;
    /// Whether the call skips its first argument
    /// (`selection::skips_first_argument`), looked up once when first asked
    /// for (`call_skips_first`) instead of at every check, beside the rest
    /// the checks read: a flag saying it is known, and one saying it holds.
    std::uint8_t facts = 0;
    static constexpr std::uint8_t skip_known = 1;
    static constexpr std::uint8_t skips_first = 2;
    /// Whether symbols of the callee's name are visible at the call, as a
    /// lookup by name finds them: 0 not looked for yet, 1 none, 2 some.
    std::uint8_t callee_visible = 0;
    /// Of a `Fn("name")` call: whether the symbols of the name visible at
    /// the call are known (0 not yet), and whether they are all never
    /// assigned (1, then listed in the entry's `Rest`) or not (2). Which
    /// symbols are visible is fixed by the model: it is looked up once per
    /// call.
    std::uint8_t named_known = 0;
    const CallableTarget* targets_data = nullptr;
    /// Never null once `targets_memo` is valid. Held by the memo
    /// (`entry_lists`), so that the entries need no teardown of their own.
    const TargetList* targets = nullptr;

    std::span<const CallableTarget> targets_view() const {
      return std::span<const CallableTarget>(targets_data, targets_size);
    }
  };
  /// What an entry keeps that the checks of its remembered targets do not
  /// read, by the entry's place (`rest_of`). All zero bytes when new: the
  /// table is taken zeroed from the allocator, and the part of it no call
  /// writes is never touched.
  struct Rest {
    /// The call's merges of argument types into parameters, in the order
    /// the driver makes them, each as last found: `merge_count` of
    /// `merge_pool` from `merge_begin`, in a slice of `merge_room`
    /// (`quiet_merge`).
    std::uint32_t merge_begin = 0;
    std::uint32_t merge_count = 0;
    std::uint32_t merge_room = 0;
    /// The overload list whose shared targets (for the argument types)
    /// the entry's targets are, plus one; 0 when they were worked out
    /// otherwise.
    std::uint32_t list_after = 0;
    /// With a list: where in the list's records the targets were found.
    SharedNodes nodes;
    /// Of a `Fn("name")` call whose symbols are listed: `named_count` of
    /// `symbol_pool` from `named_begin`.
    std::uint32_t named_begin = 0;
    std::uint32_t named_count = 0;
    /// The binding step's last pass over the merges into the targets'
    /// parameters, when there is one to build on: its place in
    /// `bind_passes` plus one (0 for none). Few calls have one.
    std::uint32_t pass_after = 0;

    std::optional<std::uint32_t> from_list() const {
      if (list_after == 0) return std::nullopt;
      return list_after - 1;
    }
    void set_from_list(std::optional<std::uint32_t> list) { list_after = list ? *list + 1 : 0; }
  };
  static_assert(std::is_trivially_copyable_v<Rest> && std::is_trivially_destructible_v<Rest>);
  /// A table of records whose all-zero bytes are their first state: a
  /// large one lies in a room of its own (`take_zeroed_room`: one an
  /// earlier table of the thread left, cleared, else a fresh mapping); a
  /// small one on the heap.
  template <typename T>
  class ZeroTable {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

   public:
    ZeroTable() = default;
    ZeroTable(const ZeroTable&) = delete;
    ZeroTable& operator=(const ZeroTable&) = delete;
    ~ZeroTable() { release(); }

    std::size_t size() const noexcept { return size_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t at) { return data_[at]; }
    const T& operator[](std::size_t at) const { return data_[at]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    /// Makes it `count` long, all zero past those it held.
    void resize(std::size_t count);

   private:
    void release() noexcept;

    T* data_ = nullptr;
    std::size_t size_ = 0;
    /// The room of a large table; no data for a table on the heap.
    zarn_base::TableRoom room_;
  };
  ZeroTable<Rest> rests;
  Rest& rest_of(const Entry& entry) {
    return rests[static_cast<std::size_t>(&entry - entries.data())];
  }
  const Rest& rest_of(const Entry& entry) const {
    return rests[static_cast<std::size_t>(&entry - entries.data())];
  }
  /// Makes `count` entries (those there are kept).
  void make_entries(std::size_t count);
  // One cache line an entry: the checks of a call's remembered targets
  // read it alone.
  static_assert(sizeof(Entry) == 64);
  // A memo of a large file has hundreds of thousands of entries: they go
  // with their table, none visited one by one.
  static_assert(std::is_trivially_destructible_v<Entry>);
  /// Every list an entry has pointed to, each once: the entries point into
  /// them without holding them. A list an entry leaves stays until the
  /// memo goes (few do: a call's targets mostly come back as the list they
  /// were, or as a list other calls share).
  std::vector<SharedTargets> entry_lists;
  /// The one list of no targets: calls resolving to nothing (many) share
  /// it instead of each making a list of its own, and the entries pointing
  /// to an empty list point to it, leaving nothing to hold.
  const SharedTargets empty_list = std::make_shared<TargetList>();
  /// Sets the entry's `targets`, and the span kept beside it, to `list`
  /// (never null), which the memo holds from here on (or its own empty
  /// list in place of an empty one).
  void set_targets(Entry& entry, SharedTargets list) {
    entry.targets_size = static_cast<std::uint32_t>(list->targets.size());
    if (entry.targets_size == 0) {
      entry.targets = empty_list.get();
      entry.targets_data = nullptr;
      return;
    }
    entry.targets = list.get();
    entry.targets_data = list->targets.data();
    if (!list->held_for_entries) {
      list->held_for_entries = true;
      entry_lists.push_back(std::move(list));
    }
  }
  /// A recorded pass of the binding step (`note_target_merges`): the
  /// change count it began at, the argument types, how many merges came
  /// before the targets', and per target its symbol (`no_symbol` for none)
  /// and the index of its first merge. The merges depend on the targets'
  /// symbols alone, not on their signatures.
  struct BindPass {
    std::uint64_t start = 0;
    std::uint32_t direct = 0;
    ArgTypeList args;
    std::vector<std::uint32_t> symbols;
    std::vector<std::uint32_t> offsets;
    static constexpr std::uint32_t no_symbol = UINT32_MAX;
  };
  std::vector<BindPass> bind_passes;
  /// By position in the model's call table.
  ZeroTable<Entry> entries;
  /// The expected signature of a call of more than `many_arguments`
  /// arguments: the merged signature of `list` for `count` arguments, kept
  /// beside the list while what it read holds (no list: not kept), so that
  /// the flows of its many arguments share it instead of each comparing
  /// every argument's type. A call of fewer arguments compares them, and
  /// takes the merge kept beside its remembered targets.
  struct Expected {
    Remembered memo;
    const TargetList* list = nullptr;
    std::size_t count = 0;
  };
  static constexpr std::size_t many_arguments = 8;
  /// By position in the model's call table; few calls have one.
  std::unordered_map<std::uint32_t, Expected> expected;
  /// The visible symbols the `Fn("name")` entries name (`Rest::named_begin`).
  std::vector<SymbolId> symbol_pool;
  /// The argument types the entries' targets are for, as slices
  /// (`Entry::args_begin`): one pool instead of a list per call to build
  /// and free.
  ArgTypeList arg_pool;
  std::span<const std::optional<TypeRef>> args_of(const Entry& entry) const {
    return std::span<const std::optional<TypeRef>>(arg_pool).subspan(entry.args_begin,
                                                                     entry.args_count);
  }
  /// Keeps `args` (a list outside the pool) as the entry's argument types:
  /// over its own slice when they fit, else in a slice at the pool's end
  /// (the old one emptied). False when the pool has no room left for them.
  bool keep_args(Entry& entry, std::span<const std::optional<TypeRef>> args);
  /// A list of argument types to fill and hand on, reused from call to
  /// call: `take_scratch` lends it when it is not lent already (null
  /// then), `return_scratch` takes it back.
  ArgTypeList* take_scratch() {
    if (scratch_lent_) return nullptr;
    scratch_lent_ = true;
    return &scratch_;
  }
  void return_scratch() { scratch_lent_ = false; }
  /// The merges the entries keep, as slices (`Entry::merge_begin`).
  std::vector<WorkingState::QuietMerge> merge_pool;
  /// The `i`th merge of the entry, made room for when it has none yet (the
  /// merges are made in order: `i` is at most its count); null when the
  /// pool has no room left for it. A merge the entry has is read in place.
  WorkingState::QuietMerge* quiet_merge(Entry& entry, std::size_t i) {
    Rest& rest = rest_of(entry);
    if (i < rest.merge_count) return &merge_pool[rest.merge_begin + i];
    return new_quiet_merge(rest, i);
  }
  /// `quiet_merge` past the entry's merges: makes room for one more (which
  /// may move the pool).
  WorkingState::QuietMerge* new_quiet_merge(Rest& entry, std::size_t i);
  /// The slices of `merge_pool` that entries left for longer ones, emptied,
  /// by room (a power of two: `spare_merge_slices[k]` holds those of room
  /// 2 << k): an entry growing to that room takes one before the pool
  /// grows, so the pool keeps about the merges the entries hold instead of
  /// twice as many.
  std::vector<std::vector<std::uint32_t>> spare_merge_slices;

  /// The targets of one list of local function overloads
  /// (`FileIndex::overload_list`) for some argument types, shared by every
  /// call of that list: worked out once per change of the overloads'
  /// types instead of once per call. Only lists whose functions are never
  /// assigned take part, whose targets depend on nothing but their types.
  /// An entry `by_arity` holds the overloads' targets for every argument
  /// list of that many arguments, before choosing among them; it is
  /// used while every overload's targets depend on the count alone (no
  /// overload's signature has type parameters to specialise). `args` then
  /// holds that many empty types.
  struct SharedKey {
    std::uint32_t list = 0;
    bool has_args = false;
    bool by_arity = false;
    ArgTypeList args;
    friend bool operator==(const SharedKey&, const SharedKey&) = default;
  };
  /// A key looked up without building one: its argument types are those
  /// of `args` (with `kept`, only those whose flag is set, the others
  /// empty), or `blanks` empty types when `args` is none.
  struct SharedKeyRef {
    std::uint32_t list = 0;
    bool has_args = false;
    bool by_arity = false;
    const ArgTypeList* args = nullptr;
    std::size_t blanks = 0;
    /// One flag per argument of `args`, when given.
    const std::vector<std::uint8_t>* kept = nullptr;

    /// The key's argument type at `i` (`args` given).
    std::optional<TypeRef> arg(std::size_t i) const {
      if (kept != nullptr && (*kept)[i] == 0) return std::nullopt;
      return (*args)[i];
    }
    SharedKey key() const {
      if (args == nullptr) return SharedKey{list, has_args, by_arity, ArgTypeList(blanks)};
      if (kept == nullptr) return SharedKey{list, has_args, by_arity, *args};
      ArgTypeList some(args->size());
      for (std::size_t i = 0; i < some.size(); ++i) some[i] = arg(i);
      return SharedKey{list, has_args, by_arity, std::move(some)};
    }
  };
  struct SharedKeyHash {
    std::size_t operator()(const SharedKey& key) const;
    std::size_t operator()(const SharedKeyRef& key) const;
  };
  struct SharedKeyEq {
    bool operator()(const SharedKey& a, const SharedKey& b) const { return a == b; }
    bool operator()(const SharedKeyRef& a, const SharedKey& b) const {
      return same(a, b.list, b.has_args, b.by_arity, b.args);
    }
    /// Whether `a` is the key of those parts and argument types.
    static bool same(const SharedKeyRef& a, std::uint32_t list, bool has_args, bool by_arity,
                     std::span<const std::optional<TypeRef>> args);
    bool operator()(const SharedKey& a, const SharedKeyRef& b) const { return (*this)(b, a); }
  };
  /// Records found by a hash, which stay where they are until the table is
  /// cleared (others point to them, or hold them across lookups that add
  /// more). Looked up far more often than added to: an open-addressed table
  /// keeps each record's hash beside its address, so that a lookup reads
  /// one slot and the record it names (where a node-based map reads a
  /// bucket, the node before and the node), and looks at a record only of
  /// an equal hash. The records lie in blocks in the order they were
  /// added, freed block by block.
  template <typename Node>
  class RecordTable {
   public:
    RecordTable() = default;
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

    std::size_t size() const noexcept { return count_; }
    void clear() {
      slots_.clear();
      shift_ = 64;
      count_ = 0;
      blocks_.clear();
      block_size_ = 0;
      used_ = 0;
    }
    /// The record of `hash` that `same` accepts; null when none does.
    template <typename Same>
    Node* find(std::size_t hash, const Same& same) const {
      if (slots_.empty()) return nullptr;
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t at = home(hash);; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.node == nullptr) return nullptr;
        if (slot.hash == hash && same(*slot.node)) return slot.node;
      }
    }
    /// A new record (default made) of `hash`.
    Node& add(std::size_t hash) {
      // At most seven slots in eight taken.
      if ((count_ + 1) * 8 > slots_.size() * 7) grow();
      Node& node = new_node();
      place(Slot{hash, &node});
      ++count_;
      return node;
    }

   private:
    struct Slot {
      std::size_t hash = 0;
      /// Null for a free slot.
      Node* node = nullptr;
    };
    std::size_t home(std::size_t hash) const noexcept {
      return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void place(const Slot& slot) {
      const std::size_t mask = slots_.size() - 1;
      std::size_t at = home(slot.hash);
      while (slots_[at].node != nullptr) at = (at + 1) & mask;
      slots_[at] = slot;
    }
    void grow() {
      const std::size_t room = slots_.empty() ? 16 : 2 * slots_.size();
      std::vector<Slot> old(room);
      old.swap(slots_);
      shift_ = 64 - static_cast<unsigned>(std::countr_zero(room));
      for (const Slot& slot : old) {
        if (slot.node != nullptr) place(slot);
      }
    }
    Node& new_node() {
      if (used_ == block_size_) {
        // Blocks double up to a bound: a table of few records holds little.
        block_size_ = blocks_.empty() ? 4 : std::min<std::size_t>(2 * block_size_, 256);
        blocks_.push_back(std::make_unique<Node[]>(block_size_));
        used_ = 0;
      }
      return blocks_.back()[used_++];
    }

    std::vector<Slot> slots_;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
    std::vector<std::unique_ptr<Node[]>> blocks_;
    std::size_t block_size_ = 0;
    std::size_t used_ = 0;
  };
  /// Records by shared key, added when first asked for. The keys'
  /// argument types lie in one list of the map's, a slice per record:
  /// the records have no list of their own to build and free.
  template <typename Value>
  class SharedMap {
   public:
    std::size_t size() const noexcept { return table_.size(); }

    /// The record under `key`, added (with the key kept) when missing.
    Value& entry_of(const SharedKeyRef& key) {
      const std::size_t hash = SharedKeyHash{}(key);
      Node* found = table_.find(hash, [&](const Node& node) {
        return SharedKeyEq::same(key, node.list, node.has_args, node.by_arity,
                                 std::span<const std::optional<TypeRef>>(args_).subspan(
                                     node.args_begin, node.args_count));
      });
      if (found != nullptr) return found->value;
      Node& node = table_.add(hash);
      node.list = key.list;
      node.has_args = key.has_args;
      node.by_arity = key.by_arity;
      node.args_begin = args_.size();
      if (key.args == nullptr) {
        args_.resize(args_.size() + key.blanks);
      } else {
        for (std::size_t i = 0; i < key.args->size(); ++i) args_.push_back(key.arg(i));
      }
      node.args_count = args_.size() - node.args_begin;
      return node.value;
    }

   private:
    struct Node {
      std::uint32_t list = 0;
      bool has_args = false;
      bool by_arity = false;
      std::size_t args_begin = 0;
      std::size_t args_count = 0;
      Value value{};
    };
    RecordTable<Node> table_;
    ArgTypeList args_;
  };
  /// Records by a hash the caller worked out (and checks the record
  /// against): `operator[]` of a map from hashes, without the nodes.
  template <typename Value>
  class HashedRecords {
   public:
    std::size_t size() const noexcept { return table_.size(); }
    void clear() { table_.clear(); }
    Value& operator[](std::size_t hash) {
      Value* found = table_.find(hash, [](const Value&) { return true; });
      return found != nullptr ? *found : table_.add(hash);
    }

   private:
    RecordTable<Value> table_;
  };
  /// The entry of `map` under `key`, added when missing; the key is built
  /// only then.
  template <typename Value>
  static Value& entry_of(SharedMap<Value>& map, const SharedKeyRef& key) {
    return map.entry_of(key);
  }
  struct SymbolTargets;
  struct Shared {
    bool valid = false;
    std::uint64_t stamp = 0;
    /// The change count at which it was last found to hold.
    std::uint64_t checked = 0;
    /// Never null once valid.
    SharedTargets targets;
    /// What the entry keeps per overload of the list, all of it in one
    /// record: bringing an overload up to date reads one place, and the
    /// entry holds one block for all its overloads.
    struct Overload {
      /// Its own targets (those kept in `symbol_targets`, not a copy).
      const std::vector<CallableTarget>* found = nullptr;
      /// The `symbol_targets` record `found` is of, none when it had no
      /// targets for the arguments; with `shape`, which part of the
      /// argument types its key holds (the overload's projection), so that
      /// while the overload projects the arguments alike the record is
      /// taken again without looking it up.
      SymbolTargets* record = nullptr;
      /// The change count `found` was found at.
      std::uint64_t stamp = 0;
      std::uint64_t shape = 0;
      /// The `version` of the record `found` was last taken at (0 without
      /// a record). While every overload gives the record and version it
      /// gave, the targets stand as they are.
      std::uint64_t version = 0;
      /// Whether `found` was found.
      std::uint8_t valid = 0;
      /// Whether `found_score` holds its score (see there).
      std::uint8_t scored = 0;
      /// While the entry is brought up to date: whether its targets
      /// changed (another record, or its record worked out again);
      /// `moved_list` names the overloads marked, in no order, so that the
      /// marks are cleared without going through every overload.
      std::uint8_t moved = 0;
      /// Whether `found` is at most one target of its own symbol, as last
      /// looked at (see `not_own`).
      std::uint8_t own = 1;
      /// Of a `by_arity` entry: whether its targets depend on the argument
      /// count alone (see `not_by_count`).
      std::uint8_t by_count_only = 1;
    };
    /// One per overload of the list, once the entry was brought up to date.
    std::vector<Overload> overloads;
    /// Of a `by_arity` entry: whether `Overload::by_count_only` was set up
    /// for the overloads.
    bool by_count_known = false;
    /// Of an entry for argument types (not `by_arity`) whose overloads each
    /// give at most one target, of their own symbol (none repeats another,
    /// so removing repeats keeps them all): per overload, the score of its
    /// target against the arguments as last worked out (`Overload::scored`
    /// says whether it is; empty when none is), and the overloads whose
    /// targets `targets` holds, in order. Only the overloads whose targets
    /// changed are scored again, and the list is built again only when the
    /// choice or a chosen overload's targets changed.
    std::vector<overload::SignatureScore> found_score;
    std::vector<std::uint32_t> chosen;
    /// The best score among the overloads `chosen` was taken from (none
    /// when no overload had the arguments' arity), so that a choice made
    /// again after a few overloads changed looks at those alone: the
    /// others score as they did.
    std::optional<overload::SignatureScore> top;
    std::vector<std::uint32_t> moved_list;
    /// How many overloads are not `Overload::own`. Kept up to date for the
    /// overloads visited, so that whether the entry's choice is made among
    /// own targets needs no walk over all.
    std::size_t not_own = 0;
    /// Of a `by_arity` entry: whether its targets depend on the argument
    /// count alone, and how often they were worked out (the choices made
    /// from them name the count they were made from).
    bool arity_only = false;
    std::uint64_t version = 0;
    /// Of a `by_arity` entry: how many overloads are not
    /// `Overload::by_count_only`, kept up to date for the overloads whose
    /// types changed.
    std::size_t not_by_count = 0;
  };
  SharedMap<Shared> shared;
  /// Per overload list, its `by_arity` entries of fewer than `arity_slots`
  /// arguments (records of `shared`, which stay where they are), null
  /// until first asked for: most calls take few arguments, and find their
  /// entry here without hashing a key.
  static constexpr std::size_t arity_slots = 4;
  std::vector<std::array<Shared*, arity_slots>> by_arity_slots;
  /// Per overload list: which of its overloads' types changed, and when,
  /// so that an entry of the list brought up to date walks only the
  /// overloads that changed since it last was instead of all of them.
  /// Found by comparing each overload against the list's last look, once
  /// per change of the list's group, whichever entry asks first. Each
  /// overload is listed once, at its latest change, in the order of those
  /// changes: an overload changing again and again (a parameter widened by
  /// call after call) moves to the end instead of filling the record, so
  /// the entries walk what changed since, never the whole list.
  struct ListChanges {
    static constexpr std::uint32_t none = UINT32_MAX;
    bool started = false;
    /// The change count of the last look.
    std::uint64_t looked = 0;
    /// Entries brought up to date before this change count (when the
    /// record started) walk all the overloads.
    std::uint64_t floor = 0;
    /// Per overload: the change count of the look that found it changed
    /// last (it changed after the look before and at most at this one; 0
    /// when none did), and its parameter count as of that change (or of
    /// the record's start, before any) when it is a function taking part
    /// in calls by its count, else -1: an entry of another count, which had
    /// no targets from the overload, has none again.
    std::vector<std::uint64_t> stamp;
    std::vector<std::int32_t> arity;
    /// The overloads found changed, oldest change first, linked by
    /// position.
    std::vector<std::uint32_t> older;
    std::vector<std::uint32_t> newer;
    std::uint32_t oldest = none;
    std::uint32_t newest = none;

    /// Counts the changes of `arity`.
    std::uint64_t arity_epoch = 0;
    /// The overloads that take part in calls of a count: those of that
    /// count and those of none, in order, as `of_count` last found them
    /// (at `epoch` of `arity`).
    struct OfCount {
      std::int32_t count = 0;
      std::uint64_t epoch = 0;
      std::vector<std::uint32_t> at;
    };
    std::vector<OfCount> counts;

    /// The overloads taking part in calls of `count` arguments, by `arity`
    /// (which holds every overload's count while the record is kept up).
    const std::vector<std::uint32_t>& of_count(std::int32_t count) {
      OfCount* found = nullptr;
      for (OfCount& known : counts) {
        if (known.count == count) found = &known;
      }
      if (found == nullptr) {
        found = &counts.emplace_back();
        found->count = count;
        found->epoch = arity_epoch + 1;
      }
      if (found->epoch != arity_epoch) {
        found->at.clear();
        for (std::size_t i = 0; i < arity.size(); ++i) {
          if (arity[i] == count || arity[i] < 0) found->at.push_back(static_cast<std::uint32_t>(i));
        }
        found->epoch = arity_epoch;
      }
      return found->at;
    }

    /// Notes that the overload at `i` changed, found at change count `at`.
    void note(std::uint32_t i, std::uint64_t at, std::int32_t count) {
      if (arity[i] != count) ++arity_epoch;
      if (stamp[i] != 0) {
        // Unlinked from where its last change put it.
        if (older[i] != none) newer[older[i]] = newer[i];
        if (newer[i] != none) older[newer[i]] = older[i];
        if (oldest == i) oldest = newer[i];
        if (newest == i) newest = older[i];
      }
      stamp[i] = at;
      arity[i] = count;
      older[i] = newest;
      newer[i] = none;
      if (newest != none) newer[newest] = i;
      newest = i;
      if (oldest == none) oldest = i;
    }
  };
  std::vector<ListChanges> list_changes;
  /// The targets chosen for one argument list (by its types) from a
  /// `by_arity` entry, and the entry's `version` they were chosen from.
  struct Chosen {
    bool valid = false;
    std::uint64_t version = 0;
    /// The `by_arity` entry's own list when the choice keeps all of it.
    SharedTargets targets;
  };
  SharedMap<Chosen> chosen;

  /// Per overload list: the type a plain use of the function name has
  /// (the overloads' types as one ambiguous type), worked out again only
  /// when one of the overloads' types changed.
  struct SetType {
    bool valid = false;
    std::uint64_t stamp = 0;
    std::uint64_t checked = 0;
    WorkingState::ReadSet reads;
    std::optional<TypeRef> type;
  };
  std::vector<SetType> set_types;
  /// Merged signatures of lists of targets
  /// (`signatures::merge_target_signatures`), by the hash of the merged
  /// signatures and the argument count; an entry holds the signatures it
  /// merged, and a list of equal hash but other signatures replaces it.
  struct Merge {
    bool valid = false;
    std::optional<std::size_t> arg_count;
    std::vector<FunctionTypeRef> signatures;
    std::optional<FunctionTypeRef> merged;
  };
  HashedRecords<Merge> merges;
  /// The targets of a name looked up by itself (`Fn("name")`, or a call by
  /// a name that is not a local function) when every visible symbol of the
  /// name is never assigned: they depend on those symbols' types and the
  /// argument types alone, so every use seeing the same symbols with the
  /// same argument types shares them. By a hash of the symbols and the
  /// argument types; an entry holds what it was made from, and one of equal
  /// hash but other symbols or arguments replaces it.
  struct Named {
    bool valid = false;
    std::vector<SymbolId> symbols;
    bool has_args = false;
    ArgTypeList args;
    /// The symbols' reads (all that working the targets out reads), and
    /// the change count they were last found unchanged at.
    WorkingState::ReadSet reads;
    std::uint64_t stamp = 0;
    std::vector<CallableTarget> targets;
    /// `signatures::merge_target_signatures` of the targets without an
    /// argument count (the type of `Fn("name")`), once worked out for them.
    bool merged_valid = false;
    std::optional<FunctionTypeRef> merged;
  };
  HashedRecords<Named> named;
  /// The targets of a name no visible symbol declares (host functions and
  /// the external signature of that name), which depend on the name and
  /// the argument types alone. By a hash of both; an entry holds what it
  /// was made from, and one of equal hash but another name or other
  /// arguments replaces it.
  struct HostNamed {
    bool valid = false;
    std::string name;
    bool has_args = false;
    ArgTypeList args;
    std::vector<CallableTarget> targets;
    /// The targets as a list calls share, once one asked for it.
    SharedTargets list;
  };
  HashedRecords<HostNamed> host_named;
  /// Per overload list: its symbols' reads, and whether the list takes
  /// part (0 not yet known, 1 yes, 2 no).
  std::vector<WorkingState::ReadSet> list_reads;
  std::vector<std::uint8_t> list_shared;

  /// Per overload list: which of its functions' parameters changed, and
  /// when, so that a call of the list merges again only into those changed
  /// since its last pass. Found by comparing every parameter's version
  /// against the last look, once per change of the list's parameter group,
  /// whichever call asks first. `log` holds (change count of the look,
  /// parameter) in the order found; a parameter found again has only its
  /// latest place counted (`latest`), and the stale places are dropped
  /// once they outnumber the parameters.
  struct ParamLog {
    bool built = false;
    std::uint64_t seen = 0;
    /// The parameters of the list's functions in order, with the function
    /// and the position of each.
    std::vector<SymbolId> params;
    std::vector<SymbolId> owner;
    std::vector<std::uint32_t> position;
    std::vector<std::uint32_t> latest;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> log;
  };
  std::vector<ParamLog> param_logs;

  /// Per function symbol: the function type its signature was last looked
  /// at for, and whether that signature mentions type parameters. Without
  /// any, every call of the arguments' arity gets the signature as it
  /// stands, so it is not specialised again per call.
  struct SignatureOf {
    bool known = false;
    bool generic = false;
    /// Per parameter: whether it mentions a type parameter.
    std::vector<std::uint8_t> generic_params;
    /// Counts the changes of `generic_params`.
    std::uint64_t params_epoch = 0;
    /// The type parameters it mentions, in the order specialising it
    /// collects them (its parameters, then its return type).
    std::vector<std::string> names;
    /// Whether its return type mentions a type parameter.
    bool generic_ret = false;
    TypeRef type;
  };
  /// The records of the function symbols looked at, in the order first
  /// looked at (they stay where they are), found by `signature_slots`: per
  /// symbol of the model, its record's place plus one (0 for none yet).
  /// Few symbols are functions called with a memo: the records are not
  /// kept (nor walked when the memo goes) for every symbol.
  std::deque<SignatureOf> signatures;
  std::vector<std::uint32_t> signature_slots;
  /// The record of `symbol` (of the model's `symbols` symbols), made when
  /// it has none.
  SignatureOf& signature_of(SymbolId symbol, std::size_t symbols);

  /// Specialisations of generic function signatures for argument types,
  /// by what they depend on: the parameters that mention type parameters
  /// (which bind them from the arguments at their positions), those
  /// arguments, and the return type when it mentions one. The other
  /// parameters and a plain return type come out as they are, so a
  /// signature that changed only there, or another function's signature
  /// of the same generic parts, is not specialised again: its specialised
  /// parts are taken from here. By a hash of the key; an entry holds its
  /// key, and one of equal hash but another key replaces it. Signatures of
  /// more than `positions` generic parameters are not kept.
  struct Specialised {
    static constexpr std::size_t positions = 4;
    /// The parameter count, and which parameters are generic (a bit each).
    std::uint32_t count = 0;
    std::uint32_t generic = 0;
    bool generic_ret = false;
    /// The key: per generic parameter in order, its type and the argument
    /// there; the return type when generic.
    std::array<TypeRef, positions> params{};
    std::array<std::optional<TypeRef>, positions> args{};
    TypeRef ret;
    /// The specialised parameters at the generic positions, in order, and
    /// the specialised return type when generic.
    std::array<TypeRef, positions> out_params{};
    TypeRef out_ret;
  };
  HashedRecords<Specialised> specialised;

  /// The bindings of specialisations of generic function signatures
  /// (`generics::bind_arg_types`), by what they depend on: the signature's
  /// type parameter names, the binding parts of each parameter mentioning
  /// one (`generics::append_binding_parts`) and the arguments there. A
  /// signature whose parameters widened by members naming no type
  /// parameter (a parameter taking in its calls' plain argument types)
  /// binds as before, and only its substitution is made again. By a hash of
  /// the key; an entry holds its key, and one of equal hash but another key
  /// replaces it.
  struct BoundParts {
    bool valid = false;
    std::vector<std::string> names;
    /// Per parameter mentioning a type parameter, in order: how many of
    /// `parts` are its own, and its argument.
    std::vector<std::uint32_t> counts;
    std::vector<TypeRef> parts;
    std::vector<std::optional<TypeRef>> args;
    /// The bindings, one slot per name.
    std::vector<std::optional<TypeRef>> bindings;
  };
  HashedRecords<BoundParts> bound_parts;

  /// The targets of one overload of a shared list (keyed by its symbol in
  /// `list`, and the part of the argument types they depend on), valid
  /// while the symbol's type is unchanged since `stamp`.
  struct SymbolTargets {
    bool valid = false;
    std::uint64_t stamp = 0;
    /// Counts the changes of `targets`.
    std::uint64_t version = 0;
    std::vector<CallableTarget> targets;
  };
  SharedMap<SymbolTargets> symbol_targets;

  /// Merges of argument types into the parameters of a shared list's
  /// targets, by list, whether the call skips its first argument (kept in
  /// `by_arity`) and argument types: valid while neither the overloads
  /// nor their parameters changed since `stamp`, when they last changed
  /// nothing. Every call of that list with those argument types makes the
  /// same merges.
  struct Bound {
    bool valid = false;
    std::uint64_t stamp = 0;
  };
  SharedMap<Bound> bound;

  /// Per symbol: types found to change nothing when merged into it, while
  /// it holds the value of symbol version `version`. Any call merging one
  /// of them into the symbol again at that version would change nothing
  /// either: the join is a function of the two types alone. A few types per
  /// symbol, the oldest replaced. The types are kept by their words (equal
  /// types share one word while held), and held by `quiet_held`: the table
  /// has no types of its own to let go when the memo goes.
  struct QuietTypes {
    static constexpr std::size_t kept = 4;
    std::uint64_t version = 0;
    std::uint8_t count = 0;
    std::uint8_t next = 0;
    std::array<std::uintptr_t, kept> words{};

    bool holds(std::uint64_t at, const TypeRef& type) const {
      if (count == 0 || at != version) return false;
      for (std::size_t i = 0; i < count; ++i) {
        if (words[i] == type.word()) return true;
      }
      return false;
    }
    void add(std::uint64_t at, const TypeRef& type) {
      if (at != version) {
        version = at;
        count = 0;
        next = 0;
      }
      words[next] = type.word();
      next = static_cast<std::uint8_t>((next + 1) % kept);
      if (count < kept) ++count;
    }
  };
  static_assert(std::is_trivially_destructible_v<QuietTypes>);
  std::vector<QuietTypes> quiet_types;
  /// Every type with a node of its own given to a `QuietTypes`, held until
  /// the memo goes: no word a table keeps is taken by another type
  /// meanwhile. (The types of no node of their own have fixed words.)
  std::vector<TypeRef> quiet_held;

 private:
  ArgTypeList scratch_;
  bool scratch_lent_ = false;
  /// The record `signature_of` last gave, and its symbol.
  SymbolId last_signature_symbol_;
  SignatureOf* last_signature_ = nullptr;
};

inline bool CallMemo::Remembered::holds(const WorkingState& state) const {
  if (!valid) return false;
  if (checked == state.changes()) return true;
  if (unlisted || !state.reads_unchanged(state.call_memo().reads_of(*this), stamp)) return false;
  checked = state.changes();
  return true;
}

inline void CallMemo::Remembered::replay_reads(const WorkingState& state) const {
  if (unlisted) {
    state.note_too_many_reads();
  } else {
    state.add_reads(state.call_memo().reads_of(*this));
  }
}

/// The merges of a call's argument types into its function targets'
/// parameters (the driver's binding step): `begin_target_binding` tells
/// whether they can be skipped, as the same merges were found to change
/// nothing since (by another call of the same overload list and argument
/// types); `end_target_binding` notes what the merges made, when they ran.
struct TargetBinding {
  bool skip = false;
  CallMemo::Bound* entry = nullptr;
  std::uint64_t changes = 0;
  std::size_t targets = 0;
  /// The overloads' group and their parameters' group.
  std::array<WorkingState::Read, 2> reads{};
};
/// Call after `callable_targets_view` of the call with `args`.
TargetBinding begin_target_binding(const InferContext& ctx, const WorkingState& state,
                                   const zarn_hir::CallSite& call, const ArgTypeList& args);
void end_target_binding(const WorkingState& state, const TargetBinding& binding);
/// How many targets of shared lists this thread merged argument types into
/// (their merges not skipped): tests compare the counts of growing inputs.
std::uint64_t target_binding_visits() noexcept;

/// A merge of the binding step into a target's parameter: its place in the
/// call's merges, the parameter and the argument's position.
struct TargetMerge {
  std::uint32_t index = 0;
  SymbolId parameter;
  std::uint32_t position = 0;
};
/// The merges into the targets' parameters (`targets`, for `args`) of a
/// call that may change something, put into `out` in order: those into
/// parameters changed since the call's last pass over all of them. Every
/// other merge changed nothing then into the value its parameter still
/// holds, and would change nothing again. False when there is no such
/// pass to build on (other targets or argument types, or `direct` merges
/// before the targets' where it had another count): then every merge is
/// made, and `note_target_merges` records the pass. A pass that builds on
/// the last one begins at `start` (the change count before the call's
/// merges), which the call's next pass builds on.
bool dirty_target_merges(const InferContext& ctx, const WorkingState& state,
                         CallMemo::Entry& entry, const ArgTypeList& args, std::size_t direct,
                         std::span<const CallableTarget> targets, std::uint64_t start,
                         std::vector<TargetMerge>& out);
/// Records a pass over all of a call's merges into its targets'
/// parameters, begun at `start`: `total` is how many merges the call made.
void note_target_merges(const InferContext& ctx, const WorkingState& state,
                        CallMemo::Entry& entry, const ArgTypeList& args, std::size_t direct,
                        std::span<const CallableTarget> targets, std::size_t total,
                        std::uint64_t start);
/// How many of this thread's binding passes over a call's targets built on
/// the call's last pass (`dirty_target_merges` answered): tests check that
/// the differential programs take that path.
std::uint64_t target_merge_passes_built_on() noexcept;
/// How many merges of argument types into parameters the binding step of
/// this thread looked at (whether found quiet inline or worked out): tests
/// compare the counts of growing inputs.
inline thread_local std::uint64_t binding_merge_visit_count = 0;
inline std::uint64_t binding_merge_visits() noexcept { return binding_merge_visit_count; }

/// Whether merging `type` into `symbol` while it holds its value of
/// version `version` was found to change nothing (by any call). Counts the
/// merges it cannot answer, which the caller works out.
bool known_quiet_merge(const WorkingState& state, SymbolId symbol, std::uint64_t version,
                       const TypeRef& type);
/// Notes that the merge changed nothing.
void note_quiet_merge(const WorkingState& state, SymbolId symbol, std::uint64_t version,
                      const TypeRef& type);
/// How many merges of argument types into parameters this thread worked
/// out (not answered by `known_quiet_merge`): tests compare the counts of
/// growing inputs.
std::uint64_t parameter_merge_visits() noexcept;

/// How many overloads this thread has expanded into targets so far, and
/// how many function signatures it specialised for a call's arguments on
/// the way: tests compare the counts of growing inputs.
std::uint64_t overload_visits() noexcept;
std::uint64_t signature_builds() noexcept;
/// How many specialised signatures of generic functions this thread took
/// from `CallMemo::specialised` instead of specialising them again.
std::uint64_t specialisations_reused() noexcept;
/// How many specialisations this thread substituted with the bindings of
/// an earlier one (`CallMemo::bound_parts`) instead of binding again.
std::uint64_t bindings_reused() noexcept;
/// How many symbols this thread has expanded into the targets of a name
/// looked up by itself (`Fn("name")`, calls by a name that is not a local
/// function): tests compare the counts of growing inputs.
std::uint64_t named_symbol_visits() noexcept;
/// How many times this thread worked out the targets of a name no visible
/// symbol declares (host functions, external signatures): tests compare
/// the counts of growing inputs.
std::uint64_t host_named_builds() noexcept;
/// How many calls this thread resolved again from the records of their
/// overload list alone (their argument types unchanged since the last
/// resolution): tests check that the shortcut is taken.
std::uint64_t list_reresolutions() noexcept;
/// How many targets this thread has put into lists of call targets (each
/// list built once, however many calls share it): tests compare the counts
/// of growing inputs.
std::uint64_t listed_targets() noexcept;
/// How many overload types this thread has gathered into the types of
/// function names (`overload_set_type`): tests compare the counts of
/// growing inputs.
std::uint64_t overload_set_visits() noexcept;
/// How many overload types this thread has checked for changes (or noted
/// as read) to take a remembered answer of a whole overload list: tests
/// compare the counts of growing inputs.
std::uint64_t overload_read_visits() noexcept;
/// How many overloads this thread has walked to bring shared entries of
/// overload lists up to date (each an overload of a list looked at for
/// one entry): tests compare the counts of growing inputs.
std::uint64_t shared_overload_walks() noexcept;
/// How many steps over single overloads of a list this thread took to
/// bring shared entries of overload lists up to date and to choose among
/// their targets (overloads walked, compared, scored or merged into a
/// choice): tests compare it with the calls resolved, at growing lists.
/// The steps of setting up an entry (for argument types no call of the
/// list had before, which looks at every overload once) are counted
/// apart, by `group_setup_steps`.
std::uint64_t group_member_steps() noexcept;
std::uint64_t group_setup_steps() noexcept;
/// How many call resolutions this thread asked for
/// (`callable_targets_view`, whether answered from memory or not).
std::uint64_t call_resolutions() noexcept;

/// The result type of a call whose targets `callable_targets_view` just gave
/// (`targets`): the targets' return types as one ambiguous type (a single
/// target's own return type when that is not ambiguous), worked out once
/// per list of targets the memo holds and kept beside it, for every call
/// that resolved to that list. Null when the targets are not such a list
/// (no memo, or none): the caller joins them itself.
const TypeRef* shared_call_result(const InferContext& ctx, const WorkingState& state,
                                  const zarn_hir::CallSite& call,
                                  std::span<const CallableTarget> targets);
/// How many return types of targets this thread joined into the result
/// types of lists of targets (`shared_call_result`, each list once):
/// tests compare the counts of growing inputs.
std::uint64_t call_result_members_joined() noexcept;

/// The type of a Name expression naming a local function: its visible
/// overloads' types (inferred, else annotated) as one ambiguous type; none
/// when no overload has a type yet. Shared by every use of the name that
/// sees the same overloads, and built again only when one of their types
/// changed.
std::optional<TypeRef> overload_set_type(const InferContext& ctx, const WorkingState& state,
                                         ExprId expr);

/// `call_memo_entry` once the memo has no entries for the model's table
/// yet: makes them.
CallMemo::Entry* make_call_memo_entries(const InferContext& ctx, const WorkingState& state,
                                        const zarn_hir::CallSite& call);

/// The memo entry of a call of the model's table; none when the state does
/// not remember resolutions.
inline CallMemo::Entry* call_memo_entry(const InferContext& ctx, const WorkingState& state,
                                        const zarn_hir::CallSite& call) {
  if (!state.use_memos) return nullptr;
  // Keyed by the call's position in the model's table; a call site from
  // elsewhere is not remembered.
  const auto& table = ctx.hir.calls.raw();
  const std::less<const zarn_hir::CallSite*> before;
  if (table.empty() || before(&call, table.data()) || !before(&call, table.data() + table.size())) {
    return nullptr;
  }
  auto& entries = state.call_memo().entries;
  if (entries.size() != table.size()) [[unlikely]] {
    return make_call_memo_entries(ctx, state, call);
  }
  return &entries[static_cast<std::size_t>(&call - table.data())];
}

/// `selection::skips_first_argument` of the call, from its entry's `facts`
/// (looked up when not known yet).
bool call_skips_first(const InferContext& ctx, CallMemo::Entry& entry,
                      const zarn_hir::CallSite& call);

/// The targets of a call site, in source order without duplicates. The
/// argument types, when given, are those of every argument of the call.
std::vector<CallableTarget> callable_targets_for_call(const InferContext& ctx,
                                                      const WorkingState& state,
                                                      const zarn_hir::CallSite& call,
                                                      const ArgTypeList* arg_types);

/// As `callable_targets_for_call`, without copying a remembered answer:
/// the view holds until this call site is resolved again. Without a memo
/// the targets are computed into `storage`.
std::span<const CallableTarget> callable_targets_view(const InferContext& ctx,
                                                      const WorkingState& state,
                                                      const zarn_hir::CallSite& call,
                                                      const ArgTypeList* arg_types,
                                                      std::vector<CallableTarget>& storage);

/// Symbols whose uses are being expanded; a symbol met again on the stack
/// contributes nothing, which cuts recursive definitions (`f = f`).
using VisitingStack = std::vector<SymbolId>;

/// The targets of `name` written at `offset`: the visible symbols of that
/// name, else the host functions and the external signature of that name.
/// The stack is carried through (give an empty one at the top level).
std::vector<CallableTarget> named_callable_targets_at_offset(const InferContext& ctx,
                                                             const WorkingState& state,
                                                             std::string_view name,
                                                             zarn_hir::TextSize offset,
                                                             const ArgTypeList* arg_types,
                                                             VisitingStack& visiting);

/// `signatures::merge_target_signatures` of `named_callable_targets_at_offset`
/// without argument types (the type of `Fn("name")`): kept beside the
/// targets while they are shared and stand, instead of copied and merged
/// again per use.
std::optional<FunctionTypeRef> named_callable_signature_at_offset(const InferContext& ctx,
                                                                  const WorkingState& state,
                                                                  std::string_view name,
                                                                  zarn_hir::TextSize offset,
                                                                  VisitingStack& visiting);

/// `named_callable_signature_at_offset` of `name` at the call, at the top
/// level (nothing being expanded): the symbols visible there are looked up
/// once per call instead of at every evaluation.
std::optional<FunctionTypeRef> named_callable_signature_for_call(const InferContext& ctx,
                                                                 const WorkingState& state,
                                                                 const zarn_hir::CallSite& call,
                                                                 std::string_view name);

/// Appends the universal method `name` when the argument count fits.
void builtin_universal_method_targets(std::string_view name, const ArgTypeList* arg_types,
                                      std::vector<CallableTarget>& targets);

/// Appends the imported methods `name` whose receiver matches.
void imported_method_targets_for_name(std::span<const ImportedMethodSignature> methods,
                                      std::string_view name, const TypeRef& receiver,
                                      const ArgTypeList* arg_types,
                                      std::vector<CallableTarget>& targets);

/// The merged signature of the imported methods a member access names.
std::optional<FunctionTypeRef> imported_method_signature_for_expr(const InferContext& ctx,
                                                                  const WorkingState& state,
                                                                  ExprId expr,
                                                                  const ArgTypeList* arg_types);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const CallableTarget& target);

}  // namespace zarn_db::infer::calls::targets
