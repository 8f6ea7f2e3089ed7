#include "zarn_ide/syntax_highlighting.h"

#include "zarn_base/memory.h"
#include "zarn_db/db/exact_ranges.h"
#include "zarn_db/db/navigation.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_ide/hints/signature_help.h"
#include "zarn_syntax/lexer.h"
#include "zarn_syntax/syntax/kinds.h"
#include "zarn_tree/green.h"

#include <optional>
#include <string>
#include <string_view>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zarn_ide {

std::ostream& operator<<(std::ostream& os, SemanticTokenType type) {
  static constexpr std::string_view names[] = {"keyword", "comment",   "string",   "number",
                                                "type",    "function",  "method",   "parameter",
                                                "variable", "property", "namespace", "operator"};
  const auto index = static_cast<std::size_t>(type);
  return os << (index < std::size(names) ? names[index] : std::string_view("?"));
}

std::ostream& operator<<(std::ostream& os, SemanticTokenModifier modifier) {
  switch (modifier) {
    case SemanticTokenModifier::Declaration: return os << "declaration";
    case SemanticTokenModifier::Readonly: return os << "readonly";
    case SemanticTokenModifier::DefaultLibrary: return os << "defaultLibrary";
  }
  return os << "?";
}

}  // namespace zarn_ide

namespace zarn_ide::navigation::semantic_tokens {

namespace {

using zarn_db::db::DatabaseSnapshot;
using zarn_hir::FileHir;
using zarn_hir::ReferenceKind;
using zarn_hir::SymbolKind;
using zarn_hir::TextRange;
using zarn_hir::TextSize;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;
using zarn_syntax::TokenKind;
using zarn_vfs::FileId;

constexpr std::uint8_t type_value(SemanticTokenType type) { return static_cast<std::uint8_t>(type); }

constexpr std::uint16_t raw(TokenKind kind) { return static_cast<std::uint16_t>(kind); }

constexpr std::uint16_t no_token = 0xFFFF;

// One token with the kinds of the significant tokens (neither white space,
// comments nor a shebang) before and after it; `no_token` where there is
// none.
struct TokenAt {
  TextRange range;
  std::uint16_t kind = 0;
  std::uint16_t previous = no_token;
  std::uint16_t next = no_token;
};

using zarn_db::db::RangedRecord;

// What the model declares and refers to at exactly one token's range.
struct AtToken {
  /// The kind of the symbol declared there.
  std::optional<SymbolKind> symbol;
  std::optional<zarn_hir::ReferenceId> reference;
  /// Of `reference`: its kind, and its target's kind (or
  /// `RangedRecord::no_target` / `missing_target`).
  ReferenceKind reference_kind = ReferenceKind::Name;
  std::uint8_t target = RangedRecord::no_target;

  bool has_target() const { return target != RangedRecord::no_target; }
  // The kind of a target that has a record.
  std::optional<SymbolKind> target_kind() const {
    if (target == RangedRecord::no_target || target == RangedRecord::missing_target) return std::nullopt;
    return static_cast<SymbolKind>(target);
  }
};

// The same read from the model's records.
AtToken at_token(const FileHir& hir, std::optional<zarn_hir::SymbolId> symbol,
                 std::optional<zarn_hir::ReferenceId> reference) {
  AtToken at;
  if (symbol) {
    if (const zarn_hir::Symbol* record = hir.symbol(*symbol)) at.symbol = record->kind;
  }
  const zarn_hir::Reference* record = reference ? hir.reference(*reference) : nullptr;
  if (record != nullptr) {
    at.reference = reference;
    at.reference_kind = record->kind;
    if (record->target) {
      const zarn_hir::Symbol* target = hir.symbol(*record->target);
      at.target = target ? static_cast<std::uint8_t>(target->kind) : RangedRecord::missing_target;
    }
  }
  return at;
}

// The same from the entries of the range order.
AtToken at_token(const RangedRecord* symbol, const RangedRecord* reference) {
  AtToken at;
  if (symbol != nullptr) at.symbol = static_cast<SymbolKind>(symbol->kind);
  if (reference != nullptr) {
    at.reference = zarn_hir::ReferenceId{reference->position};
    at.reference_kind = static_cast<ReferenceKind>(reference->kind);
    at.target = reference->target_kind;
  }
  return at;
}

// The innermost expression at an offset, as `zarn_hir::expr_at_offset`
// answers, for offsets asked near the one before (a walk over the tokens
// asks at or shortly before the token): the model's offset index is
// searched outward from the previous answer's place, so each question reads
// a few nearby bounds instead of a binary search's path through the whole
// index.
class NearExprAt {
 public:
  explicit NearExprAt(const FileHir& hir) : hir_(hir) {
    const zarn_hir::RangeStabIndex* found = zarn_hir::offset_index_of(hir_, zarn_hir::OffsetTable::Exprs);
    // Only the interval form of the index can be searched this way.
    if (found != nullptr && found->built && !found->disjoint && found->table_size == hir_.exprs.size()) {
      index_ = found;
    }
  }

