// A snapshot keeps a bounded number of each file's lookup tables: the
// least recently used are dropped and built again on demand, with the same
// answers as a snapshot that keeps them all.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/inference_view.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

TEST(BoundedFileCache, DropsTheLeastRecentlyUsed) {
  BoundedFileCache<int> cache(2);
  auto value = [](int v) { return std::make_shared<const int>(v); };
  const FileId a(1), b(2), c(3), d(4);
  EXPECT_EQ(cache.find(a), nullptr);
  EXPECT_EQ(*cache.emplace(a, value(10)), 10);
  EXPECT_EQ(*cache.emplace(b, value(20)), 20);
  // A stored value stays: the second one offered is not taken.
  EXPECT_EQ(*cache.emplace(a, value(11)), 10);
  // `a` was used last, so `b` goes when `c` comes.
  EXPECT_EQ(*cache.emplace(c, value(30)), 30);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find(b), nullptr);
  EXPECT_EQ(*cache.find(a), 10);
  // A read makes an entry recent too: `c` goes now.
  EXPECT_EQ(*cache.emplace(d, value(40)), 40);
  EXPECT_EQ(cache.find(c), nullptr);
  EXPECT_EQ(*cache.find(a), 10);
  EXPECT_EQ(*cache.find(d), 40);
  // A handed-out value outlives its entry.
  Shared<int> held = cache.find(a);
  cache.set_capacity(1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(d), nullptr);
  EXPECT_EQ(*held, 10);
  EXPECT_EQ(*cache.find(a), 10);

  // No bound.
  BoundedFileCache<int> unbounded(0);
  for (std::uint32_t i = 0; i < 100; ++i) (void)unbounded.emplace(FileId(i), value(static_cast<int>(i)));
  EXPECT_EQ(unbounded.size(), 100u);
  EXPECT_EQ(*unbounded.find(FileId(0)), 0);
}

TEST(BoundedFileCache, TinyBoundsAnswerLikeUnboundedCaches) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 24;
  shape.hub_importers = 8;
  AnalyzerDatabase db;
  ChangeReport report;
  for (const auto& file : zarn_bench::generate_workspace(shape)) {
    report.changes.push_back(FileChange{file.path, file.text, 1});
  }
  (void)db.apply_change_report(std::move(report));

  const DatabaseSnapshot unbounded = db.snapshot();
  unbounded.query_cache().index.set_capacity(0);
  unbounded.query_cache().identities.set_capacity(0);
  unbounded.query_cache().reference_tables.set_capacity(0);
  for (std::size_t capacity : {1u, 2u}) {
    SCOPED_TRACE(capacity);
    const DatabaseSnapshot bounded = db.snapshot();
    bounded.query_cache().index.set_capacity(capacity);
    bounded.query_cache().identities.set_capacity(capacity);
    bounded.query_cache().reference_tables.set_capacity(capacity);
    for (const auto& [file, analysis] : unbounded.analyses()) {
      SCOPED_TRACE(file.value);
      EXPECT_EQ(bounded.project_diagnostics(file), unbounded.project_diagnostics(file));
      // Navigation from names spread through the file.
      const auto& refs = analysis->hir->references;
      for (std::size_t i = 0; i < refs.size(); i += 1 + refs.size() / 12) {
        const auto at = refs.raw()[i].range.start;
        EXPECT_EQ(bounded.find_references(file, at), unbounded.find_references(file, at));
      }
      EXPECT_LE(bounded.query_cache().index.size(), capacity);
      EXPECT_LE(bounded.query_cache().identities.size(), capacity);
      EXPECT_LE(bounded.query_cache().reference_tables.size(), capacity);
    }
  }
  EXPECT_GT(unbounded.query_cache().index.size(), 2u);
}

}  // namespace
}  // namespace zarn_db::db
