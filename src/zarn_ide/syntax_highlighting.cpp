#include "zarn_ide/syntax_highlighting.h"

#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_ide/hints/signature_help.h"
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

struct Token {
  TextRange range;
  std::uint16_t kind = 0;
};

// One record of a model table by its range.
struct RangeEntry {
  TextSize start = 0;
  TextSize end = 0;
  std::uint32_t id = 0;

  friend auto operator<=>(const RangeEntry&, const RangeEntry&) = default;
};

constexpr std::uint32_t no_entry = 0xFFFFFFFFu;

// What the model declares and refers to at exactly one token's range.
struct AtToken {
  const zarn_hir::Symbol* symbol = nullptr;
  std::optional<zarn_hir::ReferenceId> reference;
  const zarn_hir::Reference* record = nullptr;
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

// One classification run over one file: the flat token list, the file's
// model with its exact-range tables, and the project's names.
class Classifier {
 public:
  Classifier(const DatabaseSnapshot& snapshot, FileId file, const zarn_syntax::Parse& parse, bool plain_lookups)
      : plain_lookups_(plain_lookups),
        snapshot_(snapshot),
        file_(file),
        text_(*parse.text),
        hir_(snapshot.hir(file)),
        directives_(snapshot.comment_directives(file)),
        inference_(snapshot.type_inference(file)),
        host_types_(snapshot.semantics()) {
    tokens_.reserve(parse.text->size() / 3);
    zarn_tree::for_each_green_token(parse.green, 0, [this](const zarn_tree::GreenElement& token, TextSize start) {
      tokens_.push_back({{start, start + token.text_len()}, token.kind()});
    });
    if (hir_) index_model(*hir_);
  }

  std::vector<SemanticToken> run() {
    std::vector<SemanticToken> out;
    // About half of the tokens are white space or punctuation.
    out.reserve(tokens_.size() / 2 + 16);
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      AtToken at;
      if (hir_ && plain_lookups_) {
        if (const auto symbol = zarn_hir::symbol_at(*hir_, tokens_[i].range)) at.symbol = hir_->symbol(*symbol);
        at.reference = zarn_hir::reference_at(*hir_, tokens_[i].range);
        if (at.reference) at.record = hir_->reference(*at.reference);
      } else if (hir_) {
        if (const auto symbol = exact(symbols_, symbol_cursor_, tokens_[i].range)) {
          at.symbol = hir_->symbol(zarn_hir::SymbolId{*symbol});
        }
        if (const auto reference = exact(references_, reference_cursor_, tokens_[i].range)) {
          at.reference = zarn_hir::ReferenceId{*reference};
          at.record = hir_->reference(*at.reference);
        }
      }
      const std::uint8_t type = token_type(i, at);
      if (type == not_highlighted) continue;
      SemanticToken token{tokens_[i].range, static_cast<SemanticTokenType>(type), {}};
      add_modifiers(i, at, token);
      out.push_back(std::move(token));
    }
    return out;
  }

