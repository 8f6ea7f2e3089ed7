// A memo of the last stretch of text known to hold no comment start, for
// the many "is there a comment here?" questions a formatting asks. Rules
// visit nodes in text order, and most stretches between two comments hold
// dozens of nodes: each question inside the remembered stretch is answered
// without searching the trivia store.
//
// The memo is kept per thread and is used only while a `CommentSpanScope`
// for the same store is open on that thread; elsewhere every question goes
// to the store.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_syntax/trivia.h"

namespace zarn_fmt {

namespace comment_span_detail {

/// No comment of `trivia` starts in [start, end) (null `trivia`: no scope).
struct Span {
  const zarn_syntax::TriviaStore* trivia = nullptr;
  zarn_base::TextSize start = 0;
  zarn_base::TextSize end = 0;
};
inline thread_local Span span{};

/// The store's answer, remembered when a scope for `trivia` is open.
bool no_comment_starts_in_slow(const zarn_syntax::TriviaStore& trivia, zarn_base::TextSize start,
                               zarn_base::TextSize end);

}  // namespace comment_span_detail

/// No comment (or shebang) of `trivia` starts in [start, end).
inline bool no_comment_starts_in(const zarn_syntax::TriviaStore& trivia, zarn_base::TextSize start,
                                 zarn_base::TextSize end) {
  const comment_span_detail::Span& s = comment_span_detail::span;
  if (s.trivia == &trivia && s.start <= start && end <= s.end) return true;
  return comment_span_detail::no_comment_starts_in_slow(trivia, start, end);
}

/// Some comment of `trivia` lies wholly inside `range`.
inline bool has_comment_within(const zarn_syntax::TriviaStore& trivia, zarn_base::TextRange range) {
  // A comment wholly inside starts inside.
  return !no_comment_starts_in(trivia, range.start, range.end) && trivia.has_comment_within(range.start, range.end);
}

/// While it lives, this thread's questions about `trivia` use the memo.
/// The store must not change meanwhile.
class CommentSpanScope {
 public:
  explicit CommentSpanScope(const zarn_syntax::TriviaStore& trivia) : saved_(comment_span_detail::span) {
    comment_span_detail::span = comment_span_detail::Span{&trivia, 0, 0};
  }
  ~CommentSpanScope() { comment_span_detail::span = saved_; }
  CommentSpanScope(const CommentSpanScope&) = delete;
  CommentSpanScope& operator=(const CommentSpanScope&) = delete;

 private:
  comment_span_detail::Span saved_;
};

}  // namespace zarn_fmt
