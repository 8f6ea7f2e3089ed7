/*
 * Checks what is offered while code is typed: call snippets, postfix templates, documentation tags
 * and types, and the annotation, docs and detail text of builtin functions. A fixture string marks
 * the cursor with $0, and context_at turns it into the context that the completion functions read.
 * The resulting edits are printed as text with their ranges, so one expected string pins the
 * snippet, the replaced range and, for lists, the order of the items. The builtin tests need no
 * cursor and build their overloads by hand.
 */
#include "zarn_ide/completion/docs.h"
#include "zarn_ide/completion/postfix.h"
#include "zarn_ide/completion/snippets.h"
#include "zarn_ide/completion/workspace.h"

#include "zarn_hir/query.h"
#include "zarn_test_support/fixture.h"
#include "zarn_test_support/lowered.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {
namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::TypeRef;

TypeRef fun(std::vector<TypeRef> params, TypeRef ret) {
  return TypeRef::function(FunctionTypeRef{std::move(params), std::move(ret)});
}

// The parsed fixture is gone on return, so the context must not keep views into its text.
CompletionContext context_at(std::string_view fixture_text) {
  const zarn_test_support::Fixture fixture = zarn_test_support::parse_fixture(fixture_text);
  return completion_context(fixture.text(), fixture.cursor);
}

// The snippet text and the replaced range, or "none".
std::string render_edit(const std::optional<CompletionTextEdit>& edit) {
  // A missing edit prints differently from an edit with empty text, so the tables below can tell
  // the two apart.
  if (!edit) return "none";
  std::ostringstream out;
  out << edit->new_text << " @" << edit->range;
  // Call snippets carry just the replaced range; postfix edits add a second, narrower one, and the
  // expected strings show which of the two forms is due.
  if (edit->insert_range) out << " insert " << *edit->insert_range;
  return out.str();
}

// The typed word "ad" covers offsets 4 to 6 of "x = ad", hence "@4..6" in the expected texts. A
// placeholder takes the parameter name if there is one, then the type's text, then argN, where N
// counts from 1.
TEST(CallSnippet, PlaceholdersByNameTypeOrIndex) {
  const CompletionContext context = context_at("x = ad$0");
  const TypeRef two = fun({TypeRef::Int, TypeRef::String}, TypeRef::Int);
  // The unknown type and the named type with empty text both lack a usable label, so parameters 2
  // and 3 must come out as arg2 and arg3.
  const TypeRef three = fun({TypeRef::Int, TypeRef::Unknown, TypeRef::named("")}, TypeRef::Int);
  // The text of an object type ends in a brace, which would close the placeholder early if it were
  // not escaped.
  const TypeRef object_param = fun({TypeRef::object({ObjectField{"a", TypeRef::Int}})}, TypeRef::Unit);
  const TypeRef no_params = fun({}, TypeRef::Unit);
  const std::vector<std::string> names{"a", "b"};
  const std::vector<std::string> one_empty_name{"", "b"};
  struct Case {
    std::string_view name;
    // A pointer, because null is a case of its own: a callable whose type is not known.
    const TypeRef* type;
    CompletionKind kind;
    const std::vector<std::string>* names;
    std::string_view expected;
  };
  // With no parameter list to read, the kind decides: a Function still gets "add()$0" for a null
  // type or FnPtr, whereas a Variable without a type and a Member of type int get no edit.
  const Case cases[] = {
      {"parameter names", &two, CompletionKind::Function, &names, "add(${1:a}, ${2:b})$0 @4..6"},
      {"type texts without names", &two, CompletionKind::Variable, nullptr,
       "add(${1:int}, ${2:string})$0 @4..6"},
      {"empty name falls back to the type", &two, CompletionKind::Function, &one_empty_name,
       "add(${1:int}, ${2:b})$0 @4..6"},
      {"unknown and empty type texts give argN", &three, CompletionKind::Function, nullptr,
       "add(${1:int}, ${2:arg2}, ${3:arg3})$0 @4..6"},
      {"placeholder defaults are escaped", &object_param, CompletionKind::Member, nullptr,
       "add(${1:#{ a: int \\}})$0 @4..6"},
      {"no parameters", &no_params, CompletionKind::Member, nullptr, "add()$0 @4..6"},
      {"function without a type", nullptr, CompletionKind::Function, nullptr, "add()$0 @4..6"},
      {"function pointer of a function", &TypeRef::FnPtr, CompletionKind::Function, nullptr,
       "add()$0 @4..6"},
      {"member that is no function", &TypeRef::Int, CompletionKind::Member, nullptr, "none"},
      {"variable without a type", nullptr, CompletionKind::Variable, nullptr, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_edit(callable_completion_text_edit_with_base_text(context, "add", c.type,
                                                                      c.kind, c.names)),
              c.expected);
  }
}

