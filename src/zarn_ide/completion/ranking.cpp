/*
 * Scores completion candidates, compares their types with what the cursor position wants, and puts
 * the list in its final order. The name, type and call comparisons produce the signals held in an
 * item's relevance, and the score folds those into one number. Ranking comes last: it turns score,
 * match class, source, kind and label into a sort text, sorts small keys that mirror that text,
 * and then moves the items in place. Signals and labels must therefore be final before ranking, or
 * the sort text no longer agrees with them.
 */
#include "zarn_ide/completion/ranking.h"

#include "zarn_base/strings.h"
#include "zarn_db/overload.h"

#include <algorithm>
#include <string>

namespace zarn_ide::completion {

namespace {

using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

std::uint32_t level_points(MatchLevel level, std::uint32_t exact, std::uint32_t compatible) {
  switch (level) {
    case MatchLevel::Exact: return exact;
    case MatchLevel::Compatible: return compatible;
    case MatchLevel::None: return 0;
  }
  return 0;
}

std::uint32_t name_points(NameMatch match) {
  switch (match) {
    case NameMatch::Exact: return 12;
    case NameMatch::Prefix: return 6;
    case NameMatch::Subsequence: return 3;
    case NameMatch::None: return 0;
  }
  return 0;
}

// Kinds that say too little about a value to count as a match for the active argument.
bool is_vague(const TypeRef& type) {
  const TypeKind kind = type.kind();
  return kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
         kind == TypeKind::Dynamic;
}

bool is_union_like(const TypeRef& type) {
  return type.kind() == TypeKind::Union || type.kind() == TypeKind::Ambiguous;
}

// Types nest at most `max_type_depth` levels and every step below descends
// into `a`, `b` or both, so the recursion is at most twice that deep.
bool could_unify(const TypeRef& a, const TypeRef& b) {
  if (a == b) return true;
  // The swap of the operands when only `b` is nullable is intended: it
  // decides which side the object rule treats as the subset.
  if (a.kind() == TypeKind::Nullable) return could_unify(a.inner(), b);
  // With `a` an object {x} and `b` a nullable {x, y}, this asks about ({x, y}, {x}) and fails on
  // `y`, while the plain pair ({x}, {x, y}) succeeds.
  if (b.kind() == TypeKind::Nullable) return could_unify(b.inner(), a);
  // One fitting member is enough. When both sides are unions, `a` is split here first and each
  // member then meets the members of `b` in the switch. Past this point `a` is neither nullable
  // nor a union.
  if (is_union_like(a)) {
    return std::any_of(a.members().begin(), a.members().end(),
                       [&](const TypeRef& member) { return could_unify(member, b); });
  }
  switch (b.kind()) {
    case TypeKind::FnPtr: return a.kind() == TypeKind::Function;
    case TypeKind::Named:
      // Only the names count when `b` is a bare name: a generic `a` of the same name fits whatever
      // its arguments are.
      return (a.kind() == TypeKind::Named || a.kind() == TypeKind::Generic) && a.name() == b.name();
    case TypeKind::Generic:
      if (a.kind() == TypeKind::Named) return a.name() == b.name();
      // The size check also keeps the loop below from indexing past the end of `b`'s arguments.
      if (a.kind() != TypeKind::Generic || a.name() != b.name() ||
          a.args().size() != b.args().size()) {
        return false;
      }
      for (std::size_t i = 0; i < a.args().size(); ++i) {
        if (!could_unify(a.args()[i], b.args()[i])) return false;
      }
      return true;
    case TypeKind::Array:
      return a.kind() == TypeKind::Array && could_unify(a.element(), b.element());
    case TypeKind::Object: {
      if (a.kind() != TypeKind::Object) return false;
      // Both field lists are sorted by name: one merge pass.
      auto b_field = b.fields().begin();
      for (const zarn_hir::ObjectField& field : a.fields()) {
        while (b_field != b.fields().end() && b_field->name < field.name) ++b_field;
        // `b_field` now stands at the first name not below `field.name`, so a different name means
        // `b` lacks the field. For `a` {b, d} and `b` {a, b, c, d} the pass skips `a` and `c` and
        // succeeds.
        if (b_field == b.fields().end() || b_field->name != field.name) return false;
        if (!could_unify(field.type, b_field->type)) return false;
      }
      return true;
    }
    case TypeKind::Map:
      return a.kind() == TypeKind::Map && could_unify(a.key(), b.key()) &&
             could_unify(a.value(), b.value());
    case TypeKind::Function: {
      // A function pointer type accepts every function type; no signature is compared.
      if (a.kind() == TypeKind::FnPtr) return true;
      if (a.kind() != TypeKind::Function) return false;
      const zarn_hir::FunctionTypeRef& fa = a.signature();
      const zarn_hir::FunctionTypeRef& fb = b.signature();
      if (fa.params.size() != fb.params.size()) return false;
      // Parameters are compared in the same direction as the types themselves, not reversed, and
      // so is the return type.
      for (std::size_t i = 0; i < fa.params.size(); ++i) {
        if (!could_unify(fa.params[i], fb.params[i])) return false;
      }
      return could_unify(fa.ret, fb.ret);
    }
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      return std::any_of(b.members().begin(), b.members().end(),
                         [&](const TypeRef& member) { return could_unify(a, member); });
    // None of these accepts a different kind: `Int` against `Float` is false, and `Any` or
    // `Unknown` is no wildcard. Equal types already returned at the top, and a nullable `b` was
    // unwrapped before the switch, so its case only keeps the switch complete.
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
    case TypeKind::Unit:
    case TypeKind::Range:
    case TypeKind::RangeInclusive:
    case TypeKind::Nullable: return false;
  }
  return false;
}

// Lower ranks come first. After a `.` the members lead with 0 and plain visible symbols drop to 3;
// elsewhere visible symbols lead and members come last. Ranks must stay below 10, because each
// fills a single digit of the sort text.
std::uint32_t source_rank(CompletionSource source, bool member_access) {
  switch (source) {
    case CompletionSource::Visible: return member_access ? 3 : 0;
    case CompletionSource::Project: return member_access ? 5 : 2;
    case CompletionSource::AutoImport: return member_access ? 6 : 3;
    case CompletionSource::Module: return member_access ? 4 : 1;
    case CompletionSource::Member: return member_access ? 0 : 6;
    case CompletionSource::Builtin: return member_access ? 1 : 4;
    case CompletionSource::Postfix: return member_access ? 2 : 5;
  }
  return 0;
}

// Breaks ties between items of equal score, match class and source. It must stay a single digit as
// well.
std::uint32_t kind_rank(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::Variable:
    case CompletionKind::Parameter:
    case CompletionKind::Member: return 0;
    case CompletionKind::Constant: return 1;
    case CompletionKind::Function: return 2;
    case CompletionKind::ImportAlias:
    case CompletionKind::ExportAlias: return 3;
    case CompletionKind::Type: return 4;
    case CompletionKind::Snippet: return 5;
    case CompletionKind::Keyword: return 6;
  }
  return 0;
}

/// 0 equal, 1 prefix (or nothing typed), 2 contains, 3 no match.
std::uint32_t match_class(std::string_view lower_label, std::string_view lower_prefix) {
  // Both arguments must already be lower case. For the prefix `map`, the label `map` gives 0,
  // `map_all` 1, `bitmap` 2 and `mxap` 3.
  if (lower_prefix.empty()) return 1;
  if (lower_label == lower_prefix) return 0;
  if (lower_label.starts_with(lower_prefix)) return 1;
  if (lower_label.find(lower_prefix) != std::string_view::npos) return 2;
  return 3;
}

}  // namespace

