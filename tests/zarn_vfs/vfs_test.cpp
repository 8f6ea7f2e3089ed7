/*
 * Pins down how paths are normalised, ordered, split and joined, then how the in-memory document
 * store uses the normalised form as its key. A path given to the store is reduced to one spelling,
 * which maps to a numeric id, and the id leads to the path, text and version. Ids count up from 0
 * and stay with a path through updates, but not through removal. Each test builds its own store,
 * so expected ids depend only on the calls within that test.
 */
#include "zarn_vfs/vfs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zarn_vfs/path.h"

namespace zarn_vfs {
namespace {

using path::normalize_lexical_path;
using path::normalize_path;

TEST(NormalizePath, FollowsTheLexicalRules) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"a/./b/../c", "a/c"},
      {"a/b/", "a/b"},
      {"a//b", "a/b"},
      {"../../x", "../../x"},
      {"a/../../x", "../x"},
      {"a/..", "."},
      {".", "."},
      {"", ""},
      {"/../x", "/x"},
      {"///a", "/a"},
      {"c:/Work/./a.zarn", "C:/Work/a.zarn"},
      {"c:/..", "C:/"},
      {"C:name", "C:name"},
      {"c:", "c:"},
      {"c:\\Work\\a.zarn", "C:/Work/a.zarn"},
      {"\\\\server\\share", "/server/share"},
      {"/a/./b//c/", "/a/b/c"},
      {"a/b/../../..", ".."},
      {"/", "/"},
      {"Dir/Name.ZARN", "Dir/Name.ZARN"},
      {"a\\b\\c", "a/b/c"},
      {"../a/../../b", "../../b"},
      {"c:/x/../y", "C:/y"},
      {"//a", "/a"},
  };
  // Every input here is valid UTF-8, so both functions must agree. They differ only once bytes
  // need replacing.
  for (const Case& c : cases) {
    // Adds the input to any failure message, since all cases share the same assertion lines.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_lexical_path(c.input), c.expected);
    EXPECT_EQ(normalize_path(c.input), c.expected);
    // Normalising twice changes nothing.
    EXPECT_EQ(normalize_lexical_path(normalize_lexical_path(c.input)), c.expected);
  }
}

TEST(NormalizePath, ReplacesInvalidUtf8) {
  // Each invalid byte becomes U+FFFD, encoded as EF BF BD. In the next case a lead byte cut off by
  // the end of the string also yields one replacement.
  EXPECT_EQ(normalize_path("a/\xFF.zarn"), "a/\xEF\xBF\xBD.zarn");
  EXPECT_EQ(normalize_path("a/\xC3"), "a/\xEF\xBF\xBD");
  // Valid multi-byte text passes unchanged.
  EXPECT_EQ(normalize_path("\xC3\xA9t\xC3\xA9/x"), "\xC3\xA9t\xC3\xA9/x");
}

TEST(ComparePaths, OrdersComponentByComponent) {
  // Byte order would put "a.b/c" first ('.' < '/').
  EXPECT_LT(path::compare_paths("a/b", "a.b/c"), 0);
  // A path that is a prefix of another sorts first, so a directory precedes its contents.
  EXPECT_LT(path::compare_paths("a", "a/b"), 0);
  EXPECT_EQ(path::compare_paths("a/b", "a/b"), 0);
  EXPECT_LT(path::compare_paths("/z", "a"), 0);
  EXPECT_GT(path::compare_paths("b", "a/z"), 0);
}

TEST(PathHelpers, ParentAndJoin) {
  EXPECT_EQ(path::parent("/w/src/main.zarn"), "/w/src");
  EXPECT_EQ(path::parent("/main.zarn"), "/");
  // The slash stays on a drive root, because "C:" alone is not treated as absolute. An empty
  // result means there is no parent to name, as for a bare file name or the root itself.
  EXPECT_EQ(path::parent("C:/main.zarn"), "C:/");
  EXPECT_EQ(path::parent("main.zarn"), "");
  EXPECT_EQ(path::parent("/"), "");
  EXPECT_EQ(path::join("/w", "lib.zarn"), "/w/lib.zarn");
  EXPECT_EQ(path::join("/", "lib.zarn"), "/lib.zarn");
  // An absolute second argument discards the base.
  EXPECT_EQ(path::join("/w", "/abs.zarn"), "/abs.zarn");
  EXPECT_EQ(path::join("", "lib.zarn"), "lib.zarn");
}