// Replacing "ad" by a full call here would leave two argument lists, as in add(1)(1). The
// assertion on the context comes first, so that a missing edit can be put down to the parenthesis.
TEST(CallSnippet, NoneBeforeAnExistingParen) {
  const CompletionContext context = context_at("x = ad$0(1)");
  ASSERT_TRUE(context.followed_by_paren);
  const TypeRef type = fun({TypeRef::Int}, TypeRef::Int);
  EXPECT_EQ(callable_completion_text_edit_with_base_text(context, "add", &type,
                                                         CompletionKind::Function, nullptr),
            std::nullopt);
}

TEST(CallSnippet, EscapesBackslashDollarAndBrace) {
  // An opening brace stays as it is; backslash, dollar and closing brace each gain a backslash.
  EXPECT_EQ(escape_snippet_text("a\\b$c}d{e"), "a\\\\b\\$c\\}d{e");
  // A given name is used even though the type is unknown. With neither name nor type the index is
  // all that remains, so index 7 gives "arg7".
  EXPECT_EQ(snippet_placeholder(TypeRef::Unknown, std::string_view("x"), 1), "x");
  EXPECT_EQ(snippet_placeholder(TypeRef::Unknown, std::nullopt, 7), "arg7");
}

// The names come from the declaration and are returned only if the type passed in is a function
// type with as many parameters. Two unknown types are enough for add(a, b), because the count is
// compared and not the types.
TEST(CallSnippet, ParameterNamesOfDeclaredFunctions) {
  const zarn_test_support::LoweredFixture lowered = zarn_test_support::lower_fixture(
      "fn a$0dd(a, b) { a + b }\nlet v = 1;\n");
  const std::optional<zarn_hir::SymbolId> function =
      zarn_hir::definition_at_offset(lowered.hir, lowered.cursor());
  ASSERT_TRUE(function.has_value());
  const TypeRef two = fun({TypeRef::Unknown, TypeRef::Unknown}, TypeRef::Unknown);
  const TypeRef three = fun({TypeRef::Int, TypeRef::Unknown, TypeRef::Int}, TypeRef::Int);
  EXPECT_EQ(callable_parameter_names(lowered.hir, *function, &two),
            (std::vector<std::string>{"a", "b"}));
  // A signature of another arity drops the names.
  EXPECT_EQ(callable_parameter_names(lowered.hir, *function, &three), std::nullopt);
  // A type that is no function and a null type leave no parameter count to compare with, so no
  // names are returned.
  EXPECT_EQ(callable_parameter_names(lowered.hir, *function, &TypeRef::Int), std::nullopt);
  EXPECT_EQ(callable_parameter_names(lowered.hir, *function, nullptr), std::nullopt);
  // A variable is no function.
  const std::optional<zarn_hir::SymbolId> variable = zarn_hir::definition_at_offset(
      lowered.hir, static_cast<zarn_base::TextSize>(lowered.fixture.text().find("v =")));
  // The search for "v =" finds the declared name itself, at offset 27 of the text without its
  // cursor marker. The assertion makes sure that a symbol was found, so the missing names below
  // are due to its being a variable.
  ASSERT_TRUE(variable.has_value());
  EXPECT_EQ(callable_parameter_names(lowered.hir, *variable, &two), std::nullopt);
}

std::string render_items(const std::vector<CompletionItem>& items) {
  std::ostringstream out;
  for (const CompletionItem& item : items) {
    out << item.label << ": " << render_edit(item.text_edit);
    // Items at other match levels get no mark, which is why the list for a bare dot shows none.
    if (item.relevance.postfix_match == MatchLevel::Exact) out << " [exact]";
    if (item.relevance.postfix_match == MatchLevel::Compatible) out << " [other]";
    out << "\n";
  }
  return out.str();
}

