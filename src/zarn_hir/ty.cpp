#include "zarn_hir/ty.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <variant>

#include "zarn_base/strings.h"
#include "zarn_hir/ty_parser.h"

namespace zarn_hir::ty {

using zarn_base::white_space_len;

namespace detail {

/// Name and arguments of a named or generic type.
struct NamePayload {
  std::string name;
  std::vector<TypeRef> args;
  friend bool operator==(const NamePayload&, const NamePayload&) = default;
};

/// The payload of a composite type, by kind: `NamePayload` for Named and
/// Generic; the list of nested types for Array (element), Map (key, value),
/// Nullable (inner), Union and Ambiguous (members); the fields of an Object;
/// the signature of a Function.
using Payload =
    std::variant<std::vector<TypeRef>, NamePayload, std::vector<ObjectField>, FunctionTypeRef>;

struct TypeNode {
  std::uint32_t depth = 1;
  /// The nodes of the type's tree, itself included, up to UINT32_MAX.
  std::uint32_t tree_size = 1;
  std::size_t hash = 0;
  Payload payload;
};

/// What a composite type points to: the count, then the node.
struct CountedTypeNode : TypeNodeCount {
  explicit CountedTypeNode(TypeNode data) : node(std::move(data)) {}
  TypeNode node;
};

void destroy_type_node(const TypeNodeCount* node) noexcept {
  // Nested types release their nodes in turn; the depth bound keeps that
  // recursion short.
  delete static_cast<const CountedTypeNode*>(node);
}

}  // namespace detail

namespace {

std::size_t combine(std::size_t seed, std::size_t value) noexcept {
  return seed ^ (value + static_cast<std::size_t>(0x9e3779b97f4a7c15ULL) + (seed << 6) + (seed >> 2));
}

std::size_t kind_hash(TypeKind kind) noexcept {
  return combine(0x5a17, static_cast<std::size_t>(kind));
}

const FunctionTypeRef& empty_signature() noexcept {
  static const FunctionTypeRef empty;
  return empty;
}

/// Adds a nested type's tree size to `size`, stopping at UINT32_MAX.
void add_size(std::uint32_t& size, const TypeRef& t) noexcept {
  const std::uint32_t more = t.tree_size();
  size = more > UINT32_MAX - size ? UINT32_MAX : size + more;
}

/// Depth, tree size and hash of a list of nested types, folded into
/// `deepest`, `size` and `h`.
void fold(std::span<const TypeRef> types, std::uint32_t& deepest, std::uint32_t& size,
          std::size_t& h) noexcept {
  h = combine(h, types.size());
  for (const TypeRef& t : types) {
    deepest = std::max(deepest, t.depth());
    add_size(size, t);
    h = combine(h, t.hash());
  }
}

}  // namespace

constinit const TypeRef TypeRef::Unknown{TypeKind::Unknown};
constinit const TypeRef TypeRef::Any{TypeKind::Any};
constinit const TypeRef TypeRef::Never{TypeKind::Never};
constinit const TypeRef TypeRef::Dynamic{TypeKind::Dynamic};
constinit const TypeRef TypeRef::Bool{TypeKind::Bool};
constinit const TypeRef TypeRef::Int{TypeKind::Int};
constinit const TypeRef TypeRef::Float{TypeKind::Float};
constinit const TypeRef TypeRef::Decimal{TypeKind::Decimal};
constinit const TypeRef TypeRef::String{TypeKind::String};
constinit const TypeRef TypeRef::Char{TypeKind::Char};
constinit const TypeRef TypeRef::Blob{TypeKind::Blob};
constinit const TypeRef TypeRef::Timestamp{TypeKind::Timestamp};
constinit const TypeRef TypeRef::FnPtr{TypeKind::FnPtr};
constinit const TypeRef TypeRef::Unit{TypeKind::Unit};
constinit const TypeRef TypeRef::Range{TypeKind::Range};
constinit const TypeRef TypeRef::RangeInclusive{TypeKind::RangeInclusive};

TypeRef::TypeRef(TypeKind kind, const detail::TypeNodeCount* node) noexcept
    : bits_((static_cast<std::uintptr_t>(kind) << kind_shift) | reinterpret_cast<std::uintptr_t>(node)) {}

const detail::TypeNode* TypeRef::node() const noexcept {
  const detail::TypeNodeCount* counted_node = counted();
  return counted_node == nullptr ? nullptr : &static_cast<const detail::CountedTypeNode*>(counted_node)->node;
}

TypeRef TypeRef::make(TypeKind kind, detail::TypeNode node) {
  std::uint32_t deepest = 0;
  std::uint32_t size = 1;
  std::size_t h = kind_hash(kind);
  if (const auto* types = std::get_if<std::vector<TypeRef>>(&node.payload)) {
    fold(*types, deepest, size, h);
  } else if (const auto* named = std::get_if<detail::NamePayload>(&node.payload)) {
    h = combine(h, std::hash<std::string_view>{}(named->name));
    fold(named->args, deepest, size, h);
  } else if (const auto* fields = std::get_if<std::vector<ObjectField>>(&node.payload)) {
    h = combine(h, fields->size());
    for (const ObjectField& f : *fields) {
      deepest = std::max(deepest, f.type.depth());
      add_size(size, f.type);
      h = combine(h, std::hash<std::string_view>{}(f.name));
      h = combine(h, f.type.hash());
    }
  } else if (const auto* signature = std::get_if<FunctionTypeRef>(&node.payload)) {
    for (const TypeRef& t : signature->params) {
      deepest = std::max(deepest, t.depth());
      add_size(size, t);
    }
    deepest = std::max(deepest, signature->ret.depth());
    add_size(size, signature->ret);
    h = combine(h, signature->hash());
  }
  // The one place that keeps the depth bound: see `max_type_depth`.
  if (deepest >= max_type_depth) return Unknown;
  node.depth = deepest + 1;
  node.tree_size = size;
  node.hash = h;
  const detail::TypeNodeCount* counted_node = new detail::CountedTypeNode(std::move(node));
  // Heap addresses of user space fit below the kind byte on every 64-bit
  // system we run on; check it all the same rather than corrupt the kind.
  if ((reinterpret_cast<std::uintptr_t>(counted_node) & ~address_mask) != 0) std::abort();
  return TypeRef(kind, counted_node);
}

TypeRef TypeRef::named(std::string name) {
  return make(TypeKind::Named, {.payload = detail::NamePayload{std::move(name), {}}});
}

TypeRef TypeRef::generic(std::string name, std::vector<TypeRef> args) {
  return make(TypeKind::Generic,
              {.payload = detail::NamePayload{std::move(name), std::move(args)}});
}

TypeRef TypeRef::object(std::vector<ObjectField> fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const ObjectField& a, const ObjectField& b) { return a.name < b.name; });
  // Of equal names keep the last: walk backwards, keeping each name's first
  // occurrence from the back.
  std::vector<ObjectField> unique;
  unique.reserve(fields.size());
  for (std::size_t i = fields.size(); i-- > 0;) {
    if (!unique.empty() && unique.back().name == fields[i].name) continue;
    unique.push_back(std::move(fields[i]));
  }
  std::reverse(unique.begin(), unique.end());
  return make(TypeKind::Object, {.payload = std::move(unique)});
}

