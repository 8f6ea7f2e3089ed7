// The per-file index built with parts on threads of their own is the index
// the one-thread build gives, and a part that fails on its thread is run
// again on the calling one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/side_part.h"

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
  };
  for (const Case& c : {Case{"empty", 0, 1, -1.0}, Case{"small", 600, 3, -1.0},
                        Case{"in order", 40000, 7, -1.0}, Case{"in order, larger", 160000, 9, -1.0},
                        Case{"out of order early", 40000, 8, 0.05},
                        Case{"out of order late", 160000, 10, 0.9}}) {
    SCOPED_TRACE(c.what);
    FileHir hir = lower(zarn_bench::generate_source(c.bytes, c.seed));
    if (c.moved_at >= 0) {
      ASSERT_GT(hir.exprs.size(), 1000u);
      const auto at = static_cast<std::uint32_t>(c.moved_at * static_cast<double>(hir.exprs.size()));
      std::swap(hir.exprs[zarn_hir::ExprId(at)].range, hir.exprs[zarn_hir::ExprId(at + 40)].range);
    }
    for (const std::size_t stretch : {std::size_t{1024}, std::size_t{7}}) {
      const FileIndex plain = build_file_index(hir, stretch);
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

// A part run beside, or at `join` when it was not started beside or threw
// on its thread; a failure on the calling thread reaches the caller.
TEST(InferIndexThreads, SidePartRunsAgainHereWhenItFailsBeside) {
  struct Case {
    const char* what;
    bool beside;
    int failures;  // runs that throw before one succeeds
    int runs;      // runs expected by the end of `join`
    bool beside_thread_ran;
    bool join_throws;
  };
  for (const Case& c : {Case{"here", false, 0, 1, false, false},
                        Case{"beside", true, 0, 1, true, false},
                        Case{"failing beside", true, 1, 2, true, false},
                        Case{"failing here too", true, 2, 2, true, true},
                        Case{"failing here", false, 1, 1, false, true}}) {
    SCOPED_TRACE(c.what);
    const std::thread::id caller = std::this_thread::get_id();
    int runs = 0;
    bool ran_beside = false;
    std::vector<int> result;
    SidePart part;
    part.start(
        [&] {
          ++runs;
          if (std::this_thread::get_id() != caller) ran_beside = true;
          result.clear();
          if (runs <= c.failures) {
            result.push_back(-1);
            throw std::runtime_error("part failed");
          }
          result.push_back(runs);
        },
        c.beside);
    if (c.join_throws) {
      EXPECT_THROW(part.join(), std::runtime_error);
    } else {
      part.join();
      EXPECT_EQ(result, std::vector<int>{runs});
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(ran_beside, c.beside_thread_ran);
    // Once joined, the part is not run again.
    part.join();
    EXPECT_EQ(runs, c.runs);
  }
}

// A caller that unwinds before `join` waits for the part on the way out.
TEST(InferIndexThreads, SidePartIsJoinedWhenTheCallerUnwinds) {
  std::vector<int> written;
  try {
    SidePart part;
    part.start([&] { written.assign(1000, 1); }, true);
    throw std::runtime_error("caller failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(written.size(), 1000u);
}

}  // namespace
}  // namespace zarn_db::infer
