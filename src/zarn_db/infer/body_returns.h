// The return types a file's functions and closures show, with the scopes
// whose parameters are shown, gathered once when a file's inference ends.
// A whole-file reading (inlay hints) then streams this table instead of
// reading each body's record, flow record, return expressions' slots and
// owner's signature wherever they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer {

struct FileTypeInference;

/// The counts of the model a table was filled from: a table kept with an
/// inference result is read only with a model of the same counts.
struct FilledFrom {
  /// Whether the table was filled; an inference made another way has none.
  bool filled = false;
  std::uint32_t symbol_count = 0;
  std::uint32_t body_count = 0;
  std::uint32_t scope_count = 0;

  static FilledFrom of(const zarn_hir::FileHir& hir) {
    return FilledFrom{true, static_cast<std::uint32_t>(hir.symbols.size()),
                      static_cast<std::uint32_t>(hir.bodies.size()),
                      static_cast<std::uint32_t>(hir.scopes.size())};
  }
  /// Whether the table was filled from `hir`, as far as its counts tell.
  bool fits(const zarn_hir::FileHir& hir) const {
    return filled && symbol_count == hir.symbols.size() && body_count == hir.bodies.size() &&
           scope_count == hir.scopes.size();
  }
};

/// Per function and closure body that shows a return type: where the body
/// starts and the type shown (a closure's returns already joined), and a
/// bit per scope telling whether the scope's parameters are shown (the
/// scopes that functions' first bodies and closures' bodies open).
struct BodyReturnTable {
  FilledFrom model;
  /// `Body::range.start` of each entry, parallel to `types`: the functions'
  /// bodies in body id order, then the closures' in closure order.
  std::vector<zarn_hir::TextSize> starts;
  /// The informative return type each entry shows.
  std::vector<zarn_hir::TypeRef> types;
  /// One bit per scope: set for a scope whose parameters are shown.
  std::vector<std::uint64_t> parameter_scopes;

  bool fits(const zarn_hir::FileHir& hir) const { return model.fits(hir); }
  bool shows_parameters(std::size_t scope) const {
    return scope < model.scope_count && ((parameter_scopes[scope >> 6] >> (scope & 63)) & 1) != 0;
  }
  /// The bytes the table holds (its capacities), beside the types'.
  std::size_t table_bytes() const {
    return starts.capacity() * sizeof(zarn_hir::TextSize) +
           types.capacity() * sizeof(zarn_hir::TypeRef) +
           parameter_scopes.capacity() * sizeof(std::uint64_t);
  }
};

/// Whether a type tells nothing when shown: only the outer type counts
/// (`array<unknown>` is shown).
inline bool tells_nothing(const zarn_hir::TypeRef& type) noexcept {
  const zarn_hir::TypeKind kind = type.kind();
  return kind == zarn_hir::TypeKind::Unknown || kind == zarn_hir::TypeKind::Any ||
         kind == zarn_hir::TypeKind::Never || kind == zarn_hir::TypeKind::Dynamic;
}

/// The table of `hir`'s bodies read from their records and `inference`'s
/// types: a function's first body opens a scope whose parameters are shown
/// and, when it is a function body whose owner's type (the inferred one,
/// else the annotation) is a function of informative return, shows that
/// return; each closure's body opens such a scope and shows the union of
/// the distinct informative types of its `return` values and (when control
/// reaches its end) its tail, in first-seen order, a single one as itself.
BodyReturnTable build_body_return_table(const zarn_hir::FileHir& hir,
                                        const FileTypeInference& inference);

}  // namespace zarn_db::infer
