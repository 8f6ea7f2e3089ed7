/*
 * Turns the receiver before the cursor into snippet completions from a fixed table of templates.
 * The typed word selects table entries by name, and each one kept has the receiver text put into
 * its body and becomes a snippet item. The ranking signals set here are later weighed by the
 * scoring, so this code does not order the items itself.
 */
#include "zarn_ide/completion/postfix.h"

#include "zarn_base/strings.h"

#include <array>
#include <string>
#include <string_view>

namespace zarn_ide::completion {

namespace {

struct PostfixTemplate {
  std::string_view name;
  std::string_view description;
  /// `{}` stands for the receiver text.
  std::string_view body;
};

// Names must be lower case, since they are compared with the lower-cased word. Each body needs one
// `{}` for the receiver and a `$0` where the cursor ends up.
constexpr std::array<PostfixTemplate, 10> templates{{
    {"if", "Expand into an `if` statement using the receiver as the condition.",
     "if {} {\n    $0\n}"},
    {"while", "Expand into a `while` loop using the receiver as the condition.",
     "while {} {\n    $0\n}"},
    {"for", "Expand into a `for ... in ...` loop.", "for ${1:item} in {} {\n    $0\n}"},
    {"fori", "Expand into a `for (..., index) in ...` loop.",
     "for (${1:item}, ${2:index}) in {} {\n    $0\n}"},
    {"switch", "Expand into a `switch` expression using the receiver.",
     "switch {} {\n    ${1:_} => {\n        $0\n    }\n}"},
    {"not", "Negate the receiver with the unary `!` operator.", "!{}$0"},
    {"let", "Bind the receiver to a new local variable.", "let ${1:value} = {};$0"},
    {"return", "Expand into a `return` statement using the receiver.", "return {};$0"},
    {"print", "Expand into a `print(...)` call using the receiver.", "print({})$0"},
    {"debug", "Expand into a `debug(...)` call using the receiver.", "debug({})$0"},
}};

// Replaces the first `{}`, which must exist because the search result is not checked. `!{}$0` with
// receiver `ok` gives `!ok$0`.
std::string expand(std::string_view body, std::string_view receiver) {
  std::string out;
  const std::size_t hole = body.find("{}");
  out += body.substr(0, hole);
  out += receiver;
  out += body.substr(hole + 2);
  return out;
}

}  // namespace

std::vector<CompletionItem> postfix_completion_items(const CompletionContext& context) {
  std::vector<CompletionItem> items;
  if (!context.receiver) return items;
  const std::string word = zarn_base::ascii_lowercase(context.prefix);
  for (const PostfixTemplate& t : templates) {
    // Typing `fo` keeps `for` and `fori`; `FOR` keeps both too, after lower-casing.
    if (!word.empty() && !t.name.starts_with(word)) continue;
    CompletionItem item;
    item.label = std::string(t.name);
    item.filter_text = item.label;
    item.signature_detail = "postfix template";
    item.documentation = std::string(t.description);
    // The receiver is an identifier chain, so it needs no snippet escaping.
    item.text_edit = CompletionTextEdit{expand(t.body, *context.receiver), {},
                                        context.receiver_range, context.prefix_range};
    item.is_snippet = true;
    item.source = CompletionSource::Postfix;
    item.kind = CompletionKind::Snippet;
    // The score gains 100 for a complete name and loses 5 for a partial one. With nothing typed
    // both signals stay `None` and leave the score alone.
    if (!word.empty()) {
      const bool exact = t.name == word;
      item.relevance.postfix_match = exact ? MatchLevel::Exact : MatchLevel::Compatible;
      item.relevance.name_match = exact ? NameMatch::Exact : NameMatch::Prefix;
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace zarn_ide::completion