std::uint32_t completion_score(const CompletionRelevance& r) {
  // Starting mid-range leaves room both ways: the signals add at most 179 and take away at most
  // 29, so the unsigned sum does not wrap. A local symbol at scope distance 2 with a prefix match
  // gains 1 + 6 + 6 = 13.
  std::uint32_t score = 0x7FFFFFFFu;
  if (r.is_local) score += 1;
  // Distance 0 adds 8 and distance 8 adds nothing. The bound keeps larger distances from wrapping
  // the unsigned subtraction; the module depth below works the same way.
  if (r.scope_distance && *r.scope_distance <= 8) score += 8u - *r.scope_distance;
  if (r.needs_import) score -= 24;
  if (r.module_depth && *r.module_depth <= 6) score += 6u - *r.module_depth;
  if (r.callable_at_call) score += 10;
  if (r.arity_matches) score += 6;
  score += level_points(r.expected_type_match, 18, 5);
  score += level_points(r.signature_match, 10, 4);
  score += level_points(r.active_argument_match, 8, 3);
  score += name_points(r.name_match);
  switch (r.postfix_match) {
    case MatchLevel::Exact: score += 100; break;
    case MatchLevel::Compatible: score -= 5; break;
    case MatchLevel::None: break;
  }
  return score;
}

