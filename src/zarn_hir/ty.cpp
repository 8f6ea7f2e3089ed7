#include "zarn_hir/ty.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "zarn_base/strings.h"
#include "zarn_hir/ty_parser.h"

namespace zarn_hir::ty {

using zarn_base::white_space_len;

namespace detail {

/// Name and arguments of a named or generic type.
struct NamePayload {
  std::string name;
  std::vector<TypeRef> args;
};

/// The payload of a composite type, by kind: `NamePayload` for Named and
/// Generic; the list of nested types for Array (element), Map (key, value),
/// Nullable (inner), Union and Ambiguous (members); the fields of an Object;
/// the signature of a Function.
using Payload =
    std::variant<std::vector<TypeRef>, NamePayload, std::vector<ObjectField>, FunctionTypeRef>;

/// What a node records about its type beside the payload, all computed from
/// the nested types' own records when the node is made.
struct NodeSummary {
  std::uint32_t depth = 1;
  /// The nodes of the type's tree, itself included, up to UINT32_MAX.
  std::uint32_t tree_size = 1;
  std::size_t hash = 0;
  bool vague = false;
  /// Whether the type is or holds a named type anywhere.
  bool named = false;
};

struct TypeNode {
  TypeKind kind = TypeKind::Unknown;
  Payload payload;
};

/// What a composite type points to: the count and the records, then the
/// node.
struct CountedTypeNode : TypeNodeCount {
  CountedTypeNode(const NodeSummary& summary, std::uint64_t node_id, TypeNode data)
      : node(std::move(data)) {
    depth = summary.depth;
    tree_size = summary.tree_size;
    hash = summary.hash;
    vague = summary.vague;
    named = summary.named;
    id = node_id;
    // The list lies in the payload, which stays where it is for the node's
    // life.
    auto point_at = [&](const auto& items) {
      list = items.empty() ? nullptr : static_cast<const void*>(items.data());
      list_size = static_cast<std::uint32_t>(items.size());
    };
    if (const auto* types = std::get_if<std::vector<TypeRef>>(&node.payload)) {
      point_at(*types);
    } else if (const auto* name = std::get_if<NamePayload>(&node.payload)) {
      point_at(name->args);
    } else if (const auto* fields = std::get_if<std::vector<ObjectField>>(&node.payload)) {
      point_at(*fields);
    } else {
      point_at(std::get<FunctionTypeRef>(node.payload).params);
    }
  }
  TypeNode node;
};

/// A composite type not yet built, as its parts: what the table of nodes
/// compares with the nodes it holds. `types` are the nested types of the
/// list payloads, the arguments of a generic type or the parameters of a
/// function.
struct NodeKey {
  TypeKind kind = TypeKind::Unknown;
  std::span<const TypeRef> types;
  std::string_view name;
  std::span<const ObjectField> fields;
  const TypeRef* ret = nullptr;
};

namespace {

bool same_types(std::span<const TypeRef> a, std::span<const TypeRef> b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

/// Whether the node is the type the key describes. Nested types are shared
/// nodes already, so the comparison goes one level deep only.
bool node_is(const TypeNode& node, const NodeKey& key) noexcept {
  if (node.kind != key.kind) return false;
  if (const auto* types = std::get_if<std::vector<TypeRef>>(&node.payload)) {
    return same_types(*types, key.types);
  }
  if (const auto* named = std::get_if<NamePayload>(&node.payload)) {
    return named->name == key.name && same_types(named->args, key.types);
  }
  if (const auto* fields = std::get_if<std::vector<ObjectField>>(&node.payload)) {
    return std::equal(fields->begin(), fields->end(), key.fields.begin(), key.fields.end());
  }
  const auto& signature = std::get<FunctionTypeRef>(node.payload);
  return signature.ret == *key.ret && same_types(signature.params, key.types);
}

/// The live nodes of every composite type, by structure. Sharded by hash so
/// that threads building types at once seldom wait for each other; each
/// shard is an open-addressing table of node addresses (linear probing,
/// deletion by shifting back, no tombstones).
///
/// A node whose count fell to zero stays in its shard until its releasing
/// thread takes it out; lookups skip it (they only take a reference on a
/// node whose count is not zero), so a dying node is never handed out.
class NodeTable {
 public:
  /// The node of the key's type with one reference taken for the caller:
  /// an equal live node, else a new one holding the payload `build` gives.
  template <class BuildPayload>
  const CountedTypeNode* find_or_add(const NodeKey& key, const NodeSummary& summary,
                                     BuildPayload&& build) {
    const std::uint64_t mixed = mix(summary.hash);
    Shard& shard = shards_[mixed >> (64 - shard_bits)];
    std::lock_guard<std::mutex> lock(shard.mutex);
    if (!shard.slots.empty()) {
      const std::size_t mask = shard.slots.size() - 1;
      for (std::size_t i = mixed & mask;; i = (i + 1) & mask) {
        const CountedTypeNode* node = shard.slots[i];
        if (node == nullptr) break;
        if (node->hash == summary.hash && node_is(node->node, key) && retain_live(node)) {
          return node;
        }
      }
    }
    if ((shard.count + 1) * 2 > shard.slots.size()) {
      rehash(shard, std::max<std::size_t>(min_slots, shard.slots.size() * 2));
    }
    auto* node = new CountedTypeNode(summary, next_id_.fetch_add(1, std::memory_order_relaxed),
                                     TypeNode{key.kind, build()});
    insert(shard, node);
    ++shard.count;
    return node;
  }

  /// Takes a node whose count fell to zero out of its shard.
  void remove(const CountedTypeNode* node) noexcept {
    const std::uint64_t mixed = mix(node->hash);
    Shard& shard = shards_[mixed >> (64 - shard_bits)];
    std::lock_guard<std::mutex> lock(shard.mutex);
    const std::size_t mask = shard.slots.size() - 1;
    std::size_t hole = mixed & mask;
    while (shard.slots[hole] != node) hole = (hole + 1) & mask;
    // Shift back every later entry of the run that may not stay behind the
    // hole (its home slot is not cyclically between the hole and it).
    for (std::size_t next = (hole + 1) & mask; shard.slots[next] != nullptr;
         next = (next + 1) & mask) {
      const std::size_t home = mix(shard.slots[next]->hash) & mask;
      const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (stays) continue;
      shard.slots[hole] = shard.slots[next];
      hole = next;
    }
    shard.slots[hole] = nullptr;
    --shard.count;
    // A table that emptied gives its room back (a closed large file).
    if (shard.slots.size() > min_slots * 8 && shard.count * 8 < shard.slots.size()) {
      rehash(shard, shard.slots.size() / 4);
    }
  }

  /// The nodes held, for tests.
  std::size_t size() {
    std::size_t total = 0;
    for (Shard& shard : shards_) {
      std::lock_guard<std::mutex> lock(shard.mutex);
      total += shard.count;
    }
    return total;
  }

 private:
  static constexpr unsigned shard_bits = 6;
  static constexpr std::size_t min_slots = 64;

  struct alignas(64) Shard {
    std::mutex mutex;
    std::vector<const CountedTypeNode*> slots;
    std::size_t count = 0;
  };

  static std::uint64_t mix(std::size_t hash) noexcept {
    std::uint64_t h = hash;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
  }

  /// Takes a reference unless the count already fell to zero.
  static bool retain_live(const CountedTypeNode* node) noexcept {
    std::uint32_t refs = node->refs.load(std::memory_order_relaxed);
    while (refs != 0 &&
           !node->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed)) {
    }
    return refs != 0;
  }

  static void insert(Shard& shard, const CountedTypeNode* node) noexcept {
    const std::size_t mask = shard.slots.size() - 1;
    std::size_t i = mix(node->hash) & mask;
    while (shard.slots[i] != nullptr) i = (i + 1) & mask;
    shard.slots[i] = node;
  }

  static void rehash(Shard& shard, std::size_t size) {
    std::vector<const CountedTypeNode*> old(size, nullptr);
    old.swap(shard.slots);
    for (const CountedTypeNode* node : old) {
      if (node != nullptr) insert(shard, node);
    }
  }

  Shard shards_[std::size_t{1} << shard_bits];
  std::atomic<std::uint64_t> next_id_{1};
};

/// Never destroyed: types held by static objects are released after every
/// destructor of this file could have run.
NodeTable& node_table() {
  static NodeTable* table = new NodeTable;
  return *table;
}

}  // namespace

void destroy_type_node(const TypeNodeCount* node) noexcept {
  const auto* counted = static_cast<const CountedTypeNode*>(node);
  node_table().remove(counted);
  // Nested types release their nodes in turn, out of the table's lock; the
  // depth bound keeps that recursion short.
  delete counted;
}

std::size_t live_type_nodes() { return node_table().size(); }

namespace {

/// Drops `count` references of `node` at once, destroying it with the last.
void drop_references(const TypeNodeCount* node, std::uint32_t count) noexcept {
  if (count != 0 && node->refs.fetch_sub(count, std::memory_order_acq_rel) == count) {
    destroy_type_node(node);
  }
}

/// Gives the spares of an entry pushed out of the table back. Destroying
/// its node drops the node's nested types, which come through the table
/// again and can push out further entries, of any node: those wait in a
/// list that the outermost call works off, so a run of push-outs costs no
/// stack however long it gets (a node destroyed here still drops its own
/// nested types in place, as many levels deep as the type is).
void give_back_pushed_out(SpareReferenceTable::Entry out) noexcept {
  static constinit thread_local bool giving_back = false;
  static thread_local std::vector<SpareReferenceTable::Entry> waiting;
  if (giving_back) {
    waiting.push_back(out);
    return;
  }
  giving_back = true;
  drop_references(out.node, out.spare);
  while (!waiting.empty()) {
    const SpareReferenceTable::Entry next = waiting.back();
    waiting.pop_back();
    drop_references(next.node, next.spare);
  }
  giving_back = false;
}

/// Makes the first entry of the set the node's with `spare` references,
/// the older one moving second; the entry pushed out gives its spares back.
/// The entries are in place before that: destroying a node drops its nested
/// types, which come through the table again.
void install_spare_entry(SpareReferenceTable::Entry* set, const TypeNodeCount* node,
                         std::uint32_t spare) noexcept {
  const SpareReferenceTable::Entry out = set[1];
  set[1] = set[0];
  set[0] = SpareReferenceTable::Entry{node, spare};
  if (out.node != nullptr) give_back_pushed_out(out);
}

/// Per set of the table, the last node that found no entry there. A node
/// gets an entry only when it misses its set twice running: a type copied
/// or dropped once (most, in a file of many distinct types) costs its
/// plain count, without pushing out an entry that is in use.
constinit thread_local const TypeNodeCount* last_missed[SpareReferenceTable::entries / 2] = {};

/// Whether `node` missed its set (whose first entry is at `set`) just
/// before: it is the one noted, else it is noted now.
bool missed_again(std::size_t set, const TypeNodeCount* node) noexcept {
  const TypeNodeCount*& last = last_missed[set / 2];
  if (last == node) return true;
  last = node;
  return false;
}

}  // namespace

// Out of line: copies and drops are inlined everywhere, and most run with
// no table open.
void take_spare_reference(const TypeNodeCount* node) noexcept {
  const std::size_t at = SpareReferenceTable::set_of(node);
  SpareReferenceTable::Entry* set = &spare_references.entry[at];
  for (int way = 0; way < 2; ++way) {
    if (set[way].node != node) continue;
    if (set[way].spare == 0) {
      // One reference for the copy, the rest in reserve.
      node->refs.fetch_add(SpareReferenceTable::batch, std::memory_order_relaxed);
      set[way].spare = SpareReferenceTable::batch - 1;
    } else {
      --set[way].spare;
    }
    return;
  }
  if (!missed_again(at, node)) {
    node->refs.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  node->refs.fetch_add(SpareReferenceTable::batch, std::memory_order_relaxed);
  install_spare_entry(set, node, SpareReferenceTable::batch - 1);
}

void give_spare_reference(const TypeNodeCount* node) noexcept {
  const std::size_t at = SpareReferenceTable::set_of(node);
  SpareReferenceTable::Entry* set = &spare_references.entry[at];
  for (int way = 0; way < 2; ++way) {
    if (set[way].node == node) {
      ++set[way].spare;
      return;
    }
  }
  if (!missed_again(at, node)) {
    drop_references(node, 1);
    return;
  }
  install_spare_entry(set, node, 1);
}

void return_spare_references() noexcept {
  SpareReferenceTable& table = spare_references;
  // Closed first: the drops of nested types that destroying a node makes
  // are counted at once.
  table.open = 0;
  for (const TypeNodeCount*& last : last_missed) last = nullptr;
  for (SpareReferenceTable::Entry& entry : table.entry) {
    const SpareReferenceTable::Entry held = entry;
    entry = SpareReferenceTable::Entry{nullptr, 0};
    if (held.node != nullptr) drop_references(held.node, held.spare);
  }
}

/// Builds composite types: the one way to a node, through the table.
struct TypeAccess {
  template <class BuildPayload>
  static TypeRef make(const NodeKey& key, BuildPayload&& build);
  static const TypeNode* node(const TypeRef& type) noexcept { return type.node(); }
};

}  // namespace detail

namespace {

using detail::NodeKey;
using detail::NodeSummary;

std::size_t combine(std::size_t seed, std::size_t value) noexcept {
  return seed ^ (value + static_cast<std::size_t>(0x9e3779b97f4a7c15ULL) + (seed << 6) + (seed >> 2));
}

std::size_t kind_hash(TypeKind kind) noexcept { return detail::kind_hash(kind); }

const FunctionTypeRef& empty_signature() noexcept {
  static const FunctionTypeRef empty;
  return empty;
}

/// Folds a nested type into the depth, tree size and vagueness of its
/// holder (the size stopping at UINT32_MAX).
void add_part(NodeSummary& summary, std::uint32_t& deepest, const TypeRef& t,
              bool vague_counts) noexcept {
  deepest = std::max(deepest, t.depth());
  const std::uint32_t more = t.tree_size();
  summary.tree_size = more > UINT32_MAX - summary.tree_size ? UINT32_MAX : summary.tree_size + more;
  if (vague_counts && t.has_vague_parts()) summary.vague = true;
  if (t.mentions_named()) summary.named = true;
}

/// The record of the key's type, or none when it would pass the depth
/// bound.
std::optional<NodeSummary> summarize(const NodeKey& key) noexcept {
  NodeSummary summary;
  std::uint32_t deepest = 0;
  std::size_t h = kind_hash(key.kind);
  // Vague parts are looked for in the same places as
  // `has_vague_parts` documents: not in union members, nor in generic
  // arguments.
  const bool vague_counts = key.kind != TypeKind::Union && key.kind != TypeKind::Generic;
  switch (key.kind) {
    case TypeKind::Named:
    case TypeKind::Generic:
      h = combine(h, std::hash<std::string_view>{}(key.name));
      [[fallthrough]];
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::Nullable:
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      h = combine(h, key.types.size());
      for (const TypeRef& t : key.types) {
        add_part(summary, deepest, t, vague_counts);
        h = combine(h, t.hash());
      }
      break;
    case TypeKind::Object:
      h = combine(h, key.fields.size());
      for (const ObjectField& f : key.fields) {
        add_part(summary, deepest, f.type, true);
        h = combine(h, std::hash<std::string_view>{}(f.name));
        h = combine(h, f.type.hash());
      }
      break;
    case TypeKind::Function: {
      std::size_t signature = combine(0xf00d, key.types.size());
      for (const TypeRef& t : key.types) {
        add_part(summary, deepest, t, true);
        signature = combine(signature, t.hash());
      }
      add_part(summary, deepest, *key.ret, true);
      h = combine(h, combine(signature, key.ret->hash()));
      break;
    }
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
      break;
  }
  if (key.kind == TypeKind::Ambiguous) summary.vague = true;
  if (key.kind == TypeKind::Named) summary.named = true;
  // The one place that keeps the depth bound: see `max_type_depth`.
  if (deepest >= max_type_depth) return std::nullopt;
  summary.depth = deepest + 1;
  summary.hash = h;
  return summary;
}

}  // namespace

template <class BuildPayload>
TypeRef detail::TypeAccess::make(const NodeKey& key, BuildPayload&& build) {
  const std::optional<NodeSummary> summary = summarize(key);
  if (!summary) return TypeRef::Unknown;
  const TypeNodeCount* node = node_table().find_or_add(key, *summary, build);
  // Heap addresses of user space fit below the kind byte on every 64-bit
  // system we run on; check it all the same rather than corrupt the kind.
  if ((reinterpret_cast<std::uintptr_t>(node) & ~TypeRef::address_mask) != 0) std::abort();
  return TypeRef(key.kind, node);
}

constinit const TypeRef TypeRef::Unknown{TypeKind::Unknown};
constinit const TypeRef TypeRef::Any{TypeKind::Any};
constinit const TypeRef TypeRef::Never{TypeKind::Never};
constinit const TypeRef TypeRef::Dynamic{TypeKind::Dynamic};
constinit const TypeRef TypeRef::Bool{TypeKind::Bool};
constinit const TypeRef TypeRef::Int{TypeKind::Int};
constinit const TypeRef TypeRef::Float{TypeKind::Float};
constinit const TypeRef TypeRef::Decimal{TypeKind::Decimal};
constinit const TypeRef TypeRef::String{TypeKind::String};
constinit const TypeRef TypeRef::Char{TypeKind::Char};
constinit const TypeRef TypeRef::Blob{TypeKind::Blob};
constinit const TypeRef TypeRef::Timestamp{TypeKind::Timestamp};
constinit const TypeRef TypeRef::FnPtr{TypeKind::FnPtr};
constinit const TypeRef TypeRef::Unit{TypeKind::Unit};
constinit const TypeRef TypeRef::Range{TypeKind::Range};
constinit const TypeRef TypeRef::RangeInclusive{TypeKind::RangeInclusive};

TypeRef::TypeRef(TypeKind kind, const detail::TypeNodeCount* node) noexcept
    : bits_((static_cast<std::uintptr_t>(kind) << kind_shift) | reinterpret_cast<std::uintptr_t>(node)) {}

const detail::TypeNode* TypeRef::node() const noexcept {
  const detail::TypeNodeCount* counted_node = counted();
  return counted_node == nullptr ? nullptr : &static_cast<const detail::CountedTypeNode*>(counted_node)->node;
}

namespace {

using detail::Payload;
using detail::TypeAccess;

/// A list of nested types moved into a payload.
template <std::size_t N>
Payload types_payload(TypeRef (&types)[N]) {
  std::vector<TypeRef> out;
  out.reserve(N);
  for (TypeRef& t : types) out.push_back(std::move(t));
  return out;
}

}  // namespace

TypeRef TypeRef::named(std::string name) {
  NodeKey key;
  key.kind = TypeKind::Named;
  key.name = name;
  return TypeAccess::make(key, [&] { return Payload(detail::NamePayload{std::move(name), {}}); });
}

TypeRef TypeRef::generic(std::string name, std::vector<TypeRef> args) {
  NodeKey key;
  key.kind = TypeKind::Generic;
  key.types = args;
  key.name = name;
  return TypeAccess::make(key, [&] {
    return Payload(detail::NamePayload{std::move(name), std::move(args)});
  });
}

TypeRef TypeRef::object(std::vector<ObjectField> fields) {
  // Most field lists come sorted with unique names already.
  const auto before = [](const ObjectField& a, const ObjectField& b) { return a.name < b.name; };
  if (std::adjacent_find(fields.begin(), fields.end(), [&](const ObjectField& a, const ObjectField& b) {
        return !before(a, b);
      }) != fields.end()) {
    std::stable_sort(fields.begin(), fields.end(), before);
    // Of equal names keep the last: walk backwards, keeping each name's
    // first occurrence from the back.
    std::vector<ObjectField> unique;
    unique.reserve(fields.size());
    for (std::size_t i = fields.size(); i-- > 0;) {
      if (!unique.empty() && unique.back().name == fields[i].name) continue;
      unique.push_back(std::move(fields[i]));
    }
    std::reverse(unique.begin(), unique.end());
    fields = std::move(unique);
  }
  NodeKey key;
  key.kind = TypeKind::Object;
  key.fields = fields;
  return TypeAccess::make(key, [&] { return Payload(std::move(fields)); });
}

TypeRef TypeRef::array(TypeRef element) {
  TypeRef types[] = {std::move(element)};
  NodeKey key;
  key.kind = TypeKind::Array;
  key.types = types;
  return TypeAccess::make(key, [&] { return types_payload(types); });
}

TypeRef TypeRef::map(TypeRef key, TypeRef value) {
  TypeRef types[] = {std::move(key), std::move(value)};
  NodeKey node_key;
  node_key.kind = TypeKind::Map;
  node_key.types = types;
  return TypeAccess::make(node_key, [&] { return types_payload(types); });
}

TypeRef TypeRef::nullable(TypeRef inner) {
  TypeRef types[] = {std::move(inner)};
  NodeKey key;
  key.kind = TypeKind::Nullable;
  key.types = types;
  return TypeAccess::make(key, [&] { return types_payload(types); });
}

TypeRef TypeRef::union_of(std::vector<TypeRef> members) {
  NodeKey key;
  key.kind = TypeKind::Union;
  key.types = members;
  return TypeAccess::make(key, [&] { return Payload(std::move(members)); });
}

TypeRef TypeRef::ambiguous(std::vector<TypeRef> members) {
  NodeKey key;
  key.kind = TypeKind::Ambiguous;
  key.types = members;
  return TypeAccess::make(key, [&] { return Payload(std::move(members)); });
}

TypeRef TypeRef::function(FunctionTypeRef signature) {
  NodeKey key;
  key.kind = TypeKind::Function;
  key.types = signature.params;
  key.ret = &signature.ret;
  return TypeAccess::make(key, [&] { return Payload(std::move(signature)); });
}

std::string_view TypeRef::name() const noexcept {
  if (kind() != TypeKind::Named && kind() != TypeKind::Generic) return {};
  return std::get<detail::NamePayload>(node()->payload).name;
}

const FunctionTypeRef& TypeRef::signature() const noexcept {
  if (kind() != TypeKind::Function) return empty_signature();
  return std::get<FunctionTypeRef>(node()->payload);
}

std::size_t FunctionTypeRef::hash() const noexcept {
  std::size_t h = combine(0xf00d, params.size());
  for (const TypeRef& t : params) h = combine(h, t.hash());
  return combine(h, ret.hash());
}

// ---------------------------------------------------------------------------
// Text form

namespace {

void write(std::string& out, const TypeRef& type);

void write_signature(std::string& out, const FunctionTypeRef& signature) {
  out += "fun(";
  for (std::size_t i = 0; i < signature.params.size(); ++i) {
    if (i > 0) out += ", ";
    write(out, signature.params[i]);
  }
  out += ") -> ";
  write(out, signature.ret);
}

void write_parenthesized(std::string& out, const TypeRef& type, bool parens) {
  if (parens) out += '(';
  write(out, type);
  if (parens) out += ')';
}

/// Members joined by " | ". A nested union needs parentheses to stay one
/// member; so does a function type before the last member, which would
/// otherwise take the following members into its return type.
void write_members(std::string& out, std::span<const TypeRef> members) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += " | ";
    const TypeKind k = members[i].kind();
    const bool parens =
        k == TypeKind::Union || (k == TypeKind::Function && i + 1 < members.size());
    write_parenthesized(out, members[i], parens);
  }
}

void write(std::string& out, const TypeRef& type) {
  switch (type.kind()) {
    case TypeKind::Unknown: out += "unknown"; return;
    case TypeKind::Any: out += "any"; return;
    case TypeKind::Never: out += "never"; return;
    case TypeKind::Dynamic: out += "Dynamic"; return;
    case TypeKind::Bool: out += "bool"; return;
    case TypeKind::Int: out += "int"; return;
    case TypeKind::Float: out += "float"; return;
    case TypeKind::Decimal: out += "decimal"; return;
    case TypeKind::String: out += "string"; return;
    case TypeKind::Char: out += "char"; return;
    case TypeKind::Blob: out += "blob"; return;
    case TypeKind::Timestamp: out += "timestamp"; return;
    case TypeKind::FnPtr: out += "Fn"; return;
    case TypeKind::Unit: out += "()"; return;
    case TypeKind::Range: out += "range"; return;
    case TypeKind::RangeInclusive: out += "range="; return;
    case TypeKind::Named: out += type.name(); return;
    case TypeKind::Generic: {
      out += type.name();
      out += '<';
      const auto args = type.args();
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ", ";
        write(out, args[i]);
      }
      out += '>';
      return;
    }
    case TypeKind::Object: {
      out += "#{ ";
      const auto fields = type.fields();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += fields[i].name;
        out += ": ";
        write(out, fields[i].type);
      }
      out += " }";
      return;
    }
    case TypeKind::Array:
      out += "array<";
      write(out, type.element());
      out += '>';
      return;
    case TypeKind::Map:
      out += "map<";
      write(out, type.key());
      out += ", ";
      write(out, type.value());
      out += '>';
      return;
    case TypeKind::Nullable: {
      // `?` binds tighter than `|` and than a function's return type.
      const TypeKind k = type.inner().kind();
      write_parenthesized(out, type.inner(), k == TypeKind::Union || k == TypeKind::Function);
      out += '?';
      return;
    }
    case TypeKind::Union: write_members(out, type.members()); return;
    case TypeKind::Ambiguous:
      out += "ambiguous<";
      write_members(out, type.members());
      out += '>';
      return;
    case TypeKind::Function: write_signature(out, type.signature()); return;
  }
}

}  // namespace