// The edit's range covers receiver, dot and typed word, while the insert range covers the typed
// word alone: "items.fo" gives 0..8 and 6..8. With nothing typed after "x." the insert range is
// the empty 2..2. The receiver may itself contain dots, so "a.b.FOR" wraps a.b and takes FOR,
// compared without regard to case, as the word.
TEST(PostfixTemplates, FilteredByTypedWord) {
  struct Case {
    std::string_view name;
    std::string_view fixture;
    std::string_view expected;
  };
  const Case cases[] = {
      {"all ten after a dot", "x.$0",
       "if: if x {\n    $0\n} @0..2 insert 2..2\n"
       "while: while x {\n    $0\n} @0..2 insert 2..2\n"
       "for: for ${1:item} in x {\n    $0\n} @0..2 insert 2..2\n"
       "fori: for (${1:item}, ${2:index}) in x {\n    $0\n} @0..2 insert 2..2\n"
       "switch: switch x {\n    ${1:_} => {\n        $0\n    }\n} @0..2 insert 2..2\n"
       "not: !x$0 @0..2 insert 2..2\n"
       "let: let ${1:value} = x;$0 @0..2 insert 2..2\n"
       "return: return x;$0 @0..2 insert 2..2\n"
       "print: print(x)$0 @0..2 insert 2..2\n"
       "debug: debug(x)$0 @0..2 insert 2..2\n"},
      {"prefix fo", "items.fo$0",
       "for: for ${1:item} in items {\n    $0\n} @0..8 insert 6..8 [other]\n"
       "fori: for (${1:item}, ${2:index}) in items {\n    $0\n} @0..8 insert 6..8 [other]\n"},
      {"exact word, any case", "a.b.FOR$0",
       "for: for ${1:item} in a.b {\n    $0\n} @0..7 insert 4..7 [exact]\n"
       "fori: for (${1:item}, ${2:index}) in a.b {\n    $0\n} @0..7 insert 4..7 [other]\n"},
      {"no receiver after a call", "f().$0", ""},
      {"no receiver without a dot", "if$0", ""},
      {"nothing matches", "x.zz$0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_items(postfix_completion_items(context_at(c.fixture))), c.expected);
  }
}

TEST(PostfixTemplates, ItemFields) {
  const std::vector<CompletionItem> items = postfix_completion_items(context_at("x.no$0"));
  // Stops the test unless "no" leaves exactly one template, since items[0] is read next.
  ASSERT_EQ(items.size(), 1u);
  const CompletionItem& item = items[0];
  EXPECT_EQ(item.filter_text, "not");
  EXPECT_EQ(item.signature_detail, "postfix template");
  EXPECT_EQ(item.documentation, "Negate the receiver with the unary `!` operator.");
  EXPECT_TRUE(item.is_snippet);
  EXPECT_FALSE(item.exported);
  EXPECT_EQ(item.source, CompletionSource::Postfix);
  EXPECT_EQ(item.kind, CompletionKind::Snippet);
  EXPECT_EQ(item.relevance.name_match, NameMatch::Prefix);
  // Without a typed word there is nothing to rank by, so the relevance stays at its default value.
  EXPECT_EQ(postfix_completion_items(context_at("x.$0"))[0].relevance, CompletionRelevance{});
}

TEST(DocCompletions, TagsAndTypes) {
  // The replaced range starts after the @ sign, which stays in the text. All four tags come back
  // although "ty" fits just one of them, so this list is not narrowed by the typed word.
  const std::vector<CompletionItem> tags = doc_completion_items(context_at("/// @ty$0").doc);
  EXPECT_EQ(render_items(tags),
            "type: type @5..7\nparam: param @5..7\nreturn: return @5..7\nfield: field @5..7\n");
  for (const CompletionItem& item : tags) {
    EXPECT_EQ(item.signature_detail, "doc tag");
    EXPECT_EQ(item.kind, CompletionKind::Keyword);
    EXPECT_EQ(item.source, CompletionSource::Builtin);
    EXPECT_EQ(item.filter_text, item.label);
    EXPECT_FALSE(item.is_snippet);
  }
  EXPECT_EQ(tags[0].documentation, "Attach a type annotation to the next declaration.");

  const std::vector<CompletionItem> types = doc_completion_items(context_at("/// @return $0").doc);
  // Has to stop the test on failure, because types[18], the last entry, is read below.
  ASSERT_EQ(types.size(), 19u);
  // Joined with semicolons, since labels such as "map<string, int>" hold commas and spaces
  // themselves.
  std::string labels;
  for (const CompletionItem& item : types) {
    labels += item.label + ";";
    EXPECT_EQ(item.signature_detail, "type");
    EXPECT_EQ(item.kind, CompletionKind::Type);
    ASSERT_TRUE(item.text_edit.has_value());
    // Nothing is typed after "/// @return ", which is 12 characters long, so the edit is a pure
    // insertion at 12.
    EXPECT_EQ(item.text_edit->range, zarn_base::TextRange::empty_at(12));
  }
  EXPECT_EQ(labels,
            "any;unknown;never;Dynamic;bool;int;float;decimal;string;char;blob;timestamp;Fn;();"
            "range;range=;array<int>;map<string, int>;fun(int) -> bool;");
  EXPECT_EQ(types[18].documentation, "A function type.");
  // Two slashes start an ordinary comment, where a tag has no meaning and no types are offered.
  EXPECT_TRUE(doc_completion_items(context_at("// @type $0").doc).empty());
}

}  // namespace
}  // namespace zarn_ide::completion

