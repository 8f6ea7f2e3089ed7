// Hover: what the editor shows for the name or expression under the cursor.
#pragma once

#include "zarn_db/db/snapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn_ide {

/// Where the shown signature comes from.
enum class HoverTypeSource : std::uint8_t { Declared = 0, Inferred = 1, Structural = 2 };

struct HoverResult {
  /// The line shown in the code block.
  std::string signature;
  /// Signatures of further overloads.
  std::vector<std::string> other_overloads;
  /// Short remarks, one per line.
  std::vector<std::string> notes;
  /// Markdown.
  std::optional<std::string> documentation;
  /// The signature as declared (annotation, catalog or topic).
  std::optional<std::string> declared_signature;
  /// The signature from the inferred type.
  std::optional<std::string> inferred_signature;
  HoverTypeSource type_source = HoverTypeSource::Declared;

  friend bool operator==(const HoverResult&, const HoverResult&) = default;
};

}  // namespace zarn_ide

namespace zarn_ide::hover {

/// What the code at the offset is, from the first source that knows: an
/// object-map field; a member of a module path; the topic of an index
/// bracket, a member-access dot or an operator; the symbol defined or
/// referenced there with its declared and inferred types; the callable of
/// a call whose callee lies there; a host or universal method of the
/// receiver's type; a builtin global function. None when nothing applies.
std::optional<HoverResult> hover(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                 std::uint32_t offset);

}  // namespace zarn_ide::hover
