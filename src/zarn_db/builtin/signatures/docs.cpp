/*
 * Builds the Markdown documentation of builtin types, topics, functions and methods. Each public
 * entry point gathers its usage and example lines, and a renderer turns them into sections that
 * are joined by blank lines and end with the link to the reference. Usage lines are generated from
 * signatures or parameter docs. Where a signature-based function or method has no examples,
 * example calls are made up from sample values for the parameter types. Helpers return their text
 * without a trailing newline, so the joins alone control the spacing.
 */
#include "zarn_db/builtin/signatures/docs.h"

#include <utility>

#include "zarn_base/strings.h"

namespace zarn_db::builtin::signatures::docs {
namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

constexpr std::string_view section_separator = "\n\n";

// The separator depends on position, not on whether text was written yet, so empty entries count:
// "" and "a" joined by ", " give ", a". Blank lines in examples rely on this.
template <class Texts>
std::string join(const Texts& texts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& text : texts) {
    if (!first) out += separator;
    first = false;
    out += text;
  }
  return out;
}

// Callers leave out the whole section when there are no lines, since an empty span would still
// produce a fence around an empty line.
std::string code_block(std::span<const std::string> lines) {
  std::string out = "```zarn\n";
  out += join(lines, "\n");
  out += "\n```";
  return out;
}

std::string heading_block(std::string_view heading, std::string body) {
  std::string out(heading);
  out += '\n';
  out += body;
  return out;
}

// Trimmed so that stray newlines around the text don't add to the blank lines between sections.
std::string summary_section(std::string_view summary) {
  return std::string(zarn_base::trim_white_space(summary));
}

// The two parts are joined as they are, with no slash added between them.
std::string link_target(std::string_view reference) {
  std::string out(reference_book_base);
  out += reference;
  return out;
}

std::string reference_section(std::string_view reference) {
  return "## Official Zarn Reference\n[Zarn Book](" + link_target(reference) + ")";
}

std::string type_reference_section(std::string_view reference, std::string_view type_name) {
  // The separator is U+00B7 MIDDLE DOT with a space on each side.
  return "## Official Zarn Reference\n[Zarn Book](" + link_target(reference) + ") \u00b7 `" +
         std::string(type_name) + "`";
}

// The renderers take owned strings because generated and given lines share one list; this copies
// the given ones into that form.
std::vector<std::string> owned_lines(std::span<const std::string_view> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

// A unit result is not worth binding, so the call stands alone: `f(1);` against `let result =
// f(1);`.
std::string call_statement(const TypeRef& ret, std::string call) {
  if (ret.kind() == TypeKind::Unit) return call + ";";
  return "let result = " + call + ";";
}

// Returns one line per overload in the same order, which `overloaded_docs` relies on when it pairs
// them by index.
std::vector<std::string> overload_usage_lines(std::string_view name,
                                              std::span<const BuiltinCallableOverloadDoc> overloads,
                                              std::optional<std::string_view> receiver_type) {
  std::vector<std::string> usage;
  usage.reserve(overloads.size());
  for (const auto& overload : overloads) {
    std::optional<std::string> receiver;
    // Built anew for each overload because the call below consumes it.
    if (receiver_type) receiver = receiver_example(*receiver_type);
    usage.push_back(invocation_from_param_docs(name, overload.params, std::move(receiver)));
  }
  return usage;
}

// Usage lines serve twice, as the shared usage block and as the heading of each overload's
// section. Examples likewise appear in their overload's section and again in one combined block.
std::string overloaded_docs(std::string_view name, std::optional<std::string_view> receiver_type,
                            std::string_view summary,
                            std::span<const BuiltinCallableOverloadDoc> overloads,
                            std::string_view reference) {
  std::vector<std::string> usage = overload_usage_lines(name, overloads, receiver_type);
  std::vector<std::string> sections;
  sections.reserve(overloads.size());
  std::vector<std::string> examples;
  for (std::size_t i = 0; i < overloads.size(); ++i) {
    // The usage lines must be read here, before they are moved into the final call.
    sections.push_back(render_overload_docs(overloads[i], usage[i]));
    const auto& lines = overloads[i].examples;
    if (lines.empty()) continue;
    examples.insert(examples.end(), lines.begin(), lines.end());
    // An empty entry becomes a blank line in the combined block and sets the examples of one
    // overload apart from the next. The last overload adds none.
    if (i + 1 < overloads.size()) examples.emplace_back();
  }
  return render_overloaded_callable_docs(summary, std::move(usage), std::move(examples),
                                         std::move(sections), reference);
}

}  // namespace

