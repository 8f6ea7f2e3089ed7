#include "zarn_db/infer/helpers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Every operation here recurses over type structure only. `TypeRef` bounds
// the depth of every type at construction, so the recursion depth is bounded
// by that limit (a join of two types recurses no deeper than the shallower
// of them, plus one), and a result that would exceed the bound is built as
// `Unknown` by the factories.

namespace zarn_db::infer::helpers {

using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::TypeKind;

bool is_vague_element(const TypeRef& type) noexcept {
  return type.kind() == TypeKind::Unknown || type.kind() == TypeKind::Never;
}

bool is_uninformed_array(const TypeRef& type) noexcept {
  return type.kind() == TypeKind::Array && is_vague_element(type.element());
}

bool is_informed_array(const TypeRef& type) noexcept {
  return type.kind() == TypeKind::Array && !is_vague_element(type.element());
}

bool is_int_like_key(const TypeRef& key) noexcept {
  return is_vague_element(key) || key.kind() == TypeKind::Int;
}

bool is_empty_object(const TypeRef& type) noexcept {
  return type.kind() == TypeKind::Object && type.fields().empty();
}

namespace {

bool is_container(const TypeRef& type) noexcept {
  return type.kind() == TypeKind::Object || type.kind() == TypeKind::Array ||
         type.kind() == TypeKind::Map;
}

TypeRef join_objects(const TypeRef& left, const TypeRef& right) {
  // Both field lists are sorted by name: merge them. A merge that gives
  // one side's fields as they were gives that side itself, so a type that
  // only gained information at its leaves is not built again level by
  // level (nor anything allocated when the fields are few).
  auto l = left.fields();
  auto r = right.fields();
  constexpr std::size_t inline_fields = 4;
  const std::size_t common = std::min(l.size(), r.size());
  TypeRef inline_joins[inline_fields];
  std::vector<TypeRef> heap_joins;
  if (common > inline_fields) heap_joins.resize(common);
  TypeRef* joins = common > inline_fields ? heap_joins.data() : inline_joins;
  std::size_t matched = 0;
  bool is_left = true;
  bool is_right = true;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < l.size() && j < r.size()) {
    if (l[i].name < r[j].name) {
      ++i;
      is_right = false;
    } else if (r[j].name < l[i].name) {
      ++j;
      is_left = false;
    } else {
      TypeRef joined = join_types(l[i].type, r[j].type);
      is_left = is_left && joined == l[i].type;
      is_right = is_right && joined == r[j].type;
      joins[matched++] = std::move(joined);
      ++i;
      ++j;
    }
  }
  // Fields left over on one side are not on the other.
  if (i < l.size()) is_right = false;
  if (j < r.size()) is_left = false;
  if (is_right) return right;
  if (is_left) return left;
  std::vector<ObjectField> merged;
  merged.reserve(l.size() + r.size() - matched);
  i = 0;
  j = 0;
  std::size_t k = 0;
  while (i < l.size() || j < r.size()) {
    if (j == r.size() || (i < l.size() && l[i].name < r[j].name)) {
      merged.push_back(l[i++]);
    } else if (i == l.size() || r[j].name < l[i].name) {
      merged.push_back(r[j++]);
    } else {
      merged.push_back(ObjectField{l[i].name, std::move(joins[k++])});
      ++i;
      ++j;
    }
  }
  return TypeRef::object(std::move(merged));
}

/// Shared steps of the union and ambiguous member lists; `flatten` is the
/// kind whose members are spliced in.
template <class Push>
void push_member(std::vector<TypeRef>& members, const TypeRef& ty, TypeKind flatten, Push push) {
  if (ty.kind() == flatten) {
    for (const TypeRef& member : ty.members()) push(members, member);
    return;
  }
  if (members.empty()) {
    members.push_back(ty);
    return;
  }
  // An equal member makes the list complete already. Checked before the
  // array replacement so that replacing an uninformed array never creates a
  // second copy of a member that is already present.
  for (const TypeRef& member : members) {
    if (member == ty) return;
  }
  if (is_informed_array(ty)) {
    for (TypeRef& member : members) {
      if (is_uninformed_array(member)) {
        member = ty;
        return;
      }
    }
  } else if (is_uninformed_array(ty)) {
    for (const TypeRef& member : members) {
      if (is_informed_array(member)) return;
    }
  }
  members.push_back(ty);
}

thread_local std::uint64_t member_step_count = 0;

/// A flat member list built as `push_member` builds one, member by member,
/// in time linear in the members pushed: past a few members, the members
/// are found by identity (equal types are one shared node) through an open
/// table of their positions, hashed by the types' own hashes, instead of a
/// scan; and the array rules read the positions of the uninformed arrays
/// (in order) and the count of informed ones.
class MemberList {
 public:
  explicit MemberList(TypeKind flatten) : flatten_(flatten) {}

