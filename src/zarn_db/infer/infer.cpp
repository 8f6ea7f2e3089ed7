/*
 * Stores symbol types in two tiers: a vector indexed by id with a presence bitmap for ids below
 * the dense limit, and a sorted vector for the rest. Writes pick the tier by id, so a symbol has
 * its entry in one tier only, and `count_` covers both. Iteration numbers the dense places first
 * and the aside entries after them, which gives id order without merging. Equality goes through
 * lookup by id, so differing room or limits don't matter.
 */
#include "zarn_db/infer/infer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "zarn_base/mapped_table.h"

namespace zarn_db::infer {

using zarn_hir::SymbolId;
using zarn_hir::TypeRef;

SymbolTypeTable::SymbolTypeTable(std::size_t symbol_count)
    : dense_limit_(std::max(symbol_count, min_dense_limit)) {
  zarn_base::reserve_mapped(types_, symbol_count);
  types_.resize(symbol_count);
  zarn_base::assign_mapped(present_, (symbol_count + 63) / 64, 0);
}

const TypeRef* SymbolTypeTable::find_aside(SymbolId symbol) const {
  auto found = std::lower_bound(aside_.begin(), aside_.end(), symbol,
                                [](const auto& entry, SymbolId id) { return entry.first < id; });
  return found != aside_.end() && found->first == symbol ? &found->second : nullptr;
}

const TypeRef& SymbolTypeTable::at(SymbolId symbol) const {
  const TypeRef* found = find(symbol);
  if (found == nullptr) throw std::out_of_range("no inferred type for the symbol");
  return *found;
}

TypeRef& SymbolTypeTable::set(SymbolId symbol, TypeRef type) {
  const std::size_t index = symbol.index();
  if (index < dense_limit_) {
    if (index >= types_.size()) {
      // Types and bitmap grow together, since `find` tests the bit of any index below
      // `types_.size()`. Index 64 needs (65 + 63) / 64 = 2 words.
      types_.resize(index + 1);
      present_.resize((index + 1 + 63) / 64, 0);
    }
    const std::uint64_t bit = std::uint64_t{1} << (index & 63);
    // Only a newly set bit counts, so replacing an entry leaves the size unchanged.
    if ((present_[index >> 6] & bit) == 0) {
      present_[index >> 6] |= bit;
      ++count_;
    }
    types_[index] = std::move(type);
    return types_[index];
  }
  auto found = std::lower_bound(aside_.begin(), aside_.end(), symbol,
                                [](const auto& entry, SymbolId id) { return entry.first < id; });
  if (found != aside_.end() && found->first == symbol) {
    found->second = std::move(type);
    return found->second;
  }
  ++count_;
  // Inserting at the lower bound keeps the order the binary searches need. It may move other
  // entries, so earlier references into `aside_` don't survive it.
  return aside_.emplace(found, symbol, std::move(type))->second;
}

SymbolTypeTable::value_type SymbolTypeTable::const_iterator::operator*() const {
  // Aside positions are offsets from the current dense size, so a `set` that grows the dense part
  // invalidates running iterators.
  const std::size_t dense = table_->types_.size();
  if (at_ < dense) return {SymbolId::from_index(at_), table_->types_[at_]};
  const auto& entry = table_->aside_[at_ - dense];
  return {entry.first, entry.second};
}

SymbolTypeTable::const_iterator& SymbolTypeTable::const_iterator::operator++() {
  ++at_;
  settle();
  return *this;
}

void SymbolTypeTable::const_iterator::settle() {
  const std::size_t dense = table_->types_.size();
  while (at_ < dense) {
    // From 70 with bit 75 set, word 1 shifted by 6 has 5 trailing zeros, giving 75.
    const std::uint64_t word = table_->present_[at_ >> 6] >> (at_ & 63);
    if (word != 0) {
      // No bit is set at or past `dense`.
      at_ += static_cast<std::size_t>(std::countr_zero(word));
      return;
    }
    // With no bit left, 70 moves on to 128. The cap at `dense` keeps a partly used last word from
    // skipping aside entries.
    at_ = std::min((at_ | 63) + 1, dense);
  }
}

SymbolTypeTable::const_iterator SymbolTypeTable::begin() const {
  const_iterator first(this, 0);
  first.settle();
  return first;
}

bool operator==(const SymbolTypeTable& a, const SymbolTypeTable& b) {
  // With equal sizes, finding each entry of `a` in `b` also rules out extras in `b`.
  if (a.size() != b.size()) return false;
  for (const auto& [symbol, type] : a) {
    const TypeRef* other = b.find(symbol);
    if (other == nullptr || !(*other == type)) return false;
  }
  return true;
}

std::size_t SymbolTypeTable::table_bytes() const {
  return types_.capacity() * sizeof(TypeRef) + present_.capacity() * sizeof(std::uint64_t) +
         aside_.capacity() * sizeof(aside_[0]);
}

std::ostream& operator<<(std::ostream& os, const ImportedMethodSignature& method) {
  return os << method.receiver << "." << method.name << ": " << method.signature;
}

std::ostream& operator<<(std::ostream& os, const ImportedModuleMember& member) {
  for (const std::string& part : member.module_path) os << part << "::";
  return os << member.name << ": " << member.ty;
}

}  // namespace zarn_db::infer