  std::optional<zarn_hir::ExprId> at(TextSize offset) {
    if (index_ == nullptr) return zarn_hir::expr_at_offset(hir_, offset);
    const zarn_hir::RangeStabIndex& index = *index_;
    const std::vector<TextSize>& bounds = index.bounds;
    const std::size_t after = upper_bound_near(bounds, offset, hint_);
    hint_ = after;
    if (after == 0 || after == bounds.size()) return std::nullopt;
    const std::size_t leaf = after - 1;
    const std::uint32_t id = leaf < index.best.size() ? index.best[leaf] : none;
    if (id == none || id >= hir_.exprs.size()) return std::nullopt;
    return zarn_hir::ExprId(id);
  }

 private:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  const FileHir& hir_;
  /// The model's expression index, when it can be searched from a hint.
  const zarn_hir::RangeStabIndex* index_ = nullptr;
  std::size_t hint_ = 0;
};

// The host type names of the project and the types behind each name.
class HostTypes {
 public:
  explicit HostTypes(const zarn_db::ProjectSemantics& semantics) {
    for (const zarn_db::HostType& type : semantics.types) by_name_[type.name].push_back(&type);
  }
  bool has(std::string_view name) const { return by_name_.find(name) != by_name_.end(); }
  // Whether some host type of that name has a method of that name.
  bool has_method(std::string_view type, std::string_view method) const {
    const auto found = by_name_.find(type);
    if (found == by_name_.end()) return false;
    for (const zarn_db::HostType* host : found->second) {
      for (const zarn_db::HostFunction& function : host->methods) {
        if (function.name == method) return true;
      }
    }
    return false;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::vector<const zarn_db::HostType*>, Hash, std::equal_to<>> by_name_;
};

// Iterative over nullable, union and ambiguous layers; types are depth
// bounded, and each member is looked at once.
bool matches_method(const HostTypes& types, const TypeRef& type, std::string_view name) {
  std::vector<const TypeRef*> pending{&type};
  while (!pending.empty()) {
    const TypeRef* current = pending.back();
    pending.pop_back();
    const TypeKind kind = current->kind();
    if (kind == TypeKind::Nullable) {
      pending.push_back(&current->inner());
    } else if (kind == TypeKind::Union || kind == TypeKind::Ambiguous) {
      for (const TypeRef& member : current->members()) pending.push_back(&member);
    } else {
      const std::string_view host = hints::signature_help::host_type_name(*current);
      if (!host.empty() && types.has_method(host, name)) return true;
    }
  }
  return false;
}

std::string_view unquoted(std::string_view name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
  return name;
}

std::uint8_t symbol_kind_type(std::uint8_t kind) {
  switch (kind) {
    case static_cast<std::uint8_t>(SymbolKind::Variable):
    case static_cast<std::uint8_t>(SymbolKind::Constant): return type_value(SemanticTokenType::Variable);
    case static_cast<std::uint8_t>(SymbolKind::Parameter): return type_value(SemanticTokenType::Parameter);
    case static_cast<std::uint8_t>(SymbolKind::Function): return type_value(SemanticTokenType::Function);
    case static_cast<std::uint8_t>(SymbolKind::ImportAlias):
    case static_cast<std::uint8_t>(SymbolKind::ExportAlias): return type_value(SemanticTokenType::Namespace);
    default: return type_value(SemanticTokenType::Keyword);  // a target without a symbol kind
  }
}

// The classification of one file's tokens: the file's model, its
// directives and inference, and the project's names. Each token is
// classified from its range, its kind and the kinds of its significant
// neighbours, with what the model has at exactly its range.
class Classifier {
 public:
  Classifier(const DatabaseSnapshot& snapshot, FileId file, const zarn_syntax::Parse& parse, bool plain)
      : plain_(plain),
        snapshot_(snapshot),
        file_(file),
        text_(*parse.text),
        hir_(snapshot.hir(file)),
        directives_(snapshot.comment_directives(file)),
        inference_(snapshot.type_inference(file)),
        host_types_(snapshot.semantics()) {
    if (hir_ && !plain_) near_expr_.emplace(*hir_);
    for (const zarn_db::HostFunction& function : snapshot_.semantics().functions) {
      global_functions_.insert(function.name);
    }
  }

