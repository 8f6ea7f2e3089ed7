#include "zarn_fmt/formatter/format.h"

#include "zarn_base/machine.h"
#include "zarn_base/memory.h"
#include "zarn_base/strings.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/exprs.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/syntax/root.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/directives.h"
#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"

#include <algorithm>
#include <variant>

namespace zarn_fmt {

using zarn_syntax::SyntaxKind;

namespace {

bool is_significant(const SyntaxToken& t) {
  auto k = t.kind().token_kind();
  return k && !zarn_syntax::is_trivia(*k);
}

void drop_final_newline(std::string& out, const FormatOptions& options) {
  if (!options.final_newline && !out.empty() && out.back() == '\n') out.pop_back();
}

/// The candidate kind of a node itself, in the order the casts are tried.
std::optional<RangeOwner::Kind> candidate_kind(const SyntaxNode& node) {
  auto k = node.kind().syntax_kind();
  if (!k) return std::nullopt;
  if (ast::Item::can_cast(*k)) return RangeOwner::Kind::Item;
  static constexpr std::pair<SyntaxKind, RangeOwner::Kind> table[] = {
      {SyntaxKind::RootItemList, RangeOwner::Kind::RootItemList},
      {SyntaxKind::BlockExpr, RangeOwner::Kind::BlockExpr},
      {SyntaxKind::BlockItemList, RangeOwner::Kind::BlockItemList},
      {SyntaxKind::ParamList, RangeOwner::Kind::ParamList},
      {SyntaxKind::ClosureParamList, RangeOwner::Kind::ClosureParamList},
      {SyntaxKind::ArgList, RangeOwner::Kind::ArgList},
      {SyntaxKind::ArrayItemList, RangeOwner::Kind::ArrayItemList},
      {SyntaxKind::StringPartList, RangeOwner::Kind::StringPartList},
      {SyntaxKind::InterpolationItemList, RangeOwner::Kind::InterpolationItemList},
      {SyntaxKind::ObjectFieldList, RangeOwner::Kind::ObjectFieldList},
      {SyntaxKind::SwitchArmList, RangeOwner::Kind::SwitchArmList},
      {SyntaxKind::SwitchPatternList, RangeOwner::Kind::SwitchPatternList},
      {SyntaxKind::ForBindings, RangeOwner::Kind::ForBindings},
      {SyntaxKind::DoCondition, RangeOwner::Kind::DoCondition},
      {SyntaxKind::CatchClause, RangeOwner::Kind::CatchClause},
      {SyntaxKind::AliasClause, RangeOwner::Kind::AliasClause},
      {SyntaxKind::ElseBranch, RangeOwner::Kind::ElseBranch},
  };
  for (const auto& [sk, ok] : table) {
    if (*k == sk) return ok;
  }
  if (range_owner_for_node(node, 0)) return RangeOwner::Kind::Expr;
  return std::nullopt;
}

/// Whether a candidate of this kind may own a request. Lists that begin
/// right after their opening bracket would, when replaced, join the first
/// element to the bracket or drop the comments before it; the enclosing
/// construct owns the request instead.
bool may_own(RangeOwner::Kind kind, const SyntaxNode& node) {
  switch (kind) {
    case RangeOwner::Kind::BlockItemList:
    case RangeOwner::Kind::InterpolationItemList:
    case RangeOwner::Kind::ObjectFieldList:
    case RangeOwner::Kind::SwitchArmList:
      return false;
    case RangeOwner::Kind::RootItemList: {
      // A list without items yields to the root, which prints the comments.
      auto list = ast::RootItemList::cast(node);
      return list && list->items().begin() != std::default_sentinel;
    }
    case RangeOwner::Kind::ClosureParamList:
    case RangeOwner::Kind::ArgList:
    case RangeOwner::Kind::ArrayItemList:
    case RangeOwner::Kind::StringPartList:
    case RangeOwner::Kind::SwitchPatternList:
    case RangeOwner::Kind::ForBindings:
    case RangeOwner::Kind::DoCondition:
    case RangeOwner::Kind::ElseBranch:
      return expr_list_owner_supported(kind);
    case RangeOwner::Kind::Root:
    case RangeOwner::Kind::Item:
    case RangeOwner::Kind::BlockExpr:
    case RangeOwner::Kind::Expr:
    case RangeOwner::Kind::ParamList:
    case RangeOwner::Kind::CatchClause:
    case RangeOwner::Kind::AliasClause:
      break;
  }
  return true;
}

}  // namespace

std::optional<TextRange> next_skippable_range_after(const SyntaxNode& root, TextRange comment) {
  TextRange whole = root.text_range();
  if (comment.end > whole.end) return std::nullopt;
  // The token that starts at or after the comment's end.
  auto at = root.token_at_offset(comment.end);
  std::optional<SyntaxToken> tok = at.right_biased();
  while (tok && (tok->text_range().start < comment.end || !is_significant(*tok))) tok = tok->next_token();
  if (!tok) return std::nullopt;
  for (SyntaxNode n : tok->ancestors()) {
    auto k = n.kind().syntax_kind();
    if (k && ast::Item::can_cast(*k)) return n.text_range();
  }
  return std::nullopt;
}

SkipRanges collect_skip_ranges(const SyntaxNode& root, std::string_view source) {
  return collect_skip_ranges_from(root, source, nullptr);
}

SkipRanges collect_skip_ranges_from(const SyntaxNode& root, std::string_view source,
                                    const zarn_syntax::TriviaStore* trivia) {
  SkipRanges out;
  if (trivia != nullptr) {
    // Most files hold no skip directive: look at the comments' texts
    // before walking the tree for directives.
    bool any = false;
    for (const auto& c : trivia->comments()) {
      if (zarn_base::slice(source, c.range).find("zarn-fmt") != std::string_view::npos) {
        any = true;
        break;
      }
    }
    if (!any) return out;
  }
  for (const auto& d : zarn_syntax::collect_comment_directives(root, source)) {
    if (!std::holds_alternative<zarn_syntax::CommentDirectiveKind::FormatSkip>(d.kind.value)) continue;
    if (auto r = next_skippable_range_after(root, d.range)) out.insert(*r);
  }
  return out;
}

namespace {

/// The directive comments of one comment's text: the text read alone as a
/// file holds just that comment.
bool comment_holds_skip_directive(std::string_view comment) {
  zarn_syntax::Parse alone = zarn_syntax::parse_text(comment);
  for (const auto& d : zarn_syntax::collect_comment_directives(alone.root(), comment)) {
    if (std::holds_alternative<zarn_syntax::CommentDirectiveKind::FormatSkip>(d.kind.value)) return true;
  }
  return false;
}

/// The top-level item whose full range holds [start, end), or none.
std::optional<SyntaxNode> top_level_item_around(const SyntaxNode& root, TextSize start, TextSize end) {
  for (SyntaxNode list : root.children()) {
    if (list.kind() != SyntaxKind::RootItemList) continue;
    for (SyntaxNode child : list.children()) {
      TextRange r = child.text_range();
      if (r.start > start) break;
      if (end <= r.end) {
        auto k = child.kind().syntax_kind();
        if (k && ast::Item::can_cast(*k)) return child;
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

SkipRanges collect_skip_ranges_for_item(const zarn_syntax::Parse& parse, const SyntaxNode& item) {
  SkipRanges out;
  std::string_view source = *parse.text;
  SyntaxNode root = parse.root();
  // A directive protects the innermost item or statement around the first
  // significant token after it: for a node inside the item (or the item
  // itself) that token lies inside the item, so the comment lies inside
  // the item or in the gap just before its first significant token.
  std::optional<SyntaxToken> first = item.first_token();
  while (first && !is_significant(*first)) first = first->next_token();
  TextSize from = item.text_range().start;
  if (first) {
    std::optional<SyntaxToken> prev = first->prev_token();
    while (prev && !is_significant(*prev)) prev = prev->prev_token();
    from = prev ? prev->text_range().end : root.text_range().start;
  }
  TextSize to = item.text_range().end;
  const auto& trivia = parse.trivia;
  auto comments = trivia.comments();
  for (std::size_t i = trivia.first_comment_from(from); i < comments.size() && comments[i].range.start < to; ++i) {
    const auto& c = comments[i];
    if (c.kind == TokenKind::Shebang || c.range.end > source.size()) continue;
    std::string_view text = zarn_base::slice(source, c.range);
    if (text.find("zarn-fmt") == std::string_view::npos || !comment_holds_skip_directive(text)) continue;
    auto r = next_skippable_range_after(root, c.range);
    // A comment at the item's end may protect what follows it.
    if (r && r->start >= item.text_range().start && r->end <= to) out.insert(*r);
  }
  return out;
}

FormattedText format_text(std::string_view source, const FormatOptions& options) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
  if (parse.text->size() != source.size()) return FormattedText{std::string(source), false};
  return format_parsed(parse, options);
}

std::size_t format_workers(std::size_t bytes) {
  constexpr std::size_t min_parallel_bytes = 64 << 10;
  constexpr std::size_t max_workers = 8;
  if (bytes < min_parallel_bytes) return 1;
  return std::min<std::size_t>(zarn_base::machine_threads(), max_workers);
}

FormattedText format_parsed(const zarn_syntax::Parse& parse, const FormatOptions& options) {
  return format_parsed_with_workers(parse, options, format_workers(parse.text->size()));
}

FormattedText format_parsed_with_workers(const zarn_syntax::Parse& parse, const FormatOptions& options,
                                         std::size_t workers) {
  std::string_view source = *parse.text;
  SyntaxNode root_node = parse.root();
  auto root = ast::Root::cast(root_node);
  if (!parse.errors.empty() || !root) return FormattedText{std::string(source), false};
  Formatter f{source, parse, collect_skip_ranges_from(root_node, source, &parse.trivia), options};
  // The documents keep the source's texts as spans of it.
  DocSourceScope spans(source);
  std::string out;
  // The text comes out about as long as the source and is written front to
  // back: a long one asks for whole huge pages, and the part the source's
  // length reaches is mapped in one call rather than faulted in a small
  // page at a time.
  const std::size_t room = source.size() + source.size() / 8;
  out.reserve(zarn_base::whole_huge_page_request(room + 1) - 1);
  zarn_base::map_in_huge_room(out.data(), source.size() + 1);
  RenderState state{out, options};
  render_root_into(f, *root, state, workers);
  drop_final_newline(out, options);
  bool changed = out != source;
  return FormattedText{std::move(out), changed};
}

std::optional<RangeOwner> find_nested_range_owner(const Formatter& f, const SyntaxNode& node, TextSize start,
                                                  TextSize end, std::size_t level) {
  std::optional<RangeOwner> best;
  SyntaxNode current = node;
  while (true) {
    TextRange r = current.text_range();
    if (r.start > start || end > r.end) break;
    if (auto kind = candidate_kind(current); kind && may_own(*kind, current)) {
      std::size_t lvl = *kind == RangeOwner::Kind::RootItemList ? 0 : level;
      best = RangeOwner{*kind, current, zarn_syntax::structural_range(current), lvl};
    }
    // A skipped statement keeps its text: nothing inside it owns.
    if (f.is_skipped(current)) {
      auto k = current.kind().syntax_kind();
      if (k && ast::Item::can_cast(*k)) {
        best = RangeOwner{RangeOwner::Kind::Item, current, zarn_syntax::structural_range(current), level};
      }
      break;
    }
    if (current.kind() == SyntaxKind::BlockExpr) ++level;
    std::optional<SyntaxNode> next;
    for (SyntaxNode child : current.children()) {
      TextRange cr = child.text_range();
      if (cr.start > start) break;
      if (cr.start <= start && end <= cr.end) {
        next = std::move(child);
        break;
      }
    }
    if (!next) break;
    current = std::move(*next);
  }
  return best;
}

std::optional<RangeOwner> range_owner_for_node(const SyntaxNode& node, std::size_t level) {
  auto k = node.kind().syntax_kind();
  auto e = k ? ast::Expr::kind_of(*k) : std::nullopt;
  if (!e || *e < ast::Expr::Array || *e > ast::Expr::Field) return std::nullopt;
  return RangeOwner{RangeOwner::Kind::Expr, node, zarn_syntax::structural_range(node), level};
}

Doc format_range_owner_doc(const Formatter& f, const RangeOwner& owner) {
  const SyntaxNode& n = owner.node;
  switch (owner.kind) {
    case RangeOwner::Kind::Root:
      if (auto root = ast::Root::cast(n)) return format_root(f, *root);
      break;
    case RangeOwner::Kind::RootItemList:
      if (auto list = ast::RootItemList::cast(n)) return format_root_item_list_body_doc(f, *list);
      break;
    case RangeOwner::Kind::Item:
      if (auto item = ast::Item::cast(n)) return format_item(f, *item, owner.level);
      break;
    case RangeOwner::Kind::BlockExpr:
      if (auto block = ast::BlockExpr::cast(n)) return format_block_doc(f, *block, owner.level);
      break;
    case RangeOwner::Kind::BlockItemList:
      if (auto list = ast::BlockItemList::cast(n)) return format_block_item_list_body_doc(f, *list, owner.level);
      break;
    case RangeOwner::Kind::Expr:
      if (auto e = ast::Expr::cast(n)) return format_expr_doc(f, *e, owner.level);
      break;
    case RangeOwner::Kind::ParamList:
      if (auto p = ast::ParamList::cast(n)) return format_params_doc(f, &*p);
      break;
    case RangeOwner::Kind::CatchClause:
      if (auto c = ast::CatchClause::cast(n)) return format_catch_clause_doc(f, *c, owner.level);
      break;
    case RangeOwner::Kind::AliasClause:
      if (auto a = ast::AliasClause::cast(n)) return format_alias_clause_doc(f, *a);
      break;
    case RangeOwner::Kind::ClosureParamList:
    case RangeOwner::Kind::ArgList:
    case RangeOwner::Kind::ArrayItemList:
    case RangeOwner::Kind::StringPartList:
    case RangeOwner::Kind::InterpolationItemList:
    case RangeOwner::Kind::ObjectFieldList:
    case RangeOwner::Kind::SwitchArmList:
    case RangeOwner::Kind::SwitchPatternList:
    case RangeOwner::Kind::ForBindings:
    case RangeOwner::Kind::DoCondition:
    case RangeOwner::Kind::ElseBranch:
      return format_expr_list_owner_doc(f, owner.kind, n, owner.level);
  }
  return Doc::owned_text(raw(f.source, n));
}

std::optional<RangeEdit> format_range(std::string_view source, TextSize start, TextSize end,
                                      const FormatOptions& options) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
  if (parse.text->size() != source.size()) return std::nullopt;
  return format_range_parsed(parse, start, end, options);
}

std::optional<RangeEdit> format_range_parsed(const zarn_syntax::Parse& parse, TextSize start, TextSize end,
                                             const FormatOptions& options) {
  std::string_view source = *parse.text;
  SyntaxNode root_node = parse.root();
  if (!parse.errors.empty() || !ast::Root::cast(root_node)) return std::nullopt;
  TextRange whole = root_node.text_range();
  TextSize s = std::max(start, whole.start);
  TextSize e = std::min(end, whole.end);
  if (s >= e) return std::nullopt;
  // Inside one top-level item, only the directives around that item can
  // protect the owner, a node inside it or one of its ancestors: the cost
  // follows the item, not the file.
  std::optional<SyntaxNode> item = top_level_item_around(root_node, s, e);
  SkipRanges skips = item ? collect_skip_ranges_for_item(parse, *item)
                          : collect_skip_ranges_from(root_node, source, &parse.trivia);
  Formatter f{source, parse, std::move(skips), options};
  DocSourceScope spans(source);
  RangeOwner owner{RangeOwner::Kind::Root, root_node, whole, 0};
  if (auto found = find_nested_range_owner(f, root_node, s, e, 0)) owner = std::move(*found);
  Doc doc = format_range_owner_doc(f, owner);
  std::string out;
  if (owner.kind == RangeOwner::Kind::Root) {
    out = render_doc(doc, options);
    drop_final_newline(out, options);
  } else {
    out = render_doc_with_indent(doc, options, owner.level);
  }
  TextRange r = owner.range;
  if (r.start > r.end || r.end > source.size() || !zarn_base::is_char_boundary(source, r.start) ||
      !zarn_base::is_char_boundary(source, r.end)) {
    return std::nullopt;
  }
  std::string_view old_text = source.substr(r.start, r.end - r.start);
  auto region = minimal_changed_region(old_text, out);
  if (!region) return std::nullopt;
  TextSize abs_start = static_cast<TextSize>(r.start + region->start);
  TextSize abs_end = static_cast<TextSize>(r.start + region->end);
  // Only a change that reaches into the request itself is returned.
  if (!(abs_start < end && start < abs_end)) return std::nullopt;
  return RangeEdit{std::string(region->replacement), TextRange{abs_start, abs_end}, true};
}

}  // namespace zarn_fmt
