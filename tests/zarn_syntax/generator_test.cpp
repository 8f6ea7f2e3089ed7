// The benchmark generators write the same files under every compiler and at
// every optimisation level: the tests and the benchmark figures of a g++ build
// and of a clang++ build read the same inputs. Each case pins one generated
// text by its FNV-1a 64 hash; the cases are small and together reach every
// statement, expression and literal form of both generator modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "workspace_corpus.h"

namespace zarn_syntax {
namespace {

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string hex(std::uint64_t h) {
  char buffer[19];
  std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

std::vector<zarn_bench::ImportedModule> two_imports() {
  return {{"left", zarn_bench::declared_public_functions(5)}, {"right", zarn_bench::declared_public_functions(6)}};
}

// The workspace as one text: every path followed by its file.
std::string small_workspace() {
  zarn_bench::WorkspaceShape shape;
  shape.files = 6;
  shape.bytes_per_file = 2000;
  shape.hub_importers = 2;
  shape.imports_per_file = 2;
  shape.seed = 3;
  std::string out;
  for (const zarn_bench::WorkspaceFile& file : zarn_bench::generate_workspace(shape)) {
    out += file.path + "\n" + file.text;
  }
  return out;
}

std::string public_functions(std::uint64_t number) {
  std::string out;
  for (const zarn_bench::PublicFunction& f : zarn_bench::declared_public_functions(number)) {
    out += f.name + "/" + std::to_string(f.arity) + "\n";
  }
  return out;
}

TEST(Generator, WritesTheSameFilesUnderEveryCompiler) {
  struct Case {
    const char* what;
    std::string (*make)();
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"free names, 4 KiB, number 1", [] { return zarn_bench::generate_source(4 << 10, 1); }, 0x2414e09bb222e134ull},
      {"free names, 4 KiB, number 2", [] { return zarn_bench::generate_source(4 << 10, 2); }, 0x88bb546fa0a72880ull},
      {"free names, 24 KiB, number 4", [] { return zarn_bench::generate_source(24 << 10, 4); }, 0x65ba95365897792bull},
      {"declared names, 16 KiB, no imports", [] { return zarn_bench::generate_declared_source(16 << 10, 3, {}); }, 0x0b84d0aaa310405eull},
      {"declared names, 16 KiB, two imports",
       [] { return zarn_bench::generate_declared_source(16 << 10, 8, two_imports()); }, 0xc55f6ff757df8ec4ull},
      {"public functions of number 7", [] { return public_functions(7); }, 0xbc20af74a9285a5dull},
      {"workspace of 6 files", small_workspace, 0x8d9b0e6de08f7d4dull},
  };
  for (const Case& c : cases) {
    const std::string text = c.make();
    EXPECT_EQ(hex(fnv1a(text)), hex(c.hash)) << c.what << "; the file starts:\n" << text.substr(0, 300);
  }
}

}  // namespace
}  // namespace zarn_syntax