  void reserve(std::size_t count) { members_.reserve(count); }

  void push(const TypeRef& ty) {
    ++member_step_count;
    if (ty.kind() == flatten_) {
      // Nested to at most the depth bound of types.
      for (const TypeRef& member : ty.members()) push(member);
      return;
    }
    if (!members_.empty() && contains(ty)) return;
    if (is_informed_array(ty)) {
      if (first_uninformed_ < uninformed_.size()) {
        const std::size_t at = uninformed_[first_uninformed_++];
        if (indexed()) {
          unindex(at);
          members_[at] = ty;
          if (2 * (members_.size() + removed_) > slots_.size()) {
            rebuild_index();
          } else {
            index(at);
          }
        } else {
          members_[at] = ty;
        }
        ++informed_;
        return;
      }
      ++informed_;
    } else if (is_uninformed_array(ty)) {
      if (informed_ != 0) return;
      uninformed_.push_back(members_.size());
    }
    members_.push_back(ty);
    if (indexed()) {
      if (2 * (members_.size() + removed_) > slots_.size()) {
        rebuild_index();
      } else {
        index(members_.size() - 1);
      }
    }
  }

  /// Whether the list is exactly `members`, in order.
  bool same_as(std::span<const TypeRef> members) const {
    return std::equal(members_.begin(), members_.end(), members.begin(), members.end());
  }
  std::size_t size() const { return members_.size(); }
  TypeKind kind() const { return flatten_; }
  std::vector<TypeRef>& members() { return members_; }
  /// Whether pushing the members again, in order, into a new list gives
  /// this list back: not so while informed arrays sit next to uninformed
  /// ones not replaced, which a new list would leave out.
  bool settled() const { return informed_ == 0 || first_uninformed_ == uninformed_.size(); }

 private:
  /// Lists shorter than this are scanned: as cheap as hashing.
  static constexpr std::size_t indexed_from = 12;
  /// Slot values: a member's position plus one, or one of these.
  static constexpr std::uint32_t empty_slot = 0;
  static constexpr std::uint32_t removed_slot = UINT32_MAX;

  bool indexed() const { return members_.size() >= indexed_from; }
  std::size_t home(const TypeRef& ty) const {
    return static_cast<std::size_t>((ty.hash() * 0x9e3779b97f4a7c15ULL) >> shift_);
  }
  bool contains(const TypeRef& ty) const {
    if (!indexed()) {
      member_step_count += members_.size();
      return std::find(members_.begin(), members_.end(), ty) != members_.end();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home(ty);; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == empty_slot) return false;
      if (slot != removed_slot && members_[slot - 1] == ty) return true;
    }
  }
  /// Enters the member at `position` (not in the table yet).
  void index(std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = home(members_[position]);
    while (slots_[at] != empty_slot && slots_[at] != removed_slot) at = (at + 1) & mask;
    if (slots_[at] == removed_slot) --removed_;
    slots_[at] = static_cast<std::uint32_t>(position + 1);
  }
  /// Takes the member at `position` out of the table.
  void unindex(std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home(members_[position]);; at = (at + 1) & mask) {
      if (slots_[at] == position + 1) {
        slots_[at] = removed_slot;
        ++removed_;
        return;
      }
    }
  }
  /// A table of at least four slots per member, all members entered.
  void rebuild_index() {
    std::size_t bits = 5;
    while ((std::size_t{1} << bits) < 4 * members_.size()) ++bits;
    shift_ = 64 - bits;
    slots_.assign(std::size_t{1} << bits, empty_slot);
    removed_ = 0;
    for (std::size_t i = 0; i < members_.size(); ++i) index(i);
  }

  TypeKind flatten_;
  std::vector<TypeRef> members_;
  /// The open table of member positions, once the list is indexed: a
  /// power of two in size, probed linearly from a type's home slot.
  std::vector<std::uint32_t> slots_;
  unsigned shift_ = 64;
  std::size_t removed_ = 0;
  /// Positions of the uninformed array members in list order; those
  /// before `first_uninformed_` were replaced by informed arrays.
  std::vector<std::size_t> uninformed_;
  std::size_t first_uninformed_ = 0;
  std::size_t informed_ = 0;
};