TypeRef TypeRef::array(TypeRef element) {
  std::vector<TypeRef> types;
  types.push_back(std::move(element));
  return make(TypeKind::Array, {.payload = std::move(types)});
}

TypeRef TypeRef::map(TypeRef key, TypeRef value) {
  std::vector<TypeRef> types;
  types.reserve(2);
  types.push_back(std::move(key));
  types.push_back(std::move(value));
  return make(TypeKind::Map, {.payload = std::move(types)});
}

TypeRef TypeRef::nullable(TypeRef inner) {
  std::vector<TypeRef> types;
  types.push_back(std::move(inner));
  return make(TypeKind::Nullable, {.payload = std::move(types)});
}

TypeRef TypeRef::union_of(std::vector<TypeRef> members) {
  return make(TypeKind::Union, {.payload = std::move(members)});
}

TypeRef TypeRef::ambiguous(std::vector<TypeRef> members) {
  return make(TypeKind::Ambiguous, {.payload = std::move(members)});
}

TypeRef TypeRef::function(FunctionTypeRef signature) {
  return make(TypeKind::Function, {.payload = std::move(signature)});
}

std::uint32_t TypeRef::depth() const noexcept {
  const detail::TypeNode* n = node();
  return n != nullptr ? n->depth : 1;
}

