#include "zarn_db/overload.h"

#include <algorithm>
#include <array>

// Scoring recurses over the structure of both types; `TypeRef` bounds their
// depth, so the recursion is bounded too.

namespace zarn_db::overload {

using zarn_hir::ObjectField;
using zarn_hir::TypeKind;

bool is_vague_for_scoring(const TypeRef& type) noexcept {
  const TypeKind kind = type.kind();
  return kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
         kind == TypeKind::Dynamic;
}

namespace {

thread_local std::uint64_t param_score_count = 0;

std::uint8_t exact_to_compatible(std::uint8_t score) noexcept {
  return score == score_exact ? score_compatible : score;
}

/// Folds part scores produced one at a time, stopping at the first
/// mismatch.
class Aggregate {
 public:
  /// False once a mismatch has been seen; later parts need not be scored.
  bool add(std::uint8_t score) noexcept {
    if (score == score_mismatch) {
      mismatch_ = true;
      return false;
    }
    if (score == score_compatible) compatible_ = true;
    if (score == score_vague) vague_ = true;
    return true;
  }
  std::uint8_t result() const noexcept {
    if (mismatch_) return score_mismatch;
    if (compatible_) return score_compatible;
    if (vague_) return score_vague;
    return score_exact;
  }

 private:
  bool mismatch_ = false;
  bool compatible_ = false;
  bool vague_ = false;
};

/// Payload-free kinds that fit nothing but themselves: one of them against
/// another type of these kinds scores exact when the kinds are equal (the
/// types are then equal), else mismatch. Against a named, generic, object,
/// array, map or function type it scores mismatch on either side.
bool is_plain_kind(TypeKind kind) noexcept {
  switch (kind) {
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Float:
    case TypeKind::Decimal:
    case TypeKind::String:
    case TypeKind::Char:
    case TypeKind::Blob:
    case TypeKind::Timestamp:
    case TypeKind::FnPtr:
    case TypeKind::Unit:
    case TypeKind::Range:
    case TypeKind::RangeInclusive:
      return true;
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Dynamic:
    case TypeKind::Named:
    case TypeKind::Generic:
    case TypeKind::Object:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::Function:
    case TypeKind::Nullable:
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      return false;
  }
  return false;
}

/// Named, generic, object, array, map and function types: a plain type
/// against one of them scores mismatch, whichever side it is on.
bool is_structural_kind(TypeKind kind) noexcept {
  return kind == TypeKind::Named || kind == TypeKind::Generic || kind == TypeKind::Object ||
         kind == TypeKind::Array || kind == TypeKind::Map || kind == TypeKind::Function;
}

std::uint32_t kind_bit(TypeKind kind) noexcept {
  return std::uint32_t{1} << static_cast<unsigned>(kind);
}

/// The plain kinds among the members, one bit each.
std::uint32_t plain_kinds_of(std::span<const TypeRef> members) noexcept {
  std::uint32_t kinds = 0;
  param_score_count += members.size();
  for (const TypeRef& member : members) {
    if (is_plain_kind(member.kind())) kinds |= kind_bit(member.kind());
  }
  return kinds;
}

/// The maximum of score(member, other) over the members that are not of a
/// plain kind, 0 for none.
std::uint8_t best_other_member_score(std::span<const TypeRef> members,
                                     const TypeRef& other) noexcept {
  std::uint8_t best = score_mismatch;
  param_score_count += members.size();
  for (const TypeRef& member : members) {
    if (is_plain_kind(member.kind())) continue;
    best = std::max(best, param_match_score(member, other));
    if (best == score_exact) break;
  }
  return best;
}

/// The maximum of score(member, other) over the members (the member on
/// the parameter side), 0 for no members; `other` is not vague. Plain
/// members are not scored one by one: against a plain or structural
/// `other` they give exact exactly when one is `other`, else mismatch; and
/// against a union or ambiguous `other` a plain member's score is that of
/// `other`'s members against it, so each plain kind is scored once against
/// `other`'s members that are not plain (those that are give exact when of
/// its kind, else mismatch). A union against a union thus costs the sum of
/// their sizes times the few non-plain members, not the product of their
/// sizes.
std::uint8_t best_member_score(std::span<const TypeRef> members, const TypeRef& other) noexcept {
  const TypeKind kind = other.kind();
  if (is_plain_kind(kind)) {
    // One pass: a member of the same kind is `other` itself.
    std::uint8_t best = score_mismatch;
    param_score_count += members.size();
    for (const TypeRef& member : members) {
      if (member.kind() == kind) return score_exact;
      if (is_plain_kind(member.kind())) continue;
      best = std::max(best, param_match_score(member, other));
      if (best == score_exact) break;
    }
    return best;
  }
  if (is_structural_kind(kind)) return best_other_member_score(members, other);
  if (kind == TypeKind::Union || kind == TypeKind::Ambiguous) {
    const std::span<const TypeRef> others = other.members();
    const std::uint32_t mine = plain_kinds_of(members);
    if ((mine & plain_kinds_of(others)) != 0) return score_exact;
    std::uint8_t best = best_other_member_score(members, other);
    std::uint32_t scored = 0;
    for (const TypeRef& member : members) {
      if (best == score_exact) break;
      const std::uint32_t bit = kind_bit(member.kind());
      if (!is_plain_kind(member.kind()) || (scored & bit) != 0) continue;
      scored |= bit;
      best = std::max(best, best_other_member_score(others, member));
    }
    return best;
  }
  std::uint8_t best = score_mismatch;
  for (const TypeRef& member : members) {
    best = std::max(best, param_match_score(member, other));
    if (best == score_exact) break;
  }
  return best;
}

std::uint8_t score_by_argument_variant(const TypeRef& param, const TypeRef& arg) noexcept {
  switch (arg.kind()) {
    case TypeKind::Named:
      if (param.kind() == TypeKind::Named && param.name() == arg.name()) return score_exact;
      if (param.kind() == TypeKind::Generic && param.name() == arg.name()) {
        return score_compatible;
      }
      return score_mismatch;
    case TypeKind::Generic: {
      if (param.kind() == TypeKind::Named && param.name() == arg.name()) return score_compatible;
      if (param.kind() != TypeKind::Generic || param.name() != arg.name() ||
          param.args().size() != arg.args().size()) {
        return score_mismatch;
      }
      Aggregate aggregate;
      for (std::size_t i = 0; i < arg.args().size(); ++i) {
        if (!aggregate.add(param_match_score(param.args()[i], arg.args()[i]))) break;
      }
      return aggregate.result();
    }
    case TypeKind::Object: {
      if (param.kind() != TypeKind::Object) return score_mismatch;
      Aggregate aggregate;
      auto arg_fields = arg.fields();
      for (const ObjectField& field : param.fields()) {
        auto found = std::lower_bound(
            arg_fields.begin(), arg_fields.end(), field.name,
            [](const ObjectField& f, const std::string& name) { return f.name < name; });
        if (found == arg_fields.end() || found->name != field.name) continue;
        if (!aggregate.add(param_match_score(field.type, found->type))) break;
      }
      return aggregate.result();
    }
    case TypeKind::Array:
      if (param.kind() != TypeKind::Array) return score_mismatch;
      return exact_to_compatible(param_match_score(param.element(), arg.element()));
    case TypeKind::Map: {
      if (param.kind() != TypeKind::Map) return score_mismatch;
      Aggregate aggregate;
      if (aggregate.add(param_match_score(param.key(), arg.key()))) {
        aggregate.add(param_match_score(param.value(), arg.value()));
      }
      return aggregate.result();
    }
    case TypeKind::Function: {
      if (param.kind() != TypeKind::Function) return score_mismatch;
      const FunctionTypeRef& p = param.signature();
      const FunctionTypeRef& a = arg.signature();
      if (p.params.size() != a.params.size()) return score_mismatch;
      Aggregate aggregate;
      bool going = true;
      for (std::size_t i = 0; i < p.params.size() && going; ++i) {
        going = aggregate.add(param_match_score(p.params[i], a.params[i]));
      }
      if (going) aggregate.add(param_match_score(p.ret, a.ret));
      return aggregate.result();
    }
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Dynamic:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Float:
    case TypeKind::Decimal:
    case TypeKind::String:
    case TypeKind::Char:
    case TypeKind::Blob:
    case TypeKind::Timestamp:
    case TypeKind::FnPtr:
    case TypeKind::Unit:
    case TypeKind::Range:
    case TypeKind::RangeInclusive:
    case TypeKind::Nullable:
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      return score_mismatch;
  }
  return score_mismatch;
}

}  // namespace

std::uint8_t param_match_score(const TypeRef& param, const TypeRef& arg) noexcept {
  ++param_score_count;
  if (param == arg) return score_exact;
  if (is_vague_for_scoring(param) || is_vague_for_scoring(arg)) return score_vague;
  if (param.kind() == TypeKind::Ambiguous) return best_member_score(param.members(), arg);
  if (arg.kind() == TypeKind::Ambiguous) return best_member_score(arg.members(), param);
  if (param.kind() == TypeKind::Union) return best_member_score(param.members(), arg);
  if (arg.kind() == TypeKind::Nullable) {
    if (param.kind() == TypeKind::Nullable) {
      return exact_to_compatible(param_match_score(param.inner(), arg.inner()));
    }
    return exact_to_compatible(param_match_score(arg.inner(), param));
  }
  if (arg.kind() == TypeKind::Union) return best_member_score(arg.members(), param);
  if (param.kind() == TypeKind::Nullable) {
    return exact_to_compatible(param_match_score(param.inner(), arg));
  }
  return score_by_argument_variant(param, arg);
}

std::uint64_t param_match_visits() noexcept { return param_score_count; }

std::uint8_t aggregate_nested_match_scores(std::span<const std::uint8_t> parts) noexcept {
  Aggregate aggregate;
  for (std::uint8_t part : parts) {
    if (!aggregate.add(part)) break;
  }
  return aggregate.result();
}

std::strong_ordering SignatureScore::partial_cmp(const SignatureScore& other) const noexcept {
  if (all_match != other.all_match) {
    return all_match ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = exact <=> other.exact; c != 0) return c;
  if (auto c = compatible <=> other.compatible; c != 0) return c;
  if (auto c = other.mismatches <=> mismatches; c != 0) return c;
  return other.vague <=> vague;
}

namespace {

/// Scores of compound parameter and argument types, remembered per thread
/// by the two nodes (ids are never reused, so an entry is hit only by the
/// very pair it was made from; a collision overwrites the older entry):
/// choosing among overloads scores each overload's parameters against the
/// argument types of every call of the name, and the same pairs come
/// again from call to call.
class PairScores {
 public:
  std::uint8_t score(const TypeRef& param, const TypeRef& arg) noexcept {
    const std::uint64_t p = param.node_id();
    const std::uint64_t a = arg.node_id();
    // A pair of payload-free types scores in a few compares.
    if (p == 0 && a == 0) return param_match_score(param, arg);
    std::uint64_t h = (p * 0x9e3779b97f4a7c15ULL) ^ (a + 0x632be59bd9b4e019ULL + (p >> 7));
    h *= 0xff51afd7ed558ccdULL;
    Entry& entry = entries_[static_cast<std::size_t>(h >> (64 - bits))];
    // Payload-free types have id 0: their kind tells them apart.
    const std::uint16_t kinds = static_cast<std::uint16_t>(
        (static_cast<unsigned>(param.kind()) << 8) | static_cast<unsigned>(arg.kind()));
    if (entry.param == p && entry.arg == a && entry.kinds == kinds && entry.known != 0) {
      return entry.score;
    }
    entry.score = param_match_score(param, arg);
    entry.param = p;
    entry.arg = a;
    entry.kinds = kinds;
    entry.known = 1;
    return entry.score;
  }

