// Mapping in the pages of the tables lowering fills, and a table of
// working records kept in memory mapped for it alone.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zarn_hir::lowering {

/// Tables of fewer bytes than this fill their pages as they are written.
inline constexpr std::size_t table_map_in_bytes = std::size_t{256} << 10;

/// Maps in at once the pages of a table of `bytes` at `data` that lowering
/// is about to fill: a table reserved from the tree's counts is written
/// front to back, and a large file's tables run to tens of megabytes, where
/// taking a page fault for each 4 KiB written costs more than the lowering
/// itself. The whole huge pages inside a table are marked for huge pages
/// first (`zarn_base::map_in_for_filling`). Only the whole pages inside
/// the buffer are mapped or marked, so no page of another allocation is
/// touched; smaller tables, or systems without the call, are left to fault
/// in as they are written. The contents do not change.
void map_in_table(const void* data, std::size_t bytes) noexcept;

/// Working tables of at least this many bytes get a mapping of their own.
inline constexpr std::size_t own_mapping_bytes = std::size_t{4} << 20;

/// A zero-filled mapping of at least `bytes` for one table, backed by huge
/// pages where the system gives them and mapped in at once; its size in
/// `mapped`. Null where the system maps none (the caller then uses the
/// heap).
void* map_table(std::size_t bytes, std::size_t& mapped) noexcept;
/// Gives back a mapping of `map_table`.
void unmap_table(void* data, std::size_t mapped) noexcept;

/// An append-only table of trivially copyable working records that lives
/// only while one file is lowered. A table reserved for a large file lies
/// in a mapping of its own with huge pages (`map_table`), so filling it
/// costs no page fault per 4 KiB and freeing it returns the memory at
/// once; a small one lives on the heap. Grows by doubling past its
/// reservation like a vector.
template <class T>
class WorkTable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  WorkTable() = default;
  WorkTable(const WorkTable&) = delete;
  WorkTable& operator=(const WorkTable&) = delete;
  WorkTable(WorkTable&& other) noexcept { take(other); }
  WorkTable& operator=(WorkTable&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~WorkTable() { release(); }

  void reserve(std::size_t count) {
    if (count > capacity_) reallocate(count);
  }
  T& emplace_back() {
    if (size_ == capacity_) reallocate(capacity_ < 8 ? 8 : capacity_ * 2);
    T* slot = data_ + size_++;
    *slot = T{};
    return *slot;
  }
  /// By a typed id's position.
  template <class Id>
  T& operator[](Id id) {
    return data_[id.index()];
  }
  template <class Id>
  const T& operator[](Id id) const {
    return data_[id.index()];
  }
  /// Null past the end.
  template <class Id>
  const T* get(Id id) const {
    return id.index() < size_ ? data_ + id.index() : nullptr;
  }
  std::size_t size() const { return size_; }

 private:
  void reallocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    T* fresh = nullptr;
    std::size_t mapped = 0;
    if (bytes >= own_mapping_bytes) fresh = static_cast<T*>(map_table(bytes, mapped));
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
        unmap_table(data_, mapped_);
      } else {
        ::operator delete(static_cast<void*>(data_));
      }
    }
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
  }
  void take(WorkTable& other) noexcept {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  /// The size of the table's own mapping; 0 on the heap.
  std::size_t mapped_ = 0;
};

}  // namespace zarn_hir::lowering