/// The type a finished member list stands for: its one member, else the
/// union or ambiguous type of them, given back as `same` itself when the
/// list is that type's members (an equal type is that very node).
TypeRef finish_members(MemberList& list, TypeKind kind, const TypeRef* same = nullptr,
                       const TypeRef* other = nullptr) {
  if (list.size() == 1) return std::move(list.members().front());
  for (const TypeRef* candidate : {same, other}) {
    if (candidate != nullptr && candidate->kind() == kind && list.same_as(candidate->members())) {
      return *candidate;
    }
  }
  return kind == TypeKind::Union ? TypeRef::union_of(std::move(list.members()))
                                 : TypeRef::ambiguous(std::move(list.members()));
}

/// The slot of `key` in a per-thread memo of 2^`bits` entries (Fibonacci
/// hashing: the top bits of the product).
template <unsigned bits>
std::size_t memo_slot(std::uint64_t key) noexcept {
  return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> (64 - bits));
}

/// Whether pushing the members of a union or ambiguous type of two or more
/// members into a new list of its kind, in order, gives its members back
/// (as the joins build every such type they make); remembered per thread by
/// node identity (ids are never reused; a collision overwrites).
bool rebuilds_as_itself(const TypeRef& type) {
  struct Entry {
    std::uint64_t id = 0;
    bool same = false;
  };
  constexpr unsigned bits = 12;
  thread_local std::array<Entry, std::size_t{1} << bits> memo{};
  const std::uint64_t id = type.node_id();
  Entry& entry = memo[memo_slot<bits>(id)];
  if (entry.id == id) return entry.same;
  MemberList list(type.kind());
  list.reserve(type.members().size());
  for (const TypeRef& member : type.members()) list.push(member);
  entry.id = id;
  entry.same = list.same_as(type.members());
  return entry.same;
}

/// Whether `member` is one of the members of the union or ambiguous type
/// `whole`, by identity (equal types are one node): a scan of word compares
/// while the members are few; past that, an open table of their positions,
/// hashed by the types' own hashes, made once per node and kept per thread
/// for the large types met last (by node id, never reused; a collision
/// makes the table again). A look-up costs the same however many members
/// the type has.
class MemberTables {
 public:
  static constexpr std::size_t scanned = 16;

  bool contains(const TypeRef& whole, const TypeRef& member) {
    const auto members = whole.members();
    if (members.size() < scanned) {
      return std::find(members.begin(), members.end(), member) != members.end();
    }
    const std::uint64_t id = whole.node_id();
    Table& table = tables_[memo_slot<bits>(id)];
    if (table.id != id) make(table, id, members);
    const std::size_t mask = table.slots.size() - 1;
    for (std::size_t at = home(table, member);; at = (at + 1) & mask) {
      const std::uint32_t slot = table.slots[at];
      if (slot == 0) return false;
      if (members[slot - 1] == member) return true;
    }
  }

 private:
  struct Table {
    std::uint64_t id = 0;
    unsigned shift = 64;
    /// A member's position plus one; 0 for an empty slot.
    std::vector<std::uint32_t> slots;
  };
  static constexpr unsigned bits = 6;

