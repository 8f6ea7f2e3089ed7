/*
 * Checks how the client's settings value is turned into InitializeOptions. Each case holds the
 * JSON text and a function that applies the expected changes to a fresh set of defaults, and the
 * decoded options must equal the result as a whole. Unknown keys are ignored, but one value that
 * does not decode puts every setting back to its default.
 */
#include "zarn_lsp/runtime/stdio.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>

namespace zarn_lsp::runtime::stdio {
namespace {

using Json = nlohmann::json;

TEST(ServerSettings, DecodesOrFallsBackToAllDefaults) {
  // An `expect` that does nothing means the answer is all defaults, either because the input was
  // rejected or because it named no known setting.
  struct Case {
    std::string_view name;
    // Kept as text and parsed in the loop, so that cases such as a repeated key can be written
    // down at all.
    std::string_view json;  // the value as the client wrote it
    std::function<void(InitializeOptions&)> expect;  // changes from the defaults
  };
  // The cases rest on a few rules. A `zarn` entry, even one of the wrong type, hides the top-level
  // settings. A record may also come as an array in field order, where missing entries keep their
  // defaults and surplus ones are an error. In the case with length "80" as a string, the valid
  // `variables: false` beside it is dropped too.
  const Case cases[] = {
      {"zarn entry", R"({"zarn":{"formatting":{"maxLineLength":80}}})",
       [](auto& o) { o.formatting.max_line_length = 80; }},
      {"top level", R"({"formatting":{"maxLineLength":80}})",
       [](auto& o) { o.formatting.max_line_length = 80; }},
      {"only the zarn entry is read",
       R"({"zarn":{"inlayHints":{"parameters":false}},"formatting":{"maxLineLength":80}})",
       [](auto& o) { o.inlay_hints.parameters = false; }},
      {"string length discards everything", R"({"formatting":{"maxLineLength":"80"},"inlayHints":{"variables":false}})",
       [](auto&) {}},
      {"snake case enum", R"({"formatting":{"containerLayout":"prefer_single_line"}})", [](auto&) {}},
      {"null switch", R"({"inlayHints":{"returnTypes":null}})", [](auto&) {}},
      {"repeated key: the later counts", R"({"formatting":{"maxLineLength":80,"maxLineLength":90}})",
       [](auto& o) { o.formatting.max_line_length = 90; }},
      {"other tools' keys", R"({"editor.tabSize":4,"python":{"x":1}})", [](auto&) {}},
      {"null", "null", [](auto&) {}},
      {"array by position", R"({"inlayHints":[false]})", [](auto& o) { o.inlay_hints.variables = false; }},
      {"array with surplus entries", R"({"inlayHints":[false,true,true,true]})", [](auto&) {}},
      {"top-level array", R"([{"returnTypes":false},{"finalNewline":false}])",
       [](auto& o) {
         // By position, the first array entry is the inlay hints and the second the formatting.
         o.inlay_hints.return_types = false;
         o.formatting.final_newline = false;
       }},
      {"every field",
       R"({"inlayHints":{"variables":false,"parameters":false,"returnTypes":false},
           "formatting":{"maxLineLength":18446744073709551615,"trailingCommas":false,"finalNewline":false,
                         "containerLayout":"preferMultiLine","importSortOrder":"modulePath"}})",
       [](auto& o) {
         o.inlay_hints = {false, false, false};
         // 18446744073709551615 is the largest unsigned 64-bit value and is still accepted. A
         // later case with one more is not.
         o.formatting = {18446744073709551615u, false, false, InitializeContainerLayoutStyle::PreferMultiLine,
                         InitializeImportSortOrder::ModulePath};
       }},
      {"enum as a one-entry object", R"({"formatting":{"containerLayout":{"preferSingleLine":null}}})",
       [](auto& o) { o.formatting.container_layout = InitializeContainerLayoutStyle::PreferSingleLine; }},
      {"enum object with a value", R"({"formatting":{"containerLayout":{"preferSingleLine":1}}})",
       [](auto&) {}},
      {"enum in other case", R"({"formatting":{"importSortOrder":"ModulePath"}})", [](auto&) {}},
      {"negative length", R"({"formatting":{"maxLineLength":-1}})", [](auto&) {}},
      {"fractional length", R"({"formatting":{"maxLineLength":80.5}})", [](auto&) {}},
      {"length past 64 bits", R"({"formatting":{"maxLineLength":18446744073709551616}})", [](auto&) {}},
      {"nested object is null", R"({"formatting":null})", [](auto&) {}},
      {"zarn entry not an object", R"({"zarn":true,"formatting":{"maxLineLength":80}})", [](auto&) {}},
      {"a bare string", R"("zarn")", [](auto&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitializeOptions expected;
    c.expect(expected);
    // Comparing whole records also catches a setting that changed without being named in the case.
    EXPECT_EQ(server_settings_from_value(Json::parse(c.json)), expected);
  }
}

}  // namespace
}  // namespace zarn_lsp::runtime::stdio