namespace zarn_ide::completion {
namespace {

zarn_db::HostFunctionOverload overload(std::optional<zarn_hir::FunctionTypeRef> signature,
                                       std::optional<std::string> docs) {
  return zarn_db::HostFunctionOverload{std::move(signature), std::move(docs)};
}

TEST(BuiltinFunctionCompletion, AnnotationDocsAndDetail) {
  using zarn_hir::TypeRef;
  const zarn_hir::FunctionTypeRef one{{TypeRef::Int}, TypeRef::Bool};
  const zarn_hir::FunctionTypeRef two{{TypeRef::Int, TypeRef::Int}, TypeRef::Bool};
  const zarn_hir::FunctionTypeRef other_one{{TypeRef::String}, TypeRef::Bool};

  // The two-parameter overload stands first, so taking simply the first signature would fail;
  // fun(int) is expected. The second doc string is split after \x80 because a hex escape runs on
  // over hex digits and would swallow the D of "Doc".
  const zarn_db::HostFunction shortest_first{
      "f",
      {overload(two, "  Doc B\n"), overload(one, "\xE3\x80\x80" "Doc A\xC2\xA0"), overload(other_one, "Doc B")}};
  const std::optional<TypeRef> annotation = builtin_function_annotation(shortest_first);
  ASSERT_TRUE(annotation.has_value());
  EXPECT_EQ(*annotation, TypeRef::function(one));
  EXPECT_EQ(builtin_function_detail(shortest_first, &*annotation), "fun(int) -> bool");
  // Texts equal but for surrounding (Unicode) white space are shown once,
  // sorted.
  EXPECT_EQ(zarn_db::joined_overload_docs(shortest_first), "Doc A\n\nDoc B");

  // A doc text of nothing but white space counts as no docs, and an overload without a signature
  // gives no annotation.
  const zarn_db::HostFunction unsigned_one{"g", {overload(std::nullopt, " \n")}};
  EXPECT_EQ(builtin_function_annotation(unsigned_one), std::nullopt);
  EXPECT_EQ(zarn_db::joined_overload_docs(unsigned_one), std::nullopt);
  EXPECT_EQ(builtin_function_detail(unsigned_one, nullptr), "builtin function");

  const zarn_db::HostFunction unsigned_three{
      "h", {overload(std::nullopt, std::nullopt), overload(std::nullopt, std::nullopt),
            overload(std::nullopt, std::nullopt)}};
  // Without an annotation the detail depends on the number of overloads: one gives "builtin
  // function", three give "3 overloads", and none gives no detail.
  EXPECT_EQ(builtin_function_detail(unsigned_three, nullptr), "3 overloads");
  EXPECT_EQ(builtin_function_detail(zarn_db::HostFunction{"e", {}}, nullptr), std::nullopt);
}

}  // namespace
}  // namespace zarn_ide::completion
