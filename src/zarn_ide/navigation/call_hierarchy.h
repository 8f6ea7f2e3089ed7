// Call hierarchy: functions, their callers and their callees.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/model.h"
#include "zarn_vfs/vfs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn_ide::navigation::call_hierarchy {

struct CallHierarchyItem {
  std::string name;
  std::optional<std::string> container_name;
  /// The whole declaration.
  zarn_base::TextRange full_range;
  /// The name.
  zarn_base::TextRange focus_range;
  zarn_vfs::FileId file_id;
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Function;

  friend bool operator==(const CallHierarchyItem&, const CallHierarchyItem&) = default;
};

struct IncomingCall {
  /// The calling function.
  CallHierarchyItem from;
  /// The call sites inside it, in its file.
  std::vector<zarn_base::TextRange> ranges;

  friend bool operator==(const IncomingCall&, const IncomingCall&) = default;
};

struct OutgoingCall {
  /// The called function.
  CallHierarchyItem to;
  /// The call sites, in the file of the item whose calls were asked.
  std::vector<zarn_base::TextRange> ranges;

  friend bool operator==(const OutgoingCall&, const OutgoingCall&) = default;
};

/// The items of the callable at `offset`, from the database's items.
std::vector<CallHierarchyItem> prepare_call_hierarchy(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                      zarn_vfs::FileId file, std::uint32_t offset);
/// The identity behind an item the editor sent back: the database's item at
/// the start of its focus range with the same focus range and name; none
/// when the function got another name or moved since.
std::optional<zarn_hir::FileBackedSymbolIdentity> call_hierarchy_identity(
    const zarn_db::db::DatabaseSnapshot& snapshot, const CallHierarchyItem& item);
/// The callers of the item's function, each with its call sites.
std::vector<IncomingCall> incoming_calls(const zarn_db::db::DatabaseSnapshot& snapshot, const CallHierarchyItem& item);
/// The functions the item's function calls, each with the call sites in the
/// item's file.
std::vector<OutgoingCall> outgoing_calls(const zarn_db::db::DatabaseSnapshot& snapshot, const CallHierarchyItem& item);
/// The IDE item of a database item.
CallHierarchyItem call_hierarchy_item(const zarn_db::LocatedCallHierarchyItem& item);

}  // namespace zarn_ide::navigation::call_hierarchy
