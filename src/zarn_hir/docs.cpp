#include "zarn_hir/docs.h"

#include <algorithm>
#include <utility>

#include "zarn_base/strings.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/language.h"

namespace zarn_hir::docs {

using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_syntax::TokenKind;

namespace {

std::string_view strip_prefixes(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string_view strip_suffixes(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

/// Offset of the first white space character of `text`, or npos.
std::size_t find_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (zarn_base::white_space_len(text, i) > 0) return i;
  }
  return std::string_view::npos;
}

/// `text` split at its first white space character into the trimmed parts
/// before and after it; none when it holds no white space.
std::optional<std::pair<std::string_view, std::string_view>> split_at_white_space(
    std::string_view text) {
  const std::size_t at = find_white_space(text);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{zarn_base::trim_white_space(text.substr(0, at)),
                   zarn_base::trim_white_space(text.substr(at + zarn_base::white_space_len(text, at)))};
}

/// The words of `text` (separated by runs of white space), each with its
/// end offset in `text`.
struct Words {
  std::vector<std::string_view> words;
  std::vector<std::size_t> ends;
};

Words split_words(std::string_view text) {
  Words out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (std::size_t n = zarn_base::white_space_len(text, i)) i += n;
    if (i >= text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && zarn_base::white_space_len(text, i) == 0) ++i;
    out.words.push_back(text.substr(start, i - start));
    out.ends.push_back(i);
  }
  return out;
}

std::string join_words(std::span<const std::string_view> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

/// `@field name T description...`: the type is the longest run of leading
/// words that forms one type. Words are rejoined with single spaces, which
/// the annotation syntax reads like the white space they replace, so the
/// candidates are prefixes of the remainder itself and one pass over it
/// finds the longest (a line of many words costs no more than its length).
std::optional<DocTag> parse_field_tag(std::string_view rest) {
  auto split = split_at_white_space(rest);
  if (!split) return std::nullopt;
  const auto [name, remainder] = *split;
  const Words words = split_words(remainder);
  auto prefix = ty::parse_longest_type_prefix(remainder, words.ends);
  if (!prefix) return std::nullopt;
  const auto taken = static_cast<std::size_t>(
      std::find(words.ends.begin(), words.ends.end(), prefix->end) - words.ends.begin());
  DocTag::Field field{std::string(name), std::nullopt, std::move(prefix->type)};
  if (taken + 1 < words.words.size()) {
    field.description = join_words(std::span(words.words).subspan(taken + 1));
  }
  return DocTag{std::move(field)};
}

}  // namespace

std::vector<std::string> normalize_doc_comment(TokenKind kind, std::string_view text) {
  std::vector<std::string> lines;
  if (kind == TokenKind::DocLineComment) {
    std::string_view rest = strip_prefixes(text, "///");
    rest = strip_prefixes(rest, "//!");
    lines.emplace_back(zarn_base::trim_white_space(rest));
    return lines;
  }
  if (kind == TokenKind::DocBlockComment) {
    std::string_view rest = strip_prefixes(text, "/**");
    rest = strip_prefixes(rest, "/*!");
    rest = strip_suffixes(rest, "*/");
    // Lines end at "\n" (with a "\r" before it dropped); a final line break
    // adds no empty line, and an empty rest has no lines.
    while (!rest.empty()) {
      const std::size_t newline = rest.find('\n');
      std::string_view line = rest.substr(0, newline);
      if (newline == std::string_view::npos) {
        rest = {};
      } else {
        rest.remove_prefix(newline + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
      }
      line = zarn_base::trim_white_space(line);
      line = strip_prefixes(line, "*");
      lines.emplace_back(zarn_base::trim_white_space(line));
    }
  }
  return lines;
}

std::optional<DocTag> parse_doc_tag_line(std::string_view line) {
  const std::string_view t = zarn_base::trim_white_space(line);
  if (t.empty() || t[0] != '@') return std::nullopt;
  const std::string_view word = t.substr(1);
  if (t.size() >= 6 && word.starts_with("type ")) {
    auto type = parse_type_ref(zarn_base::trim_white_space(t.substr(6)));
    if (!type) return std::nullopt;
    return DocTag{DocTag::Type{std::move(*type)}};
  }
  if (t.size() != 6) {
    if (word.starts_with("param ")) {
      auto split = split_at_white_space(zarn_base::trim_white_space(t.substr(7)));
      if (!split) return std::nullopt;
      auto type = parse_type_ref(split->second);
      if (!type) return std::nullopt;
      return DocTag{DocTag::Param{std::string(split->first), std::move(*type)}};
    }
    if (t.size() >= 8 && word.starts_with("return ")) {
      auto type = parse_type_ref(zarn_base::trim_white_space(t.substr(8)));
      if (!type) return std::nullopt;
      return DocTag{DocTag::Return{std::move(*type)}};
    }
    if (word.starts_with("field ")) return parse_field_tag(zarn_base::trim_white_space(t.substr(7)));
  }
  if (auto split = split_at_white_space(word)) {
    return DocTag{DocTag::Other{std::string(split->first), std::string(split->second)}};
  }
  return DocTag{DocTag::Other{std::string(word), std::string()}};
}

std::optional<DocBlock> doc_block_from_comments(std::span<const DocComment> comments) {
  if (comments.empty()) return std::nullopt;
  DocBlock block;
  block.range = TextRange{comments.front().range.start, comments.back().range.end};
  for (const DocComment& comment : comments) {
    for (std::string& line : normalize_doc_comment(comment.kind, comment.text)) {
      block.lines.push_back(std::move(line));
    }
  }
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    if (i > 0) block.text += '\n';
    block.text += block.lines[i];
    if (auto tag = parse_doc_tag_line(block.lines[i])) block.tags.push_back(std::move(*tag));
  }
  return block;
}

std::optional<DocBlock> collect_doc_block(const zarn_syntax::SyntaxNode& root, TextSize offset) {
  std::vector<DocComment> tokens;
  for (auto token = root.first_token(); token; token = token->next_token()) {
    if (!root.text_range().contains_range(token->text_range())) break;
    const auto kind = token->kind().token_kind();
    if (!kind) continue;
    tokens.push_back({*kind, token->text(), token->text_range()});
  }
  // The last token that ends at or before the offset.
  const auto after = std::upper_bound(
      tokens.begin(), tokens.end(), offset,
      [](TextSize o, const DocComment& token) { return o < token.range.end; });
  std::size_t i = static_cast<std::size_t>(after - tokens.begin());
  std::size_t first_taken = i;
  while (i > 0) {
    --i;
    const DocComment& token = tokens[i];
    if (token.kind == TokenKind::DocLineComment || token.kind == TokenKind::DocBlockComment) {
      first_taken = i;
      continue;
    }
    if (token.kind == TokenKind::Whitespace &&
        std::count(token.text.begin(), token.text.end(), '\n') < 2) {
      continue;
    }
    break;
  }
  // Keep the doc comments of the walked run, in source order.
  std::vector<DocComment> taken;
  for (std::size_t k = first_taken; k < static_cast<std::size_t>(after - tokens.begin()); ++k) {
    if (tokens[k].kind != TokenKind::Whitespace) taken.push_back(tokens[k]);
  }
  return doc_block_from_comments(taken);
}

std::ostream& operator<<(std::ostream& os, const DocTag& tag) {
  struct Print {
    std::ostream& os;
    void operator()(const DocTag::Type& t) const { os << "@type " << t.type; }
    void operator()(const DocTag::Param& t) const { os << "@param " << t.name << " " << t.type; }
    void operator()(const DocTag::Return& t) const { os << "@return " << t.type; }
    void operator()(const DocTag::Field& t) const {
      os << "@field " << t.name << " " << t.type;
      if (t.description) os << " -- " << *t.description;
    }
    void operator()(const DocTag::Other& t) const {
      os << "@other name=\"" << t.name << "\" text=\"" << t.text << "\"";
    }
  };
  std::visit(Print{os}, tag.value);
  return os;
}

std::ostream& operator<<(std::ostream& os, const DocBlock& block) {
  os << "DocBlock " << block.range << " {";
  for (const std::string& line : block.lines) os << " \"" << line << "\"";
  os << " } tags:";
  for (const DocTag& tag : block.tags) os << " [" << tag << "]";
  return os;
}

}  // namespace zarn_hir::docs