  static std::size_t home(const Table& table, const TypeRef& type) {
    return static_cast<std::size_t>((type.hash() * 0x9e3779b97f4a7c15ULL) >> table.shift);
  }
  static void make(Table& table, std::uint64_t id, std::span<const TypeRef> members) {
    unsigned width = 5;
    while ((std::size_t{1} << width) < 2 * members.size()) ++width;
    table.id = id;
    table.shift = 64 - width;
    table.slots.assign(std::size_t{1} << width, 0);
    const std::size_t mask = table.slots.size() - 1;
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::size_t at = home(table, members[i]);
      while (table.slots[at] != 0) at = (at + 1) & mask;
      table.slots[at] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::array<Table, std::size_t{1} << bits> tables_{};
};

bool is_member(const TypeRef& whole, const TypeRef& member) {
  thread_local MemberTables tables;
  ++member_step_count;
  return tables.contains(whole, member);
}

/// Whether joining `member` into the union or ambiguous type `whole` gives
/// `whole` back as it is: `member` (not of the same kind) is one of its
/// members already, and its members rebuild into themselves. Found by
/// identity instead of building the member list again.
bool holds_member(const TypeRef& whole, const TypeRef& member) {
  const auto members = whole.members();
  if (members.size() < 2 || member.kind() == whole.kind()) return false;
  if (!is_member(whole, member)) return false;
  return rebuilds_as_itself(whole);
}

thread_local std::uint64_t member_list_build_count = 0;

}  // namespace

void push_type_parts(const TypeRef& type, std::vector<const TypeRef*>& stack) {
  auto push_reversed = [&](std::span<const TypeRef> parts) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(&*it);
  };
  switch (type.kind()) {
    case TypeKind::Generic:
      push_reversed(type.args());
      break;
    case TypeKind::Object: {
      auto fields = type.fields();
      for (auto it = fields.rbegin(); it != fields.rend(); ++it) stack.push_back(&it->type);
      break;
    }
    case TypeKind::Array:
      stack.push_back(&type.element());
      break;
    case TypeKind::Map:
      stack.push_back(&type.value());
      stack.push_back(&type.key());
      break;
    case TypeKind::Nullable:
      stack.push_back(&type.inner());
      break;
    case TypeKind::Function:
      stack.push_back(&type.signature().ret);
      push_reversed(type.signature().params);
      break;
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      push_reversed(type.members());
      break;
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Dynamic:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Float:
    case TypeKind::Decimal:
    case TypeKind::String:
    case TypeKind::Char:
    case TypeKind::Blob:
    case TypeKind::Timestamp:
    case TypeKind::FnPtr:
    case TypeKind::Unit:
    case TypeKind::Range:
    case TypeKind::RangeInclusive:
    case TypeKind::Named:
      break;
  }
}

TypeRef bounded_type(TypeRef type) {
  if (type_exceeds_nodes(type, max_inferred_type_nodes)) return TypeRef::Unknown;
  return type;
}

namespace {

/// Joins of types past the first few levels are remembered, per thread, by
/// the identities of the two nodes: equal types are one node, so a join met
/// again (the same two types in every entry of a long chain, or the levels
/// below a type that grew by one level) costs one look-up instead of a walk
/// down both types. Node ids are never reused, so an entry can only be hit
/// by the very types it was made from; a collision overwrites the older
/// entry.
class JoinMemo {
 public:
  /// Types shallower than this are joined without the memo: their walk is
  /// as cheap as a look-up.
  static constexpr std::uint32_t min_depth = 3;

  const TypeRef* find(std::uint64_t left, std::uint64_t right) const noexcept {
    const Entry& entry = entries_[index(left, right)];
    return entry.left == left && entry.right == right ? &entry.result : nullptr;
  }
  void store(std::uint64_t left, std::uint64_t right, const TypeRef& result) {
    Entry& entry = entries_[index(left, right)];
    entry.left = left;
    entry.right = right;
    entry.result = result;
  }