NameMatch completion_name_match(std::string_view label, const CompletionContext& context) {
  const std::string_view prefix = context.prefix;
  if (prefix.empty()) return NameMatch::None;
  // Case-folded without copies: this runs for every candidate.
  const auto same = [](char a, char b) { return zarn_base::ascii_lower(a) == zarn_base::ascii_lower(b); };
  // The size check comes first because `std::equal` reads as many characters from the label as the
  // prefix has.
  if (label.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), label.begin(), same)) {
    return label.size() == prefix.size() ? NameMatch::Exact : NameMatch::Prefix;
  }
  // Taking the earliest match for each prefix character is enough to find a subsequence. `ftn` is
  // found in `function`; `nf` is not, as no `f` follows the first `n`.
  std::size_t matched = 0;
  for (char c : label) {
    if (matched < prefix.size() && same(c, prefix[matched])) ++matched;
  }
  return matched == prefix.size() ? NameMatch::Subsequence : NameMatch::None;
}

bool types_could_unify(const TypeRef& a, const TypeRef& b) { return could_unify(a, b); }

MatchLevel expected_type_match(const TypeRef* type, const TypeRef* expected) {
  if (type == nullptr || expected == nullptr) return MatchLevel::None;
  if (*expected == *type) return MatchLevel::Exact;
  // The expected type goes first, since the comparison is not symmetric: an item of type {x, y}
  // fits an expected {x}, but not the other way round.
  if (could_unify(*expected, *type)) return MatchLevel::Compatible;
  return MatchLevel::None;
}

void apply_call_signals(CompletionRelevance& relevance, const CompletionContext& context,
                        const TypeRef* type, std::optional<zarn_hir::SymbolKind> kind,
                        const CompletionCallInfo& call) {
  // Cleared first, so that the early returns below leave no signal from an earlier call.
  relevance.callable_at_call = false;
  relevance.arity_matches = false;
  relevance.signature_match = MatchLevel::None;
  relevance.active_argument_match = MatchLevel::None;
  if (!context.followed_by_paren) return;
  const bool is_function_type = type != nullptr && type->kind() == TypeKind::Function;
  // A function symbol counts as callable even when its type is unknown, but the remaining signals
  // need a signature.
  relevance.callable_at_call = kind == zarn_hir::SymbolKind::Function || is_function_type;
  if (!is_function_type) return;
  const std::vector<TypeRef>& params = type->signature().params;
  relevance.arity_matches = call.argument_count && *call.argument_count == params.size();
  if (call.argument_types) {
    // Results other than 3 and 2 leave the signal at `None`.
    switch (zarn_db::overload::signature_match_quality(type->signature(), *call.argument_types)) {
      case 3: relevance.signature_match = MatchLevel::Exact; break;
      case 2: relevance.signature_match = MatchLevel::Compatible; break;
      default: break;
    }
  }
  if (call.active_parameter && call.argument_types) {
    const std::size_t i = *call.active_parameter;
    const std::vector<std::optional<TypeRef>>& args = *call.argument_types;
    // The cursor may be past the last argument or parameter, as at the third argument of a
    // two-parameter function, and the argument's type may be unknown.
    if (i < args.size() && args[i] && i < params.size()) {
      const TypeRef& p = params[i];
      const TypeRef& a = *args[i];
      // Tested before equality, or two `Unknown` types would count as an exact match.
      if (is_vague(p) || is_vague(a)) {
        relevance.active_argument_match = MatchLevel::None;
      } else if (p == a) {
        relevance.active_argument_match = MatchLevel::Exact;
      } else if (could_unify(p, a)) {
        relevance.active_argument_match = MatchLevel::Compatible;
      }
    }
  }
}

