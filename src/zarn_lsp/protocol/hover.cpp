/*
 * Renders a hover result as one markdown text. Blocks are collected in display order, signature
 * first, and joined by blank lines at the end; optional parts add a block only when they are
 * present, so no separator has to be handled along the way.
 */
#include "zarn_lsp/protocol/hover.h"

#include "zarn_base/strings.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace zarn_lsp::protocol::hover {
namespace {

std::string code_block(std::string_view text) {
  std::string out = "```zarn\n";
  out += text;
  out += "\n```";
  return out;
}

std::string section(std::string_view heading, std::string_view body) {
  std::string out = "### ";
  out += heading;
  out += "\n\n";
  out += body;
  return out;
}

// Tells whether documentation opens with its own fence, list or heading. Only these exact prefixes
// count: "1. " matches, "2. " does not.
bool starts_markdown_block(std::string_view text) {
  for (std::string_view prefix : {"```", "- ", "* ", "1. ", "#"}) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

std::string_view source_word(state::HoverTypeSource source) {
  switch (source) {
    case state::HoverTypeSource::Declared: return "Declared";
    case state::HoverTypeSource::Inferred: return "Inferred";
    case state::HoverTypeSource::Structural: return "Structural";
  }
  return "Declared";
}

}  // namespace

std::string hover_markdown(state::HoverResult hover) {
  std::vector<std::string> blocks;
  blocks.push_back(code_block(hover.signature));
  if (hover.documentation) {
    std::string_view trimmed = zarn_base::trim_white_space(*hover.documentation);
    if (trimmed.empty()) {
      // Documentation of nothing but white space still adds an empty block, so the signature and
      // the source section end up four newlines apart.
      blocks.emplace_back();
    } else if (starts_markdown_block(trimmed)) {
      // Goes in without a heading, as it brings its own structure.
      blocks.emplace_back(trimmed);
    } else {
      blocks.push_back(section("Documentation", trimmed));
    }
  }
  blocks.push_back(section("Source", source_word(hover.type_source)));
  // Shown only when it differs from the main signature, which would otherwise appear twice; the
  // inferred one follows the same rule.
  if (hover.declared_signature && *hover.declared_signature != hover.signature) {
    blocks.push_back(section("Declared Signature", code_block(*hover.declared_signature)));
  }
  if (hover.inferred_signature && *hover.inferred_signature != hover.signature) {
    blocks.push_back(section("Inferred Signature", code_block(*hover.inferred_signature)));
  }
  if (!hover.other_overloads.empty()) {
    std::string joined;
    for (const std::string& overload : hover.other_overloads) {
      // Each overload has its own code block, parted by a blank line; the notes below form one
      // list and need a single newline.
      if (!joined.empty()) joined += "\n\n";
      joined += code_block(overload);
    }
    blocks.push_back(section("Other Overloads", joined));
  }
  if (!hover.notes.empty()) {
    std::string joined;
    for (const std::string& note : hover.notes) {
      if (!joined.empty()) joined += "\n";
      joined += "- " + note;
    }
    blocks.push_back(section("Notes", joined));
  }
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += blocks[i];
  }
  return out;
}

Json hover_to_lsp(state::HoverResult hover) {
  return {{"contents", {{"kind", "markdown"}, {"value", hover_markdown(std::move(hover))}}}};
}

}  // namespace zarn_lsp::protocol::hover
