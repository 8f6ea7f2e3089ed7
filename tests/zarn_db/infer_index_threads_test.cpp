// The per-file index built with parts on threads beside the calling one is
// the index the one-thread build gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/file_index.h"

namespace zarn_db::infer {
namespace {

using testing::lower;
using zarn_hir::FileHir;

/// Whether two indexes are equal, naming the tables of the parts built
/// beside that differ.
bool same_index(const FileIndex& threaded, const FileIndex& plain) {
  EXPECT_EQ(threaded.flow, plain.flow);
  EXPECT_EQ(threaded.object_field_begin, plain.object_field_begin);
  EXPECT_EQ(threaded.object_field_ids, plain.object_field_ids);
  EXPECT_EQ(threaded.object_field_ids_by_name, plain.object_field_ids_by_name);
  EXPECT_EQ(threaded.named_scope_begin, plain.named_scope_begin);
  EXPECT_EQ(threaded.named_scope_list, plain.named_scope_list);
  EXPECT_EQ(threaded.named_entries, plain.named_entries);
  EXPECT_EQ(threaded.overload_list, plain.overload_list);
  EXPECT_EQ(threaded.overload_list_ids, plain.overload_list_ids);
  EXPECT_EQ(threaded.path_names, plain.path_names);
  EXPECT_EQ(threaded.break_values, plain.break_values);
  EXPECT_EQ(threaded.link, plain.link);
  return threaded == plain;
}

// Generated files of several sizes, with expressions in lowering order and
// with two trading ranges (so that the flow sweep sorts everything), built
// with one to more threads than there are parts and with short stretches.
TEST(InferIndexThreads, IndexOnThreadsIsTheOneThreadIndex) {
  struct Case {
    const char* what;
    std::size_t bytes;
    std::uint64_t seed;
    double moved_at;  // where two expressions trade ranges; < 0 for none
    bool breaks = false;  // loops breaking with values before and after the generated text
  };
  for (const Case& c : {Case{"empty", 0, 1, -1.0}, Case{"small", 600, 3, -1.0},
                        Case{"in order", 40000, 7, -1.0}, Case{"in order, larger", 160000, 9, -1.0},
                        Case{"out of order early", 40000, 8, 0.05},
                        Case{"out of order late", 160000, 10, 0.9},
                        Case{"break values", 40000, 11, -1.0, true}}) {
    SCOPED_TRACE(c.what);
    std::string source = zarn_bench::generate_source(c.bytes, c.seed);
    if (c.breaks) {
      // Values of one range in both halves of the expressions, and two
      // expressions of one range (a parenthesis and its inner name).
      std::string loops;
      for (int k = 0; k < 200; ++k) {
        loops += "fn b" + std::to_string(k) + "(c) { let m = loop { loop { break (c); } if c { break " +
                 std::to_string(k) + "; } break \"s\"; }; while c { break; } return m; }\n";
      }
      source = loops + source + loops;
    }
    FileHir hir = lower(source);
    if (c.moved_at >= 0) {
      ASSERT_GT(hir.exprs.size(), 1000u);
      const auto at = static_cast<std::uint32_t>(c.moved_at * static_cast<double>(hir.exprs.size()));
      std::swap(hir.exprs[zarn_hir::ExprId(at)].range, hir.exprs[zarn_hir::ExprId(at + 40)].range);
    }
    for (const std::size_t stretch : {std::size_t{1024}, std::size_t{7}}) {
      const FileIndex plain = build_file_index(hir, stretch);
      if (c.breaks) {
        ASSERT_GT(plain.break_values.size(), 1000u);
      }
      for (const std::size_t extra : {1, 2, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << "stretch " << stretch << ", threads " << extra);
        EXPECT_TRUE(same_index(build_file_index(hir, stretch, BuildThreads{extra, 0}), plain));
      }
    }
  }
}

// Below the least size, and without threads, the build takes the
// one-thread path: the same index either way.
TEST(InferIndexThreads, SmallFilesAndNoThreadsKeepTheOneThreadPath) {
  const FileHir hir = lower(zarn_bench::generate_source(20000, 4));
  const FileIndex plain = build_file_index(hir, 1024);
  EXPECT_TRUE(same_index(build_file_index(hir, 1024, BuildThreads{3, hir.exprs.size() + 1}), plain));
  EXPECT_TRUE(same_index(build_file_index(hir, 1024, BuildThreads{0, 0}), plain));
  EXPECT_TRUE(same_index(build_file_index(hir), plain));
  EXPECT_FALSE((BuildThreads{0, 0}.take(100)));
  EXPECT_FALSE((BuildThreads{2, 101}.take(100)));
  EXPECT_TRUE((BuildThreads{2, 100}.take(100)));
}

}  // namespace
}  // namespace zarn_db::infer