  const FileHir* hir() const { return hir_.get(); }

  // Appends the token to `out` unless it is not highlighted.
  void emit(const TokenAt& token, const AtToken& at, std::vector<SemanticToken>& out) const {
    const std::uint8_t type = token_type(token, at);
    if (type == not_highlighted) return;
    SemanticToken& emitted = out.emplace_back();
    emitted.range = token.range;
    emitted.token_type = static_cast<SemanticTokenType>(type);
    add_modifiers(token, at, emitted);
  }

 private:
  std::string_view text(const TokenAt& token) const {
    const TextRange range = token.range;
    if (range.end > text_.size() || range.start > range.end) return {};
    return text_.substr(range.start, range.end - range.start);
  }

  static bool next_is(const TokenAt& token, TokenKind kind) { return token.next == raw(kind); }
  static bool is_call_like(const TokenAt& token) {
    return token.next == raw(TokenKind::LParen) || token.next == raw(TokenKind::Bang);
  }
  static bool is_final_path_segment(const TokenAt& token) { return !next_is(token, TokenKind::ColonColon); }

  // The type name in `fn Type.method()` or `fn "Type".method()`.
  static bool is_typed_method_receiver(const TokenAt& token) {
    if (token.kind != raw(TokenKind::Ident) && token.kind != raw(TokenKind::String)) return false;
    return token.previous == raw(TokenKind::FnKw) && next_is(token, TokenKind::Dot);
  }

  bool has_external_signature(std::string_view name) const {
    if (snapshot_.semantics().external_signatures.get(name) != nullptr) return true;
    return directives_ && directives_->external_signatures.find(name) != directives_->external_signatures.end();
  }
  bool names_callable(const TokenAt& token) const {
    const std::string_view name = text(token);
    return global_functions_.count(name) != 0 || has_external_signature(name);
  }

  // The innermost expression at the offset.
  std::optional<zarn_hir::ExprId> expr_at(TextSize offset) const {
    return near_expr_ ? near_expr_->at(offset) : zarn_hir::expr_at_offset(*hir_, offset);
  }

  std::uint8_t external_signature_kind_for_path(TextSize offset) const {
    const auto expr = expr_at(offset);
    if (!expr) return not_highlighted;
    const auto name = zarn_hir::qualified_path_name(*hir_, *expr);
    if (!name) return not_highlighted;
    const TypeRef* signature = snapshot_.semantics().external_signatures.get(*name);
    if (signature == nullptr && directives_) {
      const auto found = directives_->external_signatures.find(*name);
      if (found != directives_->external_signatures.end()) signature = &found->second;
    }
    if (signature == nullptr) return not_highlighted;
    return type_value(signature->kind() == TypeKind::Function ? SemanticTokenType::Function
                                                              : SemanticTokenType::Variable);
  }

  std::uint8_t token_type(const TokenAt& token, const AtToken& at) const {
    const std::uint16_t kind = token.kind;
    if (kind >= raw(TokenKind::LineComment) && kind <= raw(TokenKind::Shebang)) {
      return type_value(SemanticTokenType::Comment);
    }
    if (kind == raw(TokenKind::Ident)) return classify_identifier(token, at);
    if (kind == raw(TokenKind::Int) || kind == raw(TokenKind::Float)) return type_value(SemanticTokenType::Number);
    if (kind == raw(TokenKind::String) || kind == raw(TokenKind::RawString) ||
        kind == raw(TokenKind::BacktickString) || kind == raw(TokenKind::Char)) {
      return type_value(is_typed_method_receiver(token) ? SemanticTokenType::Type : SemanticTokenType::String);
    }
    if (kind == raw(TokenKind::ThisKw)) return type_value(SemanticTokenType::Variable);
    if (kind >= raw(TokenKind::LetKw) && kind <= raw(TokenKind::EvalKw)) return type_value(SemanticTokenType::Keyword);
    if (kind >= raw(TokenKind::ColonColon) && kind <= raw(TokenKind::DotDotEq)) {
      return type_value(SemanticTokenType::Operator);
    }
    return not_highlighted;
  }

