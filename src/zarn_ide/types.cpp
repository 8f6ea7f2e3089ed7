#include "zarn_ide/types.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <variant>
#include <vector>

namespace zarn_ide {

namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;
// Names of known length, appended without a search for their end.
using namespace std::string_view_literals;

std::uintptr_t type_word(const TypeRef& type) {
  static_assert(sizeof(TypeRef) == sizeof(std::uintptr_t));
  std::uintptr_t word = 0;
  std::memcpy(&word, static_cast<const void*>(&type), sizeof(word));
  return word;
}

// The end of a composite type's text: the type and where its text started.
struct TextEnd {
  const TypeRef* type;
  std::size_t start;
};

// One pending piece of output: a type still to render, fixed text, or the
// end of a type's text to keep in the memo. The pieces of a composite type
// are pushed in reverse, so the stack pops them in reading order and no
// type is rendered by recursion.
using Piece = std::variant<const TypeRef*, std::string_view, TextEnd>;

// Texts shorter than this are rendered again: a probe of the memo would
// cost as much.
constexpr std::size_t kMemoMinText = 16;

struct Renderer {
  std::string& out;
  std::vector<Piece>& stack;
  TypeTextMemo* memo = nullptr;

  void push_text(std::string_view text) { stack.emplace_back(text); }
  void push_type(const TypeRef& type) { stack.emplace_back(&type); }

  // Pushes `first`, the items separated by `separator`, then `last`, so they
  // pop in that order.
  template <typename Range, typename PushItem>
  void push_list(std::string_view first, const Range& items, std::string_view separator,
                 std::string_view last, PushItem push_item) {
    push_text(last);
    for (std::size_t i = items.size(); i-- > 0;) {
      push_item(items[i]);
      if (i != 0) push_text(separator);
    }
    push_text(first);
  }

  void push_signature(const FunctionTypeRef& signature) {
    push_type(signature.ret);
    push_list("fun(", signature.params, ", ", ") -> ",
              [this](const TypeRef& param) { push_type(param); });
  }

  // With a memo, a composite type's text already written is copied; one
  // not yet written is kept once it ends.
  bool copied(const TypeRef& type) {
    // Kinds from Generic on hold nested types; the others are one piece.
    if (memo == nullptr || type.kind() <= TypeKind::Named) return false;
    if (const TypeTextMemo::Text* text = memo->find(type)) {
      out.append(out, text->start, text->size);
      return true;
    }
    stack.emplace_back(TextEnd{&type, out.size()});
    return false;
  }

  void expand(const TypeRef& type) {
    if (copied(type)) return;
    switch (type.kind()) {
      case TypeKind::Unknown: out += "unknown"sv; return;
      case TypeKind::Any: out += "any"sv; return;
      case TypeKind::Never: out += "never"sv; return;
      case TypeKind::Dynamic: out += "Dynamic"sv; return;
      case TypeKind::Bool: out += "bool"sv; return;
      case TypeKind::Int: out += "int"sv; return;
      case TypeKind::Float: out += "float"sv; return;
      case TypeKind::Decimal: out += "decimal"sv; return;
      case TypeKind::String: out += "string"sv; return;
      case TypeKind::Char: out += "char"sv; return;
      case TypeKind::Blob: out += "blob"sv; return;
      case TypeKind::Timestamp: out += "timestamp"sv; return;
      case TypeKind::FnPtr: out += "Fn"sv; return;
      case TypeKind::Unit: out += "()"sv; return;
      case TypeKind::Range: out += "range"sv; return;
      case TypeKind::RangeInclusive: out += "range="sv; return;
      case TypeKind::Named: out += type.name(); return;
      case TypeKind::Generic:
        out += type.name();
        push_list("<", type.args(), ", ", ">", [this](const TypeRef& arg) { push_type(arg); });
        return;
      case TypeKind::Object:
        // The fields are kept sorted by name, so they render in that order.
        push_list("#{ ", type.fields(), ", ", " }", [this](const zarn_hir::ObjectField& field) {
          push_type(field.type);
          push_text(": ");
          push_text(field.name);
        });
        return;
      case TypeKind::Array:
        push_text(">");
        push_type(type.element());
        push_text("array<");
        return;
      case TypeKind::Map:
        push_text(">");
        push_type(type.value());
        push_text(", ");
        push_type(type.key());
        push_text("map<");
        return;
      case TypeKind::Nullable:
        push_text("?");
        push_type(type.inner());
        return;
      case TypeKind::Union:
        push_list("", type.members(), " | ", "", [this](const TypeRef& m) { push_type(m); });
        return;
      case TypeKind::Ambiguous:
        push_list("ambiguous<", type.members(), " | ", ">",
                  [this](const TypeRef& m) { push_type(m); });
        return;
      case TypeKind::Function: push_signature(type.signature()); return;
    }
  }