std::string format(const TypeRef& type) {
  std::string out;
  write(out, type);
  return out;
}

std::string format(const FunctionTypeRef& signature) {
  std::string out;
  write_signature(out, signature);
  return out;
}

std::ostream& operator<<(std::ostream& os, const TypeRef& type) { return os << format(type); }

std::ostream& operator<<(std::ostream& os, const FunctionTypeRef& signature) {
  return os << format(signature);
}

// ---------------------------------------------------------------------------
// Parser

namespace {

bool is_word_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':';
}

/// A nested type may go into a composite only when the composite stays
/// within the depth bound; the parser rejects the text otherwise instead of
/// letting the factory degrade the type.
bool nestable(const TypeRef& t) noexcept { return t.depth() < max_type_depth; }

/// Counts one open bracket for its lifetime.
struct OpenBracket {
  explicit OpenBracket(std::uint32_t& count) noexcept : count_(count) { ++count_; }
  ~OpenBracket() { --count_; }
  OpenBracket(const OpenBracket&) = delete;
  OpenBracket& operator=(const OpenBracket&) = delete;

 private:
  std::uint32_t& count_;
};

}  // namespace

void Parser::skip_ws() noexcept {
  while (std::size_t n = white_space_len(input, pos)) pos += n;
}

bool Parser::expect_char(char c) noexcept {
  skip_ws();
  return eat_char(c);
}