 private:
  static constexpr unsigned bits = 12;
  struct Entry {
    std::uint64_t param = 0;
    std::uint64_t arg = 0;
    std::uint16_t kinds = 0;
    std::uint8_t known = 0;
    std::uint8_t score = 0;
  };
  std::array<Entry, std::size_t{1} << bits> entries_{};
};

std::uint8_t remembered_score(const TypeRef& param, const TypeRef& arg) noexcept {
  thread_local PairScores scores;
  return scores.score(param, arg);
}

}  // namespace

SignatureScore signature_match_score(const FunctionTypeRef& signature, ArgTypes args) noexcept {
  SignatureScore score;
  const std::size_t n = std::min(signature.params.size(), args.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!args[i]) {
      ++score.vague;
      continue;
    }
    switch (remembered_score(signature.params[i], *args[i])) {
      case score_exact:
        ++score.exact;
        break;
      case score_compatible:
        ++score.compatible;
        break;
      case score_vague:
        ++score.vague;
        break;
      default:
        ++score.mismatches;
        score.all_match = false;
        break;
    }
  }
  return score;
}

std::uint8_t signature_match_quality(const FunctionTypeRef& signature, ArgTypes args) noexcept {
  if (signature.params.size() != args.size()) return 4;
  bool all_exact = !args.empty();
  bool some_fit = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i]) {
      all_exact = false;
      continue;
    }
    std::uint8_t score = param_match_score(signature.params[i], *args[i]);
    if (score == score_mismatch) return 0;
    if (score != score_exact) all_exact = false;
    if (score == score_exact || score == score_compatible) some_fit = true;
  }
  if (all_exact) return 3;
  if (some_fit) return 2;
  return 1;
}

std::vector<std::size_t> best_matching_signature_indexes(std::span<const FunctionTypeRef> items,
                                                         ArgTypes args) {
  return best_matching_signature_indexes_of(items, args);
}

std::vector<std::size_t> best_matching_signature_indexes(
    std::span<const infer::ImportedMethodSignature> items, ArgTypes args) {
  return best_matching_signature_indexes_of(items, args);
}

std::ostream& operator<<(std::ostream& os, const SignatureScore& score) {
  return os << "{exact " << score.exact << ", compatible " << score.compatible << ", vague "
            << score.vague << ", mismatches " << score.mismatches
            << (score.all_match ? ", all match}" : ", not all match}");
}

}  // namespace zarn_db::overload
