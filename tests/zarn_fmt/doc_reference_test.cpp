// The renderer against a plain reference: every group decided by measuring
// its content literally from the current column (no cached widths, no
// shortcut for plain texts), every character written one at a time. The
// two must print the same text for random documents and for the documents
// of generated files and of inputs nested to the parser's limit. Also the
// one-line decision of lists: an item measured as one line prints, kept
// flat anywhere, exactly its text rendered alone.
#include "corpus.h"

#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/root.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/parser/parser.h"
#include "zarn_syntax/syntax/parse.h"

#include "fmt_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zarn_fmt {
namespace {

// True for bytes that start a UTF-8 character, false for continuation bytes, so counting lead
// bytes counts characters: "\xC3\xA9" is two bytes but one column.
bool is_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

/// The reference renderer.
class Reference {
 public:
  // Keeps a reference to `options`, which must outlive this object.
  Reference(const FormatOptions& options, std::size_t base_indent) : options_(options), base_(base_indent) {}

  // Walks the nodes with an explicit stack, so depth of nesting costs heap and not call stack.
  // Output, level and column carry over in the members, so an object renders one document.
  std::string render(const Doc& doc) {
    if (doc.root() == 0) return out_;
    const DocView v = doc.view();
    struct Entry {
      std::uint32_t node;
      std::size_t close_levels;  // node 0: closes an indent
      bool broken;
      // Set below a Flat: groups are no longer measured and indents add no level. Hard lines still
      // break.
      bool forced;
    };
    // The root starts broken, so a Line or SoftLine outside any group becomes a line break.
    std::vector<Entry> stack{{doc.root(), 0, true, false}};
    while (!stack.empty()) {
      Entry e = stack.back();
      stack.pop_back();
      if (e.node == 0) {
        level_ -= e.close_levels;
        continue;
      }
      const std::uint32_t d = e.node;
      // Children are linked forwards only, so they are gathered first and pushed in reverse; the
      // first child is then popped, and printed, first.
      auto push_children = [&](bool broken, bool forced) {
        std::vector<std::uint32_t> kids;
        for (std::uint32_t c = v.first(d); c != 0; c = v.next(c)) kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, 0, broken, forced});
      };
      switch (v.kind(d)) {
        case Doc::Kind::Nil: break;
        case Doc::Kind::Text:
          for (char c : v.text(d)) put(c);
          break;
        case Doc::Kind::SoftLine:
          if (e.broken) line_break();
          break;
        case Doc::Kind::HardLine: line_break(); break;
        case Doc::Kind::Line:
          if (e.broken) {
            line_break();
          } else {
            put(' ');
          }
          break;
        case Doc::Kind::Concat: push_children(e.broken, e.forced); break;
        case Doc::Kind::Indent:
          if (e.forced) {
            push_children(false, true);
            break;
          }
          level_ += v.levels(d);
          // The closing entry goes under the children, so it is popped, and the level restored,
          // only after the whole subtree has printed.
          stack.push_back({0, v.levels(d), false, false});
          push_children(e.broken, e.forced);
          break;
        case Doc::Kind::Group: {
          if (e.forced) {
            push_children(false, true);
            break;
          }
          // A column already past the limit leaves 0 instead of wrapping the unsigned subtraction.
          // With a limit of 12 and column 5, 7 columns remain.
          std::size_t max = options_.max_line_length;
          std::size_t remaining = column_ < max ? max - column_ : 0;
          // Right after a line break `column_` is still 0, because the indentation is written with
          // the first character; the measure therefore leaves that indentation out. Nested groups
          // are measured again when their turn comes, from the column reached by then.
          push_children(!fits(v, d, remaining), false);
          break;
        }
        case Doc::Kind::Flat: push_children(false, true); break;
      }
    }
    return out_;
  }

 private:
  // Never 0, since it is used as a divisor when advancing to a tab stop.
  std::size_t tab_width() const { return options_.indent_width == 0 ? 1 : options_.indent_width; }

  /// Whether `node` printed flat from the current column takes at most
  /// `remaining` columns and holds no forced break.
  bool fits(const DocView& v, std::uint32_t node, std::size_t remaining) const {
    // Counts absolute columns, because a tab's width depends on where it stands: at tab width 4 it
    // takes 4 columns from column 0 but only 1 from column 3.
    std::size_t col = column_;
    std::vector<std::uint32_t> stack{node};
    while (!stack.empty()) {
      const std::uint32_t d = stack.back();
      stack.pop_back();
      switch (v.kind(d)) {
        // A forced break anywhere inside, even below a Flat, makes the enclosing group break.
        case Doc::Kind::HardLine: return false;
        case Doc::Kind::Line: ++col; break;
        case Doc::Kind::Text:
          for (char c : v.text(d)) {
            if (c == '\n') return false;
            if (c == '\t') {
              col += tab_width() - col % tab_width();
            } else if (is_lead(c)) {
              ++col;
            }
          }
          break;
        case Doc::Kind::Nil:
        case Doc::Kind::SoftLine: break;
        case Doc::Kind::Concat:
        case Doc::Kind::Indent:
        case Doc::Kind::Group:
        case Doc::Kind::Flat: {
          std::vector<std::uint32_t> kids;
          for (std::uint32_t c = v.first(d); c != 0; c = v.next(c)) kids.push_back(c);
          for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
          break;
        }
      }
      // Checked after each node, so an overlong group stops the walk early. Exactly `remaining`
      // columns still fit: with 7 left, 7 pass and 8 do not.
      if (col - column_ > remaining) return false;
    }
    return true;
  }

  // Only marks the indentation as due. Two breaks in a row thus leave an empty line without
  // trailing blanks, and the level that counts is the one in force when the first visible
  // character arrives.
  void line_break() {
    out_ += '\n';
    column_ = 0;
    pending_ = true;
  }

  void put(char c) {
    if (pending_) {
      // Blanks at the start of a line go out before the indentation, which stays due. After a
      // break at level 1 with width 4, the text "  s" gives two spaces, then four, then "s",
      // ending at column 7.
      if (c == ' ' || c == '\t' || c == '\n') {
        out_ += c;
        if (c == '\n') {
          column_ = 0;
          // A line feed from a text cancels the indentation, so the following line begins with
          // just what the text holds.
          pending_ = false;
        } else if (c == '\t') {
          column_ += tab_width() - column_ % tab_width();
        } else {
          ++column_;
        }
        return;
      }
      std::size_t levels = base_ + level_;
      if (options_.use_tabs) {
        out_.append(levels, '\t');
        column_ += levels * tab_width();
      } else {
        out_.append(levels * options_.indent_width, ' ');
        column_ += levels * options_.indent_width;
      }
      pending_ = false;
    }
    out_ += c;
    // Unlike `line_break`, this leaves `pending_` unset: later lines of a multi-line text keep
    // their own leading blanks.
    if (c == '\n') {
      column_ = 0;
    } else if (c == '\t') {
      column_ += tab_width() - column_ % tab_width();
    } else if (is_lead(c)) {
      ++column_;
    }
  }

  const FormatOptions& options_;
  std::size_t base_;
  std::size_t level_ = 0;
  std::size_t column_ = 0;
  // Starts false, so the first line gets no indentation even with a non-zero base.
  bool pending_ = false;
  std::string out_;
};