 private:
  void index_model(const FileHir& hir) {
    symbols_.reserve(hir.symbols.size());
    for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
      const TextRange range = hir.symbol(zarn_hir::SymbolId{i})->range;
      symbols_.push_back({range.start, range.end, i});
    }
    references_.reserve(hir.references.size());
    for (std::uint32_t i = 0; i < hir.references.size(); ++i) {
      const TextRange range = hir.reference(zarn_hir::ReferenceId{i})->range;
      references_.push_back({range.start, range.end, i});
    }
    // Of records with one range the first in table order wins, as the
    // exact-range queries answer.
    std::sort(symbols_.begin(), symbols_.end());
    std::sort(references_.begin(), references_.end());
    member_by_name_.assign(hir.references.size(), no_entry);
    for (std::size_t i = hir.member_accesses.size(); i-- > 0;) {
      const std::uint32_t name = hir.member_accesses[i].name.value;
      if (name < member_by_name_.size()) member_by_name_[name] = static_cast<std::uint32_t>(i);
    }
    for (const zarn_db::HostFunction& function : snapshot_.semantics().functions) {
      global_functions_.insert(function.name);
    }
  }

  // The record of exactly `range` in a sorted table, for ranges asked in
  // ascending order: the cursor only moves forward.
  static std::optional<std::uint32_t> exact(const std::vector<RangeEntry>& table, std::size_t& cursor,
                                            TextRange range) {
    while (cursor < table.size() && (table[cursor].start < range.start ||
                                     (table[cursor].start == range.start && table[cursor].end < range.end))) {
      ++cursor;
    }
    if (cursor < table.size() && table[cursor].start == range.start && table[cursor].end == range.end) {
      return table[cursor].id;
    }
    return std::nullopt;
  }

  std::string_view text(std::size_t i) const {
    const TextRange range = tokens_[i].range;
    if (range.end > text_.size() || range.start > range.end) return {};
    return text_.substr(range.start, range.end - range.start);
  }

  std::optional<std::size_t> next_significant(std::size_t i) const {
    for (std::size_t j = i + 1; j < tokens_.size(); ++j) {
      if (!zarn_syntax::is_trivia(tokens_[j].kind)) return j;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> previous_significant(std::size_t i) const {
    for (std::size_t j = i; j-- > 0;) {
      if (!zarn_syntax::is_trivia(tokens_[j].kind)) return j;
    }
    return std::nullopt;
  }
  bool next_is(std::size_t i, TokenKind kind) const {
    const auto next = next_significant(i);
    return next && tokens_[*next].kind == raw(kind);
  }
  bool is_call_like(std::size_t i) const {
    const auto next = next_significant(i);
    return next && (tokens_[*next].kind == raw(TokenKind::LParen) || tokens_[*next].kind == raw(TokenKind::Bang));
  }
  bool is_final_path_segment(std::size_t i) const { return !next_is(i, TokenKind::ColonColon); }

  // The type name in `fn Type.method()` or `fn "Type".method()`.
  bool is_typed_method_receiver(std::size_t i) const {
    const std::uint16_t kind = tokens_[i].kind;
    if (kind != raw(TokenKind::Ident) && kind != raw(TokenKind::String)) return false;
    const auto previous = previous_significant(i);
    return previous && tokens_[*previous].kind == raw(TokenKind::FnKw) && next_is(i, TokenKind::Dot);
  }

  bool has_external_signature(std::string_view name) const {
    if (snapshot_.semantics().external_signatures.get(name) != nullptr) return true;
    return directives_ && directives_->external_signatures.find(name) != directives_->external_signatures.end();
  }
  bool names_callable(std::size_t i) const {
    const std::string_view name = text(i);
    return global_functions_.count(name) != 0 || has_external_signature(name);
  }

  std::uint8_t external_signature_kind_for_path(TextSize offset) const {
    const auto expr = zarn_hir::expr_at_offset(*hir_, offset);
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

  std::uint8_t token_type(std::size_t i, const AtToken& at) const {
    const std::uint16_t kind = tokens_[i].kind;
    if (kind >= raw(TokenKind::LineComment) && kind <= raw(TokenKind::Shebang)) {
      return type_value(SemanticTokenType::Comment);
    }
    if (kind == raw(TokenKind::Ident)) return classify_identifier(i, at);
    if (kind == raw(TokenKind::Int) || kind == raw(TokenKind::Float)) return type_value(SemanticTokenType::Number);
    if (kind == raw(TokenKind::String) || kind == raw(TokenKind::RawString) ||
        kind == raw(TokenKind::BacktickString) || kind == raw(TokenKind::Char)) {
      return type_value(is_typed_method_receiver(i) ? SemanticTokenType::Type : SemanticTokenType::String);
    }
    if (kind == raw(TokenKind::ThisKw)) return type_value(SemanticTokenType::Variable);
    if (kind >= raw(TokenKind::LetKw) && kind <= raw(TokenKind::EvalKw)) return type_value(SemanticTokenType::Keyword);
    if (kind >= raw(TokenKind::ColonColon) && kind <= raw(TokenKind::DotDotEq)) {
      return type_value(SemanticTokenType::Operator);
    }
    return not_highlighted;
  }

  std::uint8_t classify_identifier(std::size_t i, const AtToken& at) const {
    if (is_typed_method_receiver(i)) return type_value(SemanticTokenType::Type);
    if (!hir_) return not_highlighted;
    if (at.symbol != nullptr) return symbol_kind_type(static_cast<std::uint8_t>(at.symbol->kind));
    if (at.record == nullptr) {
      if (is_call_like(i) && names_callable(i)) return type_value(SemanticTokenType::Function);
      if (host_types_.has(text(i))) return type_value(SemanticTokenType::Type);
      return not_highlighted;
    }
    const zarn_hir::Reference& record = *at.record;
    switch (record.kind) {
      case ReferenceKind::Name:
      case ReferenceKind::This:
        if (record.target) {
          const zarn_hir::Symbol* target = hir_->symbol(*record.target);
          return target ? symbol_kind_type(static_cast<std::uint8_t>(target->kind))
                        : type_value(SemanticTokenType::Variable);
        }
        if (next_is(i, TokenKind::ColonColon)) return type_value(SemanticTokenType::Namespace);
        if (is_call_like(i) && names_callable(i)) return type_value(SemanticTokenType::Function);
        return type_value(SemanticTokenType::Variable);
      case ReferenceKind::Field:
        return type_value(next_is(i, TokenKind::LParen) ? SemanticTokenType::Method : SemanticTokenType::Property);
      case ReferenceKind::PathSegment: return path_segment_type(i);
    }
    return not_highlighted;
  }

  std::uint8_t path_segment_type(std::size_t i) const {
    const std::uint8_t external = external_signature_kind_for_path(tokens_[i].range.start);
    if (external != not_highlighted) return external;
    if (!is_final_path_segment(i)) return type_value(SemanticTokenType::Namespace);
    const auto targets = snapshot_.goto_definition(file_, tokens_[i].range.start);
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

  void add_modifiers(std::size_t i, const AtToken& at, SemanticToken& token) const {
    auto& modifiers = token.modifiers;
    if (is_typed_method_receiver(i)) {
      modifiers.push_back(SemanticTokenModifier::Declaration);
      if (host_types_.has(unquoted(text(i)))) modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      return;
    }
    if (!hir_) return;
    const zarn_hir::Reference* record = at.record;
    if (at.symbol != nullptr) {
      modifiers.push_back(SemanticTokenModifier::Declaration);
      if (at.symbol->kind == SymbolKind::Constant) modifiers.push_back(SemanticTokenModifier::Readonly);
    } else if (record != nullptr && record->target) {
      const zarn_hir::Symbol* target = hir_->symbol(*record->target);
      if (target != nullptr && target->kind == SymbolKind::Constant) {
        modifiers.push_back(SemanticTokenModifier::Readonly);
      }
    }
    if (token.token_type == SemanticTokenType::Function && is_call_like(i) && names_callable(i)) {
      modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      return;
    }
    if (token.token_type == SemanticTokenType::Type) {
      if (host_types_.has(unquoted(text(i)))) modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      return;
    }
    if (record == nullptr) return;
    if (record->kind == ReferenceKind::Field) {
      if (token.token_type != SemanticTokenType::Property && token.token_type != SemanticTokenType::Method) return;
      const std::uint32_t access = member_by_name_[at.reference->value];
      if (access == no_entry) return;
      const zarn_hir::ExprInfo* receiver = hir_->expr(hir_->member_accesses[access].receiver);
      if (receiver == nullptr || !inference_) return;
      // The inferred type of the expression at the receiver's start.
      const TypeRef* type = zarn_hir::expr_type_at_offset(*hir_, receiver->range.start, inference_->expr_types);
      if (type != nullptr && matches_method(host_types_, *type, text(i))) {
        modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
      }
      return;
    }
    const bool path_like = record->kind == ReferenceKind::PathSegment ||
                           (record->kind == ReferenceKind::Name && next_is(i, TokenKind::ColonColon));
    if (!path_like) return;
    if (external_signature_kind_for_path(tokens_[i].range.start) != not_highlighted ||
        has_external_key_under(text(i))) {
      modifiers.push_back(SemanticTokenModifier::DefaultLibrary);
    }
  }

  // Ask the model's exact-range queries per token instead of the sorted
  // tables (the plain reading, which tests compare against).
  bool plain_lookups_;
  const DatabaseSnapshot& snapshot_;
  FileId file_;
  std::string_view text_;
  zarn_db::db::Shared<FileHir> hir_;
  zarn_db::db::Shared<zarn_db::db::FileCommentDirectives> directives_;
  zarn_db::db::Shared<zarn_db::infer::FileTypeInference> inference_;
  HostTypes host_types_;
  std::vector<Token> tokens_;
  std::vector<RangeEntry> symbols_;
  std::vector<RangeEntry> references_;
  std::size_t symbol_cursor_ = 0;
  std::size_t reference_cursor_ = 0;
  /// Per reference id, the member access it names; `no_entry` for none.
  std::vector<std::uint32_t> member_by_name_;
  std::unordered_set<std::string_view> global_functions_;
};

}  // namespace

std::vector<SemanticToken> semantic_tokens(const DatabaseSnapshot& snapshot, FileId file) {
  const auto parse = snapshot.parse(file);
  if (!parse) return {};
  return Classifier(snapshot, file, *parse, false).run();
}

std::vector<SemanticToken> semantic_tokens_by_exact_range_queries(const DatabaseSnapshot& snapshot, FileId file) {
  const auto parse = snapshot.parse(file);
  if (!parse) return {};
  return Classifier(snapshot, file, *parse, true).run();
}

}  // namespace zarn_ide::navigation::semantic_tokens
