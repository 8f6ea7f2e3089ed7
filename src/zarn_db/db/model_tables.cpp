/*
 * Builds lookup tables from a file's model and shares them between callers under one mutex. Each
 * request goes through entry_for, which finds or makes the file's entry and ties it to one model
 * by pointer. A missing table is built with the mutex released, then the entry is looked up again
 * before the result is stored, because it may have been dropped or remade in between. Entries are
 * stamped from one counter, and the lowest stamp goes first when room is needed.
 */
#include "zarn_db/db/model_tables.h"

#include <algorithm>

#include "zarn_db/infer/file_index.h"

namespace zarn_db::db {

ModelTables::ModelTables(std::size_t capacity) : capacity_(capacity) {}

// Lowering the limit drops entries at once: with stamps 4, 9 and 6 and a new limit of 1, the
// entries stamped 4 and 6 go, in that order. Tables already handed out stay alive through their
// shared pointers.
void ModelTables::set_capacity(std::size_t files) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = files;
  while (entries_.size() > capacity_) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    entries_.erase(oldest);
  }
}

std::size_t ModelTables::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

ModelTables::Entry* ModelTables::entry_for(FileId file, const Shared<zarn_hir::FileHir>& hir) {
  if (capacity_ == 0) return nullptr;
  auto found = entries_.find(file);
  // Models are compared by pointer, so a new model object for the file discards the old tables
  // even if its content is equal. Erasing first also frees the slot, so replacing a model does not
  // push out another file.
  if (found != entries_.end() && found->second.hir != hir) {
    entries_.erase(found);
    found = entries_.end();
  }
  if (found == entries_.end()) {
    if (entries_.size() >= capacity_) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      entries_.erase(oldest);
    }
    found = entries_.emplace(file, Entry{hir, nullptr, nullptr, nullptr, 0}).first;
  }
  found->second.used = ++clock_;
  return &found->second;
}

Shared<infer::FileIndex> ModelTables::file_index(FileId file, const Shared<zarn_hir::FileHir>& hir) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Entry* entry = entry_for(file, hir); entry != nullptr && entry->index) return entry->index;
  }
  // Built outside the lock: threads asking about other files go on. Two
  // threads building the same file's tables build equal ones; the first
  // stored stays.
  auto built = std::make_shared<const infer::FileIndex>(infer::build_file_index(*hir));
  // The entry is looked up afresh, not remembered from the first block: another thread may have
  // erased it during the build.
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = entry_for(file, hir);
  if (entry == nullptr) return built;
  if (!entry->index) entry->index = std::move(built);
  return entry->index;
}

Shared<std::vector<zarn_hir::FileBackedSymbolIdentity>> ModelTables::symbol_identities(
    FileId file, const Shared<zarn_hir::FileHir>& hir) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Entry* entry = entry_for(file, hir); entry != nullptr && entry->identities) return entry->identities;
  }
  std::vector<zarn_hir::SymbolId> all;
  all.reserve(hir->symbols.size());
  // Ids go in index order, so that the identity of symbol 3 stands at position 3.
  for (std::size_t i = 0; i < hir->symbols.size(); ++i) all.push_back(zarn_hir::SymbolId::from_index(i));
  auto built = std::make_shared<const std::vector<zarn_hir::FileBackedSymbolIdentity>>(
      zarn_hir::file_backed_symbol_identities(*hir, all));
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = entry_for(file, hir);
  if (entry == nullptr) return built;
  if (!entry->identities) entry->identities = std::move(built);
  return entry->identities;
}

template <typename T, typename Build>
Shared<T> ModelTables::kept_or_built(FileId file, const Shared<zarn_hir::FileHir>& hir, Shared<T> Entry::*member,
                                     Build&& build) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Entry* entry = entry_for(file, hir); entry != nullptr && entry->*member) return entry->*member;
  }
  Shared<T> built = build();
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = entry_for(file, hir);
  if (entry == nullptr) return built;
  if (!(entry->*member)) entry->*member = std::move(built);
  return entry->*member;
}

Shared<NameSpots> ModelTables::name_spots(FileId file, const Shared<zarn_hir::FileHir>& hir) {
  return kept_or_built(file, hir, &Entry::name_spots,
                       [&] { return std::make_shared<const NameSpots>(path_and_member_name_spots(*hir)); });
}

NameSpots path_and_member_name_spots(const zarn_hir::FileHir& hir) {
  NameSpots out;
  for (const zarn_hir::Reference& ref : hir.references) {
    if (ref.kind == zarn_hir::ReferenceKind::PathSegment || ref.kind == zarn_hir::ReferenceKind::Field) {
      out[ref.name].push_back(ref.range);
    }
  }
  for (auto& [name, spots] : out) {
    // Ranges (10,14), (3,9) and (3,5) under one name come out as (3,5), (3,9), (10,14).
    std::sort(spots.begin(), spots.end(), [](const zarn_hir::TextRange& a, const zarn_hir::TextRange& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
  }
  return out;
}

}  // namespace zarn_db::db
