// Type inference of one file: the inferred type of every expression slot and
// of every symbol, computed by rounds of expression typing and propagation
// until the state settles. The records that carry what a file sees through
// its imports live here too, so callers need only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_db/infer/body_returns.h"
#include "zarn_db/infer/shown_types.h"
#include "zarn_db/types.h"
#include "zarn_hir/model.h"
#include "zarn_hir/slots.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer {

/// Symbol types by symbol id, as given from outside (seed types).
using SymbolTypeMap = std::unordered_map<zarn_hir::SymbolId, zarn_hir::TypeRef>;

/// Inferred symbol types indexed by symbol id: one place per symbol of the
/// model, a bit telling whether it holds an entry. A symbol without an
/// entry has no inferred type. Ids far past the table (which no model gives
/// it) are kept aside in id order, so a stray id costs no memory by its
/// size. Iteration visits the entries in id order.
class SymbolTypeTable {
 public:
  SymbolTypeTable() = default;
  /// Room for the ids below `symbol_count` (any id may be stored).
  explicit SymbolTypeTable(std::size_t symbol_count);

  /// The entry of the symbol; null without one.
  const zarn_hir::TypeRef* find(zarn_hir::SymbolId symbol) const {
    const std::size_t index = symbol.index();
    if (index < types_.size()) return has(index) ? &types_[index] : nullptr;
    return index < dense_limit_ ? nullptr : find_aside(symbol);
  }
  zarn_hir::TypeRef* find(zarn_hir::SymbolId symbol) {
    return const_cast<zarn_hir::TypeRef*>(std::as_const(*this).find(symbol));
  }
  bool contains(zarn_hir::SymbolId symbol) const { return find(symbol) != nullptr; }
  /// The entry of the symbol; throws `std::out_of_range` without one.
  const zarn_hir::TypeRef& at(zarn_hir::SymbolId symbol) const;
  /// Stores the symbol's entry (inserting or replacing it); returns it.
  zarn_hir::TypeRef& set(zarn_hir::SymbolId symbol, zarn_hir::TypeRef type);
  /// The number of entries.
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  /// An entry: the symbol and its type.
  using value_type = std::pair<zarn_hir::SymbolId, const zarn_hir::TypeRef&>;
  class const_iterator {
   public:
    using value_type = SymbolTypeTable::value_type;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    value_type operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }

   private:
    friend class SymbolTypeTable;
    const_iterator(const SymbolTypeTable* table, std::size_t at) : table_(table), at_(at) {}
    /// Moves to the first entry at or after `at_`.
    void settle();
    const SymbolTypeTable* table_ = nullptr;
    /// A place of the dense part, or past it by the position in `aside_`.
    std::size_t at_ = 0;
  };
  const_iterator begin() const;
  const_iterator end() const { return const_iterator(this, types_.size() + aside_.size()); }

  /// Equal when they hold the same entries, however much room each has.
  friend bool operator==(const SymbolTypeTable& a, const SymbolTypeTable& b);

  /// The bytes the table holds (its capacities), beside the types'.
  std::size_t table_bytes() const;

 private:
  bool has(std::size_t index) const { return ((present_[index >> 6] >> (index & 63)) & 1) != 0; }
  const zarn_hir::TypeRef* find_aside(zarn_hir::SymbolId symbol) const;

  std::vector<zarn_hir::TypeRef> types_;
  std::vector<std::uint64_t> present_;
  /// Ids below this grow the dense part; the others go aside.
  std::size_t dense_limit_ = min_dense_limit;
  static constexpr std::size_t min_dense_limit = std::size_t{1} << 20;
  /// Entries past `dense_limit_`, sorted by id.
  std::vector<std::pair<zarn_hir::SymbolId, zarn_hir::TypeRef>> aside_;
  std::size_t count_ = 0;
};

/// The inferred types of one file. During inference the same record is the
/// working state every step reads and writes; afterwards it is immutable.
struct FileTypeInference {
  /// One optional type per expression type slot, indexed by
  /// `type_slot_of`; an empty entry means no type is known.
  zarn_hir::TypeSlotAssignments expr_types;
  /// The inferred type of each symbol that has one; a symbol without an
  /// entry has no inferred type.
  SymbolTypeTable symbol_types;
  /// The number of inference rounds that ran (at least 1 for any model).
  std::uint32_t rounds = 0;
  /// What the functions' and closures' bodies show of their returns,
  /// gathered from the types above when inference ends; not filled in an
  /// inference made otherwise.
  BodyReturnTable body_returns;
  /// The types the file shows at its places, in offset order, gathered
  /// with the body table; not filled in an inference made otherwise.
  ShownTypeTable shown_types;

  /// Equal when the inferred types and the rounds are: the body table and
  /// the shown types follow from the types and the model, and are left out.
  friend bool operator==(const FileTypeInference& a, const FileTypeInference& b) {
    return a.expr_types == b.expr_types && a.symbol_types == b.symbol_types && a.rounds == b.rounds;
  }
};

/// A method signature visible to a file through its imports.
struct ImportedMethodSignature {
  std::string name;
  /// Parameters without the receiver, and the return type.
  zarn_hir::FunctionTypeRef signature;
  /// The receiver type the method is declared for.
  zarn_hir::TypeRef receiver;

  friend bool operator==(const ImportedMethodSignature&, const ImportedMethodSignature&) = default;
};

/// One member reachable through an imported module.
struct ImportedModuleMember {
  /// The alias and the nested aliases or module segments before the member,
  /// outermost first.
  std::vector<std::string> module_path;
  std::string name;
  zarn_hir::TypeRef ty;

  friend bool operator==(const ImportedModuleMember&, const ImportedModuleMember&) = default;
};

/// Infers the types of one file. All inputs are read only and borrowed for
/// the call: the file's model, the signatures supplied from outside the file,
/// the host global functions and host types of the project, the methods and
/// module members visible through imports, and seed types for symbols
/// (joined with their annotations). Never fails; the result owns its data.
FileTypeInference infer_file_types(const zarn_hir::FileHir& hir,
                                   const zarn_hir::ExternalSignatureIndex& external,
                                   std::span<const HostFunction> host_functions,
                                   std::span<const HostType> host_types,
                                   std::span<const ImportedMethodSignature> imported_methods,
                                   std::span<const ImportedModuleMember> imported_members,
                                   const SymbolTypeMap& seed);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const ImportedMethodSignature& method);
std::ostream& operator<<(std::ostream& os, const ImportedModuleMember& member);

}  // namespace zarn_db::infer
