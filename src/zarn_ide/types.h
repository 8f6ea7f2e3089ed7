// The one text form in which the editor features show types and
// declarations: completion details and snippet placeholders, hover,
// signature help and inlay hints.
#pragma once

#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide {

/// The display text of a type: `map<string, array<int>>`, `#{ a: int }`,
/// `fun(int) -> bool`, `int | string?`. Unlike the annotation text of
/// `zarn_hir::ty::format`, no brackets are added around nested unions or
/// functions. The rendering is iterative and linear in the size of the text.
std::string format_type_ref(const zarn_hir::TypeRef& type);

/// Appends the display text of `type` to `out`.
void append_type_ref(std::string& out, const zarn_hir::TypeRef& type);

/// Where the texts of composite types lie in one string that only grows:
/// a type whose text is already there is copied from it instead of being
/// rendered again (a union of overloads shares its members with the other
/// unions of the file). Keyed by the type's word, so the types it has met
/// must stay alive as long as it is used.
class TypeTextMemo {
 public:
  struct Text {
    std::size_t start = 0;
    std::size_t size = 0;
  };
  /// The text of `type` written before; null when there is none.
  const Text* find(const zarn_hir::TypeRef& type) const;
  void add(const zarn_hir::TypeRef& type, Text text);

 private:
  struct Slot {
    std::uintptr_t word = 0;
    Text text;
  };
  std::size_t slot_of(std::uintptr_t word) const;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

/// `append_type_ref`, copying texts kept by `memo` from earlier in `out`
/// and keeping those it renders. `out` must be the string of every earlier
/// call with `memo`, changed only by appending.
void append_type_ref(std::string& out, const zarn_hir::TypeRef& type, TypeTextMemo& memo);

/// The one-line declaration of a symbol: `let x: int`, `fn f(int) -> bool`,
/// `param p`, `import alias`. A function type renders as a function
/// declaration whatever the kind; `type` is null when nothing is known.
std::string format_symbol_signature(std::string_view name, zarn_hir::SymbolKind kind,
                                    const zarn_hir::TypeRef* type);

}  // namespace zarn_ide
