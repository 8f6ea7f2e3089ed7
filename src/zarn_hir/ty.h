// TypeRef, the one type value of the analysis (annotations, builtin
// signatures, inferred types), and the entry points of the parser of the
// type annotation syntax used in doc tags, typed-method receivers and
// configuration (its internals are in ty_parser.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_hir::ty {

/// The variants of `TypeRef`, in their fixed order.
enum class TypeKind : std::uint8_t {
  Unknown = 0,
  Any = 1,
  Never = 2,
  Dynamic = 3,
  Bool = 4,
  Int = 5,
  Float = 6,
  Decimal = 7,
  String = 8,
  Char = 9,
  Blob = 10,
  Timestamp = 11,
  FnPtr = 12,  ///< a function pointer of no known signature
  Unit = 13,   ///< the unit value `()`
  Range = 14,  ///< exclusive range
  RangeInclusive = 15,
  Named = 16,      ///< payload: name
  Generic = 17,    ///< payload: name, arguments
  Object = 18,     ///< payload: fields sorted by name
  Array = 19,      ///< payload: element
  Map = 20,        ///< payload: key, value
  Nullable = 21,   ///< payload: inner
  Union = 22,      ///< payload: members in written order
  Ambiguous = 23,  ///< payload: candidate types of several overloads
  Function = 24,   ///< payload: FunctionTypeRef
};

/// Whether a type of `kind` has a payload, and so a node: the variants from
/// `Named` on. The others are their kind alone.
constexpr bool has_payload(TypeKind kind) noexcept { return kind >= TypeKind::Named; }

/// Depth bound of every TypeRef. A type without nested types has depth 1 and
/// a composite type one more than its deepest nested type. Every factory
/// below keeps this bound: a composite that would be deeper becomes
/// `TypeRef::Unknown`, and the annotation parser rejects such texts
/// outright. Because of the bound, the recursive algorithms over types
/// (destruction, formatting, and those of other subsystems) need no depth
/// guards of their own.
inline constexpr std::uint32_t max_type_depth = 128;

struct ObjectField;
struct FunctionTypeRef;

namespace detail {
struct TypeNode;
struct TypeAccess;
/// The start of the shared node of every composite type: its reference
/// count, and the records of the type that the accessors of `TypeRef` read
/// inline (they are asked for at every step of inference).
struct TypeNodeCount {
  mutable std::atomic<std::uint32_t> refs{1};
  std::uint32_t depth = 1;
  /// The nodes of the type's tree, itself included, up to UINT32_MAX.
  std::uint32_t tree_size = 1;
  /// The length of `list`.
  std::uint32_t list_size = 0;
  std::size_t hash = 0;
  std::uint64_t id = 0;
  /// The first element of the node's list (the nested types of an array,
  /// map, nullable, union or ambiguous type, the arguments of a generic
  /// type, the fields of an object, the parameters of a function), inside
  /// the node's own payload; null when empty.
  const void* list = nullptr;
  bool vague = false;
  /// Whether the type is or holds a named type anywhere.
  bool named = false;
};
/// The hash of a payload-free type.
constexpr std::size_t kind_hash(TypeKind kind) noexcept {
  const std::size_t seed = 0x5a17;
  return seed ^ (static_cast<std::size_t>(kind) + static_cast<std::size_t>(0x9e3779b97f4a7c15ULL) +
                 (seed << 6) + (seed >> 2));
}
/// Destroys a node whose last reference went away.
void destroy_type_node(const TypeNodeCount* node) noexcept;
/// The composite types alive in the process (for tests).
std::size_t live_type_nodes();

/// The references a thread holds in reserve while it has `SpareReferences`
/// open: per entry a node and how many references to it the thread owns
/// that no type holds (counted in the node, so the node stays alive). A
/// copy of the type takes one of them instead of counting, a drop gives
/// one back; a copy finding none takes a batch at once. A node gets an
/// entry once it misses its set twice running (others count as without
/// the table). So a type copied and dropped again and again (stored into
/// many entries over another one) costs a locked count per batch, not two
/// per store. The spares go back to the nodes when their entry is given to
/// other nodes and when the last scope closes: the count never falls below
/// the references there are, so no node dies early on any thread, and none
/// outlives the scope for them.
struct SpareReferenceTable {
  /// Sets of two entries, found by the node's address.
  static constexpr unsigned set_bits = 5;
  static constexpr std::size_t entries = std::size_t{2} << set_bits;
  /// References taken by a copy that found no spare.
  static constexpr std::uint32_t batch = 64;
  struct Entry {
    const TypeNodeCount* node;
    std::uint32_t spare;
  };
  Entry entry[entries];
  /// The `SpareReferences` open on the thread: none means every copy and
  /// drop counts at once.
  std::uint32_t open;