std::string reference(const Doc& doc, const FormatOptions& options, std::size_t base_indent = 0) {
  return Reference(options, base_indent).render(doc);
}

FormatOptions opts(std::size_t width, std::size_t indent, bool tabs) {
  FormatOptions o;
  o.max_line_length = width;
  o.indent_width = indent;
  o.use_tabs = tabs;
  return o;
}

Doc random_doc(std::mt19937& rng, int depth) {
  // Past depth 5 only the leaf cases 0 to 4 can be drawn, which ends the recursion at depth 6.
  std::uniform_int_distribution<int> pick(0, depth > 5 ? 4 : 10);
  switch (pick(rng)) {
    case 0: return Doc::nil();
    case 1: {
      // Covers tabs, a two-byte character, the empty text, an inner line feed and leading blanks,
      // the inputs that `put` and `fits` treat specially.
      static const char* texts[] = {"a", "bc", "\t", "x\ty", "\xC3\xA9", "", "long-ish text", "p\nq", "  s", " "};
      return Doc::text(texts[rng() % 10]);
    }
    case 2: return Doc::soft_line();
    // Hard lines are kept to a quarter of this case, as each one forces the groups around it to
    // break.
    case 3: return rng() % 4 == 0 ? Doc::hard_line() : Doc::line();
    case 4: return Doc::text("word");
    case 5:
    case 6: {
      DocList parts;
      int n = static_cast<int>(rng() % 5);
      for (int i = 0; i < n; ++i) parts.push_back(random_doc(rng, depth + 1));
      return Doc::concat(std::move(parts));
    }
    case 7: return Doc::indent(rng() % 3, random_doc(rng, depth + 1));
    case 8: {
      if (rng() % 2 == 0) return Doc::flat(random_doc(rng, depth + 1));
      // A flat over its parts directly.
      DocList parts;
      parts.push_back(random_doc(rng, depth + 1));
      parts.push_back(random_doc(rng, depth + 1));
      return Doc::flat_list(std::move(parts));
    }
    case 9: {
      // A group over its parts directly.
      Doc first = random_doc(rng, depth + 1);
      // `first` is drawn in a statement of its own: the evaluation order of arguments is
      // unspecified, so two draws in one call could give different documents for the same seed.
      return Doc::group_of(std::move(first), random_doc(rng, depth + 1));
    }
    default: return Doc::group(random_doc(rng, depth + 1));
  }
}

