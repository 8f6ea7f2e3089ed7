// The builtin integer type.
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::overload;
using tables::overloaded;
using tables::single;

// The overloads of get_bits and set_bits name the same bits in three ways. 54 is 0b110110; start 1
// with len 3, 1..4 and 1..=3 all select bits 1 to 3, which read 0b011, or 3. Writing 5 (0b101) at
// bit 2 gives 0b10100, or 20. "range" and "range=" are separate signature types, so each needs its
// own row. The first set_bits overload uses all three parameter slots and all six text slots, so a
// fourth parameter would stop the build. Nothing compares the parameter texts with the signature,
// so keep their number and order in step by hand.
constexpr tables::CallableRow int_methods[] = {
    single("is_odd", "() -> bool", "Return `true` if the value is an odd number.",
           {"let odd = 7.is_odd();", "// odd == true"}),
    single("is_even", "() -> bool", "Return `true` if the value is an even number.",
           {"let even = 10.is_even();", "// even == true"}),
    single("abs", "() -> int", "Return the absolute value.",
           {"let value = -42;", "let positive = value.abs();", "// positive == 42"}),
    single("sign", "() -> int", "Return `-1` for negative, `1` for positive, and `0` for zero.",
           {"let value = -7;", "let sign = value.sign();", "// sign == -1"}),
    single("is_zero", "() -> bool", "Return `true` if the value is zero.",
           {"let zero = 0.is_zero();", "// zero == true"}),
    single("to_float", "() -> float", "Convert the integer into a floating-point number.",
           {"let as_float = 42.to_float();", "// as_float == 42.0"}),
    single("to_decimal", "() -> decimal", "Convert the integer into a fixed-precision decimal number.",
           {"let exact = 42.to_decimal();", "// exact is the decimal number 42"}),
    single("to_binary", "() -> string", "Convert the integer into a binary string representation.",
           {"let digits = 10.to_binary();", R"(// digits == "1010")"}),
    single("to_octal", "() -> string", "Convert the integer into an octal string representation.",
           {"let digits = 64.to_octal();", R"(// digits == "100")"}),
    single("to_hex", "() -> string", "Convert the integer into a hexadecimal string representation.",
           {"let digits = 255.to_hex();", R"(// digits == "ff")"}),
    single("get_bit", "(int) -> bool",
           "Return `true` if the bit at the specified zero-based position is set.",
           {"let is_set = 0b1010.get_bit(1);", "// is_set == true",
            "let missing = 0b1010.get_bit(0);", "// missing == false"}),
    single("set_bit", "(int, bool) -> int",
           "Return a new integer with the specified bit turned on or off.",
           {"let value = 8.set_bit(0, true);", "// value == 9"}),
    overloaded("get_bits", "Extract a range of bits and return them right-aligned as a new integer."),
    overload("(int, int) -> int", "Extract a fixed number of bits starting at a zero-based bit offset.",
             {"start",
              "Zero-based index of the first bit to read, starting from the least-significant bit.",
              "len", "Number of bits to extract."},
             {"let middle = 54.get_bits(1, 3);", "// middle == 3"}),
    overload("(range) -> int", "Extract bits selected by an exclusive bit range.",
             {"range", "Exclusive bit range to extract, starting from the least-significant bit."},
             {"let middle = 0b110110.get_bits(1..4);", "// middle == 0b011"}),
    overload("(range=) -> int", "Extract bits selected by an inclusive bit range.",
             {"range", "Inclusive bit range to extract, starting from the least-significant bit."},
             {"let middle = 54.get_bits(1..=3);", "// middle == 3"}),
    overloaded("set_bits", "Return a new integer with a range of bits replaced by the supplied value."),
    overload("(int, int, int) -> int",
             "Replace a fixed number of bits starting at a zero-based bit offset and return the "
             "updated integer.",
             {"start",
              "Zero-based index of the first bit to replace, starting from the least-significant bit.",
              "len", "Number of bits to replace.", "value",
              "New bit pattern written into the selected range."},
             {"let value = 0.set_bits(2, 3, 5);", "// value == 20"}),
    overload("(range, int) -> int",
             "Replace bits selected by an exclusive range and return the updated integer.",
             {"range", "Exclusive bit range to replace, starting from the least-significant bit.",
              "value", "New bit pattern written into the selected range."},
             {"let value = 0.set_bits(2..5, 5);", "// value == 20"}),
    overload("(range=, int) -> int",
             "Replace bits selected by an inclusive range and return the updated integer.",
             {"range", "Inclusive bit range to replace, starting from the least-significant bit.",
              "value", "New bit pattern written into the selected range."},
             {"let value = 0.set_bits(2..=4, 5);", "// value == 20"}),
    single("bits", "() -> array<bool>",
           "Return the integer as an array of booleans, from least-significant bit to "
           "most-significant bit.",
           {"let flags = 5.bits();", "// flags[0] == true, flags[1] == false, flags[2] == true"}),
    single("min", "(int) -> int", "Return the smaller of two integers.",
           {"let smaller = 3.min(7);", "// smaller == 3"}),
    single("max", "(int) -> int", "Return the larger of two integers.",
           {"let larger = 3.max(7);", "// larger == 7"}),
};

// The three example lines leave three of the six slots empty, and tables::used ends the list at
// the first empty one, so an empty line in the middle would hide those after it. The methods
// member is a span that points at int_methods and does not own it; this works because the array
// also has static storage. In the finished record a row such as to_float turns into one method
// with no parameters and return type Float, documented under the receiver name "int".
constexpr tables::TypeTable int_type_table{
    "int",
    "Builtin Zarn integer type for whole-number arithmetic and numeric helpers.",
    {"let value = 42;", "let as_float = value.to_float();", "// as_float == 42.0"},
    "language/num-fn.html",
    int_methods,
};

}  // namespace

// Gives build_host_type, by way of builtin_int_type, its access to the constants above, which have
// internal linkage. The table is read-only and shared by all callers; the records made from it are
// separate objects, so changing a record does not affect the next one built.
const tables::TypeTable& tables::int_table() { return int_type_table; }

}  // namespace zarn_db::builtin::signatures