std::uint32_t TypeRef::tree_size() const noexcept {
  const detail::TypeNode* n = node();
  return n != nullptr ? n->tree_size : 1;
}

std::size_t TypeRef::hash() const noexcept {
  const detail::TypeNode* n = node();
  return n != nullptr ? n->hash : kind_hash(kind());
}

namespace {

/// The nested-type list of a node whose kind uses one; empty otherwise.
std::span<const TypeRef> node_types(const detail::TypeNode* node) noexcept {
  if (node == nullptr) return {};
  if (const auto* types = std::get_if<std::vector<TypeRef>>(&node->payload)) return *types;
  return {};
}

}  // namespace

std::string_view TypeRef::name() const noexcept {
  if (kind() != TypeKind::Named && kind() != TypeKind::Generic) return {};
  return std::get<detail::NamePayload>(node()->payload).name;
}

std::span<const TypeRef> TypeRef::args() const noexcept {
  if (kind() != TypeKind::Generic) return {};
  return std::get<detail::NamePayload>(node()->payload).args;
}

std::span<const ObjectField> TypeRef::fields() const noexcept {
  if (kind() != TypeKind::Object) return {};
  return std::get<std::vector<ObjectField>>(node()->payload);
}

const TypeRef& TypeRef::element() const noexcept {
  if (kind() != TypeKind::Array) return Unknown;
  return node_types(node())[0];
}

const TypeRef& TypeRef::key() const noexcept {
  if (kind() != TypeKind::Map) return Unknown;
  return node_types(node())[0];
}

const TypeRef& TypeRef::value() const noexcept {
  if (kind() != TypeKind::Map) return Unknown;
  return node_types(node())[1];
}

const TypeRef& TypeRef::inner() const noexcept {
  if (kind() != TypeKind::Nullable) return Unknown;
  return node_types(node())[0];
}

std::span<const TypeRef> TypeRef::members() const noexcept {
  if (kind() != TypeKind::Union && kind() != TypeKind::Ambiguous) return {};
  return node_types(node());
}

const FunctionTypeRef& TypeRef::signature() const noexcept {
  if (kind() != TypeKind::Function) return empty_signature();
  return std::get<FunctionTypeRef>(node()->payload);
}

bool operator==(const TypeRef& a, const TypeRef& b) noexcept {
  if (a.bits_ == b.bits_) return true;
  if (a.kind() != b.kind()) return false;
  if (a.counted() == nullptr || b.counted() == nullptr) return false;
  const detail::TypeNode& x = *a.node();
  const detail::TypeNode& y = *b.node();
  // Nested comparisons recurse at most `max_type_depth` levels.
  return x.hash == y.hash && x.depth == y.depth && x.payload == y.payload;
}

std::size_t FunctionTypeRef::hash() const noexcept {
  std::size_t h = combine(0xf00d, params.size());
  for (const TypeRef& t : params) h = combine(h, t.hash());
  return combine(h, ret.hash());
}

// ---------------------------------------------------------------------------
// Text form

