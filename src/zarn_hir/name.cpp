#include "zarn_hir/name.h"

#include <algorithm>

#include "zarn_base/mapped_table.h"

namespace zarn_hir {

namespace {

// A file's distinct names take a few kilobytes: blocks start small and
// double, so a small file's pool wastes little.
constexpr std::size_t first_block = 512;
constexpr std::size_t largest_block = 64 << 10;
/// The lookup table's first size, a power of two.
constexpr std::size_t first_slots = 64;

constexpr std::size_t round_up4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

char* NamePool::allocate(std::size_t bytes) {
  bytes = round_up4(bytes);
  if (bytes > left_) {
    std::size_t size = blocks_.empty() ? first_block : std::min(block_bytes_, largest_block);
    size = std::max(size, bytes);
    blocks_.push_back(std::make_unique<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
    block_bytes_ += size;
  }
  char* out = free_;
  free_ += bytes;
  left_ -= bytes;
  return out;
}

Name NamePool::intern(std::string_view text) {
  if (text.empty()) return Name();
  if (index_.empty()) index_.resize(first_slots);
  const std::uint64_t hash = hash_name_text(text);
  const std::size_t mask = index_.size() - 1;
  std::size_t i = hash & mask;
  for (; index_[i].chars != nullptr; i = (i + 1) & mask) {
    const Slot& slot = index_[i];
    if (slot.hash != hash) continue;
    const Name pooled(Name::Pooled{}, slot.chars);
    if (pooled.view() == text) return pooled;
  }
  char* chars = Name::place(allocate(Name::header + text.size() + 1), text);
  index_[i] = Slot{chars, hash};
  if (++count_ * 2 > index_.size()) grow();
  return Name(Name::Pooled{}, chars);
}

void NamePool::grow() {
  // A large file's table runs to megabytes: its room is mapped in at once.
  std::vector<Slot> old;
  zarn_base::assign_mapped(old, index_.size() * 2, Slot{});
  old.swap(index_);
  const std::size_t mask = index_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.chars == nullptr) continue;
    std::size_t i = slot.hash & mask;
    while (index_[i].chars != nullptr) i = (i + 1) & mask;
    index_[i] = slot;
  }
}

void NamePool::seal() {
  std::vector<Slot>().swap(index_);
  count_ = 0;
}

}  // namespace zarn_hir