 private:
  static constexpr unsigned bits = 12;
  static constexpr std::size_t size = std::size_t{1} << bits;
  struct Entry {
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    TypeRef result;
  };
  static std::size_t index(std::uint64_t left, std::uint64_t right) noexcept {
    std::uint64_t h = (left * 0x9e3779b97f4a7c15ULL) ^ (right + 0x632be59bd9b4e019ULL + (left >> 7));
    h *= 0xff51afd7ed558ccdULL;
    return static_cast<std::size_t>(h >> (64 - bits));
  }
  std::array<Entry, size> entries_{};
};

JoinMemo& join_memo() {
  thread_local JoinMemo memo;
  return memo;
}

/// Rules 10 to 15 of the join: the structural ones.
TypeRef join_structures(const TypeRef& left, const TypeRef& right) {
  const TypeKind lk = left.kind();
  const TypeKind rk = right.kind();
  // Composite joins that give back one side's parts give back that side:
  // no new node, and comparing the result with it is one word compare.
  if (lk == TypeKind::Array && rk == TypeKind::Array) {
    TypeRef element = join_types(left.element(), right.element());
    if (element == right.element()) return right;
    if (element == left.element()) return left;
    return TypeRef::array(std::move(element));
  }
  if (rk == TypeKind::Map) {
    if (lk == TypeKind::Array && is_int_like_key(right.key())) {
      return TypeRef::array(join_types(left.element(), right.value()));
    }
    if (lk == TypeKind::Map) {
      TypeRef key = join_types(left.key(), right.key());
      TypeRef value = join_types(left.value(), right.value());
      if (key == left.key() && value == left.value()) return left;
      if (key == right.key() && value == right.value()) return right;
      return TypeRef::map(std::move(key), std::move(value));
    }
    return make_union(left, right);
  }
  if (rk == TypeKind::Function && lk == TypeKind::Function) {
    const FunctionTypeRef& l = left.signature();
    const FunctionTypeRef& r = right.signature();
    if (l.params.size() != r.params.size()) return make_union(left, right);
    FunctionTypeRef joined;
    joined.params.reserve(l.params.size());
    for (std::size_t i = 0; i < l.params.size(); ++i) {
      joined.params.push_back(join_types(l.params[i], r.params[i]));
    }
    joined.ret = join_types(l.ret, r.ret);
    if (joined == l) return left;
    if (joined == r) return right;
    return TypeRef::function(std::move(joined));
  }
  if (lk == TypeKind::Object && rk == TypeKind::Object) return join_objects(left, right);
  if (rk == TypeKind::Array && lk == TypeKind::Map && is_int_like_key(left.key())) {
    return TypeRef::array(join_types(right.element(), left.value()));
  }
  return make_union(left, right);
}

}  // namespace

namespace {

/// `join_keeps_left` for a union or ambiguous `left` and a `right` that is
/// neither equal to it nor vague.
bool holds_joined(const TypeRef& left, const TypeRef& right) {
  const TypeKind lk = left.kind();
  const TypeKind rk = right.kind();
  // The join builds the member list of `left`, then pushes `right` into it
  // (its members, when of the same kind): when each of those is a member
  // already, each push leaves the list as it is. A union takes an
  // ambiguous type into the ambiguous type's list instead.
  if (rk == TypeKind::Ambiguous && lk == TypeKind::Union) return false;
  if (rk != lk) return holds_member(left, right);
  if (left.members().size() < 2) return false;
  for (const TypeRef& member : right.members()) {
    // A member of the same kind again would be spliced in: left to the
    // join.
    if (member.kind() == lk || !is_member(left, member)) return false;
  }
  return rebuilds_as_itself(left);
}

}  // namespace

bool join_keeps_left(const TypeRef& left, const TypeRef& right) {
  if (left == right) return true;
  if (is_vague_element(left)) return false;
  if (is_vague_element(right)) return true;
  const TypeKind lk = left.kind();
  return (lk == TypeKind::Union || lk == TypeKind::Ambiguous) && holds_joined(left, right);
}