namespace {

void write(std::string& out, const TypeRef& type);

void write_signature(std::string& out, const FunctionTypeRef& signature) {
  out += "fun(";
  for (std::size_t i = 0; i < signature.params.size(); ++i) {
    if (i > 0) out += ", ";
    write(out, signature.params[i]);
  }
  out += ") -> ";
  write(out, signature.ret);
}

void write_parenthesized(std::string& out, const TypeRef& type, bool parens) {
  if (parens) out += '(';
  write(out, type);
  if (parens) out += ')';
}

/// Members joined by " | ". A nested union needs parentheses to stay one
/// member; so does a function type before the last member, which would
/// otherwise take the following members into its return type.
void write_members(std::string& out, std::span<const TypeRef> members) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += " | ";
    const TypeKind k = members[i].kind();
    const bool parens =
        k == TypeKind::Union || (k == TypeKind::Function && i + 1 < members.size());
    write_parenthesized(out, members[i], parens);
  }
}

void write(std::string& out, const TypeRef& type) {
  switch (type.kind()) {
    case TypeKind::Unknown: out += "unknown"; return;
    case TypeKind::Any: out += "any"; return;
    case TypeKind::Never: out += "never"; return;
    case TypeKind::Dynamic: out += "Dynamic"; return;
    case TypeKind::Bool: out += "bool"; return;
    case TypeKind::Int: out += "int"; return;
    case TypeKind::Float: out += "float"; return;
    case TypeKind::Decimal: out += "decimal"; return;
    case TypeKind::String: out += "string"; return;
    case TypeKind::Char: out += "char"; return;
    case TypeKind::Blob: out += "blob"; return;
    case TypeKind::Timestamp: out += "timestamp"; return;
    case TypeKind::FnPtr: out += "Fn"; return;
    case TypeKind::Unit: out += "()"; return;
    case TypeKind::Range: out += "range"; return;
    case TypeKind::RangeInclusive: out += "range="; return;
    case TypeKind::Named: out += type.name(); return;
    case TypeKind::Generic: {
      out += type.name();
      out += '<';
      const auto args = type.args();
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ", ";
        write(out, args[i]);
      }
      out += '>';
      return;
    }
    case TypeKind::Object: {
      out += "#{ ";
      const auto fields = type.fields();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += fields[i].name;
        out += ": ";
        write(out, fields[i].type);
      }
      out += " }";
      return;
    }
    case TypeKind::Array:
      out += "array<";
      write(out, type.element());
      out += '>';
      return;
    case TypeKind::Map:
      out += "map<";
      write(out, type.key());
      out += ", ";
      write(out, type.value());
      out += '>';
      return;
    case TypeKind::Nullable: {
      // `?` binds tighter than `|` and than a function's return type.
      const TypeKind k = type.inner().kind();
      write_parenthesized(out, type.inner(), k == TypeKind::Union || k == TypeKind::Function);
      out += '?';
      return;
    }
    case TypeKind::Union: write_members(out, type.members()); return;
    case TypeKind::Ambiguous:
      out += "ambiguous<";
      write_members(out, type.members());
      out += '>';
      return;
    case TypeKind::Function: write_signature(out, type.signature()); return;
  }
}

}  // namespace

std::string format(const TypeRef& type) {
  std::string out;
  write(out, type);
  return out;
}

std::string format(const FunctionTypeRef& signature) {
  std::string out;
  write_signature(out, signature);
  return out;
}

std::ostream& operator<<(std::ostream& os, const TypeRef& type) { return os << format(type); }

std::ostream& operator<<(std::ostream& os, const FunctionTypeRef& signature) {
  return os << format(signature);
}

// ---------------------------------------------------------------------------
// Parser

namespace {

bool is_word_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':';
}

/// A nested type may go into a composite only when the composite stays
/// within the depth bound; the parser rejects the text otherwise instead of
/// letting the factory degrade the type.
bool nestable(const TypeRef& t) noexcept { return t.depth() < max_type_depth; }

/// Counts one open bracket for its lifetime.
struct OpenBracket {
  explicit OpenBracket(std::uint32_t& count) noexcept : count_(count) { ++count_; }
  ~OpenBracket() { --count_; }
  OpenBracket(const OpenBracket&) = delete;
  OpenBracket& operator=(const OpenBracket&) = delete;

 private:
  std::uint32_t& count_;
};

}  // namespace

