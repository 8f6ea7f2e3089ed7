#include "zarn_lsp/protocol/hover.h"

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

// Unicode white space, as UTF-8 sequences; the ASCII ones first.
std::size_t white_space_length(std::string_view text, std::size_t at) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  static constexpr std::string_view multi[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (std::string_view ws : multi) {
    if (text.substr(at, ws.size()) == ws) return ws.size();
  }
  return 0;
}

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = white_space_length(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  // From the end: find the start of the last character and test it.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t n = white_space_length(text, start);
    if (n == 0 || start + n != text.size()) break;
    text.remove_suffix(n);
  }
  return text;
}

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
    std::string_view trimmed = trim_unicode(*hover.documentation);
    if (trimmed.empty()) {
      blocks.emplace_back();
    } else if (starts_markdown_block(trimmed)) {
      blocks.emplace_back(trimmed);
    } else {
      blocks.push_back(section("Documentation", trimmed));
    }
  }
  blocks.push_back(section("Source", source_word(hover.type_source)));
  if (hover.declared_signature && *hover.declared_signature != hover.signature) {
    blocks.push_back(section("Declared Signature", code_block(*hover.declared_signature)));
  }
  if (hover.inferred_signature && *hover.inferred_signature != hover.signature) {
    blocks.push_back(section("Inferred Signature", code_block(*hover.inferred_signature)));
  }
  if (!hover.other_overloads.empty()) {
    std::string joined;
    for (const std::string& overload : hover.other_overloads) {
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