// Width 0 breaks every group that has any width, and indent width 0 exercises the tab width of 1.
const FormatOptions option_grid[] = {opts(0, 4, false), opts(6, 2, false), opts(12, 4, true), opts(30, 0, false),
                                     opts(80, 4, false)};

TEST(DocReference, RandomDocumentsRenderAsTheReference) {
  std::mt19937 rng(23);
  for (int i = 0; i < 4000; ++i) {
    Doc d = random_doc(rng, 0);
    for (const FormatOptions& o : option_grid) {
      for (std::size_t base : {0u, 2u}) {
        ASSERT_EQ(render_doc_with_indent(d, o, base), reference(d, o, base))
            << debug_doc(d) << "width " << o.max_line_length << " base " << base;
      }
    }
  }
}

// What the lists rely on instead of rendering each item alone: an item
// that renders alone on one line has the flat width of that line, and kept
// flat it prints the same text wherever it stands (after other text, on an
// indented line, at a tab stop).
TEST(DocReference, OneLineItemsPrintTheirAloneTextWhereverTheyStand) {
  std::mt19937 rng(29);
  std::size_t one_line = 0;
  for (int i = 0; i < 4000; ++i) {
    Doc d = random_doc(rng, 0);
    for (const FormatOptions& o : option_grid) {
      std::string alone = reference(d, o);
      bool single = alone.find('\n') == std::string::npos;
      ASSERT_EQ(doc_renders_single_line(o, d, 0), single) << debug_doc(d);
      if (!single) continue;
      ++one_line;
      // Counts a tab as one character, and the flat width must do the same: "x\ty" has width 3,
      // however far the tab reaches when printed.
      std::size_t chars = 0;
      for (char c : alone) chars += is_lead(c) ? 1 : 0;
      ASSERT_EQ(flat_info(d).width, chars) << debug_doc(d);
      const char* prefixes[] = {"", "x", "some longer text ", "\t"};
      for (const char* prefix : prefixes) {
        // The Flat keeps the item on one line even where the prefix has used up the width.
        Doc placed = Doc::concat_of(Doc::text(prefix), Doc::flat(d));
        ASSERT_EQ(render_doc(placed, o), prefix + alone) << debug_doc(d);
        Doc indented = Doc::indent(1, Doc::concat_of(Doc::hard_line(), Doc::text(prefix), Doc::flat(d)));
        // The same layout with the item replaced by its finished text. Comparing the two avoids
        // spelling out the expected string, which depends on whether the item starts with blanks
        // that precede the indentation.
        Doc as_text = Doc::indent(1, Doc::concat_of(Doc::hard_line(), Doc::text(prefix), Doc::text(alone)));
        ASSERT_EQ(render_doc(indented, o), render_doc(as_text, o)) << debug_doc(d);
      }
    }
  }
  // Guards against the loop passing because nearly every document was skipped.
  EXPECT_GT(one_line, 1000u);
}