bool Parser::eat_char(char c) noexcept {
  if (!at(c)) return false;
  ++pos;
  return true;
}

std::optional<TypeRef> Parser::parse_type() {
  // Every level of nesting passes through here, which bounds the recursion.
  if (nesting_ >= max_type_depth) return std::nullopt;
  OpenBracket level(nesting_);

  std::optional<TypeRef> first = parse_nullable_type();
  if (!first) return std::nullopt;
  std::vector<TypeRef> members;
  for (;;) {
    skip_ws();
    if (!at('|')) break;
    ++pos;
    std::optional<TypeRef> next = parse_nullable_type();
    if (!next) return std::nullopt;
    if (members.empty()) members.push_back(std::move(*first));
    members.push_back(std::move(*next));
  }
  if (members.empty()) return first;
  if (!std::all_of(members.begin(), members.end(), nestable)) return std::nullopt;
  return TypeRef::union_of(std::move(members));
}

std::optional<TypeRef> Parser::parse_nullable_type() {
  skip_ws();
  std::optional<TypeRef> type = parse_primary();
  if (!type) return std::nullopt;
  for (;;) {
    if (complete_ends_ != nullptr && open_brackets_ == 0) complete_ends_->push_back(pos);
    skip_ws();
    if (!at('?')) break;
    ++pos;
    if (!nestable(*type)) return std::nullopt;
    type = TypeRef::nullable(std::move(*type));
  }
  return type;
}

