#include "zarn_hir/type_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace zarn_hir {

namespace {

// Where the text of a type written through a `TypeTextWriter` ends: popped
// once every piece of the type is written.
struct EndOf {
  std::uintptr_t word;
  std::size_t start;
};

// One pending piece of output: a type still to render, fixed text, or the
// end of a type whose text is remembered. The pieces of a composite type
// are pushed in reverse, so the stack pops them in reading order and no
// type is rendered by recursion.
using Piece = std::variant<const TypeRef*, std::string_view, EndOf>;

}  // namespace

namespace detail {

struct TypeRenderer {
  std::string& out;
  std::vector<Piece>& stack;
  /// Remembers the texts of types with nodes; none for a plain rendering.
  TypeTextWriter* writer = nullptr;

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

  void expand(const TypeRef& type) {
    if (writer != nullptr && ty::has_payload(type.kind())) {
      const std::uintptr_t word = type.word();
      const TypeTextWriter::Slot& slot = writer->find(word);
      if (slot.word == word) {
        // Written before: copied from the text (the source lies before
        // the end, which a growing string keeps while it moves).
        out.append(out, slot.start, slot.length);
        return;
      }
      stack.emplace_back(EndOf{word, out.size()});
    }
    switch (type.kind()) {
      case TypeKind::Unknown:
        out += "unknown";
        return;
      case TypeKind::Any:
        out += "any";
        return;
      case TypeKind::Never:
        out += "never";
        return;
      case TypeKind::Dynamic:
        out += "Dynamic";
        return;
      case TypeKind::Bool:
        out += "bool";
        return;
      case TypeKind::Int:
        out += "int";
        return;
      case TypeKind::Float:
        out += "float";
        return;
      case TypeKind::Decimal:
        out += "decimal";
        return;
      case TypeKind::String:
        out += "string";
        return;
      case TypeKind::Char:
        out += "char";
        return;
      case TypeKind::Blob:
        out += "blob";
        return;
      case TypeKind::Timestamp:
        out += "timestamp";
        return;
      case TypeKind::FnPtr:
        out += "Fn";
        return;
      case TypeKind::Unit:
        out += "()";
        return;
      case TypeKind::Range:
        out += "range";
        return;
      case TypeKind::RangeInclusive:
        out += "range=";
        return;
      case TypeKind::Named:
        out += type.name();
        return;
      case TypeKind::Generic:
        out += type.name();
        push_list("<", type.args(), ", ", ">", [this](const TypeRef& arg) { push_type(arg); });
        return;
      case TypeKind::Object:
        // The fields are kept sorted by name, so they render in that order.
        push_list("#{ ", type.fields(), ", ", " }", [this](const ObjectField& field) {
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
      case TypeKind::Function:
        push_signature(type.signature());
        return;
    }
  }

  void run() {
    while (!stack.empty()) {
      Piece piece = stack.back();
      stack.pop_back();
      if (const auto* text = std::get_if<std::string_view>(&piece)) {
        out += *text;
      } else if (const auto* end = std::get_if<EndOf>(&piece)) {
        writer->remember(end->word, end->start);
      } else {
        expand(*std::get<const TypeRef*>(piece));
      }
    }
  }
};

}  // namespace detail

void append_type_ref(std::string& out, const TypeRef& type) {
  // The pending pieces, in room kept by the thread from type to type: a
  // feature shows thousands of types at once, and a fresh block for each
  // would cost more than most renderings. Rendering calls nothing that
  // renders, so one stack per thread is enough; it ends empty.
  thread_local std::vector<Piece> stack;
  stack.clear();
  detail::TypeRenderer renderer{out, stack};
  // A type without nested types is written at once, without the stack.
  renderer.expand(type);
  renderer.run();
}

void TypeTextWriter::append(const TypeRef& type) {
  // The stack as `append_type_ref` keeps it; rendering calls nothing that
  // renders, so it is free here.
  thread_local std::vector<Piece> stack;
  stack.clear();
  detail::TypeRenderer renderer{out_, stack, this};
  renderer.expand(type);
  renderer.run();
}

TypeTextWriter::Slot& TypeTextWriter::find(std::uintptr_t word) {
  const std::size_t mask = slots_.size() - 1;
  // Node addresses are aligned and kinds sit in the top byte: mix before
  // taking the low bits.
  const std::uint64_t mixed = word * 0x9E3779B97F4A7C15ull;
  for (std::size_t at = static_cast<std::size_t>(mixed >> 32) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.word == 0 || slot.word == word) return slot;
  }
}

void TypeTextWriter::remember(std::uintptr_t word, std::size_t start) {
  const std::size_t length = out_.size() - start;
  // Positions past what a slot holds are not remembered: such a type is
  // rendered again when met again.
  if (out_.size() > UINT32_MAX) return;
  Slot& slot = find(word);
  if (slot.word == word) return;
  slot = {word, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)};
  if (++used_ * 2 > slots_.size()) {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& kept : old) {
      if (kept.word != 0) find(kept.word) = kept;
    }
  }
}

std::string format_type_ref(const TypeRef& type) {
  std::string out;
  out.reserve(32);
  append_type_ref(out, type);
  return out;
}

}  // namespace zarn_hir