// Unlike functions and methods, a type gets no made-up examples: without given ones the section is
// left out.
std::string builtin_type_docs(std::string_view type_name, std::string_view summary,
                              std::span<const std::string_view> examples,
                              std::string_view reference) {
  std::vector<std::string> sections;
  sections.push_back(summary_section(summary));
  if (!examples.empty()) {
    sections.push_back(heading_block("## Examples", code_block(owned_lines(examples))));
  }
  sections.push_back(type_reference_section(reference, type_name));
  return join(sections, section_separator);
}

// A topic has no signature to generate calls from, so its usage lines are given by the caller and
// laid out like those of a function.
std::string builtin_topic_docs(std::string_view summary, std::span<const std::string_view> usage,
                               std::span<const std::string_view> examples,
                               std::string_view reference) {
  return render_callable_docs(summary, owned_lines(usage), owned_lines(examples), reference);
}

// Each signature gives one usage line. Without given examples it also gives two example lines: a
// function `f` from int to string yields `let result = f(1);` and `// returns: string`.
std::string builtin_global_docs(std::string_view name, std::span<const FunctionTypeRef> signatures,
                                std::string_view summary,
                                std::span<const std::string_view> examples,
                                std::string_view reference) {
  std::vector<std::string> usage;
  usage.reserve(signatures.size());
  for (const auto& signature : signatures) {
    usage.push_back(invocation(name, signature.params, std::nullopt));
  }
  std::vector<std::string> lines = owned_lines(examples);
  // Given examples replace the generated ones entirely; the two are not mixed.
  if (lines.empty()) {
    for (const auto& signature : signatures) {
      lines.push_back(
          call_statement(signature.ret, invocation(name, signature.params, std::nullopt)));
      lines.push_back(comment_for_result(signature.ret, std::nullopt));
    }
  }
  return render_callable_docs(summary, std::move(usage), std::move(lines), reference);
}

// Usage lines call the method on a sample literal, as in `[1, 2, 3].push(1)`. Generated examples
// bind that literal to `value` first, so that a method that returns unit has a variable whose
// change can be described: `let value = [1, 2, 3];`, `value.push(1);`, then a comment on the
// receiver.
std::string builtin_method_docs(std::string_view receiver, std::string_view name,
                                std::span<const FunctionTypeRef> signatures,
                                std::string_view summary,
                                std::span<const std::string_view> examples,
                                std::string_view reference) {
  const std::string receiver_text = receiver_example(receiver);
  std::vector<std::string> usage;
  usage.reserve(signatures.size());
  for (const auto& signature : signatures) {
    usage.push_back(invocation(name, signature.params, receiver_text));
  }
  std::vector<std::string> lines = owned_lines(examples);
  // Without signatures there would be nothing but the `let` line, so no example is generated.
  if (lines.empty() && !signatures.empty()) {
    lines.push_back("let value = " + receiver_text + ";");
    for (const auto& signature : signatures) {
      lines.push_back(call_statement(signature.ret, invocation(name, signature.params, "value")));
      lines.push_back(comment_for_result(signature.ret, "value"));
    }
  }
  return render_callable_docs(summary, std::move(usage), std::move(lines), reference);
}

// Having no receiver makes the usage lines plain calls without a dot.
std::string builtin_global_overload_docs(std::string_view name, std::string_view summary,
                                         std::span<const BuiltinCallableOverloadDoc> overloads,
                                         std::string_view reference) {
  return overloaded_docs(name, std::nullopt, summary, overloads, reference);
}

std::string builtin_method_overload_docs(std::string_view receiver, std::string_view name,
                                         std::string_view summary,
                                         std::span<const BuiltinCallableOverloadDoc> overloads,
                                         std::string_view reference) {
  return overloaded_docs(name, receiver, summary, overloads, reference);
}

// The order of sections is fixed: summary, usage, examples, reference. A section without lines is
// dropped together with its heading, while the summary and the reference are written regardless.
std::string render_callable_docs(std::string_view summary, std::vector<std::string> usage,
                                 std::vector<std::string> examples, std::string_view reference) {
  std::vector<std::string> sections;
  sections.push_back(summary_section(summary));
  if (!usage.empty()) sections.push_back(heading_block("## Usage", code_block(usage)));
  if (!examples.empty()) sections.push_back(heading_block("## Examples", code_block(examples)));
  sections.push_back(reference_section(reference));
  return join(sections, section_separator);
}