  std::uint8_t classify_identifier(const TokenAt& token, const AtToken& at) const {
    if (is_typed_method_receiver(token)) return type_value(SemanticTokenType::Type);
    if (!hir_) return not_highlighted;
    if (at.symbol) return symbol_kind_type(static_cast<std::uint8_t>(*at.symbol));
    if (!at.reference) {
      if (is_call_like(token) && names_callable(token)) return type_value(SemanticTokenType::Function);
      if (host_types_.has(text(token))) return type_value(SemanticTokenType::Type);
      return not_highlighted;
    }
    switch (at.reference_kind) {
      case ReferenceKind::Name:
      case ReferenceKind::This:
        if (at.has_target()) {
          const std::optional<SymbolKind> target = at.target_kind();
          return target ? symbol_kind_type(static_cast<std::uint8_t>(*target))
                        : type_value(SemanticTokenType::Variable);
        }
        if (next_is(token, TokenKind::ColonColon)) return type_value(SemanticTokenType::Namespace);
        if (is_call_like(token) && names_callable(token)) return type_value(SemanticTokenType::Function);
        return type_value(SemanticTokenType::Variable);
      case ReferenceKind::Field:
        return type_value(next_is(token, TokenKind::LParen) ? SemanticTokenType::Method
                                                            : SemanticTokenType::Property);
      case ReferenceKind::PathSegment: return path_segment_type(token);
    }
    return not_highlighted;
  }

  std::uint8_t path_segment_type(const TokenAt& token) const {
    const std::uint8_t external = external_signature_kind_for_path(token.range.start);
    if (external != not_highlighted) return external;
    if (!is_final_path_segment(token)) return type_value(SemanticTokenType::Namespace);
    const auto targets = snapshot_.goto_definition(file_, token.range.start);
    if (targets.empty()) return type_value(SemanticTokenType::Namespace);
    return symbol_kind_type(static_cast<std::uint8_t>(targets.front().kind));
  }

  // Whether some external signature key starts with `name::`.
  bool has_external_key_under(std::string_view name) const {
    const std::string prefix = std::string(name) + "::";
    auto starts = [&](const auto& map) {
      const auto found = map.lower_bound(prefix);
      return found != map.end() && std::string_view(found->first).substr(0, prefix.size()) == prefix;
    };
    if (starts(snapshot_.semantics().external_signatures.signatures)) return true;
    return directives_ && starts(directives_->external_signatures);
  }

  void add_modifiers(const TokenAt& token, const AtToken& at, SemanticToken& emitted) const {
    auto& modifiers = emitted.modifiers;
    if (is_typed_method_receiver(token)) {
      modifiers.push_back(SemanticTokenModifier::Declaration);
      if (host_types_.has(unquoted(text(token)))) modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      return;
    }
    if (!hir_) return;
    if (at.symbol) {
      modifiers.push_back(SemanticTokenModifier::Declaration);
      if (*at.symbol == SymbolKind::Constant) modifiers.push_back(SemanticTokenModifier::Readonly);
    } else if (at.reference && at.target_kind() == SymbolKind::Constant) {
      modifiers.push_back(SemanticTokenModifier::Readonly);
    }
    if (emitted.token_type == SemanticTokenType::Function && is_call_like(token) && names_callable(token)) {
      modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      return;
    }
    if (emitted.token_type == SemanticTokenType::Type) {
      if (host_types_.has(unquoted(text(token)))) modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      return;
    }
    if (!at.reference) return;
    if (at.reference_kind == ReferenceKind::Field) {
      if (emitted.token_type != SemanticTokenType::Property && emitted.token_type != SemanticTokenType::Method) {
        return;
      }
      const zarn_hir::MemberAccessInfo* access = member_access_named_by(*at.reference);
      if (access == nullptr) return;
      const zarn_hir::ExprInfo* receiver = hir_->expr(access->receiver);
      if (receiver == nullptr || !inference_) return;
      // The inferred type of the expression at the receiver's start.
      const auto expr = expr_at(receiver->range.start);
      const TypeRef* type = expr ? inference_->expr_types.get(zarn_hir::type_slot_of(*expr)) : nullptr;
      if (type != nullptr && matches_method(host_types_, *type, text(token))) {
        modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      }
      return;
    }
    const bool path_like = at.reference_kind == ReferenceKind::PathSegment ||
                           (at.reference_kind == ReferenceKind::Name && next_is(token, TokenKind::ColonColon));
    if (!path_like) return;
    if (external_signature_kind_for_path(token.range.start) != not_highlighted ||
        has_external_key_under(text(token))) {
      modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
    }
  }

