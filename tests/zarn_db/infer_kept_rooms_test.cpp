// Large files inferred one after another on one thread: the working tables
// of each inference take the rooms the last one left behind, whose pages
// still hold what it wrote. Every result must be what a thread that kept no
// room gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_base/table_rooms.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/infer.h"
#include "zarn_hir/lower.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using zarn_hir::FileHir;

FileTypeInference infer(const FileHir& hir) {
  const auto& catalog = builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  return infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
}

/// Calls enough for the call memo's tables to take mappings of their own:
/// of functions of one and two parameters, with arguments of a few types.
std::string many_calls(std::uint64_t seed) {
  zarn_test_support::Xorshift random{seed * 0x9E3779B97F4A7C15ull + 3};
  std::string out = "fn one(a) { return a; }\nfn two(a, b) { return [a, b]; }\n";
  const char* values[] = {"1", "\"s\"", "2.5", "true", "[1]", "#{k: 1}"};
  for (std::size_t i = 0; i < 90000; ++i) {
    const char* value = values[random.below(std::size(values))];
    out += random.below(2) == 0 ? "one(" + std::string(value) + ");\n"
                                : "two(" + std::string(value) + ", 1);\n";
  }
  return out;
}

TEST(InferKeptRooms, LargeFilesInTurnOnOneThreadAsOnFreshThreads) {
  // Large enough for tables of their own mapping (the call memo's and the
  // watches'), and different enough that a room's leftovers are wrong for
  // the next file.
  const FileHir first = testing::lower(zarn_bench::generate_source(std::size_t{1} << 20, 7) + many_calls(7));
  const FileHir second = testing::lower(zarn_bench::generate_source(std::size_t{1} << 19, 8) + many_calls(8));
  FileTypeInference first_fresh;
  FileTypeInference second_fresh;
  std::thread([&] { first_fresh = infer(first); }).join();
  std::thread([&] { second_fresh = infer(second); }).join();
  ASSERT_GT(first_fresh.rounds, 1u);

  std::thread([&] {
    const FileHir* order[] = {&first, &second, &first};
    for (const FileHir* hir : order) {
      const FileTypeInference& expected = hir == &first ? first_fresh : second_fresh;
      EXPECT_TRUE(infer(*hir) == expected) << (hir == &first ? "first" : "second");
      // The tables left rooms for the next inference.
      EXPECT_GT(zarn_base::kept_rooms().count, 0u);
    }
  }).join();
}

}  // namespace
}  // namespace zarn_db::infer
