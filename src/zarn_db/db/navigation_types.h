// The records the navigation queries of a snapshot answer with: navigation
// targets, reference sites, object-map field declarations and hovers, call
// hierarchy items and calls, rename plans and their issues. Plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zarn_db/workspace.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/model.h"
#include "zarn_hir/rename.h"

namespace zarn_db {

/// One place navigation leads to.
struct LocatedNavigationTarget {
  FileId file_id;
  /// The symbol the target belongs to; 0 for an expression without owner.
  zarn_hir::SymbolId symbol;
  zarn_hir::TextRange full_range;
  /// The part to select.
  zarn_hir::TextRange focus_range;
  /// `Variable` when there is no symbol.
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Variable;

  friend bool operator==(const LocatedNavigationTarget&, const LocatedNavigationTarget&) = default;
};

/// One site of a reference or edit list.
struct LocatedReference {
  FileId file_id;
  /// The name at the site.
  zarn_hir::TextRange range;
  /// 0: a declaration site (the symbol's or field's own name); 1: a use.
  std::uint8_t kind = 0;

  friend bool operator==(const LocatedReference&, const LocatedReference&) = default;
};

struct ProjectReferences {
  std::vector<LocatedSymbolIdentity> declarations;
  std::vector<LocatedReference> references;

  friend bool operator==(const ProjectReferences&, const ProjectReferences&) = default;
};

/// One field of an object-map literal, as a declaration of that field.
/// Identified by (file, range start, range end).
struct ObjectFieldDecl {
  std::string name;
  /// The symbol holding the object, in the declaration's file.
  std::optional<zarn_hir::SymbolId> owner;
  std::optional<zarn_hir::ExprId> value;
  FileId file_id;
  /// The field's name token (a quoted name with its quotes).
  zarn_hir::TextRange range;
  /// The owner's kind; none without owner.
  std::optional<zarn_hir::SymbolKind> kind;

  friend bool operator==(const ObjectFieldDecl&, const ObjectFieldDecl&) = default;
};

struct ObjectFieldHover {
  std::string name;
  /// The owners' field doc descriptions, sorted, joined by a blank line.
  std::optional<std::string> documentation;
  /// Join of the documented field types.
  std::optional<zarn_hir::TypeRef> declared_type;
  /// Join of the inferred types of the field values.
  std::optional<zarn_hir::TypeRef> inferred_type;
  /// The first declaration's range.
  zarn_hir::TextRange range;

  friend bool operator==(const ObjectFieldHover&, const ObjectFieldHover&) = default;
};

/// One function of the call hierarchy.
struct LocatedCallHierarchyItem {
  zarn_hir::FileBackedSymbolIdentity identity;
  zarn_hir::SymbolId symbol;
  zarn_hir::TextRange full_range;
  zarn_hir::TextRange focus_range;
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Function;
  FileId file_id;

  friend bool operator==(const LocatedCallHierarchyItem&, const LocatedCallHierarchyItem&) = default;
};

struct LocatedIncomingCall {
  /// The calling function.
  LocatedCallHierarchyItem from;
  /// The calls inside `from`, in its file, ascending by (start, end).
  std::shared_ptr<const std::vector<zarn_hir::TextRange>> ranges;

  friend bool operator==(const LocatedIncomingCall& a, const LocatedIncomingCall& b) {
    return a.from == b.from && (a.ranges == b.ranges || (a.ranges && b.ranges && *a.ranges == *b.ranges));
  }
};

struct LocatedOutgoingCall {
  /// The called function.
  LocatedCallHierarchyItem to;
  /// The calls to `to` inside the expanded function, in the expanded
  /// function's file, ascending by (start, end).
  std::shared_ptr<const std::vector<zarn_hir::TextRange>> ranges;

  friend bool operator==(const LocatedOutgoingCall& a, const LocatedOutgoingCall& b) {
    return a.to == b.to && (a.ranges == b.ranges || (a.ranges && b.ranges && *a.ranges == *b.ranges));
  }
};

/// A reason against a rename, with the file its range belongs to.
struct LocatedRenamePreflightIssue {
  std::string message;
  std::optional<zarn_hir::FileBackedSymbolIdentity> conflicting;
  zarn_hir::TextRange range;
  zarn_hir::RenamePreflightIssueKind kind = zarn_hir::RenamePreflightIssueKind::EmptyName;
  FileId file_id;

  friend bool operator==(const LocatedRenamePreflightIssue&, const LocatedRenamePreflightIssue&) = default;
};

struct ProjectRenamePlan {
  /// The symbols renamed together.
  std::vector<LocatedSymbolIdentity> identities;
  std::string new_name;
  /// Every range to replace: declarations (kind 0) and uses (kind 1),
  /// sorted by file, start and kind, without duplicates.
  std::vector<LocatedReference> edits;
  /// Empty when the rename is safe.
  std::vector<LocatedRenamePreflightIssue> issues;

  friend bool operator==(const ProjectRenamePlan&, const ProjectRenamePlan&) = default;
};

}  // namespace zarn_db

namespace zarn_db::types {
// The records under the names the IDE layer also uses.
using zarn_db::LocatedCallHierarchyItem;
using zarn_db::LocatedIncomingCall;
using zarn_db::LocatedNavigationTarget;
using zarn_db::LocatedOutgoingCall;
using zarn_db::LocatedReference;
using zarn_db::LocatedRenamePreflightIssue;
using zarn_db::LocatedSymbolIdentity;
using zarn_db::ObjectFieldDecl;
using zarn_db::ObjectFieldHover;
using zarn_db::ProjectReferences;
using zarn_db::ProjectRenamePlan;
}  // namespace zarn_db::types
