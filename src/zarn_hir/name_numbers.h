// Dense numbers for the distinct names of a model, for tables that key by
// name: a number is compared and hashed as an integer, so a table keyed by
// (scope, name number) keeps small slots and never compares characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "zarn_hir/name.h"

namespace zarn_hir {

/// Numbers for a set of names: an open-addressing table at most half full,
/// whose slots keep each name's hash, so that asking for a name that is not
/// in it (most declarations' names) costs one hash of a short string and,
/// almost always, one slot read, instead of a hash of the whole string, a
/// bucket and a node. The names are borrowed.
class NameNumbers {
 public:
  NameNumbers() : slots_(16), mask_(15) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  /// Numbers `name` with the next number unless it has one; its number.
  std::uint32_t add(std::string_view name) {
    const std::uint64_t hash = hash_name_text(name);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        const auto number = static_cast<std::uint32_t>(count_++);
        slot = Slot{hash, name.data(), static_cast<std::uint32_t>(name.size()), number, true};
        if (count_ * 2 > slots_.size()) grow();
        return number;
      }
      if (slot.hash == hash && slot.holds(name)) return slot.number;
    }
  }

  /// The number of `name`, or `none`.
  std::uint32_t find(std::string_view name) const {
    const std::uint64_t hash = hash_name_text(name);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.used) return none;
      if (slot.hash == hash && slot.holds(name)) return slot.number;
    }
  }

  static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    bool used = false;

    std::string_view name() const { return {data, size}; }
    /// Whether the slot holds `text`: the names of a lowered model share
    /// one copy of each text, so equal names mostly share their characters.
    bool holds(std::string_view text) const {
      return size == text.size() && (data == text.data() || name() == text);
    }
  };

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = slot.hash & mask_;
      while (slots_[i].used) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace zarn_hir
