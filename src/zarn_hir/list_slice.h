// Read-only runs of ids and small records that the model's records point
// into, and the pool that holds them. Lowering fills one array per kind of
// list and hands every record a slice of it, so a scope's members, a body's
// exits or a call's arguments cost four bytes an id and no allocation of
// their own. The pool is shared by every copy of the model built with it
// (`FileHir::lists`) and never changes once lowering is done, so a slice
// stays valid as long as one copy of its model lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "zarn_base/mapped_table.h"

namespace zarn_hir {

/// A read-only view of `size()` consecutive records; empty by default.
/// Twelve bytes: the records that hold several slices are among a model's
/// largest tables.
/// Reads like a const `std::vector` (indexing, iteration both ways, front
/// and back), and compares equal to another slice or vector of the same
/// records.
template <class T>
class ListSlice {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = const T&;
  using const_reference = const T&;
  using iterator = const T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<const T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  constexpr ListSlice() = default;
  ListSlice(const T* data, std::uint32_t size)
      : data_low_(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data))),
        data_high_(static_cast<std::uint32_t>(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)) >> 32)),
        size_(size) {}

  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  const T* data() const {
    return reinterpret_cast<const T*>(
        static_cast<std::uintptr_t>((static_cast<std::uint64_t>(data_high_) << 32) | data_low_));
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size_ - 1]; }
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const ListSlice& a, const ListSlice& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const ListSlice& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // The address in two halves keeps the slice at 12 bytes aligned to 4,
  // so records holding several slices pack them without padding.
  std::uint32_t data_low_ = 0;
  std::uint32_t data_high_ = 0;
  std::uint32_t size_ = 0;
};
static_assert(sizeof(ListSlice<std::uint32_t>) == 12 && alignof(ListSlice<std::uint32_t>) == 4,
              "a list slice must stay 12 bytes");

/// Groups `count` items by owner in one counting pass: item `i` belongs to
/// owner `owner_of(i)` (none when that is `owners` or more) and stores
/// `item_of(i)`. Fills `pool` owner by owner, items in their order, and
/// returns where each owner's run starts, plus the end (`owners + 1`
/// offsets).
template <class T, class OwnerOf, class ItemOf>
std::vector<std::uint32_t> group_by_owner(std::size_t owners, std::size_t count, OwnerOf&& owner_of,
                                          ItemOf&& item_of, std::vector<T>& pool) {
  // A large file's pools and offsets run to megabytes: their pages are
  // mapped in at once rather than one fault per 4 KiB as they are written.
  std::vector<std::uint32_t> start;
  zarn_base::assign_mapped(start, owners + 1, 0);
  // Many items: the owners read in the counting pass are kept, four bytes
  // each, so the filling pass streams them instead of the records again
  // (a table of a large file's references or symbols is tens of megabytes
  // the owner of each is read from). Owner ids are 32-bit, so `none` is
  // never an owner.
  constexpr std::size_t keep_owners_from = 1024;
  constexpr std::uint32_t none = 0xFFFFFFFFu;
  std::vector<std::uint32_t> owner_at;
  const bool keep = count >= keep_owners_from;
  if (keep) zarn_base::reserve_mapped(owner_at, count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t owner = owner_of(i);
    const bool owned = owner < owners;
    if (owned) ++start[owner + 1];
    if (keep) owner_at.push_back(owned ? static_cast<std::uint32_t>(owner) : none);
  }
  for (std::size_t o = 0; o < owners; ++o) start[o + 1] += start[o];
  pool.clear();
  zarn_base::reserve_mapped(pool, start[owners]);
  pool.resize(start[owners]);
  std::vector<std::uint32_t> next;
  zarn_base::reserve_mapped(next, owners);
  next.assign(start.begin(), start.end() - 1);
  if (keep) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t owner = owner_at[i];
      if (owner != none) pool[next[owner]++] = item_of(i);
    }
    return start;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t owner = owner_of(i);
    if (owner < owners) pool[next[owner]++] = item_of(i);
  }
  return start;
}

/// The slice of `pool` from `start[owner]` to `start[owner + 1]`.
template <class T>
ListSlice<T> owner_slice(const std::vector<T>& pool, const std::vector<std::uint32_t>& start,
                         std::size_t owner) {
  return ListSlice<T>(pool.data() + start[owner], start[owner + 1] - start[owner]);
}

}  // namespace zarn_hir