/// The root document of `text` rendered by both.
void expect_file_renders_as_reference(const std::string& text, const FormatOptions& options) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  // A failed assertion returns from this helper only; callers that should stop must check for
  // failure themselves.
  ASSERT_TRUE(parse.errors.empty());
  auto root = zarn_syntax::ast::Root::cast(parse.root());
  ASSERT_TRUE(root);
  Formatter f{*parse.text, parse, collect_skip_ranges(parse.root(), *parse.text), options};
  Doc doc = format_root(f, *root);
  std::string expected = reference(doc, options);
  ASSERT_EQ(render_doc(doc, options), expected);
  // The file's formatting is that text (the final line feed aside).
  FormattedText formatted = format_parsed_with_workers(parse, options, 1);
  // Removes one line feed at most, and the empty check comes first because `back()` needs a
  // non-empty string.
  if (!options.final_newline && !expected.empty() && expected.back() == '\n') expected.pop_back();
  ASSERT_EQ(formatted.text, expected);
}

TEST(DocReference, GeneratedFilesRenderAsTheReference) {
  std::vector<std::string> files = zarn_bench::generate_files(3, 24 * 1024, 41);
  for (const FormatOptions& options : testing::property_option_sets()) {
    SCOPED_TRACE(::testing::Message() << options);
    for (const std::string& file : files) expect_file_renders_as_reference(file, options);
  }
}

// Random edits of a generated file: characters dropped or doubled and
// lines joined; the edits that still parse are compared.
TEST(DocReference, EditedFilesRenderAsTheReference) {
  std::string base = zarn_bench::generate_source(8 * 1024, 43);
  std::mt19937 rng(43);
  std::size_t compared = 0;
  for (int i = 0; i < 300; ++i) {
    // Each round starts again from the unedited file, so at most three edits add up.
    std::string text = base;
    for (int k = 0; k < 3; ++k) {
      std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, text[at]); break;
        default: {
          std::size_t nl = text.find('\n', at);
          if (nl != std::string::npos) text[nl] = ' ';
        }
      }
    }
    // The helper requires input that parses, so broken edits are skipped before they reach it.
    if (!zarn_syntax::parse_text(text).errors.empty()) continue;
    ++compared;
    // Six rounds in a row cover both widths with and without tabs: round 0 is 40 with tabs, 1 is
    // 100 without, 2 is 40 without and 3 is 100 with.
    expect_file_renders_as_reference(text, opts(i % 2 == 0 ? 40 : 100, 4, i % 3 == 0));
    if (::testing::Test::HasFailure()) return;
  }
  // Makes sure that enough edits survived parsing for the comparison to mean something.
  EXPECT_GT(compared, 20u);
}

TEST(DocReference, InputsNestedToTheParsersLimitRenderAsTheReference) {
  // Stays a little under the limit, because the texts must still parse without errors.
  const std::size_t deepest = zarn_syntax::parser::max_nesting_depth - 8;
  const std::string texts[] = {
      "let x = " + testing::nested("[", "1", "]", deepest) + ";\n",
      "let x = " + testing::nested("[a, ", "1", "]", deepest) + ";\n",
      "let y = " + testing::nested("f(", "1", ")", deepest) + ";\n",
      "let o = " + testing::nested("#{k: ", "1", "}", deepest / 2) + ";\n",
      "let w = " + testing::nested("(", "a", " + b)", deepest) + ";\n",
  };
  for (const std::string& text : texts) {
    expect_file_renders_as_reference(text, FormatOptions{});
    expect_file_renders_as_reference(text, opts(20, 2, true));
  }
}

}  // namespace
}  // namespace zarn_fmt