std::optional<TypeRef> Parser::parse_primary() {
  if (at('(')) {
    ++pos;
    skip_ws();
    if (eat_char(')')) return TypeRef::Unit;
    OpenBracket group(open_brackets_);
    std::optional<TypeRef> inner = parse_type();
    if (!inner || !expect_char(')')) return std::nullopt;
    return inner;
  }
  skip_ws();
  if (pos >= input.size()) return std::nullopt;
  const std::size_t start = pos;
  while (pos < input.size() && is_word_char(input[pos])) ++pos;
  const std::string_view word = input.substr(start, pos - start);
  if (word.empty()) return std::nullopt;

  struct Keyword {
    std::string_view word;
    const TypeRef* type;
  };
  static constexpr Keyword keywords[] = {
      {"unknown", &TypeRef::Unknown}, {"any", &TypeRef::Any},
      {"never", &TypeRef::Never},     {"dynamic", &TypeRef::Dynamic},
      {"Dynamic", &TypeRef::Dynamic}, {"bool", &TypeRef::Bool},
      {"int", &TypeRef::Int},         {"float", &TypeRef::Float},
      {"decimal", &TypeRef::Decimal}, {"string", &TypeRef::String},
      {"char", &TypeRef::Char},       {"blob", &TypeRef::Blob},
      {"timestamp", &TypeRef::Timestamp}, {"Fn", &TypeRef::FnPtr},
      {"FnPtr", &TypeRef::FnPtr},
  };
  for (const Keyword& k : keywords) {
    if (k.word == word) return *k.type;
  }
  if (word == "range") return eat_char('=') ? TypeRef::RangeInclusive : TypeRef::Range;
  if (word == "array") {
    std::optional<TypeRef> element = parse_single_generic();
    if (!element || !nestable(*element)) return std::nullopt;
    return TypeRef::array(std::move(*element));
  }
  if (word == "map") {
    auto pair = parse_pair_generic();
    if (!pair || !nestable(pair->first) || !nestable(pair->second)) return std::nullopt;
    return TypeRef::map(std::move(pair->first), std::move(pair->second));
  }
  if (word == "fun") return parse_function_type();
  return parse_named_or_generic(word);
}

