#include "zarn_hir/name.h"

#include <algorithm>

namespace zarn_hir {

namespace {

// A file's distinct names take a few kilobytes: blocks start small and
// double, so a small file's pool wastes little.
constexpr std::size_t first_block = 512;
constexpr std::size_t largest_block = 64 << 10;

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
  if (auto found = index_.find(text); found != index_.end()) return Name(Name::Pooled{}, found->second);
  char* chars = Name::place(allocate(Name::header + text.size() + 1), text);
  index_.emplace(std::string_view(chars, text.size()), chars);
  return Name(Name::Pooled{}, chars);
}

void NamePool::seal() { std::unordered_map<std::string_view, const char*>().swap(index_); }

}  // namespace zarn_hir
