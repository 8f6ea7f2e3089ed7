// The formatter's entry points: whole-document formatting, range
// formatting of the smallest node around a request (its owner), and the
// `zarn-fmt: skip` directives that keep a statement as written.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/options.h"
#include "zarn_syntax/syntax/kinds.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn_fmt {

struct FormattedText {
  std::string text;
  /// The text differs from the source.
  bool changed = false;
};

/// Formats a whole text. A text with any syntax error comes back unchanged
/// with `changed` false.
FormattedText format_text(std::string_view source, const FormatOptions& options);

/// The same over a parse already made (the analysis keeps one per file).
/// A large text is formatted on several threads (see `format_workers`).
FormattedText format_parsed(const zarn_syntax::Parse& parse, const FormatOptions& options);

/// `format_parsed` with the top-level entries formatted on up to `workers`
/// threads (0 or 1: on the calling thread only). The text is the same for
/// every count.
FormattedText format_parsed_with_workers(const zarn_syntax::Parse& parse, const FormatOptions& options,
                                         std::size_t workers);

/// The threads `format_parsed` uses for a text of `bytes`: one below a few
/// tens of kilobytes (where starting threads costs more than it saves),
/// else up to the hardware's count, at most 8.
std::size_t format_workers(std::size_t bytes);

struct RangeEdit {
  std::string replacement;
  TextRange range;
  bool changed = true;

  friend bool operator==(const RangeEdit&, const RangeEdit&) = default;
};

/// Formats the owner of [start, end) and returns the smallest edit of it,
/// or none: on syntax errors, for an empty or reversed request or one
/// outside the text, when nothing changes, or when the change lies wholly
/// outside the request.
std::optional<RangeEdit> format_range(std::string_view source, TextSize start, TextSize end,
                                      const FormatOptions& options);

/// The same over a parse already made: the cost is the size of the owner's
/// top-level item and the depth of the tree, not the file's size (skip
/// directives included).
std::optional<RangeEdit> format_range_parsed(const zarn_syntax::Parse& parse, TextSize start, TextSize end,
                                             const FormatOptions& options);

/// The ranges of the items and statements that skip directives protect.
SkipRanges collect_skip_ranges(const SyntaxNode& root, std::string_view source);

/// The same; with the file's trivia store, a file whose comments never
/// mention the directive is answered without walking the tree.
SkipRanges collect_skip_ranges_from(const SyntaxNode& root, std::string_view source,
                                    const zarn_syntax::TriviaStore* trivia);

/// The ranges that skip directives protect inside the top-level item
/// `item` (the item's own included): what range formatting of an owner
/// inside that item asks. Reads only the comments of the item and of the
/// gap before it; equal to the part of `collect_skip_ranges` that lies
/// within the item.
SkipRanges collect_skip_ranges_for_item(const zarn_syntax::Parse& parse, const SyntaxNode& item);

/// The full range of the innermost item or statement that holds the first
/// significant token after the directive's comment, or none.
std::optional<TextRange> next_skippable_range_after(const SyntaxNode& root, TextRange comment);

/// The node that owns a range request.
struct RangeOwner {
  enum class Kind : std::uint8_t {
    Root,
    RootItemList,
    Item,
    BlockExpr,
    BlockItemList,
    Expr,
    ParamList,
    ClosureParamList,
    ArgList,
    ArrayItemList,
    StringPartList,
    InterpolationItemList,
    ObjectFieldList,
    SwitchArmList,
    SwitchPatternList,
    ForBindings,
    DoCondition,
    CatchClause,
    AliasClause,
    ElseBranch,
  };
  Kind kind = Kind::Root;
  SyntaxNode node;
  /// The node's structural range (the root's full range for `Root`).
  TextRange range;
  /// The number of blocks around the node.
  std::size_t level = 0;
};

/// The deepest owner inside `node` whose node encloses [start, end), or
/// none. Lists that start right after an opening bracket (block item
/// lists, interpolation item lists, object field lists, switch arm lists)
/// never own a request, nor does a root item list without items, and no
/// owner lies inside a skipped statement (the statement owns it).
std::optional<RangeOwner> find_nested_range_owner(const Formatter& f, const SyntaxNode& node, TextSize start,
                                                  TextSize end, std::size_t level);

/// The `Expr` owner of an expression node of the variants `Array` to
/// `Field` (its structural range, the given level); none for other nodes.
std::optional<RangeOwner> range_owner_for_node(const SyntaxNode& node, std::size_t level);

/// The owner's document (rendered by the caller at the owner's level).
Doc format_range_owner_doc(const Formatter& f, const RangeOwner& owner);

// The owners laid out by the expression rules (`owners.cpp`): whether a
// kind owns requests yet, and its document.
bool expr_list_owner_supported(RangeOwner::Kind kind);
Doc format_expr_list_owner_doc(const Formatter& f, RangeOwner::Kind kind, const SyntaxNode& node, std::size_t level);

}  // namespace zarn_fmt
