// `parse_text`, the assembly of a `Parse` and its debug dump.
#include "zarn_syntax/syntax/parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "zarn_syntax/lexer.h"
#include "zarn_syntax/parser/parser.h"
#include "zarn_base/assert.h"
#include "zarn_base/memory.h"

namespace zarn_syntax {

Parse::Parse(std::shared_ptr<const std::string> text_in, zarn_tree::GreenNode green_in,
             std::vector<SyntaxError> errors_in)
    : text(std::move(text_in)),
      green(std::move(green_in)),
      errors(std::move(errors_in)),
      trivia(*text, SyntaxNode::new_root(green)) {}

Parse::Parse(std::shared_ptr<const std::string> text_in, zarn_tree::GreenNode green_in,
             std::vector<SyntaxError> errors_in, TriviaStore trivia_in)
    : text(std::move(text_in)),
      green(std::move(green_in)),
      errors(std::move(errors_in)),
      trivia(std::move(trivia_in)) {}

namespace {

/// The lexer output of the parse running on this thread. Tokens live only
/// while their text is parsed. A token vector past the allocator's largest
/// mapping threshold (32 MiB, a text of about 19 MiB) comes from a fresh
/// mapping whose every page faults again on each parse, so such a buffer is
/// kept for the next parse on the thread, until a text needs less than a
/// quarter of it. A small one (an ordinary file's) is kept as well: given
/// back, it would often leave enough free at the top of the heap for the
/// allocator to hand that back to the system and fault it in again on the
/// next parse. Buffers in between are given back at once.
thread_local Lexed lex_scratch;
constexpr std::size_t kept_token_bytes = std::size_t{32} << 20;
constexpr std::size_t always_kept_token_bytes = std::size_t{1} << 20;

/// How much text a parse that lexes as it goes lexes at a time.
constexpr std::size_t streamed_stretch = std::size_t{64} << 10;

}  // namespace

Parse parse_text(std::string_view text) {
  if (text.size() > UINT32_MAX) text = text.substr(0, UINT32_MAX);
  auto copy = std::make_shared<std::string>();
  // Filled wholly at once: its pages are all mapped in one call. A long
  // text asks for a mapping of whole huge pages, which then start with the
  // allocator's head, so none of its pages are small ones.
  copy->reserve(zarn_base::whole_huge_page_request(text.size() + 1) - 1);
  zarn_base::map_in_huge_room(copy->data(), text.size() + 1);
  copy->append(text);
  return parse_text(std::shared_ptr<const std::string>(std::move(copy)));
}

Parse parse_text(std::shared_ptr<const std::string> shared) {
  if (!shared) shared = std::make_shared<const std::string>();
  if (shared->size() > UINT32_MAX) shared = std::make_shared<const std::string>(shared->substr(0, UINT32_MAX));
  Lexed& lexed = lex_scratch;
  // The trivia of the tokens are marked and counted as they are lexed, and
  // the line feeds of the text as it is read.
  parser::TokenCounter counter(*shared);
  // A long text is lexed a stretch at a time as the parse reaches it, so
  // the parse reads each stretch's tokens, and their text, from cache; the
  // counter lists its trivia. A shorter one is lexed whole first.
  std::optional<LexStream> stream;
  if (counter.lists_trivia()) {
    stream.emplace(*shared, lexed, counter, streamed_stretch);
  } else {
    lex_text_into(*shared, lexed, counter);
  }
  struct Release {
    Lexed& lexed;
    ~Release() {
      const std::size_t capacity = lexed.tokens.capacity();
      const std::size_t bytes = capacity * (sizeof(TextSize) + sizeof(TokenKind));
      if (bytes > always_kept_token_bytes && (bytes < kept_token_bytes || capacity / 4 > lexed.tokens.size())) {
        lexed.tokens = TokenList();
      }
      // A kept buffer keeps its tokens too: the next text's are written over
      // them, so its pages are not zeroed again.
      lexed.errors = std::vector<SyntaxError>();
    }
  } release{lexed};
  // Every element of the tree goes into the parser's arena, freed as a
  // whole when nothing of the tree is held any more.
  std::optional<parser::Parser> parsing;
  if (stream) {
    parsing.emplace(*shared, lexed, counter, *stream);
  } else {
    parsing.emplace(*shared, lexed.tokens, counter);
  }
  parser::Parser& p = *parsing;
  zarn_tree::GreenNode root = p.parse_root();
  // The parse reads to the end of the text, which lexes all of it.
  ZARN_ASSERT(!stream || stream->done(), "the parse lexed the whole text");
  std::vector<SyntaxError> errors = std::move(lexed.errors);
  std::vector<SyntaxError> parser_errors = p.take_errors();
  errors.insert(errors.end(), std::make_move_iterator(parser_errors.begin()),
                std::make_move_iterator(parser_errors.end()));
  // The trivia were split from the lexer's tokens in one pass over them (by
  // the counter while a long text was lexed, with its line starts; else by
  // the parser); the store takes those lists as they are.
  TriviaStore trivia = stream ? TriviaStore::from_collected(*shared, counter.take_trivia(), counter.take_comments(),
                                                            counter.take_line_starts())
                              : TriviaStore::from_collected(*shared, p.take_trivia(), p.take_comments(),
                                                            counter.line_feeds());
  return Parse(std::move(shared), std::move(root), std::move(errors), std::move(trivia));
}

namespace {

void append_escaped(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", byte);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_range(std::string& out, std::uint32_t start, std::uint32_t end) {
  out += std::to_string(start);
  out += "..";
  out += std::to_string(end);
}

// Two spaces per level. Past `max_indent_depth` a line is not indented but
// starts with its depth instead, so the dump of a deep tree
// (a long operator chain) stays linear in the tree's size.
constexpr std::size_t max_indent_depth = 100;

void indent(std::string& out, std::size_t depth) {
  if (depth <= max_indent_depth) {
    out.append(depth * 2, ' ');
    return;
  }
  out += '[';
  out += std::to_string(depth);
  out += "] ";
}

}  // namespace

std::string debug_dump(const Parse& parse) {
  std::string out;
  struct Frame {
    const zarn_tree::GreenNode* node;
    std::size_t next_child;
    std::uint32_t offset;
  };
  auto open_node = [&out](const zarn_tree::GreenNode& node, std::uint32_t offset,
                          std::size_t depth) {
    indent(out, depth);
    out += kind_name(ZarnLanguage::kind_from_raw(node.kind()));
    out += '@';
    append_range(out, offset, offset + node.text_len());
    out += '\n';
  };
  std::vector<Frame> stack;
  open_node(parse.green, 0, 0);
  stack.push_back({&parse.green, 0, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child == top.node->child_count()) {
      stack.pop_back();
      continue;
    }
    std::size_t i = top.next_child++;
    const zarn_tree::GreenElement& child = top.node->children()[i];
    std::uint32_t offset = top.offset + top.node->child_offset(i);
    std::size_t depth = stack.size();
    if (const zarn_tree::GreenNode* node = child.as_node()) {
      open_node(*node, offset, depth);
      stack.push_back({node, 0, offset});
    } else {
      const zarn_tree::GreenToken* token = child.as_token();
      indent(out, depth);
      out += kind_name(ZarnLanguage::kind_from_raw(token->kind()));
      out += '@';
      append_range(out, offset, offset + token->text_len());
      out += ' ';
      append_escaped(out, token->text());
      out += '\n';
    }
  }
  for (const SyntaxError& error : parse.errors) {
    out += "error ";
    append_range(out, error.range.start, error.range.end);
    out += " syntax/";
    out += error.code.is_other() ? std::string_view("other") : error.code.code_name();
    out += ": ";
    out += error.message;
    out += '\n';
  }
  return out;
}

}  // namespace zarn_syntax
