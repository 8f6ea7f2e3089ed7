// Call hierarchy: functions, their callers and their callees.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_hir/model.h"
#include "zarn_vfs/vfs.h"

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

}  // namespace zarn_ide::navigation::call_hierarchy