TypeRef join_types(const TypeRef& left, const TypeRef& right) {
  // A deep pair joined before is answered by the memo before any rule:
  // the rules ahead of the memo's place below look at the pair alone, so
  // a pair the memo holds took none of them when it was stored, and would
  // take none again. (Node ids are never reused: an entry is hit only by
  // the very pair it was made from.)
  const bool deep = std::min(left.depth(), right.depth()) >= JoinMemo::min_depth;
  if (deep) {
    if (const TypeRef* known = join_memo().find(left.node_id(), right.node_id())) return *known;
  }
  if (left == right) return left;
  if (is_vague_element(left)) return right;
  if (is_vague_element(right)) return left;
  const TypeKind lk = left.kind();
  const TypeKind rk = right.kind();
  if ((lk == TypeKind::Union || lk == TypeKind::Ambiguous) && holds_joined(left, right)) {
    return left;
  }
  if (lk == TypeKind::Ambiguous) {
    ++member_list_build_count;
    // The members of `left`, then `right`.
    MemberList list(TypeKind::Ambiguous);
    list.reserve(left.members().size() + 1);
    for (const TypeRef& member : left.members()) list.push(member);
    list.push(right);
    return finish_members(list, TypeKind::Ambiguous, &left);
  }
  if (rk == TypeKind::FnPtr && lk == TypeKind::Function) return left;
  if (rk == TypeKind::Function && lk == TypeKind::FnPtr) return right;
  if (rk == TypeKind::Ambiguous) {
    ++member_list_build_count;
    MemberList list(TypeKind::Ambiguous);
    list.reserve(right.members().size() + 1);
    for (const TypeRef& member : right.members()) list.push(member);
    list.push(left);
    return finish_members(list, TypeKind::Ambiguous, &right);
  }
  if (is_empty_object(left) && is_container(right)) return right;
  if (is_empty_object(right) && is_container(left)) return left;
  if (!deep) return join_structures(left, right);
  TypeRef joined = join_structures(left, right);
  join_memo().store(left.node_id(), right.node_id(), joined);
  return joined;
}

struct JoinChain::Pending {
  explicit Pending(TypeKind kind) : list(kind) {}
  MemberList list;
};

JoinChain::JoinChain(TypeRef first) : joined_(std::move(first)) {}
JoinChain::JoinChain(JoinChain&&) noexcept = default;
JoinChain& JoinChain::operator=(JoinChain&&) noexcept = default;
JoinChain::~JoinChain() = default;

void JoinChain::join(const TypeRef& type) {
  // Joined into a union or an ambiguous type of two or more members, a
  // vague type leaves it as it is, and another type is added to its members
  // as the join adds it: into a union, a type that is not ambiguous (no
  // other rule of the join applies to a union on the left, and an
  // ambiguous type takes the union in as one member of its own); into an
  // ambiguous type, any type (its members when it is ambiguous itself). A
  // type at the depth bound is joined as the join does it: the type holding
  // it would pass the bound, and the join gives nothing to go on from. The
  // joined type itself joins into nothing new (its members pushed again
  // might be fewer).
  if (pending_ == nullptr && type == joined_) return;
  const TypeKind kind = pending_ != nullptr ? pending_->list.kind() : joined_.kind();
  const bool into_members =
      pending_ != nullptr || ((kind == TypeKind::Union || kind == TypeKind::Ambiguous) &&
                              joined_.members().size() >= 2);
  if (into_members && is_vague_element(type)) return;
  if (!into_members || (kind == TypeKind::Union && type.kind() == TypeKind::Ambiguous) ||
      type.depth() >= zarn_hir::ty::max_type_depth) {
    settle();
    joined_ = join_types(joined_, type);
    return;
  }
  if (pending_ == nullptr) {
    pending_ = std::make_unique<Pending>(kind);
    pending_->list.reserve(joined_.members().size() + 1);
    pending_->list.push(joined_);
  }
  pending_->list.push(type);
  // The next join builds a new list from the members of the type this one
  // stands for: go on with this list only while that gives it back (two
  // members or more, and pushing them again into a new list gives them
  // back), else finish it now.
  if (pending_->list.size() < 2 || !pending_->list.settled()) settle();
}

void JoinChain::settle() {
  if (pending_ == nullptr) return;
  joined_ = finish_members(pending_->list, pending_->list.kind(), &joined_);
  pending_.reset();
}

TypeRef JoinChain::finish() && {
  settle();
  return std::move(joined_);
}

TypeRef make_union(const TypeRef& left, const TypeRef& right) {
  if (left.kind() == TypeKind::Union && holds_member(left, right)) return left;
  ++member_list_build_count;
  MemberList list(TypeKind::Union);
  list.push(left);
  list.push(right);
  return finish_members(list, TypeKind::Union, &left, &right);
}