  // The first member access whose name is the reference.
  const zarn_hir::MemberAccessInfo* member_access_named_by(zarn_hir::ReferenceId reference) const {
    if (plain_) {
      for (const zarn_hir::MemberAccessInfo& access : hir_->member_accesses) {
        if (access.name == reference) return &access;
      }
      return nullptr;
    }
    if (!reference_tables_) reference_tables_ = zarn_db::db::cached_reference_tables(snapshot_, file_);
    if (!reference_tables_ || reference.index() >= reference_tables_->member_access_of_name.size()) {
      return nullptr;
    }
    const std::uint32_t at = reference_tables_->member_access_of_name[reference.index()];
    return at == zarn_db::db::ReferenceTables::none ? nullptr : &hir_->member_accesses[at];
  }

  // Scan the model instead of reading the snapshot's tables (the plain
  // reading, which tests compare against).
  bool plain_;
  const DatabaseSnapshot& snapshot_;
  FileId file_;
  std::string_view text_;
  zarn_db::db::Shared<FileHir> hir_;
  zarn_db::db::Shared<zarn_db::db::FileCommentDirectives> directives_;
  zarn_db::db::Shared<zarn_db::infer::FileTypeInference> inference_;
  HostTypes host_types_;
  std::unordered_set<std::string_view> global_functions_;
  /// The snapshot's per-reference tables of the file, fetched on first use.
  mutable zarn_db::db::Shared<zarn_db::db::ReferenceTables> reference_tables_;
  /// Expressions at offsets near the last asked; none on the plain reading.
  mutable std::optional<NearExprAt> near_expr_;
};

// The entry of exactly a range in one table of the range order, for ranges
// asked in ascending order: walks the entries in (start, end, position)
// order, so the first record of a range in table order answers, and only
// moves forward.
class ExactRangeCursor {
 public:
  explicit ExactRangeCursor(const std::vector<RangedRecord>& entries) : entries_(entries) {}

  const RangedRecord* at(TextRange range) {
    while (next_ < entries_.size()) {
      const TextRange here = entries_[next_].range;
      if (here.start > range.start || (here.start == range.start && here.end >= range.end)) break;
      ++next_;
    }
    if (next_ < entries_.size() && entries_[next_].range == range) return &entries_[next_];
    return nullptr;
  }