// Same layout as `render_callable_docs`, with the overload sections placed between usage and
// examples. Those sections arrive already rendered and are only joined here.
std::string render_overloaded_callable_docs(std::string_view summary,
                                            std::vector<std::string> usage,
                                            std::vector<std::string> examples,
                                            std::vector<std::string> overload_sections,
                                            std::string_view reference) {
  std::vector<std::string> sections;
  sections.push_back(summary_section(summary));
  if (!usage.empty()) sections.push_back(heading_block("## Usage", code_block(usage)));
  if (!overload_sections.empty()) {
    sections.push_back(heading_block("## Overloads", join(overload_sections, section_separator)));
  }
  if (!examples.empty()) sections.push_back(heading_block("## Examples", code_block(examples)));
  sections.push_back(reference_section(reference));
  return join(sections, section_separator);
}

// `usage` must be the call line of this same overload, as it becomes the heading. Parts are joined
// by single newlines, so the section stays compact, and blank lines appear only between overloads.
std::string render_overload_docs(const BuiltinCallableOverloadDoc& overload,
                                 std::string_view usage) {
  std::vector<std::string> lines;
  lines.push_back("### `" + std::string(usage) + "`");
  lines.push_back(summary_section(overload.summary));
  if (!overload.params.empty()) {
    lines.emplace_back("#### Parameters");
    for (const auto& param : overload.params) {
      // Descriptions are trimmed because a newline at either end would break up the list item.
      lines.push_back("- `" + std::string(param.name) + "`: " +
                      std::string(zarn_base::trim_white_space(param.description)));
    }
  }
  if (!overload.examples.empty()) {
    lines.emplace_back("#### Example");
    lines.push_back(code_block(owned_lines(overload.examples)));
  }
  return join(lines, "\n");
}

// Fills the parentheses with sample values by type, so parameters of type int and string give
// `name(1, "text")`.
std::string invocation(std::string_view name, std::span<const TypeRef> params,
                       std::optional<std::string_view> receiver) {
  std::vector<std::string> args;
  args.reserve(params.size());
  for (const auto& param : params) args.push_back(example_value_for_type(param));
  std::string out;
  if (receiver) {
    out += *receiver;
    out += '.';
  }
  out += name;
  out += '(';
  out += join(args, ", ");
  out += ')';
  return out;
}

// Prints parameter names instead of sample values, so the usage line matches the names in the
// parameter list below it: `name(index, item)`.
std::string invocation_from_param_docs(std::string_view name, std::span<const ParamDoc> params,
                                       std::optional<std::string> receiver) {
  std::string out;
  if (receiver) {
    out += *receiver;
    out += '.';
  }
  out += name;
  out += '(';
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ", ";
    out += params[i].name;
  }
  out += ')';
  return out;
}

// Looked up by exact name, with the range types spelled "range" and "range=". A type that is not
// listed gets the placeholder `value`.
std::string receiver_example(std::string_view type_name) {
  static constexpr std::pair<std::string_view, std::string_view> receivers[] = {
      {"int", "42"},
      {"float", "3.14"},
      {"char", "'x'"},
      {"string", "\"hello\""},
      {"array", "[1, 2, 3]"},
      {"map", "#{ name: \"Orbit\", active: true }"},
      {"blob", "blob(4, 0)"},
      {"timestamp", "timestamp()"},
      {"range", "0..10"},
      {"range=", "0..=10"},
  };
  for (const auto& [name, example] : receivers) {
    if (name == type_name) return std::string(example);
  }
  return "value";
}