void push_union_member(std::vector<TypeRef>& members, const TypeRef& ty) {
  push_member(members, ty, TypeKind::Union,
              [](std::vector<TypeRef>& list, const TypeRef& member) {
                push_union_member(list, member);
              });
}

namespace {

/// `make_ambiguous_type` of lists of two members or more, remembered per thread by
/// the members (equal types are one node, so comparing the lists is a word
/// compare per member); an entry keeps the members it was made from, and a
/// list of equal hash but other members replaces it.
class AmbiguousMemo {
 public:
  /// A single member is built without it. Lists of two or three are kept too:
  /// the calls of one overload list join the same few return types again
  /// and again, and a look-up costs less than building the list.
  static constexpr std::size_t min_members = 2;

  struct Entry {
    bool valid = false;
    std::size_t hash = 0;
    std::vector<TypeRef> members;
    TypeRef result;
  };
  Entry& slot(std::size_t hash) noexcept {
    return entries_[memo_slot<bits>(hash)];
  }

 private:
  /// Large enough that the merged return types of a large file's overload
  /// lists do not push each other out.
  static constexpr unsigned bits = 12;
  std::array<Entry, std::size_t{1} << bits> entries_{};
};

TypeRef build_ambiguous_type(const std::vector<TypeRef>& members) {
  MemberList list(TypeKind::Ambiguous);
  list.reserve(members.size());
  for (const TypeRef& member : members) list.push(member);
  return finish_members(list, TypeKind::Ambiguous);
}

}  // namespace

TypeRef make_ambiguous_type(std::vector<TypeRef> members) {
  if (members.size() < AmbiguousMemo::min_members) return build_ambiguous_type(members);
  thread_local AmbiguousMemo memo;
  std::size_t h = members.size();
  for (const TypeRef& member : members) h = (h ^ member.hash()) * 0x100000001B3ull;
  AmbiguousMemo::Entry& entry = memo.slot(h);
  if (entry.valid && entry.hash == h && entry.members == members) return entry.result;
  TypeRef result = build_ambiguous_type(members);
  entry.valid = true;
  entry.hash = h;
  entry.members = std::move(members);
  entry.result = result;
  return result;
}

void push_ambiguous_member(std::vector<TypeRef>& members, TypeRef ty) {
  push_member(members, ty, TypeKind::Ambiguous,
              [](std::vector<TypeRef>& list, const TypeRef& member) {
                push_ambiguous_member(list, member);
              });
}

std::uint64_t member_steps() noexcept { return member_step_count; }

std::uint64_t member_list_builds() noexcept { return member_list_build_count; }

bool type_has_vague_parts(const TypeRef& type) noexcept { return type.has_vague_parts(); }

namespace {

// Whether an expected type of that shape could refine `current`; with no
// expected type, whether some expected type could. Only the kind and the
// parameter count of the expected type matter.
bool refinable_by(const TypeRef& current, const TypeRef* expected) noexcept {
  const auto expects = [&](TypeKind kind) { return expected == nullptr || expected->kind() == kind; };
  switch (current.kind()) {
    case TypeKind::Unknown:
    case TypeKind::Never:
      return true;
    case TypeKind::FnPtr:
      return expects(TypeKind::Function);
    case TypeKind::Object:
      if (!expects(TypeKind::Object)) return false;
      for (const ObjectField& field : current.fields()) {
        if (type_has_vague_parts(field.type)) return true;
      }
      return false;
    case TypeKind::Array:
      return expects(TypeKind::Array) && type_has_vague_parts(current.element());
    case TypeKind::Map:
      return expects(TypeKind::Map) &&
             (type_has_vague_parts(current.key()) || type_has_vague_parts(current.value()));
    case TypeKind::Nullable:
      return expects(TypeKind::Nullable) && type_has_vague_parts(current.inner());
    case TypeKind::Function: {
      if (!expects(TypeKind::Function)) return false;
      const FunctionTypeRef& sig = current.signature();
      if (expected != nullptr && sig.params.size() != expected->signature().params.size()) {
        return false;
      }
      for (const TypeRef& param : sig.params) {
        if (type_has_vague_parts(param)) return true;
      }
      return type_has_vague_parts(sig.ret);
    }
    case TypeKind::Any:
    case TypeKind::Dynamic:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Float:
    case TypeKind::Decimal:
    case TypeKind::String:
    case TypeKind::Char:
    case TypeKind::Blob:
    case TypeKind::Timestamp:
    case TypeKind::Unit:
    case TypeKind::Range:
    case TypeKind::RangeInclusive:
    case TypeKind::Named:
    case TypeKind::Generic:
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      return false;
  }
  return false;
}

}  // namespace