  void run() {
    while (!stack.empty()) {
      Piece piece = stack.back();
      stack.pop_back();
      if (const auto* text = std::get_if<std::string_view>(&piece)) {
        out += *text;
      } else if (const auto* end = std::get_if<TextEnd>(&piece)) {
        const std::size_t size = out.size() - end->start;
        if (size >= kMemoMinText) memo->add(*end->type, {end->start, size});
      } else {
        expand(*std::get<const TypeRef*>(piece));
      }
    }
  }
};

}  // namespace

void append_type_ref(std::string& out, const TypeRef& type) {
  // The pending pieces, in room kept by the thread from type to type: a
  // feature shows thousands of types at once, and a fresh block for each
  // would cost more than most renderings. Rendering calls nothing that
  // renders, so one stack per thread is enough; it ends empty.
  thread_local std::vector<Piece> stack;
  stack.clear();
  Renderer renderer{out, stack};
  // A type without nested types is written at once, without the stack.
  renderer.expand(type);
  renderer.run();
}

void append_type_ref(std::string& out, const TypeRef& type, TypeTextMemo& memo) {
  thread_local std::vector<Piece> stack;
  stack.clear();
  Renderer renderer{out, stack, &memo};
  renderer.expand(type);
  renderer.run();
}

std::size_t TypeTextMemo::slot_of(std::uintptr_t word) const {
  const std::size_t mask = slots_.size() - 1;
  // Node addresses are aligned and kinds sit in the top byte: mix before
  // taking the low bits.
  const std::uint64_t mixed = word * 0x9E3779B97F4A7C15ull;
  for (std::size_t at = static_cast<std::size_t>(mixed >> 32) & mask;; at = (at + 1) & mask) {
    if (slots_[at].word == 0 || slots_[at].word == word) return at;
  }
}

const TypeTextMemo::Text* TypeTextMemo::find(const TypeRef& type) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(type_word(type))];
  return slot.word == 0 ? nullptr : &slot.text;
}

void TypeTextMemo::add(const TypeRef& type, Text text) {
  // A composite type's word holds its node's address, so it is never 0,
  // the word of a free slot.
  const std::uintptr_t word = type_word(type);
  if (word == 0) return;
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.word != 0) slots_[slot_of(slot.word)] = slot;
    }
  }
  Slot& slot = slots_[slot_of(word)];
  if (slot.word == 0) ++used_;
  slot = {word, text};
}

std::string format_type_ref(const TypeRef& type) {
  std::string out;
  out.reserve(32);
  append_type_ref(out, type);
  return out;
}

std::string format_symbol_signature(std::string_view name, SymbolKind kind, const TypeRef* type) {
  std::string out;
  if (type == nullptr) {
    switch (kind) {
      case SymbolKind::Variable: out = "let "; break;
      case SymbolKind::Parameter: out = "param "; break;
      case SymbolKind::Constant: out = "const "; break;
      case SymbolKind::Function: out = "fn "; break;
      case SymbolKind::ImportAlias: out = "import "; break;
      case SymbolKind::ExportAlias: out = "export "; break;
    }
    out += name;
    return out;
  }
  if (type->kind() == TypeKind::Function) {
    const FunctionTypeRef& signature = type->signature();
    out = "fn ";
    out += name;
    out += '(';
    for (std::size_t i = 0; i < signature.params.size(); ++i) {
      if (i != 0) out += ", ";
      append_type_ref(out, signature.params[i]);
    }
    out += ") -> ";
    append_type_ref(out, signature.ret);
    return out;
  }
  switch (kind) {
    case SymbolKind::Parameter: out = "param "; break;
    case SymbolKind::Constant: out = "const "; break;
    case SymbolKind::Variable:
    case SymbolKind::Function:
    case SymbolKind::ImportAlias:
    case SymbolKind::ExportAlias: out = "let "; break;
  }
  out += name;
  out += ": ";
  append_type_ref(out, *type);
  return out;
}

}  // namespace zarn_ide
