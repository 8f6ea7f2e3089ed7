// Overload scoring: how well the inferred argument types of a call fit one
// candidate signature, and which candidates fit best. Pure functions over
// types; inference uses them to choose among overloads, the IDE features for
// the active signature and for ranking completions at a call.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <type_traits>
#include <vector>

#include "zarn_db/infer/infer.h"
#include "zarn_hir/ty.h"

namespace zarn_db::overload {

using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;

/// The argument types of a call, one per argument in order; an empty entry
/// means inference has no type for that argument yet.
using ArgTypes = std::span<const std::optional<TypeRef>>;

/// Match scores of one argument against one parameter, worst to best.
inline constexpr std::uint8_t score_mismatch = 0;
inline constexpr std::uint8_t score_vague = 1;
inline constexpr std::uint8_t score_compatible = 2;
inline constexpr std::uint8_t score_exact = 3;

/// `Unknown`, `Any`, `Never` or `Dynamic`: the types that fit anything here.
bool is_vague_for_scoring(const TypeRef& type) noexcept;

/// The score of an argument type against a parameter type (not symmetric).
std::uint8_t param_match_score(const TypeRef& param, const TypeRef& arg) noexcept;

/// How many scores of an argument type against a parameter type (nested
/// parts included) this thread has made, plus the union and ambiguous
/// members it went through: tests compare the counts of growing inputs.
std::uint64_t param_match_visits() noexcept;

/// Combines the part scores of a compound type: any mismatch gives a
/// mismatch, else any compatible part gives compatible, else any vague part
/// gives vague, else (all exact, or no parts) exact.
std::uint8_t aggregate_nested_match_scores(std::span<const std::uint8_t> parts) noexcept;

/// The tally of one signature against one argument list.
struct SignatureScore {
  std::size_t exact = 0;
  std::size_t compatible = 0;
  /// Vague scores plus arguments without a type.
  std::size_t vague = 0;
  std::size_t mismatches = 0;
  bool all_match = true;

  /// Greater is a better fit: `all_match`, then more exact, more
  /// compatible, fewer mismatches, fewer vague. Equal only when every field
  /// is equal.
  std::strong_ordering partial_cmp(const SignatureScore& other) const noexcept;

  friend bool operator==(const SignatureScore&, const SignatureScore&) = default;
};

/// Scores the first min(parameters, arguments) positions.
SignatureScore signature_match_score(const FunctionTypeRef& signature, ArgTypes args) noexcept;

/// A grade for ranking: 4 arity differs, 0 some mismatch, 3 every argument
/// exact (at least one), 2 some exact or compatible, 1 otherwise.
std::uint8_t signature_match_quality(const FunctionTypeRef& signature, ArgTypes args) noexcept;

/// The signature an item of a candidate list carries: the item itself, the
/// pointee of a pointer, or the `signature` field of a record.
inline const FunctionTypeRef& signature_of(const FunctionTypeRef& item) noexcept { return item; }
inline const FunctionTypeRef& signature_of(const FunctionTypeRef* item) noexcept { return *item; }
template <class Item>
  requires requires(const Item& item) {
    { item.signature } -> std::convertible_to<const FunctionTypeRef&>;
  }
const FunctionTypeRef& signature_of(const Item& item) noexcept {
  return item.signature;
}

/// The positions, ascending, of the items whose signature has exactly as
/// many parameters as there are arguments and scores best among those.
template <class Item>
std::vector<std::size_t> best_matching_signature_indexes_of(std::span<const Item> items,
                                                            ArgTypes args) {
  std::vector<std::size_t> best_positions;
  std::optional<SignatureScore> best;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const FunctionTypeRef& signature = signature_of(items[i]);
    if (signature.params.size() != args.size()) continue;
    SignatureScore score = signature_match_score(signature, args);
    if (!best) {
      best = score;
      best_positions.push_back(i);
      continue;
    }
    std::strong_ordering order = score.partial_cmp(*best);
    if (order > 0) {
      best = score;
      best_positions.assign(1, i);
    } else if (order == 0) {
      best_positions.push_back(i);
    }
  }
  return best_positions;
}

std::vector<std::size_t> best_matching_signature_indexes(std::span<const FunctionTypeRef> items,
                                                         ArgTypes args);
std::vector<std::size_t> best_matching_signature_indexes(
    std::span<const infer::ImportedMethodSignature> items, ArgTypes args);

/// The earliest of the best positions; none when no item has the
/// arguments' arity.
template <class Item>
std::optional<std::size_t> best_matching_signature_index(std::span<const Item> items,
                                                         ArgTypes args) {
  std::vector<std::size_t> best = best_matching_signature_indexes_of(items, args);
  if (best.empty()) return std::nullopt;
  return best.front();
}

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const SignatureScore& score);

}  // namespace zarn_db::overload
