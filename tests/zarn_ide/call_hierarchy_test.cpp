/*
 * Checks the call hierarchy from a cursor position to callers and callees across two files. A
 * position is first turned into an item by `prepare_call_hierarchy`, and that item is then handed
 * to `incoming_calls` or `outgoing_calls`. The item carries its own name, file and ranges, so it
 * can go stale between the two steps; the last test changes those fields and expects empty
 * answers. Results are compared as text cut out of the files rather than as offsets, so the
 * fixture can be edited without recounting bytes.
 */
#include "zarn_ide/navigation/call_hierarchy.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "workspace_fixture.h"

namespace zarn_ide::navigation::call_hierarchy {
namespace {

using testing::WorkspaceFixture;

// The file must belong to the workspace, since its text is dereferenced unchecked. Passing the
// wrong file does not have to fail here; it may just cut out unrelated text, so callers have to
// pair each range with the right file.
std::string text_of(const WorkspaceFixture& w, zarn_vfs::FileId file, zarn_base::TextRange range) {
  return std::string(zarn_base::slice(*w.snapshot.file_text(file), range));
}

// `name (container) in path, focus "text"`.
std::string describe(const WorkspaceFixture& w, const CallHierarchyItem& item) {
  std::ostringstream out;
  out << item.name;
  if (item.container_name) out << " (" << *item.container_name << ")";
  out << " in " << *w.snapshot.normalized_path(item.file_id) << " focus \"" << text_of(w, item.file_id, item.focus_range)
      << "\" kind " << item.kind;
  // Runs for each item printed, so the tests also check that the name range lies inside the range
  // of the whole function.
  EXPECT_TRUE(item.full_range.contains_range(item.focus_range));
  return out.str();
}

// `inner` calls `helper` twice through the module path, `unused` calls it once by its bare name,
// and `other` calls `top` twice. The repeated calls show that call sites are grouped per function
// instead of giving one entry each. Changing a call here changes the expected lists below.
constexpr std::string_view kCalls = R"(//- /w/main.zarn
import "lib" as lib;
fn top() {
  fn inner(x) { lib::helper(x) + lib::helper(x) }
  inner(1)
}
fn other() { top(); top() }
//- /w/lib.zarn
export fn helper(v) { v }
fn unused() { helper(2) }
)";

TEST(CallHierarchy, PrepareNamesAndContainers) {
  WorkspaceFixture w(kCalls);
  const std::string& text = w.fixture.text();
  // Finds the first occurrence of the needle and moves `delta` bytes into it, so that the offset
  // lands inside a name: `fn top` plus 4 is the `o`. The needle has to occur in the text, as a
  // failed search is not caught.
  auto items_at = [&](std::string_view needle, std::size_t delta) {
    std::vector<std::string> out;
    auto offset = static_cast<std::uint32_t>(text.find(needle) + delta);
    for (const auto& item : prepare_call_hierarchy(w.snapshot, w.file, offset)) out.push_back(describe(w, item));
    return out;
  };
  EXPECT_EQ(items_at("fn top", 4), (std::vector<std::string>{"top in /w/main.zarn focus \"top\" kind Function"}));
  EXPECT_EQ(items_at("fn inner", 4),
            (std::vector<std::string>{"inner (top) in /w/main.zarn focus \"inner\" kind Function"}));
  // With the semicolon the needle skips the declaration and finds the first call in `other`. A
  // call gives the same item as the declaration does.
  EXPECT_EQ(items_at("top();", 1), (std::vector<std::string>{"top in /w/main.zarn focus \"top\" kind Function"}));
  // From the call in `main.zarn` the item leads to the declaration in `lib.zarn`.
  EXPECT_EQ(items_at("helper(x)", 2),
            (std::vector<std::string>{"helper in /w/lib.zarn focus \"helper\" kind Function"}));
  EXPECT_TRUE(items_at("import", 1).empty());
  EXPECT_TRUE(prepare_call_hierarchy(w.snapshot, zarn_vfs::FileId(99), 0).empty());
}

TEST(CallHierarchy, IncomingAndOutgoingCalls) {
  WorkspaceFixture w(kCalls);
  const std::string& text = w.fixture.text();
  auto item_at = [&](std::string_view needle, std::size_t delta) {
    auto items = prepare_call_hierarchy(w.snapshot, w.file, static_cast<std::uint32_t>(text.find(needle) + delta));
    // An ASSERT macro cannot be used in a lambda that returns a value, so this only records the
    // failure. The next line then returns an empty item instead of reading the front of an empty
    // list.
    EXPECT_EQ(items.size(), 1u) << needle;
    return items.empty() ? CallHierarchyItem{} : items.front();
  };

  // Callers of helper across files; the call sites lie in the caller's file.
  std::vector<std::string> incoming;
  for (const auto& call : incoming_calls(w.snapshot, item_at("helper(x)", 2))) {
    std::string line = describe(w, call.from) + ":";
    // Each range covers the callee as written at the call, so it reads `lib::helper` in
    // `main.zarn` and plain `helper` inside `lib.zarn`.
    for (auto range : call.ranges) line += " " + text_of(w, call.from.file_id, range);
    incoming.push_back(line);
  }
  // In the database's order, ranges copied as they come.
  EXPECT_EQ(incoming, (std::vector<std::string>{
                          "unused in /w/lib.zarn focus \"unused\" kind Function: helper",
                          "inner (top) in /w/main.zarn focus \"inner\" kind Function: lib::helper lib::helper",
                      }));

  // Callees of inner: the call sites lie in inner's file, not helper's.
  std::vector<std::string> outgoing;
  for (const auto& call : outgoing_calls(w.snapshot, item_at("fn inner", 4))) {
    std::string line = describe(w, call.to) + ":";
    // The ranges are read from the caller's file, not from `call.to.file_id`. Using the callee's
    // file would slice `lib.zarn` with offsets that belong to `main.zarn`.
    for (auto range : call.ranges) line += " " + text_of(w, w.file, range);
    outgoing.push_back(line);
  }
  EXPECT_EQ(outgoing,
            (std::vector<std::string>{"helper in /w/lib.zarn focus \"helper\" kind Function: lib::helper lib::helper"}));

  // Both calls in `other` end up in one entry with two ranges, hence the `x2`.
  std::vector<std::string> callers_of_top;
  for (const auto& call : incoming_calls(w.snapshot, item_at("fn top", 4))) {
    callers_of_top.push_back(describe(w, call.from) + " x" + std::to_string(call.ranges.size()));
  }
  EXPECT_EQ(callers_of_top, (std::vector<std::string>{"other in /w/main.zarn focus \"other\" kind Function x2"}));
}

TEST(CallHierarchy, AStaleItemFindsNoIdentity) {
  WorkspaceFixture w(kCalls);
  const std::string& text = w.fixture.text();
  auto items = prepare_call_hierarchy(w.snapshot, w.file, static_cast<std::uint32_t>(text.find("fn top") + 4));
  ASSERT_EQ(items.size(), 1u);
  // The untouched item must be found first; otherwise the failures below would prove nothing about
  // the changed fields.
  ASSERT_TRUE(call_hierarchy_identity(w.snapshot, items[0]).has_value());
  EXPECT_EQ(call_hierarchy_identity(w.snapshot, items[0])->name, "top");

  CallHierarchyItem renamed = items[0];
  renamed.name = "top2";  // the function got another name since
  EXPECT_FALSE(call_hierarchy_identity(w.snapshot, renamed).has_value());
  EXPECT_TRUE(incoming_calls(w.snapshot, renamed).empty());
  EXPECT_TRUE(outgoing_calls(w.snapshot, renamed).empty());

  CallHierarchyItem moved = items[0];
  moved.focus_range.start += 1;  // the function moved since
  moved.focus_range.end += 1;
  // Both ends move by one, so the range keeps its length of three bytes but no longer starts at
  // the `t` of `top`. Name and file still match, which shows that position counts as well.
  EXPECT_FALSE(call_hierarchy_identity(w.snapshot, moved).has_value());
  EXPECT_TRUE(incoming_calls(w.snapshot, moved).empty());

  CallHierarchyItem elsewhere = items[0];
  elsewhere.file_id = zarn_vfs::FileId(1234);
  EXPECT_FALSE(call_hierarchy_identity(w.snapshot, elsewhere).has_value());
}

}  // namespace
}  // namespace zarn_ide::navigation::call_hierarchy
