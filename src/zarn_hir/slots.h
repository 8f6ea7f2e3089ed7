// Containers that connect a file's model with type inference: the inferred
// type of every expression type slot, and the signatures of callables the
// file uses but does not declare.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/model.h"

namespace zarn_hir {

/// One inferred type per expression type slot of a file. Reading a slot at
/// or beyond `size()`, or an empty entry, means no type is known.
///
/// A file has a slot per expression and keeps them as long as its analysis,
/// so an entry is one type word: the types, with `Unknown` in empty
/// entries, and one bit per entry telling whether it is set (in 64-bit
/// words, tested and set with a shift and a mask; the bits past the last
/// entry stay clear, so equal assignments have equal words).
class TypeSlotAssignments {
 public:
  TypeSlotAssignments() = default;
  /// `count` empty entries.
  explicit TypeSlotAssignments(std::size_t count) : types_(count), present_(words_for(count), 0) {}

  /// Stores `type` in `slot`, growing the list with empty entries when the
  /// slot lies beyond it; the previous value is released. A slot that holds
  /// the same type already keeps it (no reference is taken or dropped).
  void set(std::uint32_t slot, TypeRef&& type) {
    TypeRef& entry = entry_for(slot);
    if (entry != type) entry = std::move(type);
  }
  void set(std::uint32_t slot, const TypeRef& type) {
    TypeRef& entry = entry_for(slot);
    if (entry != type) entry = type;
  }
  /// The type of `slot`; null when out of range or empty.
  const TypeRef* get(std::uint32_t slot) const {
    return slot < types_.size() && ((present_[slot >> 6] >> (slot & 63)) & 1) != 0 ? &types_[slot]
                                                                                   : nullptr;
  }
  /// The number of entries, empty ones included.
  std::size_t size() const { return types_.size(); }

  friend bool operator==(const TypeSlotAssignments&, const TypeSlotAssignments&) = default;

 private:
  /// The entry of `slot`, marked set. Stores mostly land on an entry in
  /// range: the growth stays out of line.
  TypeRef& entry_for(std::uint32_t slot) {
    if (slot >= types_.size()) [[unlikely]] grow(slot);
    present_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    return types_[slot];
  }
  [[gnu::noinline]] void grow(std::uint32_t slot) {
    types_.resize(static_cast<std::size_t>(slot) + 1);
    present_.resize(words_for(types_.size()), 0);
  }
  static std::size_t words_for(std::size_t count) { return (count + 63) / 64; }

  std::vector<TypeRef> types_;
  std::vector<std::uint64_t> present_;
};

/// Assignments with one empty entry per type slot of `hir`.
TypeSlotAssignments new_type_slot_assignments(const FileHir& hir);

/// Signatures of callables that are not declared in the file, by name
/// (module functions under `module::name`). Each name occurs once.
struct ExternalSignatureIndex {
  std::map<std::string, TypeRef, std::less<>> signatures;

  /// Inserts a copy of every entry; an entry for a name already present
  /// replaces the stored type (the stored key stays).
  void extend_from(const std::map<std::string, TypeRef, std::less<>>& entries);
  /// Exact, case-sensitive lookup; null when absent. Borrowed.
  const TypeRef* get(std::string_view name) const;

  friend bool operator==(const ExternalSignatureIndex&, const ExternalSignatureIndex&) = default;
};

}  // namespace zarn_hir
