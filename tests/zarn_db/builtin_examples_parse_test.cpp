// Every code block of the catalog's documentation (example lines, usage
// lines, generated lines, topic snippets) is Zarn that parses without syntax
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/builtin/signatures/globals.h"
#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/builtin/signatures/types.h"
#include "zarn_db/builtin/topics.h"
#include "zarn_hir/operators.h"
#include "zarn_hir/ty.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_db::builtin {
namespace {

using zarn_hir::TypeRef;

struct Document {
  std::string owner;
  std::string text;
};

/// The snippets to parse of a document: the body of each ```zarn block,
/// except that the lines of a Usage block (bare call expressions) are
/// snippets of their own.
std::vector<std::string> snippets(std::string_view docs) {
  std::vector<std::string> out;
  const std::string_view open = "```zarn\n";
  std::size_t pos = 0;
  while ((pos = docs.find(open, pos)) != std::string_view::npos) {
    const std::size_t body = pos + open.size();
    const std::size_t end = docs.find("\n```", body);
    if (end == std::string_view::npos) break;
    std::string_view block = docs.substr(body, end - body);
    const bool usage = pos >= 9 && docs.substr(pos - 9, 9) == "## Usage\n";
    if (!usage) {
      out.emplace_back(block);
    } else {
      while (!block.empty()) {
        const std::size_t nl = block.find('\n');
        out.emplace_back(block.substr(0, nl));
        if (nl == std::string_view::npos) break;
        block.remove_prefix(nl + 1);
      }
    }
    pos = end + 4;
  }
  return out;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Our lexer reads decimal number literals only; the binary literals that
/// some examples write (`0b1010`) become the decimal `0` before parsing, so
/// the rest of those lines is still checked. Comments are left alone.
std::string without_binary_literals(std::string_view text) {
  std::string out;
  bool in_comment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') in_comment = false;
    if (!in_comment && text.substr(i, 2) == "//") in_comment = true;
    const bool starts_literal = !in_comment && text.substr(i, 2) == "0b" && i + 2 < text.size() &&
                                (text[i + 2] == '0' || text[i + 2] == '1') &&
                                (i == 0 || !is_word_byte(text[i - 1]));
    if (!starts_literal) {
      out += text[i];
      continue;
    }
    out += '0';
    i += 2;
    while (i < text.size() && (text[i] == '0' || text[i] == '1')) ++i;
    --i;
  }
  return out;
}

std::vector<Document> all_documents() {
  std::vector<Document> documents;
  for (const HostType& type : signatures::types::builtin_host_types()) {
    documents.push_back({type.name, *type.docs});
    for (const HostFunction& method : type.methods) {
      documents.push_back({type.name + "." + method.name, *method.overloads.front().docs});
    }
  }
  for (const HostFunction& function : signatures::globals::builtin_global_functions()) {
    documents.push_back({function.name, *function.overloads.front().docs});
  }
  for (std::string_view name : {"tag", "is_shared", "type_of"}) {
    documents.push_back({std::string(name), *signatures::methods::builtin_universal_method_docs(name)});
  }

  // Topics: every operator against operand pairs that reach every entry.
  const TypeRef operands[] = {TypeRef::Int,        TypeRef::String,
                              TypeRef::Blob,       TypeRef::array(TypeRef::Int),
                              TypeRef::map(TypeRef::String, TypeRef::Int),
                              TypeRef::Range,      TypeRef::Bool};
  const auto add_topic = [&](const std::optional<topics::BuiltinTopic>& topic) {
    if (!topic) return;
    for (const Document& known : documents) {
      if (known.text == topic->docs) return;
    }
    documents.push_back({"topic " + topic->label, topic->docs});
  };
  for (const TypeRef& left : operands) {
    add_topic(topics::builtin_property_access_topic(left, "tag"));
    for (const TypeRef& right : operands) {
      add_topic(topics::builtin_indexer_topic(left, &right));
      for (int op = 0; op <= static_cast<int>(zarn_hir::BinaryOperator::Shr); ++op) {
        add_topic(topics::builtin_binary_operator_topic(static_cast<zarn_hir::BinaryOperator>(op),
                                                        &left, &right));
      }
      for (int op = 0; op <= static_cast<int>(zarn_hir::AssignOperator::BitAndAssign); ++op) {
        add_topic(topics::builtin_assignment_operator_topic(
            static_cast<zarn_hir::AssignOperator>(op), &left, &right));
      }
    }
    for (int op = 0; op <= static_cast<int>(zarn_hir::UnaryOperator::Not); ++op) {
      add_topic(
          topics::builtin_unary_operator_topic(static_cast<zarn_hir::UnaryOperator>(op), &left));
    }
  }
  return documents;
}

// Example lines written into the catalog as they stand, which our grammar
// rejects: it has no unit literal `()` and takes only identifiers and strings
// as object-map property names (`debug` is a keyword). Syntax errors are
// accepted inside these lines only.
constexpr std::string_view lines_beyond_the_grammar[] = {
    "fn parse_even(x) { if x % 2 == 0 { x * 10 } else { () } }",
    "let maybe_name = ();",
    "let name = ();",
    "let merged = defaults + #{ retries: 5, debug: true };",
};

/// The line of `text` that holds `offset` (a line's end counts as its own).
std::string_view line_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::size_t begin = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t start = (begin == std::string_view::npos || offset == 0) ? 0 : begin + 1;
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool is_accepted_error(std::string_view text, const zarn_syntax::SyntaxError& error) {
  const std::string_view line = line_at(text, error.range.start);
  if (line != line_at(text, error.range.end)) return false;
  for (std::string_view known : lines_beyond_the_grammar) {
    if (line == known) return true;
  }
  return false;
}

TEST(BuiltinExamples, EveryCodeBlockParsesWithoutSyntaxErrors) {
  const std::vector<Document> documents = all_documents();
  // Every topic entry was reached: the membership labels share one document.
  EXPECT_EQ(std::count_if(documents.begin(), documents.end(),
                          [](const Document& d) { return d.owner.rfind("topic ", 0) == 0; }),
            53);
  for (const Document& document : documents) {
    for (const std::string& snippet : snippets(document.text)) {
      const std::string block = without_binary_literals(snippet);
      const zarn_syntax::Parse parse = zarn_syntax::parse_text(block);
      const bool clean = std::all_of(parse.errors.begin(), parse.errors.end(),
                                     [&](const auto& e) { return is_accepted_error(block, e); });
      if (!clean) {
        ADD_FAILURE() << document.owner << ": " << parse.errors.size() << " syntax error(s) in\n"
                      << block << "\n"
                      << zarn_syntax::debug_dump(parse).substr(
                             zarn_syntax::debug_dump(parse).find("error "));
      }
    }
  }
}

TEST(BuiltinExamples, AcceptedErrorsStayInsideTheirLine) {
  const std::string text = "let a = 1;\nlet name = ();\nlet b = ;";
  const zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  std::size_t accepted = 0;
  for (const auto& error : parse.errors) accepted += is_accepted_error(text, error) ? 1 : 0;
  EXPECT_EQ(accepted, 1u);
  EXPECT_EQ(parse.errors.size(), 2u);
  EXPECT_EQ(line_at(text, 0), "let a = 1;");
  EXPECT_EQ(line_at(text, 10), "let a = 1;");
  EXPECT_EQ(line_at(text, 11), "let name = ();");
  EXPECT_EQ(line_at(text, text.size()), "let b = ;");
  // The tolerance is only for lines the grammar really rejects; should it
  // accept one of them, the line must leave the list.
  for (std::string_view line : lines_beyond_the_grammar) {
    EXPECT_FALSE(zarn_syntax::parse_text(line).errors.empty()) << line;
  }
}

TEST(BuiltinExamples, BinaryLiteralsGiveWayToDecimalsOutsideComments) {
  EXPECT_EQ(without_binary_literals("let v = 0b1010.get_bit(1); // v == 0b1"),
            "let v = 0.get_bit(1); // v == 0b1");
  EXPECT_EQ(without_binary_literals("x0b1 | 0b01\n0b1"), "x0b1 | 0\n0");
  // Needed only while the lexer reads `0b1010` as `0` and the name `b1010`.
  EXPECT_FALSE(zarn_syntax::parse_text("let v = 0b1010;").errors.empty());
}

}  // namespace
}  // namespace zarn_db::builtin