void Parser::skip_ws() noexcept {
  while (std::size_t n = white_space_len(input, pos)) pos += n;
}

bool Parser::expect_char(char c) noexcept {
  skip_ws();
  return eat_char(c);
}

bool Parser::eat_char(char c) noexcept {
  if (!at(c)) return false;
  ++pos;
  return true;
}

std::optional<TypeRef> Parser::parse_type() {
  // Every level of nesting passes through here, which bounds the recursion.
  if (nesting_ >= max_type_depth) return std::nullopt;
  OpenBracket level(nesting_);

  std::optional<TypeRef> first = parse_nullable_type();
  if (!first) return std::nullopt;
  std::vector<TypeRef> members;
  for (;;) {
    skip_ws();
    if (!at('|')) break;
    ++pos;
    std::optional<TypeRef> next = parse_nullable_type();
    if (!next) return std::nullopt;
    if (members.empty()) members.push_back(std::move(*first));
    members.push_back(std::move(*next));
  }
  if (members.empty()) return first;
  if (!std::all_of(members.begin(), members.end(), nestable)) return std::nullopt;
  return TypeRef::union_of(std::move(members));
}

std::optional<TypeRef> Parser::parse_nullable_type() {
  skip_ws();
  std::optional<TypeRef> type = parse_primary();
  if (!type) return std::nullopt;
  for (;;) {
    if (complete_ends_ != nullptr && open_brackets_ == 0) complete_ends_->push_back(pos);
    skip_ws();
    if (!at('?')) break;
    ++pos;
    if (!nestable(*type)) return std::nullopt;
    type = TypeRef::nullable(std::move(*type));
  }
  return type;
}

std::optional<TypeRef> Parser::parse_primary() {
  if (at('(')) {
    ++pos;
    skip_ws();
    if (eat_char(')')) return TypeRef::Unit;
    OpenBracket group(open_brackets_);
    std::optional<TypeRef> inner = parse_type();
    if (!inner || !expect_char(')')) return std::nullopt;
    return inner;
  }
  skip_ws();
  if (pos >= input.size()) return std::nullopt;
  const std::size_t start = pos;
  while (pos < input.size() && is_word_char(input[pos])) ++pos;
  const std::string_view word = input.substr(start, pos - start);
  if (word.empty()) return std::nullopt;

  struct Keyword {
    std::string_view word;
    const TypeRef* type;
  };
  static constexpr Keyword keywords[] = {
      {"unknown", &TypeRef::Unknown}, {"any", &TypeRef::Any},
      {"never", &TypeRef::Never},     {"dynamic", &TypeRef::Dynamic},
      {"Dynamic", &TypeRef::Dynamic}, {"bool", &TypeRef::Bool},
      {"int", &TypeRef::Int},         {"float", &TypeRef::Float},
      {"decimal", &TypeRef::Decimal}, {"string", &TypeRef::String},
      {"char", &TypeRef::Char},       {"blob", &TypeRef::Blob},
      {"timestamp", &TypeRef::Timestamp}, {"Fn", &TypeRef::FnPtr},
      {"FnPtr", &TypeRef::FnPtr},
  };
  for (const Keyword& k : keywords) {
    if (k.word == word) return *k.type;
  }
  if (word == "range") return eat_char('=') ? TypeRef::RangeInclusive : TypeRef::Range;
  if (word == "array") {
    std::optional<TypeRef> element = parse_single_generic();
    if (!element || !nestable(*element)) return std::nullopt;
    return TypeRef::array(std::move(*element));
  }
  if (word == "map") {
    auto pair = parse_pair_generic();
    if (!pair || !nestable(pair->first) || !nestable(pair->second)) return std::nullopt;
    return TypeRef::map(std::move(pair->first), std::move(pair->second));
  }
  if (word == "fun") return parse_function_type();
  return parse_named_or_generic(word);
}