  /// The first entry of the node's set.
  static std::size_t set_of(const TypeNodeCount* node) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(node);
    return static_cast<std::size_t>(((address >> 4) * 0x9e3779b97f4a7c15ULL) >> (64 - set_bits))
           << 1;
  }
};
/// Trivially destructible and constant-initialised: read without a guard,
/// and still there while the thread's other objects are destroyed.
inline constinit thread_local SpareReferenceTable spare_references{};
/// A copy of a type of `node` while the table is open: a spare reference
/// of it, else a new batch.
void take_spare_reference(const TypeNodeCount* node) noexcept;
/// A drop of a type of `node` while the table is open: a spare reference
/// more.
void give_spare_reference(const TypeNodeCount* node) noexcept;
/// Gives every spare reference of the thread back (the table is closed).
void return_spare_references() noexcept;
}  // namespace detail

/// While one is open on a thread, copies and drops of types on the thread
/// go through its reserve of references (`detail::SpareReferenceTable`);
/// the last one closed gives the reserve back. Meant for a long computation
/// on one thread that stores the same few types over one another many
/// times (inference). Opens nest.
class SpareReferences {
 public:
  SpareReferences() noexcept { ++detail::spare_references.open; }
  ~SpareReferences() {
    if (--detail::spare_references.open == 0) detail::return_spare_references();
  }
  SpareReferences(const SpareReferences&) = delete;
  SpareReferences& operator=(const SpareReferences&) = delete;
};