void rank_completion_items(std::span<CompletionItem> items, const CompletionContext& context) {
  if (items.empty()) return;
  const std::string lower_prefix = zarn_base::ascii_lowercase(context.prefix);
  // Each item's place in the order, as far as it fits in two words: the
  // fixed-width head of its sort text as a number and the first bytes of
  // the rest. Ties fall back to the texts themselves.
  struct Key {
    std::uint64_t head = 0;
    std::uint64_t label = 0;
    std::uint64_t label_more = 0;  // the next eight bytes
    std::uint32_t index = 0;
  };
  // Ten score digits, a colon, then three single-digit ranks each followed by a colon: 10 + 1 + 6
  // = 17.
  constexpr std::size_t label_start = 17;
  std::vector<Key> order(items.size());
  for (std::uint32_t at = 0; at < items.size(); ++at) {
    CompletionItem& item = items[at];
    // "{score}:{match}:{source}:{kind}:{label}", the score a complement
    // zero-padded to 10 digits, the three ranks single digits.
    std::string& text = item.sort_text;
    text.assign(10, '0');
    // The complement makes a higher score sort earlier as text. A score of 0x7FFFFFFF gives
    // 2147483648, and one 6 points higher gives 2147483642. Ten digits hold every 32-bit value.
    const std::uint32_t score_complement = ~completion_score(item.relevance);
    std::uint32_t complement = score_complement;
    // Fills the digits from the right and uses up `complement`, which is why the key below is
    // built from `score_complement`.
    for (std::size_t i = 10; i-- > 0; complement /= 10) text[i] = static_cast<char>('0' + complement % 10);
    text.reserve(label_start + item.label.size());
    // The zeros are placeholders: the match class can only be computed once the label has been
    // lower-cased in place.
    text += ":0:0:0:";
    text += item.label;
    for (std::size_t i = label_start; i < text.size(); ++i) {
      text[i] = zarn_base::ascii_lower(text[i]);
    }
    // A view into `text`, valid only while the string is not resized. The writes below overwrite
    // single characters, so it holds until the key is filled.
    const std::string_view lower_label = std::string_view(text).substr(label_start);
    const std::uint32_t match = match_class(lower_label, lower_prefix);
    const std::uint32_t source = source_rank(item.source, context.is_member_access);
    const std::uint32_t kind = kind_rank(item.kind);
    text[11] = static_cast<char>('0' + match);
    text[13] = static_cast<char>('0' + source);
    text[15] = static_cast<char>('0' + kind);
    Key& key = order[at];
    key.index = at;
    // The complement sits above three 8-bit fields, so comparing heads as numbers gives the same
    // order as comparing the first 17 characters.
    key.head = (std::uint64_t{score_complement} << 24) | (static_cast<std::uint64_t>(match) << 16) |
               (static_cast<std::uint64_t>(source) << 8) | static_cast<std::uint64_t>(kind);
    // Big-endian, padded with zero bytes: where two of these differ, the
    // texts differ the same way.
    for (std::size_t i = 0; i < 8; ++i) {
      // The cast to `unsigned char` stops bytes of 0x80 and up from being sign-extended over the
      // others, and matches how `std::string` compares. The label `map` becomes
      // 0x6D61700000000000.
      const auto byte = i < lower_label.size() ? static_cast<unsigned char>(lower_label[i]) : 0u;
      key.label = (key.label << 8) | byte;
      const auto more = i + 8 < lower_label.size() ? static_cast<unsigned char>(lower_label[i + 8]) : 0u;
      key.label_more = (key.label_more << 8) | more;
    }
  }
  // A lone item still needs its sort text, so this return comes after the loop.
  if (items.size() < 2) return;
  // Sort positions, then move every item once: items are large records.
  std::stable_sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.label != b.label) return a.label < b.label;
    if (a.label_more != b.label_more) return a.label_more < b.label_more;
    // Reached when the heads and the first sixteen label bytes agree. The items are read through
    // their original index, so they must not move during the sort.
    const CompletionItem& x = items[a.index];
    const CompletionItem& y = items[b.index];
    if (x.sort_text != y.sort_text) return x.sort_text < y.sort_text;
    // Labels that differ only in case share a sort text; byte order then puts `Map` before `map`.
    if (x.label != y.label) return x.label < y.label;
    return source_rank(x.source, context.is_member_access) < source_rank(y.source, context.is_member_access);
  });
  // Position `k` takes the item at `order[k].index`: follow each cycle of
  // that permutation, moving every item once (no second list of items).
  std::vector<bool> placed(items.size(), false);
  // With the indices 2, 0, 1, item 0 is held, item 2 moves to place 0, item 1 to place 2, and the
  // held item ends in place 1.
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (placed[k]) continue;
    placed[k] = true;
    if (order[k].index == k) continue;
    CompletionItem held = std::move(items[k]);
    std::size_t at = k;
    while (true) {
      const std::size_t from = order[at].index;
      // The cycle closes here: the item from `k` was moved out at the start, so it must come from
      // `held`, not from `items[k]`.
      if (from == k) {
        items[at] = std::move(held);
        break;
      }
      items[at] = std::move(items[from]);
      placed[from] = true;
      at = from;
    }
  }
}

}  // namespace zarn_ide::completion
