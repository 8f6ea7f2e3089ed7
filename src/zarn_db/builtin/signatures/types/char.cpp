// The builtin character type.
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::single;

// The make_ rows return () because they change the receiver itself, which is why their examples
// read `ch` again after the call; the to_ rows return a new char and leave the receiver alone.
constexpr tables::CallableRow char_methods[] = {
    single("to_int", "() -> int", "Convert the character into its Unicode code point.",
           {"let code = 'A'.to_int();", "// code == 65"}),
    single("to_upper", "() -> char", "Return an upper-case copy of the character.",
           {"let upper = 'a'.to_upper();", "// upper == 'A'"}),
    single("to_lower", "() -> char", "Return a lower-case copy of the character.",
           {"let lower = 'A'.to_lower();", "// lower == 'a'"}),
    single("make_upper", "() -> ()", "Convert the character to upper-case in place.",
           {"let ch = 'a';", "ch.make_upper();", "// ch == 'A'"}),
    single("make_lower", "() -> ()", "Convert the character to lower-case in place.",
           {"let ch = 'A';", "ch.make_lower();", "// ch == 'a'"}),
};

// The page applies to the type and to its methods, since `single` leaves a row's own page empty.
constexpr tables::TypeTable char_type_table{
    "char",
    "Builtin Zarn character type for Unicode scalar values and character transforms.",
    {"let ch = 'x';", "let upper = ch.to_upper();", "// upper == 'X'"},
    "ref/strings-chars.html",
    char_methods,
};

}  // namespace

// Refers to a constant with static lifetime, so the reference never dangles.
const tables::TypeTable& tables::char_table() { return char_type_table; }

}  // namespace zarn_db::builtin::signatures