bool can_refine_with_expected(const TypeRef& current, const TypeRef& expected) noexcept {
  return !(current == expected) && refinable_by(current, &expected);
}

bool refinable_by_some_expectation(const TypeRef& current) noexcept {
  return refinable_by(current, nullptr);
}

namespace {

/// `informative_expected_type` of unions and ambiguous types, remembered
/// per thread by node identity (ids are never reused, so an entry is only
/// hit by the very type it was made from; a collision overwrites).
class InformativeMemo {
 public:
  struct Entry {
    std::uint64_t id = 0;
    std::optional<TypeRef> result;
  };
  Entry& slot(std::uint64_t id) noexcept {
    return entries_[memo_slot<bits>(id)];
  }

 private:
  /// Large enough that the expected types of a large file's calls (many
  /// distinct ambiguous types) do not push each other out.
  static constexpr unsigned bits = 13;
  static constexpr std::size_t size = std::size_t{1} << bits;
  std::array<Entry, size> entries_{};
};

std::optional<TypeRef> informative_members(const TypeRef& type) {
  const TypeKind kind = type.kind();
  MemberList kept(kind);
  kept.reserve(type.members().size());
  for (const TypeRef& member : type.members()) {
    if (auto part = informative_expected_type(member)) kept.push(*part);
  }
  if (kept.size() == 0) return std::nullopt;
  return finish_members(kept, kind, &type);
}

}  // namespace

std::optional<TypeRef> informative_expected_type(const TypeRef& type) {
  const TypeKind kind = type.kind();
  if (kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
      kind == TypeKind::Dynamic) {
    return std::nullopt;
  }
  if (kind != TypeKind::Union && kind != TypeKind::Ambiguous) return type;
  if (type.members().size() < 4) return informative_members(type);
  thread_local InformativeMemo memo;
  const std::uint64_t id = type.node_id();
  InformativeMemo::Entry& entry = memo.slot(id);
  if (entry.id == id) return entry.result;
  std::optional<TypeRef> result = informative_members(type);
  // The walk below may have reused the slot for a member: claim it again.
  InformativeMemo::Entry& mine = memo.slot(id);
  mine.id = id;
  mine.result = result;
  return result;
}

const TypeRef* informative_expected_type(const TypeRef& type, std::optional<TypeRef>& storage) {
  const TypeKind kind = type.kind();
  if (kind != TypeKind::Union && kind != TypeKind::Ambiguous) {
    const bool informs = kind != TypeKind::Unknown && kind != TypeKind::Any &&
                         kind != TypeKind::Never && kind != TypeKind::Dynamic;
    return informs ? &type : nullptr;
  }
  storage = informative_expected_type(type);
  return storage ? &*storage : nullptr;
}

std::optional<TypeRef> array_item_type(const TypeRef& type) {
  const TypeRef* current = &type;
  while (current->kind() == TypeKind::Nullable) current = &current->inner();
  const TypeKind kind = current->kind();
  if (kind == TypeKind::Union || kind == TypeKind::Ambiguous) {
    std::optional<TypeRef> joined;
    for (const TypeRef& member : current->members()) {
      auto item = array_item_type(member);
      if (!item) continue;
      joined = joined ? join_types(*joined, *item) : std::move(*item);
    }
    return joined;
  }
  if (kind == TypeKind::Array) return current->element();
  if (kind == TypeKind::Map && is_int_like_key(current->key())) return current->value();
  return std::nullopt;
}

}  // namespace zarn_db::infer::helpers