/// A type. Cheap to copy: payload-free variants are a kind alone, composite
/// variants share one immutable reference-counted node, so copies are
/// indistinguishable from deep copies. Accessors for a payload the variant
/// does not have give an empty value (an empty name or list,
/// `TypeRef::Unknown`, an empty signature). A moved-from type is `Unknown`.
///
/// Composite types are built once: every factory looks the new type up in
/// one process-wide table of the live nodes (safe to use from any thread)
/// and hands out the node already there when one is equal. So two types are
/// structurally equal exactly when they are one node, equality is one word
/// compare, and building a type that exists allocates nothing. Hashing is
/// structural (the same for equal types in every run); no ordering is
/// defined.
///
/// One machine word: the kind in the top byte, the node's address (null for
/// payload-free variants) below it. Models and inference results hold
/// millions of types, so the word matters.
class TypeRef {
 public:
  /// `TypeRef::Unknown`.
  constexpr TypeRef() noexcept = default;
  TypeRef(const TypeRef& other) noexcept : bits_(other.bits_) { retain(); }
  TypeRef(TypeRef&& other) noexcept : bits_(std::exchange(other.bits_, unknown_bits)) {}
  TypeRef& operator=(const TypeRef& other) noexcept {
    other.retain();
    release();
    bits_ = other.bits_;
    return *this;
  }
  TypeRef& operator=(TypeRef&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = std::exchange(other.bits_, unknown_bits);
    }
    return *this;
  }
  ~TypeRef() { release(); }

  static const TypeRef Unknown;
  static const TypeRef Any;
  static const TypeRef Never;
  static const TypeRef Dynamic;
  static const TypeRef Bool;
  static const TypeRef Int;
  static const TypeRef Float;
  static const TypeRef Decimal;
  static const TypeRef String;
  static const TypeRef Char;
  static const TypeRef Blob;
  static const TypeRef Timestamp;
  static const TypeRef FnPtr;
  static const TypeRef Unit;
  static const TypeRef Range;
  static const TypeRef RangeInclusive;

  static TypeRef named(std::string name);
  static TypeRef generic(std::string name, std::vector<TypeRef> args);
  /// Fields are sorted by name (bytewise); of fields with equal names the
  /// last one given stays.
  static TypeRef object(std::vector<ObjectField> fields);
  static TypeRef array(TypeRef element);
  static TypeRef map(TypeRef key, TypeRef value);
  static TypeRef nullable(TypeRef inner);
  /// The members are kept as given: one member makes a one-member union,
  /// nested unions are not flattened.
  static TypeRef union_of(std::vector<TypeRef> members);
  static TypeRef ambiguous(std::vector<TypeRef> members);
  static TypeRef function(FunctionTypeRef signature);

  constexpr TypeKind kind() const noexcept { return static_cast<TypeKind>(bits_ >> kind_shift); }
  /// 1 for a type without nested types; never above `max_type_depth`.
  std::uint32_t depth() const noexcept;
  /// The nodes of the type's tree: 1 for a type without nested types, else
  /// 1 plus those of every nested type (argument, field, element, key,
  /// value, inner type, member, parameter, return type), a type nested
  /// twice counting twice; UINT32_MAX when there are more.
  std::uint32_t tree_size() const noexcept;
  std::size_t hash() const noexcept;
  /// Whether the type is or holds `Unknown`, `Never`, `Fn` or an ambiguous
  /// type, looking through nullable, array, map, object and function types
  /// (not into union members or generic arguments). Kept by every node, so
  /// answered without a walk.
  bool has_vague_parts() const noexcept;
  /// Whether the type is a named type or holds one at any depth (type
  /// parameters are named types). Read from the node: no walk.
  bool mentions_named() const noexcept;
  /// A number that only this type's node has had in this process: 0 for
  /// payload-free variants. Unlike the address it is never reused, so it can
  /// key a memo of results without holding the type.
  std::uint64_t node_id() const noexcept;

  /// Named, Generic.
  std::string_view name() const noexcept;
  /// Generic.
  std::span<const TypeRef> args() const noexcept;
  /// Object, sorted by name with unique names.
  std::span<const ObjectField> fields() const noexcept;
  /// Array.
  const TypeRef& element() const noexcept;
  /// Map.
  const TypeRef& key() const noexcept;
  /// Map.
  const TypeRef& value() const noexcept;
  /// Nullable.
  const TypeRef& inner() const noexcept;
  /// Union, Ambiguous.
  std::span<const TypeRef> members() const noexcept;
  /// Function.
  const FunctionTypeRef& signature() const noexcept;

  /// Structural equality: same variant and equal contents (members and
  /// fields in order). Equal types share one node, so this compares words.
  friend bool operator==(const TypeRef& a, const TypeRef& b) noexcept { return a.bits_ == b.bits_; }
  /// The word the type is held in: equal types have one word, so it keys
  /// tables of types while they are held.
  constexpr std::uintptr_t word() const noexcept { return bits_; }

 private:
  friend struct detail::TypeAccess;
  static constexpr unsigned kind_shift = 56;
  static constexpr std::uintptr_t address_mask = (std::uintptr_t{1} << kind_shift) - 1;
  static constexpr std::uintptr_t unknown_bits = static_cast<std::uintptr_t>(TypeKind::Unknown) << kind_shift;
  static_assert(sizeof(std::uintptr_t) == 8, "a type keeps its kind in the top byte of a 64-bit address");

  constexpr explicit TypeRef(TypeKind kind) noexcept : bits_(static_cast<std::uintptr_t>(kind) << kind_shift) {}
  /// Takes over the one reference `node` was made with.
  TypeRef(TypeKind kind, const detail::TypeNodeCount* node) noexcept;

  /// Null exactly for the payload-free variants.
  const detail::TypeNodeCount* counted() const noexcept {
    return reinterpret_cast<const detail::TypeNodeCount*>(bits_ & address_mask);
  }
  const detail::TypeNode* node() const noexcept;
  /// The node's list (see `TypeNodeCount::list`) as nested types; for a
  /// composite type whose list holds types.
  std::span<const TypeRef> listed_types() const noexcept;
  void retain() const noexcept {
    const auto* node = counted();
    if (node == nullptr) return;
    if (detail::spare_references.open != 0) {
      detail::take_spare_reference(node);
    } else {
      node->refs.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void release() noexcept {
    const auto* node = counted();
    if (node == nullptr) return;
    if (detail::spare_references.open != 0) {
      detail::give_spare_reference(node);
    } else if (node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      detail::destroy_type_node(node);
    }
  }

  std::uintptr_t bits_ = unknown_bits;
};

static_assert(sizeof(TypeRef) == sizeof(void*), "a type is one machine word");

/// One field of an object type.
struct ObjectField {
  std::string name;
  TypeRef type;

  friend bool operator==(const ObjectField&, const ObjectField&) = default;
};

/// A function signature.
struct FunctionTypeRef {
  /// Parameter types in order.
  std::vector<TypeRef> params;
  TypeRef ret;

  std::size_t hash() const noexcept;
  friend bool operator==(const FunctionTypeRef&, const FunctionTypeRef&) = default;
};

inline std::uint32_t TypeRef::depth() const noexcept {
  const detail::TypeNodeCount* n = counted();
  return n != nullptr ? n->depth : 1;
}

inline std::uint32_t TypeRef::tree_size() const noexcept {
  const detail::TypeNodeCount* n = counted();
  return n != nullptr ? n->tree_size : 1;
}

inline std::size_t TypeRef::hash() const noexcept {
  const detail::TypeNodeCount* n = counted();
  return n != nullptr ? n->hash : detail::kind_hash(kind());
}

inline bool TypeRef::has_vague_parts() const noexcept {
  if (const detail::TypeNodeCount* n = counted()) return n->vague;
  const TypeKind k = kind();
  return k == TypeKind::Unknown || k == TypeKind::Never || k == TypeKind::FnPtr;
}

inline bool TypeRef::mentions_named() const noexcept {
  const detail::TypeNodeCount* n = counted();
  return n != nullptr && n->named;
}

inline std::uint64_t TypeRef::node_id() const noexcept {
  const detail::TypeNodeCount* n = counted();
  return n != nullptr ? n->id : 0;
}

inline std::span<const TypeRef> TypeRef::listed_types() const noexcept {
  const detail::TypeNodeCount* n = counted();
  return {static_cast<const TypeRef*>(n->list), n->list_size};
}

inline std::span<const TypeRef> TypeRef::args() const noexcept {
  if (kind() != TypeKind::Generic) return {};
  return listed_types();
}

inline std::span<const ObjectField> TypeRef::fields() const noexcept {
  if (kind() != TypeKind::Object) return {};
  const detail::TypeNodeCount* n = counted();
  return {static_cast<const ObjectField*>(n->list), n->list_size};
}

inline const TypeRef& TypeRef::element() const noexcept {
  if (kind() != TypeKind::Array) return Unknown;
  return listed_types()[0];
}

inline const TypeRef& TypeRef::key() const noexcept {
  if (kind() != TypeKind::Map) return Unknown;
  return listed_types()[0];
}

inline const TypeRef& TypeRef::value() const noexcept {
  if (kind() != TypeKind::Map) return Unknown;
  return listed_types()[1];
}

inline const TypeRef& TypeRef::inner() const noexcept {
  if (kind() != TypeKind::Nullable) return Unknown;
  return listed_types()[0];
}

inline std::span<const TypeRef> TypeRef::members() const noexcept {
  if (kind() != TypeKind::Union && kind() != TypeKind::Ambiguous) return {};
  return listed_types();
}

/// The annotation text of a type, such as `map<string, array<int>>` or
/// `fun(int) -> bool`. Parentheses are added only where the text would
/// otherwise parse differently (`(int | string)?`, `(fun() -> int) | Fn`), so
/// `parse_type_ref(format(t)) == t` for every type the parser produces.
/// Objects (`#{ a: int }`), ambiguous types (`ambiguous<int | float>`) and
/// names that are no words have no annotation form; their text is for
/// display only.
std::string format(const TypeRef& type);
std::string format(const FunctionTypeRef& signature);

/// For debugging and tests: the `format` text.
std::ostream& operator<<(std::ostream& os, const TypeRef& type);
std::ostream& operator<<(std::ostream& os, const FunctionTypeRef& signature);

/// A prefix of a text that is one type, and where it ends.
struct TypePrefix {
  std::size_t end = 0;
  TypeRef type;
};

/// The longest prefix `text[0, e)` with `e` in `ends` (ascending offsets)
/// that `parse_type_ref` accepts, found in one pass over the text instead of
/// one parse per candidate. None when no such prefix exists. At the depth
/// bound it may miss a prefix and give none (a few candidates are checked).
std::optional<TypePrefix> parse_longest_type_prefix(std::string_view text,
                                                    std::span<const std::size_t> ends);

/// The type when the whole text, apart from surrounding white space, is one
/// type; none otherwise.
std::optional<TypeRef> parse_type_ref(std::string_view text);

}  // namespace zarn_hir::ty

namespace zarn_hir {
using ty::FunctionTypeRef;
using ty::ObjectField;
using ty::parse_type_ref;
using ty::TypeKind;
using ty::TypeRef;
}  // namespace zarn_hir

template <>
struct std::hash<zarn_hir::ty::TypeRef> {
  std::size_t operator()(const zarn_hir::ty::TypeRef& t) const noexcept { return t.hash(); }
};

template <>
struct std::hash<zarn_hir::ty::FunctionTypeRef> {
  std::size_t operator()(const zarn_hir::ty::FunctionTypeRef& f) const noexcept {
    return f.hash();
  }
};
