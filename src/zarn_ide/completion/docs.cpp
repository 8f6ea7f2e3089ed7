/*
 * Turns a documentation tag context into completion items from two fixed tables, one of tag names
 * and one of type texts. The kind of the context picks the table, and each row becomes an item
 * that carries the context's range. The file's contents are not consulted, so equal contexts give
 * equal lists in table order.
 */
#include "zarn_ide/completion/docs.h"

#include <array>
#include <string>
#include <string_view>

namespace zarn_ide::completion {

namespace {

// Views of string literals, which live as long as the program, so the tables can be constants.
struct DocEntry {
  std::string_view name;
  std::string_view description;
};

// The names carry no `@` because the tag range starts after it. The array size must match the
// rows: a larger one still compiles and adds items with empty labels.
constexpr std::array<DocEntry, 4> doc_tags{{
    {"type", "Attach a type annotation to the next declaration."},
    {"param", "Attach a parameter type annotation for the next function."},
    {"return", "Attach a return type annotation for the next function."},
    {"field", "Attach an object field type annotation in documentation."},
}};

constexpr std::array<DocEntry, 19> doc_types{{
    {"any", "The widest type."},
    {"unknown", "An unknown type."},
    {"never", "A type that should not produce a value."},
    {"Dynamic", "The Zarn dynamic value type."},
    {"bool", "Boolean values."},
    {"int", "Integer values."},
    {"float", "Floating-point values."},
    {"decimal", "Decimal values."},
    {"string", "String values."},
    {"char", "Character values."},
    {"blob", "Binary blob values."},
    {"timestamp", "Timestamp values."},
    {"Fn", "Function pointer values."},
    {"()", "The unit type."},
    {"range", "An exclusive range."},
    {"range=", "An inclusive range."},
    {"array<int>", "An array with integer items."},
    {"map<string, int>", "A map from string keys to integer values."},
    {"fun(int) -> bool", "A function type."},
}};

// A template over the row count, so that tables of different lengths share one loop.
template <std::size_t N>
void add_items(std::vector<CompletionItem>& items, const std::array<DocEntry, N>& entries,
               std::string_view detail, CompletionKind kind, zarn_base::TextRange range) {
  for (const DocEntry& entry : entries) {
    CompletionItem item;
    item.label = std::string(entry.name);
    item.filter_text = item.label;
    item.signature_detail = std::string(detail);
    item.documentation = std::string(entry.description);
    // The label serves as the edit's text as well, so a row such as `map<string, int>` is offered
    // exactly as written.
    item.text_edit = CompletionTextEdit{item.label, {}, range, std::nullopt};
    item.source = CompletionSource::Builtin;
    item.kind = kind;
    items.push_back(std::move(item));
  }
}

}  // namespace

std::vector<CompletionItem> doc_completion_items(const DocCompletionContext& doc) {
  std::vector<CompletionItem> items;
  switch (doc.kind) {
    case DocCompletionKind::Tag:
      add_items(items, doc_tags, "doc tag", CompletionKind::Keyword, doc.range);
      break;
    case DocCompletionKind::Type:
      add_items(items, doc_types, "type", CompletionKind::Type, doc.range);
      break;
    case DocCompletionKind::None: break;
  }
  return items;
}

}  // namespace zarn_ide::completion