std::optional<TypeRef> Parser::parse_named_or_generic(std::string_view word) {
  if (!at('<')) return TypeRef::named(std::string(word));
  ++pos;
  OpenBracket list(open_brackets_);
  std::vector<TypeRef> args;
  for (;;) {
    std::optional<TypeRef> arg = parse_type();
    if (!arg || !nestable(*arg)) return std::nullopt;
    args.push_back(std::move(*arg));
    skip_ws();
    if (!eat_char(',')) break;
  }
  if (!expect_char('>')) return std::nullopt;
  return TypeRef::generic(std::string(word), std::move(args));
}

std::optional<TypeRef> Parser::parse_single_generic() {
  skip_ws();
  if (!expect_char('<')) return std::nullopt;
  OpenBracket list(open_brackets_);
  std::optional<TypeRef> arg = parse_type();
  if (!arg) return std::nullopt;
  skip_ws();
  if (!expect_char('>')) return std::nullopt;
  return arg;
}

std::optional<std::pair<TypeRef, TypeRef>> Parser::parse_pair_generic() {
  skip_ws();
  if (!expect_char('<')) return std::nullopt;
  OpenBracket list(open_brackets_);
  std::optional<TypeRef> first = parse_type();
  if (!first) return std::nullopt;
  skip_ws();
  if (!expect_char(',')) return std::nullopt;
  std::optional<TypeRef> second = parse_type();
  if (!second) return std::nullopt;
  skip_ws();
  if (!expect_char('>')) return std::nullopt;
  return std::pair{std::move(*first), std::move(*second)};
}

std::optional<TypeRef> Parser::parse_function_type() {
  skip_ws();
  if (!expect_char('(')) return std::nullopt;
  FunctionTypeRef signature;
  {
    OpenBracket list(open_brackets_);
    for (;;) {
      skip_ws();
      if (eat_char(')')) break;
      std::optional<TypeRef> param = parse_type();
      if (!param || !nestable(*param)) return std::nullopt;
      signature.params.push_back(std::move(*param));
      skip_ws();
      if (eat_char(',')) continue;
      if (expect_char(')')) break;
      return std::nullopt;
    }
  }
  skip_ws();
  if (pos + 1 >= input.size() || input[pos] != '-' || input[pos + 1] != '>') return std::nullopt;
  pos += 2;
  std::optional<TypeRef> ret = parse_type();
  if (!ret || !nestable(*ret)) return std::nullopt;
  signature.ret = std::move(*ret);
  return TypeRef::function(std::move(signature));
}

std::optional<TypeRef> parse_type_ref(std::string_view text) {
  Parser parser(text);
  std::optional<TypeRef> type = parser.parse_type();
  if (!type) return std::nullopt;
  parser.skip_ws();
  if (parser.pos != text.size()) return std::nullopt;
  return type;
}

// Parsing `text[0, e)` takes exactly the steps of parsing the whole text
// until the parser first looks at offset `e`. So the prefix is one type
// exactly when the whole-text parse, arriving at `e`, has just finished a
// type with no bracket open: one parse marks every such offset. The marks
// ignore the depth checks made when enclosing unions and functions are
// built on the way back up, so each candidate is confirmed by a parse of
// its own; only texts at the depth bound fail that check.
std::optional<TypePrefix> parse_longest_type_prefix(std::string_view text,
                                                    std::span<const std::size_t> ends) {
  std::vector<std::size_t> complete;
  {
    Parser parser(text);
    parser.complete_ends_ = &complete;
    (void)parser.parse_type();  // only the marks matter
  }
  std::sort(complete.begin(), complete.end());
  constexpr int max_checks = 4;
  int checks = 0;
  for (auto it = ends.rbegin(); it != ends.rend() && checks < max_checks; ++it) {
    const std::size_t end = *it;
    if (end > text.size() || !std::binary_search(complete.begin(), complete.end(), end)) continue;
    ++checks;
    if (std::optional<TypeRef> type = parse_type_ref(text.substr(0, end))) {
      return TypePrefix{end, std::move(*type)};
    }
  }
  return std::nullopt;
}

}  // namespace zarn_hir::ty