std::optional<TypeRef> Parser::parse_named_or_generic(std::string_view word) {
  if (!at('<')) return TypeRef::named(std::string(word));
  ++pos;
  OpenBracket list(open_brackets_);
  std::vector<TypeRef> args;
  for (;;) {
    std::optional<TypeRef> arg = parse_type();
    if (!arg || !nestable(*arg)) return std::nullopt;
    args.push_back(std::move(*arg));
    skip_ws();
    if (!eat_char(',')) break;
  }
  if (!expect_char('>')) return std::nullopt;
  return TypeRef::generic(std::string(word), std::move(args));
}

std::optional<TypeRef> Parser::parse_single_generic() {
  skip_ws();
  if (!expect_char('<')) return std::nullopt;
  OpenBracket list(open_brackets_);
  std::optional<TypeRef> arg = parse_type();
  if (!arg) return std::nullopt;
  skip_ws();
  if (!expect_char('>')) return std::nullopt;
  return arg;
}

std::optional<std::pair<TypeRef, TypeRef>> Parser::parse_pair_generic() {
  skip_ws();
  if (!expect_char('<')) return std::nullopt;
  OpenBracket list(open_brackets_);
  std::optional<TypeRef> first = parse_type();
  if (!first) return std::nullopt;
  skip_ws();
  if (!expect_char(',')) return std::nullopt;
  std::optional<TypeRef> second = parse_type();
  if (!second) return std::nullopt;
  skip_ws();
  if (!expect_char('>')) return std::nullopt;
  return std::pair{std::move(*first), std::move(*second)};
}

