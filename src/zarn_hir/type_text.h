// The display text of types: the one text form in which the editor
// features show a type (completion details, hover, signature help, inlay
// hints) and in which a file's inference keeps the labels of the types
// the file shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zarn_hir/ty.h"

namespace zarn_hir {

/// The display text of a type: `map<string, array<int>>`, `#{ a: int }`,
/// `fun(int) -> bool`, `int | string?`. Unlike the annotation text of
/// `zarn_hir::ty::format`, no brackets are added around nested unions or
/// functions. The rendering is iterative and linear in the size of the text.
std::string format_type_ref(const TypeRef& type);

/// Appends the display text of `type` to `out`.
void append_type_ref(std::string& out, const TypeRef& type);

namespace detail {
struct TypeRenderer;
}

/// Writes the display texts of many types at the end of one text, each
/// type with nested types (and each named type) rendered once: a type met
/// again, alone or inside another, is copied from where its text was
/// written, without reading its node. The text is `append_type_ref`'s.
/// Types are known by their word, so every type written must stay alive
/// while the writer is used, and `out` may only grow at its end meanwhile.
class TypeTextWriter {
 public:
  /// A writer with a table of its own, freed with it.
  explicit TypeTextWriter(std::string& out) : out_(out), slots_(64) {}
  TypeTextWriter(const TypeTextWriter&) = delete;
  TypeTextWriter& operator=(const TypeTextWriter&) = delete;

  /// Appends the display text of `type` to the writer's text.
  void append(const TypeRef& type);

 private:
  friend struct detail::TypeRenderer;
  struct Slot {
    /// The type's word; 0 in an empty slot (no type with a node has it).
    std::uintptr_t word = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
  };
  /// The slot of `word`: its own, or the empty one where it would go.
  Slot& find(std::uintptr_t word);
  /// Remembers that the text of `word` is `out_` from `start` to its end.
  void remember(std::uintptr_t word, std::size_t start);

  std::string& out_;
  /// Open addressing, at most half full.
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace zarn_hir