// Recursion is bounded: every TypeRef is at most `max_type_depth` deep.
std::string example_value_for_type(const TypeRef& type) {
  // There is no default case, so compilers that check enum switches can warn when a new kind is
  // added but not handled here.
  switch (type.kind()) {
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Dynamic:
      return "value";
    case TypeKind::Never:
    case TypeKind::Unit:
      return "()";
    case TypeKind::Bool:
      return "true";
    case TypeKind::Int:
      return "1";
    case TypeKind::Float:
    case TypeKind::Decimal:
      return "1.5";
    case TypeKind::String:
      return "\"text\"";
    case TypeKind::Char:
      return "'x'";
    case TypeKind::Blob:
      return "blob(2, 0)";
    case TypeKind::Timestamp:
      return "timestamp()";
    case TypeKind::FnPtr:
    case TypeKind::Function:
      return "Fn(\"handler\")";
    case TypeKind::Range:
      return "0..3";
    case TypeKind::RangeInclusive:
      return "0..=3";
    case TypeKind::Named:
    case TypeKind::Generic:
      // There is no literal for a type known only by name, so a placeholder is formed from it:
      // `Point` gives `Point_value`.
      return std::string(type.name()) + "_value";
    case TypeKind::Object:
      return "#{ name: \"Orbit\" }";
    case TypeKind::Array:
      // The sample nests along with the type: an array of arrays of int gives `[[1]]`.
      return "[" + example_value_for_type(type.element()) + "]";
    case TypeKind::Map:
      return "#{ key: " + example_value_for_type(type.value()) + " }";
    case TypeKind::Nullable:
      // The wrapped type makes a more telling sample than unit would.
      return example_value_for_type(type.inner());
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      for (const auto& member : type.members()) {
        // Unit is passed over for the same reason, so `() | string` gives `"text"`. Only a type
        // whose members are all unit, or that has none, ends up as `()`.
        if (member.kind() != TypeKind::Unit) return example_value_for_type(member);
      }
      return "()";
  }
  return "value";
}

// Writes a type as it appears in result comments, building composite labels from their parts: a
// function from int and an array of char to a nullable bool gives `fun(int, array<char>) ->
// bool?`.
std::string result_type_label(const TypeRef& type) {
  switch (type.kind()) {
    case TypeKind::Unknown:
      return "unknown";
    case TypeKind::Any:
      return "any";
    case TypeKind::Never:
      return "never";
    case TypeKind::Dynamic:
      return "Dynamic";
    case TypeKind::Bool:
      return "bool";
    case TypeKind::Int:
      return "int";
    case TypeKind::Float:
      return "float";
    case TypeKind::Decimal:
      return "decimal";
    case TypeKind::String:
      return "string";
    case TypeKind::Char:
      return "char";
    case TypeKind::Blob:
      return "blob";
    case TypeKind::Timestamp:
      return "timestamp";
    case TypeKind::FnPtr:
      return "Fn";
    case TypeKind::Unit:
      return "()";
    case TypeKind::Range:
      return "range";
    case TypeKind::RangeInclusive:
      return "range=";
    case TypeKind::Named:
    case TypeKind::Generic:
      return std::string(type.name());
    case TypeKind::Object:
      // The fields of an object are not listed; it reads as a plain map, without the key and value
      // types that a typed map shows.
      return "map";
    case TypeKind::Array:
      return "array<" + result_type_label(type.element()) + ">";
    case TypeKind::Map:
      return "map<" + result_type_label(type.key()) + ", " + result_type_label(type.value()) + ">";
    case TypeKind::Nullable:
      return result_type_label(type.inner()) + "?";
    case TypeKind::Union:
    case TypeKind::Ambiguous: {
      std::vector<std::string> labels;
      for (const auto& member : type.members()) labels.push_back(result_type_label(member));
      std::string joined = join(labels, " | ");
      // A union is written bare as `int | string`, while an ambiguous type is wrapped as
      // `ambiguous<int | string>` to keep the two apart.
      if (type.kind() == TypeKind::Union) return joined;
      return "ambiguous<" + joined + ">";
    }
    case TypeKind::Function: {
      const FunctionTypeRef& signature = type.signature();
      std::vector<std::string> labels;
      for (const auto& param : signature.params) labels.push_back(result_type_label(param));
      return "fun(" + join(labels, ", ") + ") -> " + result_type_label(signature.ret);
    }
  }
  return "unknown";
}

// Only the presence of `receiver` matters, not its text. A method that returns unit is described
// by its effect on the receiver, while a function without one gets `// returns: ()`.
std::string comment_for_result(const TypeRef& ret, std::optional<std::string_view> receiver) {
  if (ret.kind() != TypeKind::Unit) return "// returns: " + result_type_label(ret);
  if (receiver) return "// result: mutates the receiver in place";
  return "// returns: ()";
}

}  // namespace zarn_db::builtin::signatures::docs