std::optional<TypeRef> Parser::parse_function_type() {
  skip_ws();
  if (!expect_char('(')) return std::nullopt;
  FunctionTypeRef signature;
  {
    OpenBracket list(open_brackets_);
    for (;;) {
      skip_ws();
      if (eat_char(')')) break;
      std::optional<TypeRef> param = parse_type();
      if (!param || !nestable(*param)) return std::nullopt;
      signature.params.push_back(std::move(*param));
      skip_ws();
      if (eat_char(',')) continue;
      if (expect_char(')')) break;
      return std::nullopt;
    }
  }
  skip_ws();
  if (pos + 1 >= input.size() || input[pos] != '-' || input[pos + 1] != '>') return std::nullopt;
  pos += 2;
  std::optional<TypeRef> ret = parse_type();
  if (!ret || !nestable(*ret)) return std::nullopt;
  signature.ret = std::move(*ret);
  return TypeRef::function(std::move(signature));
}

std::optional<TypeRef> parse_type_ref(std::string_view text) {
  Parser parser(text);
  std::optional<TypeRef> type = parser.parse_type();
  if (!type) return std::nullopt;
  parser.skip_ws();
  if (parser.pos != text.size()) return std::nullopt;
  return type;
}

// Parsing `text[0, e)` takes exactly the steps of parsing the whole text
// until the parser first looks at offset `e`. So the prefix is one type
// exactly when the whole-text parse, arriving at `e`, has just finished a
// type with no bracket open: one parse marks every such offset. The marks
// ignore the depth checks made when enclosing unions and functions are
// built on the way back up, so each candidate is confirmed by a parse of
// its own; only texts at the depth bound fail that check.
std::optional<TypePrefix> parse_longest_type_prefix(std::string_view text,
                                                    std::span<const std::size_t> ends) {
  std::vector<std::size_t> complete;
  {
    Parser parser(text);
    parser.complete_ends_ = &complete;
    (void)parser.parse_type();  // only the marks matter
  }
  std::sort(complete.begin(), complete.end());
  constexpr int max_checks = 4;
  int checks = 0;
  for (auto it = ends.rbegin(); it != ends.rend() && checks < max_checks; ++it) {
    const std::size_t end = *it;
    if (end > text.size() || !std::binary_search(complete.begin(), complete.end(), end)) continue;
    ++checks;
    if (std::optional<TypeRef> type = parse_type_ref(text.substr(0, end))) {
      return TypePrefix{end, std::move(*type)};
    }
  }
  return std::nullopt;
}

}  // namespace zarn_hir::ty