 private:
  const std::vector<RangedRecord>& entries_;
  std::size_t next_ = 0;
};

// Reserves room for `count` tokens. A large file's list is written once,
// front to back, into fresh memory: ask for large pages there.
void reserve_tokens(std::vector<SemanticToken>& out, std::size_t count) {
  out.reserve(count);
  zarn_base::advise_huge_pages(out.data(), out.capacity() * sizeof(SemanticToken));
}

}  // namespace

std::size_t upper_bound_near(const std::vector<zarn_base::TextSize>& bounds, zarn_base::TextSize offset, std::size_t hint) {
  const std::size_t n = bounds.size();
  std::size_t lo = 0;
  std::size_t hi = std::min(hint, n);
  if (hi < n && bounds[hi] <= offset) {
    // Forward: bounds[lo] <= offset, so the answer is above lo.
    lo = hi;
    hi = n;
    for (std::size_t step = 1;; step *= 2) {
      const std::size_t probe = lo + step;
      if (probe >= n) break;
      if (bounds[probe] > offset) {
        hi = probe;
        break;
      }
      lo = probe;
    }
    ++lo;
  } else {
    // Backward: bounds[hi] > offset (or hi == n), so the answer is at
    // most hi.
    for (std::size_t step = 1; hi > 0; step *= 2) {
      const std::size_t probe = hi >= step ? hi - step : 0;
      if (bounds[probe] <= offset) {
        lo = probe + 1;
        break;
      }
      hi = probe;
    }
  }
  return static_cast<std::size_t>(std::upper_bound(bounds.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   bounds.begin() + static_cast<std::ptrdiff_t>(hi), offset) -
                                  bounds.begin());
}

std::vector<SemanticToken> semantic_tokens(const DatabaseSnapshot& snapshot, FileId file) {
  const auto parse = snapshot.parse(file);
  if (!parse) return {};
  const Classifier classifier(snapshot, file, *parse, false);
  zarn_db::db::Shared<zarn_db::db::ExactRangeOrder> order;
  if (classifier.hir() != nullptr) order = zarn_db::db::cached_exact_range_order(snapshot, file);
  static const std::vector<RangedRecord> no_entries;
  ExactRangeCursor symbols(order ? order->ranged_symbols : no_entries);
  ExactRangeCursor references(order ? order->ranged_references : no_entries);

  std::vector<SemanticToken> out;
  // Code emits about one token per six to nine bytes; reserving one per
  // four leaves room without a regrowth, and the pages never written are
  // never touched.
  reserve_tokens(out, parse->text->size() / 4 + 16);
  // The tokens whose next significant token is not yet known: the last
  // significant token and the trivia after it (or the file's leading
  // trivia). They are classified when the next significant token comes, so
  // the file's tokens are never held all at once.
  std::vector<TokenAt> pending;
  auto flush = [&](std::uint16_t next) {
    for (TokenAt& token : pending) {
      token.next = next;
      const AtToken at = order ? at_token(symbols.at(token.range), references.at(token.range)) : AtToken{};
      classifier.emit(token, at, out);
    }
    pending.clear();
  };
  std::uint16_t previous = no_token;
  // The tokens come from lexing the parse's text again: the tree holds
  // exactly the lexer's tokens of that text, in order, and the lexer writes
  // them as a flat list in one pass over the text. Walking the tree instead
  // reads each token's record where the parser's arena put it, and a large
  // file's walk waits on those reads one after another: it grew faster than
  // the file, where lexing grows with it.
  zarn_syntax::Lexed lexed;
  zarn_syntax::lex_text_into(*parse->text, lexed);
  const zarn_syntax::TokenSpan tokens = lexed.tokens.span();
  const zarn_base::TextSize* const starts = tokens.starts();
  const zarn_syntax::TokenKind* const kinds = tokens.kinds();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto kind = static_cast<std::uint16_t>(kinds[i]);
    const bool significant = !zarn_syntax::is_trivia(kind);
    if (significant) flush(kind);
    pending.push_back({{starts[i], starts[i + 1]}, kind, previous, no_token});
    if (significant) previous = kind;
  }
  flush(no_token);
  return out;
}

std::vector<SemanticToken> semantic_tokens_by_exact_range_queries(const DatabaseSnapshot& snapshot, FileId file) {
  const auto parse = snapshot.parse(file);
  if (!parse) return {};
  const Classifier classifier(snapshot, file, *parse, true);
  const FileHir* hir = classifier.hir();
  std::vector<TokenAt> tokens;
  zarn_tree::for_each_green_token(parse->green, 0, [&](const zarn_tree::GreenElement& element, TextSize start) {
    tokens.push_back({{start, start + element.text_len()}, element.kind(), no_token, no_token});
  });
  std::vector<SemanticToken> out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // The significant neighbours by scanning from the token.
    for (std::size_t j = i + 1; j < tokens.size(); ++j) {
      if (!zarn_syntax::is_trivia(tokens[j].kind)) {
        tokens[i].next = tokens[j].kind;
        break;
      }
    }
    for (std::size_t j = i; j-- > 0;) {
      if (!zarn_syntax::is_trivia(tokens[j].kind)) {
        tokens[i].previous = tokens[j].kind;
        break;
      }
    }
    AtToken at;
    if (hir != nullptr) {
      at = at_token(*hir, zarn_hir::symbol_at(*hir, tokens[i].range), zarn_hir::reference_at(*hir, tokens[i].range));
    }
    classifier.emit(tokens[i], at, out);
  }
  return out;
}

}  // namespace zarn_ide::navigation::semantic_tokens
