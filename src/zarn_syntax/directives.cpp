/*
 * Finds directive lines in a tree's comments, turns them into values, and prints those values.
 * collect_comment_directives picks out comment tokens and cuts their text from the source,
 * read_comment strips the markers and splits the rest into lines, and parse_line matches one
 * cleaned line. A line that matches no form is dropped without a report. Views into the source are
 * passed down until parse_line copies the names, so the results do not depend on the source
 * staying alive.
 */
#include "zarn_syntax/directives.h"

#include "zarn_base/strings.h"
#include "zarn_tree/green.h"


namespace zarn_syntax {

namespace {

using zarn_base::TextRange;
using zarn_base::TextSize;

// The loop ends when no white space is found at the front, so the result may be empty.
std::string_view trim_start(std::string_view s) {
  while (std::size_t n = zarn_base::white_space_len(s, 0)) s.remove_prefix(n);
  return s;
}

std::string_view trim(std::string_view s) { return zarn_base::trim_white_space(s); }

/// The directive of one trimmed comment line, if it is one. Every
/// comparison is byte-exact and case-sensitive.
std::optional<CommentDirectiveKind> parse_line(std::string_view t) {
  constexpr std::string_view fmt_prefix = "zarn-fmt:";
  if (t.starts_with(fmt_prefix)) {
    // The whole remainder must be "skip": "zarn-fmt: skip all" gives no directive.
    if (trim(t.substr(fmt_prefix.size())) == "skip") return CommentDirectiveKind{CommentDirectiveKind::FormatSkip{}};
    return std::nullopt;
  }
  constexpr std::string_view prefix = "zarn:";
  if (!t.starts_with(prefix)) return std::nullopt;
  std::string_view r = trim(t.substr(prefix.size()));
  // The shortest keywords, with their space, take 7 bytes. Trimming has already cut a bare "module
  // " to 6, so a keyword without an argument stops here.
  if (r.size() < 7) return std::nullopt;

  // Tried in this order: `extern`, `module`, then the two `allow` forms.
  constexpr std::string_view extern_kw = "extern ";
  constexpr std::string_view module_kw = "module ";
  constexpr std::string_view allow_import_kw = "allow unresolved-import ";
  constexpr std::string_view allow_kw = "allow unresolved ";
  if (r.starts_with(extern_kw)) {
    std::string_view b = trim(r.substr(extern_kw.size()));
    std::string_view name = b;
    std::optional<std::string> ty;
    // Splits at the first colon followed by a space, so "a::b: T" gives name "a::b" and type "T",
    // while "a:T" stays whole as the name. With ": T" the name is empty and the line is rejected.
    if (auto colon = b.find(": "); colon != std::string_view::npos) {
      name = trim(b.substr(0, colon));
      std::string_view type_text = trim(b.substr(colon + 2));
      if (!type_text.empty()) ty = std::string(type_text);
    }
    if (name.empty()) return std::nullopt;
    return CommentDirectiveKind{CommentDirectiveKind::Extern{std::string(name), std::move(ty)}};
  }
  if (r.starts_with(module_kw)) {
    std::string_view path = trim(r.substr(module_kw.size()));
    if (path.empty()) return std::nullopt;
    return CommentDirectiveKind{CommentDirectiveKind::Module{std::string(path)}};
  }
  // The two allow forms cannot both match: after "unresolved" one needs a hyphen, the other a
  // space.
  if (r.starts_with(allow_import_kw)) {
    std::string_view name = trim(r.substr(allow_import_kw.size()));
    if (name.empty()) return std::nullopt;
    return CommentDirectiveKind{CommentDirectiveKind::AllowUnresolvedImport{std::string(name)}};
  }
  if (r.starts_with(allow_kw)) {
    std::string_view name = trim(r.substr(allow_kw.size()));
    if (name.empty()) return std::nullopt;
    return CommentDirectiveKind{CommentDirectiveKind::AllowUnresolved{std::string(name)}};
  }
  return std::nullopt;
}

/// Appends the directives of one comment's text.
void read_comment(std::string_view body, TextRange range, std::vector<CommentDirective>& out) {
  // Longer markers must precede their own prefixes: if "//" were tried before "///", a slash would
  // stay in front and the directive would not match.
  constexpr std::string_view markers[] = {"///", "//!", "//", "/**", "/*!", "/*"};
  for (std::string_view marker : markers) {
    if (body.starts_with(marker)) {
      body.remove_prefix(marker.size());
      break;
    }
  }
  if (body.ends_with("*/")) body.remove_suffix(2);

  while (!body.empty()) {
    std::size_t lf = body.find('\n');
    std::string_view line = body.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Without a line feed this was the last line, and the empty body ends the loop.
    body = lf == std::string_view::npos ? std::string_view{} : body.substr(lf + 1);
    if (auto kind = parse_line(trim(strip_comment_line_prefix(line)))) out.push_back({std::move(*kind), range});
  }
}

}  // namespace

std::string_view strip_comment_line_prefix(std::string_view line) {
  line = trim_start(line);
  // Only one star goes, so "** zarn: module a" keeps a star and is no directive.
  if (line.starts_with('*')) line = trim_start(line.substr(1));
  return line;
}

std::vector<CommentDirective> collect_comment_directives(const SyntaxNode& root, std::string_view text) {
  std::vector<CommentDirective> out;
  // Offsets start at the root's own position, so for a subtree `text` must still be the text those
  // offsets count into.
  zarn_tree::for_each_green_token(root.green(), root.text_range().start,
                                  [&](const zarn_tree::GreenElement& token, TextSize start) {
    std::uint16_t raw = token.kind();
    // Relies on the comment kinds having adjacent raw values between these two.
    if (raw < to_raw(TokenKind::LineComment) || raw > to_raw(TokenKind::DocBlockComment)) return;
    TextRange range{start, start + token.text_len()};
    // The end is tested first, which also keeps the start within `text`, so the later substr
    // cannot throw.
    if (range.end > text.size() || !zarn_base::is_char_boundary(text, range.start) || !zarn_base::is_char_boundary(text, range.end)) {
      return;
    }
    read_comment(text.substr(range.start, range.len()), range, out);
  });
  return out;
}

std::ostream& operator<<(std::ostream& os, const CommentDirectiveKind& kind) {
  struct Printer {
    std::ostream& os;
    void operator()(const CommentDirectiveKind::Module& m) const { os << "Module(" << m.path << ")"; }
    void operator()(const CommentDirectiveKind::AllowUnresolved& a) const { os << "AllowUnresolved(" << a.name << ")"; }
    void operator()(const CommentDirectiveKind::AllowUnresolvedImport& a) const {
      os << "AllowUnresolvedImport(" << a.name << ")";
    }
    void operator()(const CommentDirectiveKind::FormatSkip&) const { os << "FormatSkip"; }
    void operator()(const CommentDirectiveKind::Extern& e) const {
      os << "Extern(" << e.name;
      if (e.ty) os << " : " << *e.ty;
      os << ")";
    }
  };
  // Printer needs an overload for each alternative; a new one without it fails to compile.
  std::visit(Printer{os}, kind.value);
  return os;
}

std::ostream& operator<<(std::ostream& os, const CommentDirective& directive) {
  return os << directive.kind << "@" << directive.range;
}

}  // namespace zarn_syntax
