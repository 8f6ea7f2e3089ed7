// Call queries at a cursor: the call and active parameter, parameter hints,
// call signatures from annotations and the external index, and the
// enclosing function with its receiver type.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "zarn_hir/call_query.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"
#include "zarn_test_support/lowered.h"

namespace zarn_hir {
namespace {

// Lowers a fixture whose `$0` marks the cursor. A missing marker is recorded with `EXPECT_TRUE`,
// since gtest's `ASSERT_` macros need a function returning void, so the model is returned in that
// case too.
zarn_test_support::LoweredFixture lower_at_cursor(std::string_view source) {
  auto lowered = zarn_test_support::lower_fixture(source);
  EXPECT_TRUE(lowered.fixture.cursor_path) << "fixture without $0";
  return lowered;
}

// Puts an optional index in text form, so that one string column of a case table can hold both a
// number and "none".
std::string text(std::optional<std::uint32_t> v) { return v ? std::to_string(*v) : "none"; }

// The cases fix where one argument ends and the next begins. In `f(a$0, b)` the cursor sits on the
// comma and already selects parameter 1. A caller-scope `call!(fp, x, y)` hands its first argument
// over as the function pointer, so the index is shifted down by one: `y` is written third but is
// parameter 1, and a cursor inside `fp` has no parameter. A plain `call(fp, x, y)` is not shifted,
// and there `y` is 2.
TEST(CallQuery, ActiveParameterAtCursor) {
  struct Case {
    std::string_view name, fixture, active;
  };
  const Case cases[] = {
      {"on the callee", "$0f(a, b);", "0"},
      {"on the opening parenthesis", "f$0(a, b);", "0"},
      {"inside the first argument", "f(a$0a, b);", "0"},
      {"on the comma", "f(a$0, b);", "1"},
      {"on the blank after the comma", "f(a,$0 b);", "1"},
      {"at the end of the last argument, on the closing parenthesis", "f(a, b$0);", "1"},
      {"no arguments, on the callee", "$0f();", "0"},
      {"no arguments, inside", "f($0);", "0"},
      {"caller-scope call, inside the pointer", "call!(f$0p, x, y);", "none"},
      {"caller-scope call, comma after the pointer", "call!(fp$0, x, y);", "0"},
      {"caller-scope call, inside the last", "call!(fp, x, $0y);", "1"},
      {"caller-scope call, on the callee", "ca$0ll!(fp, x, y);", "none"},
      {"plain call of call, pointer", "call(f$0p, x, y);", "0"},
      {"plain call of call, second", "call(fp, $0x, y);", "1"},
      {"plain call of call, last", "call(fp, x, $0y);", "2"},
      {"nested call takes the inner one", "f(a, g(x, y$0));", "1"},
      {"after the call at the end of the file", "f(a, b)$0", "1"},
      {"outside every call", "let v$0 = 1;", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = lower_at_cursor(c.fixture);
    EXPECT_EQ(text(active_parameter_at_cursor(m.hir, m.cursor())), c.active);
  }
}

TEST(CallQuery, ActiveParameterIndexOnOffsetsAroundArguments) {
  // f( aa ,  bb ) with every offset from the callee to the closing
  // parenthesis.
  auto parse = zarn_syntax::parse_text("f( aa ,  bb );");
  FileHir hir = lowering::lower_file(parse);
  ASSERT_EQ(hir.calls.size(), 1u);
  // One digit for each offset. `aa` covers offsets 3 and 4, so the answer changes at 5, the blank
  // right after the argument, and not at the comma at 6.
  const std::string_view expected = "000001111111";  // offsets 0..11
  for (TextSize offset = 0; offset < expected.size(); ++offset) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(active_parameter_index(hir.references, hir.calls[CallId(0)], offset),
              static_cast<std::uint32_t>(expected[offset] - '0'));
  }
  // A callee reference outside the table is no callee: no shift.
  CallSite broken = hir.calls[CallId(0)];
  // Offset 3 lies in the first argument, where a caller-scope `call!` would answer none. With a
  // reference id far beyond this small table the callee can't be looked up, and the plain index 0
  // must come back.
  broken.caller_scope = true;
  broken.callee_reference = ReferenceId(999);
  EXPECT_EQ(active_parameter_index(hir.references, broken, 3), 0u);
}

TEST(CallQuery, CallAtOffsetAndCursor) {
  // The text is 13 bytes long, so the cursor at its end is offset 13, just outside the half-open
  // range 0 to 13 of the outer call. The offset query therefore finds nothing there, while the
  // cursor query still answers with the call that ends at the cursor.
  auto m = lower_at_cursor("f(g(1), h(2))$0");
  ASSERT_EQ(m.hir.calls.size(), 3u);
  EXPECT_EQ(call_at_offset(m.hir, m.cursor()), std::nullopt);
  auto outer = call_at_cursor(m.hir, m.cursor());
  ASSERT_TRUE(outer);
  EXPECT_EQ(m.hir.calls[*outer].range, (TextRange{0, 13}));
  // Offset 4 is the `1` in `g(1)`. Both `f` and `g` contain it, and the shorter range, 2 to 6,
  // wins.
  auto inner = call_at_offset(m.hir, 4);
  ASSERT_TRUE(inner);
  EXPECT_EQ(m.hir.calls[*inner].range, (TextRange{2, 6}));
  EXPECT_EQ(call_at_cursor(m.hir, 0), call_at_offset(m.hir, 0));
  EXPECT_EQ(call_at_cursor(m.hir, 0xFFFF'FFFFu), outer);  // far past the end
}

// Renders the hint at the cursor as one string, and on the way checks what the string does not
// show: the function target has equal full and focus ranges, and each parameter carries a symbol.
std::string hint(std::string_view fixture) {
  auto m = lower_at_cursor(fixture);
  auto h = parameter_hint_at_cursor(m.hir, m.cursor());
  if (!h) return "none";
  std::ostringstream os;
  os << *h;
  EXPECT_EQ(h->function.full_range, h->function.focus_range);
  for (const auto& p : h->parameters) EXPECT_TRUE(p.symbol);
  return os.str();
}

TEST(CallQuery, ParameterHints) {
  struct Case {
    std::string_view name, fixture, expected;
  };
  // In the expected text `*` marks the active parameter, and the brackets give the call id and the
  // active index. `$02` in a fixture is the marker `$0` followed by the argument `2`, and `$01`
  // likewise holds the argument `1`. A callee that is unresolved or is a variable gives no hint,
  // but a function whose annotation is no function type still shows its bare parameters.
  const Case cases[] = {
      {"annotated parameters and return",
       "/// @param b int\n/// @return bool\nfn f(a, b) { true }\nf(1, $02);",
       "f(a, *b: int) -> bool [call 0, active 1]"},
      {"no annotation", "fn f(a) { a }\nf($01);", "f(*a) [call 0, active 0]"},
      {"type annotation that is no function",
       "/// @type int\nfn f(a) { a }\nf($01);", "f(*a) [call 0, active 0]"},
      {"unresolved callee", "g($01);", "none"},
      {"callee is a variable", "let v = 1;\nv($01);", "none"},
      {"pointer of a caller-scope call", "fn call(a) {}\ncall!(f$0p, 1);", "none"},
      {"cursor behind the call at the end", "fn f(a) {}\nf(1)$0",
       "f(*a) [call 0, active 0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hint(c.fixture), c.expected);
  }
}

// Gives the signature of the last call in the table as text. A null `external` means that there is
// no index to fall back on.
std::string signature(std::string_view source, const ExternalSignatureIndex* external) {
  auto parse = zarn_syntax::parse_text(source);
  FileHir hir = lowering::lower_file(parse);
  EXPECT_FALSE(hir.calls.empty());
  auto sig = call_signature(hir, CallId::from_index(hir.calls.size() - 1), external);
  if (!sig) return "none";
  std::ostringstream os;
  os << *sig;
  return os.str();
}

TEST(CallQuery, CallSignature) {
  ExternalSignatureIndex external;
  // This type for `f` differs on purpose from the local annotation in the cases: `fun(string) ->
  // int` can only come from the index, `fun(int) -> unknown` only from the doc tags. A local
  // annotation wins even when it is no function type, and the answer is then none.
  external.signatures.emplace("f", TypeRef::function(FunctionTypeRef{{TypeRef::String}, TypeRef::Int}));
  external.signatures.emplace("g", TypeRef::function(FunctionTypeRef{{}, TypeRef::Bool}));
  external.signatures.emplace("n", TypeRef::Int);
  struct Case {
    std::string_view name, source;
    bool with_index;
    std::string_view expected;
  };
  const Case cases[] = {
      {"local annotation", "/// @param a int\nfn f(a) {}\nf(1);", true, "fun(int) -> unknown"},
      {"local annotation, no index", "/// @param a int\nfn f(a) {}\nf(1);", false,
       "fun(int) -> unknown"},
      {"local non-function annotation ignores the index", "/// @type int\nfn f(a) {}\nf(1);",
       true, "none"},
      {"unannotated local from the index", "fn f(a) {}\nf(1);", true, "fun(string) -> int"},
      {"unannotated local without index", "fn f(a) {}\nf(1);", false, "none"},
      {"unresolved callee from the index", "g();", true, "fun() -> bool"},
      {"index entry that is no function", "n();", true, "none"},
      {"unknown name", "zz();", true, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signature(c.source, c.with_index ? &external : nullptr), c.expected);
  }
  // The file has a single call, so id 5 is outside the table. The answer must be empty although
  // the index knows `f`.
  auto parse = zarn_syntax::parse_text("f();");
  FileHir hir = lowering::lower_file(parse);
  EXPECT_EQ(call_signature(hir, CallId(5), &external), std::nullopt);
}

TEST(CallQuery, EnclosingFunctionAndThisType) {
  struct Case {
    std::string_view name, fixture, function, this_type;
  };
  // For the receiver type, "unknown" and "none" are different answers: "unknown" is a cursor in a
  // function without a declared receiver, "none" a cursor in no function. A closure is not an
  // enclosing function, so at file level its body gives none, and inside `f` it gives `f`.
  const Case cases[] = {
      {"inside a closure inside a fn", "fn f() { let c = |x| { x$0 }; }", "f", "unknown"},
      {"inside a block inside a fn", "fn f() { if true { 1$0 } }", "f", "unknown"},
      {"typed method", "fn int.twice() { this$0 * 2 }\n", "twice", "int"},
      {"typed method with a quoted receiver", "fn \"array<int>\".first() { this$0[0] }\n",
       "first", "array<int>"},
      // The fn's scope has the very range of the file scope here; the
      // nested one is the inner.
      {"fn spanning the whole file", "fn int.twice() { this$0 * 2 }", "twice", "int"},
      {"file level", "let x = 1$0;", "none", "none"},
      {"closure at file level", "let c = |x| x$0 + 1;", "none", "none"},
      {"past the end of the file", "fn f() {}\n$0", "none", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = lower_at_cursor(c.fixture);
    auto function = enclosing_function_symbol_at(m.hir, m.cursor());
    EXPECT_EQ(function ? m.hir.symbols[*function].name : "none", c.function);
    auto ty = this_type_at(m.hir, m.cursor());
    std::ostringstream os;
    if (ty) {
      os << *ty;
    } else {
      os << "none";
    }
    EXPECT_EQ(os.str(), c.this_type);
  }
}

TEST(CallQuery, IndexedAnswersAgreeWithAScanAtEveryOffset) {
  // Each model is asked with its position indexes and again with them
  // dropped (a plain scan); the call is also checked against the rule
  // itself: the shortest containing call, the first on ties.
  const char* sources[] = {
      "fn f(a, b) { g(a, h(b, i(a)), j()) }\nf(f(1, 2), k(3))(4);",
      "fn int.twice(n) { this * n }\nlet t = 2.twice(f(1));\nfn g() { |x| { h(x, y(z)) } }",
      // A fn spanning the whole file: its scope has the file scope's range.
      "fn f(a) { let c = |d| g(c(d), a); g!(a, b, call(c)) }",
      // Garbled: unclosed argument lists, stray commas, calls of calls.
      "f(g(, h(1,, i( ; fn (a { j(k)(l)( ; fn m() { n(o(",
      "call!(f, 1, 2); f()()(); x.y(z)(w).v(",
      "",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    auto parse = zarn_syntax::parse_text(source);
    FileHir indexed = lowering::lower_file(parse);
    // Without this the first model might also be answered by a scan, and the comparison below
    // would prove nothing.
    ASSERT_TRUE(indexed.offset_index.builds_on_demand());
    FileHir scanned = indexed;
    scanned.offset_index = OffsetIndexes{};
    auto end = static_cast<TextSize>(std::string_view(source).size());
    // Runs to one past the end of the text, so that the empty source is asked too, at offsets 0
    // and 1.
    for (TextSize at = 0; at <= end + 1; ++at) {
      std::optional<CallId> expected;
      for (CallId i : indexed.calls.ids()) {
        TextRange r = indexed.calls[i].range;
        if (!r.contains(at)) continue;
        // The strict comparison keeps the earlier call when two ranges have the same length.
        if (!expected || r.len() < indexed.calls[*expected].range.len()) expected = i;
      }
      ASSERT_EQ(call_at_offset(indexed, at), expected) << at;
      ASSERT_EQ(call_at_offset(scanned, at), expected) << at;
      ASSERT_EQ(call_at_cursor(indexed, at), call_at_cursor(scanned, at)) << at;
      ASSERT_EQ(active_parameter_at_offset(indexed, at), active_parameter_at_offset(scanned, at))
          << at;
      ASSERT_EQ(active_parameter_at_cursor(indexed, at), active_parameter_at_cursor(scanned, at))
          << at;
      ASSERT_EQ(parameter_hint_at(indexed, at), parameter_hint_at(scanned, at)) << at;
      ASSERT_EQ(parameter_hint_at_cursor(indexed, at), parameter_hint_at_cursor(scanned, at))
          << at;
      ASSERT_EQ(enclosing_function_symbol_at(indexed, at),
                enclosing_function_symbol_at(scanned, at))
          << at;
      ASSERT_EQ(this_type_at(indexed, at), this_type_at(scanned, at)) << at;
    }
  }
}

TEST(CallQuery, DeepNestingAndLongArgumentLists) {
  // Calls nested to a depth the parser accepts, and one call with many
  // arguments: the innermost call and the last argument are found.
  constexpr int depth = 400;
  std::string nested;
  for (int i = 0; i < depth; ++i) nested += "f(";
  nested += "x";
  nested += std::string(depth, ')');
  nested += ";";
  auto parse = zarn_syntax::parse_text(nested);
  FileHir hir = lowering::lower_file(parse);
  // 400 times `f(` takes 800 bytes, so offset 800 is the `x`. The innermost call starts two bytes
  // before it, at 399 * 2 = 798.
  auto inner = call_at_offset(hir, depth * 2);
  ASSERT_TRUE(inner);
  EXPECT_EQ(hir.calls[*inner].range.start, static_cast<TextSize>((depth - 1) * 2));

  std::string wide = "f(";
  constexpr int args = 20000;
  for (int i = 0; i < args; ++i) wide += i == 0 ? "a" : ", a";
  wide += ");";
  auto wide_parse = zarn_syntax::parse_text(wide);
  FileHir wide_hir = lowering::lower_file(wide_parse);
  // The text ends in `a);`, so the size less 3 is the offset of the last `a`. Indexes start at
  // zero, which makes it parameter 19999.
  EXPECT_EQ(active_parameter_at_offset(wide_hir, static_cast<TextSize>(wide.size() - 3)),
            static_cast<std::uint32_t>(args - 1));
}

}  // namespace
}  // namespace zarn_hir
