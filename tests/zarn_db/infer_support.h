// Shared helpers of the inference tests: run inference on a source text with
// the builtin catalog, and render the types of marked expressions and of
// named symbols.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/infer.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_db::infer::testing {

struct Inferred {
  zarn_hir::FileHir hir;
  FileTypeInference types;
};

/// `program` with each `@` replaced by a number typed `depth` rounds late
/// (in nested parentheses, typed one level per round) and each `%` by a
/// string typed `text_after` rounds after that.
std::string typed_late(std::string program, int depth, int text_after = 2);

/// Parses and lowers a source text.
zarn_hir::FileHir lower(std::string_view source);

/// The context of one inference over `hir` and its index, with the builtin
/// host types and globals and no imported module.
InferContext context(const zarn_hir::FileHir& hir, const FileIndex& index,
                     const zarn_hir::ExternalSignatureIndex& external);

/// Parses, lowers and infers with the builtin host types and globals.
Inferred infer_source(std::string_view source, const zarn_hir::ExternalSignatureIndex& external = {});

/// The rounds of inference as written, without any remembered answer or
/// skipped item: every step visits its whole table in every round, and a
/// round that ends in the state it started from (compared whole) stops it,
/// as does a round that changed nothing or the round limit. The reference
/// the driver is compared with.
FileTypeInference infer_file_types_literally(const zarn_hir::FileHir& hir,
                                             const zarn_hir::ExternalSignatureIndex& external = {});

/// Names the first difference of two results (round count, then the
/// first slot that differs, then whether the symbol types differ); empty
/// when they are equal.
std::string first_difference(const FileTypeInference& fast, const FileTypeInference& literal);

/// Infers `source` with the driver and with the rounds as written and
/// expects the two results to be the same.
void expect_same_as_literal_rounds(const std::string& source);

/// Small programs that exercise every indexed lookup of inference:
/// parentheses, loops and breaks, `this`, global and module paths,
/// overloads in nested scopes, object fields, writes and mutations.
std::vector<std::string> lookup_snippets();

/// Runs rounds on two working states over one context side by side, at
/// most `max_rounds`, and asserts after each round that both report the
/// same change and that the states they work on (`left_state`,
/// `right_state`) are equal. Stops after a round that changed nothing.
void expect_same_rounds(const InferContext& ctx, WorkingState& left, const FileTypeInference& left_state,
                        WorkingState& right, const FileTypeInference& right_state, int max_rounds);

/// One file's rounds with remembered answers (`with_memo`) and without
/// them (`without_memo`), each on its own copy of the file's first state,
/// over one context.
struct MemoRounds {
  MemoRounds(const zarn_hir::FileHir& hir, const zarn_hir::ExternalSignatureIndex& external);
  MemoRounds(const MemoRounds&) = delete;
  MemoRounds& operator=(const MemoRounds&) = delete;

  /// `expect_same_rounds` of the two, at most `max_rounds`.
  void expect_same(int max_rounds);
  /// Every call of the model resolves to the same targets in both states.
  void expect_same_call_targets() const;

  FileIndex index;
  InferContext ctx;
  FileTypeInference remembered;
  FileTypeInference fresh;
  WorkingState with_memo;
  WorkingState without_memo;
};

/// Rounds with remembered answers against rounds without them, state by
/// state, every call's targets at the end, and the driver against the
/// rounds as written (types and round count).
void expect_memos_change_nothing(const std::string& source,
                                 const zarn_hir::ExternalSignatureIndex& external);

/// The type text of the expression with exactly that range, "-" without a
/// type, "<no expr>" when no expression has the range.
std::string expr_type_text(const Inferred& inferred, zarn_hir::TextRange range);

/// The type text of the last symbol of that name, "-" without a type.
std::string symbol_type_text(const Inferred& inferred, std::string_view name);

/// For each `$[ ... $]` range of the fixture, "source text: type".
std::vector<std::string> marked_types(std::string_view fixture);

}  // namespace zarn_db::infer::testing
