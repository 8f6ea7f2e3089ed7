// Typed u32 ids and the tables they index. An id is the position of its
// record in one table; the tag type keeps ids of different tables apart, and
// `IdVector` only takes its own id type, so a symbol id cannot index the
// scope table by accident.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

namespace zarn_base {

/// A typed index into one table. `Tag::prefix` names the id in debug output
/// (`sym3`, `e12`).
template <class Tag>
struct TypedId {
  std::uint32_t value = 0;

  constexpr TypedId() = default;
  constexpr explicit TypedId(std::uint32_t v) : value(v) {}
  /// The id of the record at `index` of its table.
  static constexpr TypedId from_index(std::size_t index) {
    return TypedId(static_cast<std::uint32_t>(index));
  }
  constexpr std::size_t index() const { return value; }

  friend constexpr bool operator==(TypedId, TypedId) = default;
  friend constexpr auto operator<=>(TypedId, TypedId) = default;
};

template <class Tag>
std::ostream& operator<<(std::ostream& os, TypedId<Tag> id) {
  return os << Tag::prefix << id.value;
}

/// The ids `[begin, end)` of a table, in order.
template <class Id>
class IdRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Id;
    using difference_type = std::ptrdiff_t;
    using pointer = const Id*;
    using reference = Id;

    constexpr iterator() = default;
    constexpr explicit iterator(std::uint32_t at) : at_(at) {}
    constexpr Id operator*() const { return Id(at_); }
    constexpr iterator& operator++() {
      ++at_;
      return *this;
    }
    constexpr iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    friend constexpr bool operator==(iterator, iterator) = default;

   private:
    std::uint32_t at_ = 0;
  };

  constexpr IdRange(std::uint32_t begin, std::uint32_t end) : begin_(begin), end_(end) {}
  constexpr iterator begin() const { return iterator(begin_); }
  constexpr iterator end() const { return iterator(end_); }
  constexpr std::size_t size() const { return end_ - begin_; }
  constexpr bool empty() const { return begin_ == end_; }

 private:
  std::uint32_t begin_;
  std::uint32_t end_;
};

/// A table whose records are indexed by one id type. Appending never
/// reorders, so an id stays the position of its record. `operator[]` takes
/// only `Id` and expects a valid id; `get` checks bounds and gives null for
/// an id that is no position here (say, one from another table of the same
/// kind).
template <class Id, class T>
class IdVector {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  IdVector() = default;
  IdVector(std::initializer_list<T> items) : items_(items) {}
  explicit IdVector(std::size_t count, const T& value = T()) : items_(count, value) {}

  using reference = typename std::vector<T>::reference;
  using const_reference = typename std::vector<T>::const_reference;

  reference operator[](Id id) { return items_[id.index()]; }
  const_reference operator[](Id id) const { return items_[id.index()]; }
  /// Null when `id` is out of range.
  T* get(Id id) { return contains(id) ? &items_[id.index()] : nullptr; }
  const T* get(Id id) const { return contains(id) ? &items_[id.index()] : nullptr; }
  bool contains(Id id) const { return id.index() < items_.size(); }

  /// Appends a record and returns its id.
  Id push(T value) {
    Id id = next_id();
    items_.push_back(std::move(value));
    return id;
  }
  void push_back(const T& value) { items_.push_back(value); }
  void push_back(T&& value) { items_.push_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return items_.emplace_back(std::forward<Args>(args)...);
  }
  /// The id the next appended record gets.
  Id next_id() const { return Id::from_index(items_.size()); }
  /// Every id of the table, in order.
  IdRange<Id> ids() const { return IdRange<Id>(0, static_cast<std::uint32_t>(items_.size())); }
  /// The ids from `first` (the `next_id()` of an earlier moment) to the end.
  IdRange<Id> ids_from(Id first) const {
    auto end = static_cast<std::uint32_t>(items_.size());
    return IdRange<Id>(first.value < end ? first.value : end, end);
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(std::size_t count) { items_.reserve(count); }
  void clear() { items_.clear(); }
  void shrink_to_fit() { items_.shrink_to_fit(); }
  void resize(std::size_t count) { items_.resize(count); }
  void assign(std::size_t count, const T& value) { items_.assign(count, value); }
  T& back() { return items_.back(); }
  const T& back() const { return items_.back(); }
  T& front() { return items_.front(); }
  const T& front() const { return items_.front(); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  /// The records as a plain vector, for code that takes a span of them.
  const std::vector<T>& raw() const { return items_; }

  friend bool operator==(const IdVector&, const IdVector&) = default;

 private:
  std::vector<T> items_;
};

}  // namespace zarn_base

template <class Tag>
struct std::hash<zarn_base::TypedId<Tag>> {
  std::size_t operator()(zarn_base::TypedId<Tag> id) const noexcept {
    return std::hash<std::uint32_t>{}(id.value);
  }
};
