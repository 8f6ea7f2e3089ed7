// Completion inputs, project diagnostics and auto-import on files with
// long chains and deep nesting: each answers (no crash, no hang) at k and
// 2k steps. Every call of a chain once asked the workspace symbols at the
// shared callee start, and every unresolved name of an operator chain
// scanned the reference table: both were quadratic.
#include <gtest/gtest.h>

#include <string>

#include "query_workspace.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::QueryWorkspace;

struct Shape {
  const char* name;
  std::string (*make)(std::size_t steps);
};

std::string field_chain(std::size_t steps) {
  std::string text = "let a = #{ b: 1 };\nlet x = a";
  for (std::size_t i = 0; i < steps; ++i) text += ".b";
  return text + ".";
}

std::string call_chain(std::size_t steps) {
  std::string text = "fn f() { f }\nlet x = f";
  for (std::size_t i = 0; i < steps; ++i) text += "()";
  return text + ".";
}

std::string path_chain(std::size_t steps) {
  std::string text = "import \"lib\" as m;\nlet x = m";
  for (std::size_t i = 0; i < steps; ++i) text += "::a";
  return text + "::";
}

std::string nested_parens(std::size_t steps) {
  return "let x = " + std::string(steps, '(') + "a" + std::string(steps, ')') + ".";
}

std::string operator_chain(std::size_t steps) {
  std::string text = "let x = undefined_name";
  for (std::size_t i = 0; i < steps; ++i) text += " + y";
  return text + ";\nx.";
}

TEST(QueriesAtScale, LongChainsAndDeepNestingAnswer) {
  const Shape shapes[] = {
      {"field chain", field_chain},
      {"call chain", call_chain},
      {"module path chain", path_chain},
      {"nested parentheses", nested_parens},
      {"operator chain", operator_chain},
  };
  for (const Shape& shape : shapes) {
    for (std::size_t steps : {std::size_t(15000), std::size_t(30000)}) {
      const std::string main = shape.make(steps);
      QueryWorkspace ws("//- /w/main.zarn\n" + main + "\n//- /w/lib.zarn\nfn g() { 1 }\n");
      ws.warm("/w/main.zarn");
      auto snapshot = ws.snapshot();
      const FileId file = ws.id("/w/main.zarn");
      const auto end = static_cast<std::uint32_t>(main.size());
      EXPECT_TRUE(snapshot.completion_inputs(file, end).has_value()) << shape.name << " " << steps;
      EXPECT_TRUE(snapshot.completion_inputs(file, end / 2).has_value()) << shape.name << " " << steps;
      (void)snapshot.project_diagnostics(file);
      (void)snapshot.auto_import_candidates(file, end - 1);
      (void)snapshot.auto_import_candidates(file, 10);
      (void)snapshot.imported_module_completions(file, {"m", "m", "m"});
    }
  }
}

}  // namespace
}  // namespace zarn_db::db