TEST(VirtualFileSystem, StoresOneDocumentPerNormalisedPath) {
  VirtualFileSystem vfs;
  FileId a = *vfs.set_file("a\\b.zarn", "one", 1);
  FileId b = *vfs.set_file("a/./b.zarn", "two", 2);
  // Both spellings reduce to "a/b.zarn", so the second call replaces text and version under id 0
  // instead of adding an entry.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, FileId(0));
  // Stops the test on null, as the lines below dereference the result.
  ASSERT_NE(vfs.file(a), nullptr);
  EXPECT_EQ(vfs.file(a)->path, "a/b.zarn");
  EXPECT_EQ(*vfs.file(a)->text, "two");
  EXPECT_EQ(vfs.file(a)->version, 2);
  EXPECT_EQ(vfs.size(), 1u);
  EXPECT_EQ(vfs.file_id("a//b.zarn"), a);
}

TEST(VirtualFileSystem, NeverReusesIds) {
  VirtualFileSystem vfs;
  FileId first = *vfs.set_file("/w/a.zarn", "x", 0);
  FileId other = *vfs.set_file("/w/b.zarn", "y", 0);
  EXPECT_EQ(vfs.remove_file("/w/a.zarn"), first);
  EXPECT_EQ(vfs.file_id("/w/a.zarn"), std::nullopt);
  EXPECT_EQ(vfs.file(first), nullptr);
  EXPECT_EQ(vfs.file_text(first), nullptr);
  FileId again = *vfs.set_file("/w/a.zarn", "x", 0);
  // The ids handed out are 0, 1 and then 2, so an id held from before the removal can't come to
  // mean the new document.
  EXPECT_GT(again, other);
  EXPECT_NE(again, first);
  EXPECT_EQ(vfs.next_id(), 3u);
}

TEST(VirtualFileSystem, RemovingAnUnknownPathChangesNothing) {
  VirtualFileSystem vfs;
  (void)vfs.set_file("/a.zarn", "x", 0);
  EXPECT_EQ(vfs.remove_file("/b.zarn"), std::nullopt);
  EXPECT_EQ(vfs.size(), 1u);
  EXPECT_EQ(vfs.next_id(), 1u);
}

TEST(VirtualFileSystem, InvalidBytesInLookupPathsAreDecodedLossily) {
  VirtualFileSystem vfs;
  FileId id = *vfs.set_file("/w/\xFF.zarn", "x", 0);
  // FF, FE and C0 each decode to U+FFFD, so the three spellings share one key and reach the same
  // document.
  EXPECT_EQ(vfs.file_id("/w/\xFE.zarn"), id);
  EXPECT_EQ(vfs.remove_file("/w/\xC0.zarn"), id);
}

TEST(VirtualFileSystem, TextsAreSharedNotCopied) {
  VirtualFileSystem vfs;
  FileId id = *vfs.set_file("/a.zarn", "text", 0);
  auto one = vfs.file_text(id);
  auto two = vfs.file_text(id);
  // Compares addresses, not contents: both calls hand out the same string object. Replacing the
  // document installs a new string, so holders of the old pointer keep reading "text".
  EXPECT_EQ(one.get(), two.get());
  (void)vfs.set_file("/a.zarn", "new", 1);
  EXPECT_EQ(*one, "text");
  EXPECT_EQ(*vfs.file_text(id), "new");
}

TEST(VirtualFileSystem, RefusesTextsPastTheOffsetRange) {
  // The limit is inclusive: 8 bytes fit and 9 are refused.
  VirtualFileSystem vfs(8);
  auto ok = vfs.set_file("/a.zarn", "12345678", 0);
  ASSERT_TRUE(ok);
  auto refused = vfs.set_file("/a.zarn", "123456789", 1);
  // Must stop here on success, because error() may be read only when the result holds no value.
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("/a.zarn"), std::string::npos);
  // The stored document is untouched, and a refused new path takes no id.
  EXPECT_EQ(*vfs.file_text(*ok), "12345678");
  EXPECT_FALSE(vfs.set_file("/b.zarn", "123456789", 0));
  EXPECT_EQ(vfs.next_id(), 1u);
}

TEST(VirtualFileSystem, CopiesAreIndependentSnapshots) {
  VirtualFileSystem vfs;
  FileId a = *vfs.set_file("/a.zarn", "a1", 1);
  VirtualFileSystem copy = vfs;
  (void)vfs.set_file("/a.zarn", "a2", 2);
  FileId b = *vfs.set_file("/b.zarn", "b", 0);
  EXPECT_EQ(vfs.remove_file("/a.zarn"), a);
  // The copy still resolves the id after the source has updated and then removed that document.
  EXPECT_EQ(*copy.file_text(a), "a1");
  EXPECT_EQ(copy.file_id("/b.zarn"), std::nullopt);
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(vfs.file_id("/b.zarn"), b);
  EXPECT_EQ(vfs.size(), 1u);
}

}  // namespace
}  // namespace zarn_vfs
