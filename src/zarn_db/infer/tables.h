// Filling the big tables of one inference call without a page fault for
// every 4 KiB written.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "zarn_hir/lowering/pages.h"

namespace zarn_db::infer {

/// Makes room in `table` for `count` entries in all and maps in at once
/// the pages of its room past the entries it holds: a table sized from a
/// file's counts runs to megabytes in a large file, where faulting its
/// pages in one by one as they are written costs more than the filling.
/// The entries do not change.
template <class T>
void reserve_mapped(std::vector<T>& table, std::size_t count) {
  if (count > table.capacity()) table.reserve(count);
  zarn_hir::lowering::map_in_table(table.data() + table.size(),
                                   (table.capacity() - table.size()) * sizeof(T));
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

/// A growing table of trivially copyable working records that lives only
/// while one file is inferred. Past `own_mapping_bytes` it lies in a
/// mapping of its own with huge pages (`map_table`), so that filling it
/// takes a page fault per 2 MiB instead of per 4 KiB, and it goes back to
/// the system at once when freed; a small one lives on the heap. Grows by
/// doubling like a vector.
template <class T>
class MappedTable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  MappedTable() = default;
  MappedTable(const MappedTable&) = delete;
  MappedTable& operator=(const MappedTable&) = delete;
  ~MappedTable() { release(); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t at) { return data_[at]; }
  const T& operator[](std::size_t at) const { return data_[at]; }
  T& emplace_back() {
    if (size_ == capacity_) reallocate(capacity_ < 8 ? 8 : capacity_ * 2);
    T* slot = data_ + size_++;
    *slot = T{};
    return *slot;
  }
  void clear() { size_ = 0; }

 private:
  void reallocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    T* fresh = nullptr;
    std::size_t mapped = 0;
    if (bytes >= zarn_hir::lowering::own_mapping_bytes) {
      fresh = static_cast<T*>(zarn_hir::lowering::map_table(bytes, mapped));
    }
    if (fresh == nullptr) {
      mapped = 0;
      fresh = static_cast<T*>(::operator new(bytes));
    }
    if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    const std::size_t size = size_;
    release();
    data_ = fresh;
    size_ = size;
    capacity_ = count;
    mapped_ = mapped;
  }
  void release() noexcept {
    if (data_ != nullptr) {
      if (mapped_ != 0) {
        zarn_hir::lowering::unmap_table(data_, mapped_);
      } else {
        ::operator delete(static_cast<void*>(data_));
      }
    }
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  /// The size of the table's own mapping; 0 on the heap.
  std::size_t mapped_ = 0;
};

}  // namespace zarn_db::infer
