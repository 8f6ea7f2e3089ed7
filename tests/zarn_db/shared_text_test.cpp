// A change may hand its text over as a shared handle; the store keeps that
// handle instead of a copy, and the change compares and coalesces by text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

TEST(SharedTextChanges, TheStoreKeepsTheHandleAndTextsCompareByContent) {
  auto text = std::make_shared<const std::string>("fn f(a) { a + 1 }\n");
  FileChange shared{"/w/a.zarn", text, 1};
  FileChange plain{"/w/a.zarn", *text, 1};
  EXPECT_EQ(shared.content(), *text);
  EXPECT_EQ(shared, plain);
  FileChange other{"/w/a.zarn", "fn g() {}\n", 1};
  EXPECT_NE(shared, other);

  AnalyzerDatabase db;
  ChangeImpact first = db.apply_change_report(ChangeReport{{shared}, {}, std::nullopt});
  ASSERT_EQ(first.changed_files.size(), 1u);
  DatabaseSnapshot snap = db.snapshot();
  const FileId id = first.changed_files[0];
  EXPECT_EQ(snap.file_text(id), text);  // the same handle, not a copy
  ASSERT_NE(snap.hir(id), nullptr);
  EXPECT_EQ(snap.hir(id)->symbols.size(), 2u);  // f and a

  // The same text again at the same version, either way: nothing stored.
  EXPECT_TRUE(db.apply_change_report(ChangeReport{{plain}, {}, std::nullopt}).changed_files.empty());
  EXPECT_TRUE(db.apply_change_report(ChangeReport{{shared}, {}, std::nullopt}).changed_files.empty());
  // Another text at the same version replaces it; so does a coalesced pair
  // whose later change is shared.
  auto newer = std::make_shared<const std::string>("fn g() {}\n");
  ChangeImpact replaced = db.apply_change_report(
      ChangeReport{{FileChange{"/w/a.zarn", "let x = 1;\n", 2}, FileChange{"/w/a.zarn", newer, 2}}, {}, std::nullopt});
  EXPECT_EQ(replaced.changed_files, std::vector<FileId>{id});
  EXPECT_EQ(*db.snapshot().file_text(id), *newer);

  // A shared text over the size limit is refused like a plain one.
  AnalyzerDatabase small(8);
  ChangeImpact refused = small.apply_change_report(ChangeReport{{shared}, {}, std::nullopt});
  EXPECT_TRUE(refused.changed_files.empty());
  EXPECT_EQ(refused.refused_files.size(), 1u);
}

}  // namespace
}  // namespace zarn_db::db
