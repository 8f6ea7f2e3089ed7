/*
 * Converts the database's call hierarchy records into the items handed to the editor, and back
 * again when calls are asked for. An item does not carry the full identity the call queries need,
 * so incoming_calls and outgoing_calls first look it up again through call_hierarchy_identity. An
 * item that no longer matches gives an empty list.
 */
#include "zarn_ide/navigation/call_hierarchy.h"

#include <utility>

namespace zarn_ide::navigation::call_hierarchy {

CallHierarchyItem call_hierarchy_item(const zarn_db::LocatedCallHierarchyItem& item) {
  CallHierarchyItem out;
  out.name = item.identity.name;
  // Only the last part of the path is kept: a path of "a", "b" gives "b", and an empty path leaves
  // container_name unset.
  if (!item.identity.container_path.empty()) out.container_name = item.identity.container_path.back();
  out.full_range = item.full_range;
  out.focus_range = item.focus_range;
  out.file_id = item.file_id;
  out.kind = item.identity.kind;
  return out;
}

std::vector<CallHierarchyItem> prepare_call_hierarchy(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                      zarn_vfs::FileId file, std::uint32_t offset) {
  std::vector<CallHierarchyItem> out;
  for (const auto& item : snapshot.prepare_call_hierarchy(file, offset)) out.push_back(call_hierarchy_item(item));
  return out;
}

std::optional<zarn_hir::FileBackedSymbolIdentity> call_hierarchy_identity(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                          const CallHierarchyItem& item) {
  for (auto& candidate : snapshot.prepare_call_hierarchy(item.file_id, item.focus_range.start)) {
    // The range alone would accept a function renamed to a name of equal length in the same place;
    // the name alone would accept one that shifted slightly, say from [10, 13) to [9, 12).
    if (candidate.focus_range == item.focus_range && candidate.identity.name == item.name) {
      return std::move(candidate.identity);
    }
  }
  return std::nullopt;
}

std::vector<IncomingCall> incoming_calls(const zarn_db::db::DatabaseSnapshot& snapshot, const CallHierarchyItem& item) {
  std::vector<IncomingCall> out;
  auto identity = call_hierarchy_identity(snapshot, item);
  if (!identity) return out;
  for (const auto& call : snapshot.incoming_calls(*identity)) {
    IncomingCall converted{call_hierarchy_item(call.from), {}};
    // A caller without recorded ranges is still listed, with an empty range list.
    if (call.ranges) converted.ranges = *call.ranges;
    out.push_back(std::move(converted));
  }
  return out;
}

std::vector<OutgoingCall> outgoing_calls(const zarn_db::db::DatabaseSnapshot& snapshot, const CallHierarchyItem& item) {
  std::vector<OutgoingCall> out;
  auto identity = call_hierarchy_identity(snapshot, item);
  if (!identity) return out;
  for (const auto& call : snapshot.outgoing_calls(*identity)) {
    OutgoingCall converted{call_hierarchy_item(call.to), {}};
    // As with callers, missing ranges leave the list empty and keep the callee.
    if (call.ranges) converted.ranges = *call.ranges;
    out.push_back(std::move(converted));
  }
  return out;
}

}  // namespace zarn_ide::navigation::call_hierarchy
