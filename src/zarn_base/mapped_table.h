// Tables a large file's analysis fills front to back, filled without a
// page fault for every 4 KiB written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "zarn_base/memory.h"
#include "zarn_base/table_rooms.h"

namespace zarn_base {

/// Makes room in `table` for `count` entries in all and maps in at once
/// the pages of its room past the entries it holds (`map_in_table`): a
/// table sized from a file's counts runs to megabytes in a large file,
/// where faulting its pages in one by one as they are written costs more
/// than the filling. The entries do not change.
template <class T>
void reserve_mapped(std::vector<T>& table, std::size_t count) {
  if (count > table.capacity()) table.reserve(count);
  map_in_table(table.data() + table.size(), (table.capacity() - table.size()) * sizeof(T));
}

/// `table.assign(count, value)` with its pages mapped in first.
template <class T>
void assign_mapped(std::vector<T>& table, std::size_t count, const std::type_identity_t<T>& value) {
  table.clear();
  reserve_mapped(table, count);
  table.assign(count, value);
}

/// Grows `table` for one more entry like `push_back` would (doubling its
/// room), mapping in the new room at once.
template <class T>
void grow_mapped(std::vector<T>& table) {
  if (table.size() < table.capacity()) return;
  reserve_mapped(table, table.capacity() < 8 ? 8 : table.capacity() * 2);
}

/// An append-only table of trivially copyable working records that lives
/// only while one file is worked on. Past `own_mapping_bytes` it lies in a
/// mapping of its own with huge pages, so filling it takes a page fault per
/// 2 MiB instead of per 4 KiB and freeing it returns the memory at once; a
/// small one lives on the heap. A table that outgrows its reservation (or
/// the heap) takes a room of `room_growth` times the bytes it needs
/// (`take_room`: one an earlier table of the thread left, whose pages are
/// mapped in already, else a fresh one) and grows in place inside it, an
/// eighth at a time in whole huge pages: no copy, and no pages mapped in
/// but those of its records and the last huge page. Past its room it moves
/// to a larger one; a room it leaves is given back for the next table.
/// Entries are found by position or by a typed id's position.
template <class T>
class MappedTable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  /// How many times the bytes it needs a table of a mapping takes as its
  /// room: address space alone, past the pages it fills.
  static constexpr std::size_t room_growth = 16;

  MappedTable() = default;
  MappedTable(const MappedTable&) = delete;
  MappedTable& operator=(const MappedTable&) = delete;
  MappedTable(MappedTable&& other) noexcept { take(other); }
  MappedTable& operator=(MappedTable&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~MappedTable() { release(); }

  void reserve(std::size_t count) {
    if (count > capacity_) reallocate(count, false);
  }
  T& emplace_back() {
    if (size_ == capacity_) reallocate(room_.data != nullptr ? size_ + 1 : capacity_ < 8 ? 8 : capacity_ * 2, true);
    T* slot = data_ + size_++;
    *slot = T{};
    return *slot;
  }
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t at) { return data_[at]; }
  const T& operator[](std::size_t at) const { return data_[at]; }
  template <class Id>
  requires requires(Id id) { id.index(); }
  T& operator[](Id id) { return data_[id.index()]; }
  template <class Id>
  requires requires(Id id) { id.index(); }
  const T& operator[](Id id) const { return data_[id.index()]; }
  /// By a typed id's position; null past the end.
  template <class Id>
  const T* get(Id id) const {
    return id.index() < size_ ? data_ + id.index() : nullptr;
  }

 private:
  /// Makes room for `count` entries; `growing` when the table grows one by
  /// one (and more is likely to follow), not by a reservation.
  void reallocate(std::size_t count, bool growing) {
    const std::size_t bytes = count * sizeof(T);
    if (room_.data != nullptr && bytes <= room_.reserved) {
      // In place: the pages past those mapped in so far (an earlier table
      // of the room may have mapped them in already).
      const std::size_t step = mapped_ / 8;
      std::size_t mapped = whole_huge_pages(bytes > mapped_ + step ? bytes : mapped_ + step);
      if (mapped > room_.reserved) mapped = room_.reserved;
      if (mapped > room_.filled) {
        map_in_room(data_, room_.filled, mapped);
        room_.filled = mapped;
      }
      mapped_ = mapped;
      capacity_ = mapped / sizeof(T);
      return;
    }
    TableRoom room;
    if (bytes >= own_mapping_bytes) {
      const std::size_t wanted = growing && bytes <= SIZE_MAX / room_growth ? bytes * room_growth : bytes;
      room = take_room(wanted, bytes);
      if (room.data == nullptr && wanted != bytes) room = take_room(bytes, bytes);
    }
    T* fresh = static_cast<T*>(room.data);
    std::size_t mapped = 0;
    if (fresh == nullptr) {
      fresh = static_cast<T*>(::operator new(bytes));
    } else {
      mapped = whole_huge_pages(bytes);
      count = mapped / sizeof(T);
    }
    if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    const std::size_t size = size_;
    release();
    data_ = fresh;
    size_ = size;
    capacity_ = count;
    mapped_ = mapped;
    room_ = room;
  }
  void release() noexcept {
    if (room_.data != nullptr) {
      give_back_room(room_);
    } else if (data_ != nullptr) {
      ::operator delete(static_cast<void*>(data_));
    }
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
    room_ = TableRoom{};
  }
  void take(MappedTable& other) noexcept {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    room_ = std::exchange(other.room_, TableRoom{});
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  /// The bytes of the table's own room mapped in for it so far (the
  /// capacity's, whole huge pages; 0 on the heap), and the room (no data on
  /// the heap).
  std::size_t mapped_ = 0;
  TableRoom room_;
};

}  // namespace zarn_base
