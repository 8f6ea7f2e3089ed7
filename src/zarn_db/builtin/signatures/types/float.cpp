// The builtin floating-point type.
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::overload;
using tables::overloaded;
using tables::single;

// Rows become methods in this order. The receiver is not part of a signature, so min and hypot
// list just the other operand. "int | float" is one parameter: for "(int | float) -> float" the
// parser finds ") -> " at index 12, takes the 11 characters before it as the parameter list, meets
// no comma and looks the text up whole, spaces included, as IntOrFloat. The two rows after atan
// and after log belong to those heads; the runs end at asinh and floor. Note that `int` drops the
// fraction but stays a float, 3.75 to 3.0, while to_int changes the type and gives 3.
constexpr tables::CallableRow float_methods[] = {
    single("abs", "() -> float", "Return the absolute value.",
           {"let value = (-2.5).abs();", "// value == 2.5"}),
    single("sign", "() -> int", "Return `-1` for negative, `1` for positive, and `0` for zero.",
           {"let sign = (-2.5).sign();", "// sign == -1"}),
    single("is_zero", "() -> bool", "Return `true` if the value is zero.",
           {"let zero = 0.0.is_zero();", "// zero == true"}),
    single("sin", "() -> float", "Return the sine of the value in radians.",
           {"let sine = 0.0.sin();", "// sine == 0.0"}),
    single("cos", "() -> float", "Return the cosine of the value in radians.",
           {"let cosine = 0.0.cos();", "// cosine == 1.0"}),
    single("tan", "() -> float", "Return the tangent of the value in radians.",
           {"let tangent = 0.0.tan();", "// tangent == 0.0"}),
    single("sinh", "() -> float", "Return the hyperbolic sine of the value in radians.",
           {"let value = 0.0.sinh();", "// value == 0.0"}),
    single("cosh", "() -> float", "Return the hyperbolic cosine of the value in radians.",
           {"let value = 0.0.cosh();", "// value == 1.0"}),
    single("tanh", "() -> float", "Return the hyperbolic tangent of the value in radians.",
           {"let value = 0.0.tanh();", "// value == 0.0"}),
    single("hypot", "(int | float) -> float",
           "Return the length of the hypotenuse for this value and another side length.",
           {"let length = 3.0.hypot(4);", "// length == 5.0"}),
    single("asin", "() -> float", "Return the arc-sine in radians.",
           {"let angle = 1.0.asin();", "// angle is approximately 1.5707963268"}),
    single("acos", "() -> float", "Return the arc-cosine in radians.",
           {"let angle = 1.0.acos();", "// angle == 0.0"}),
    overloaded("atan",
               "Return the arc-tangent in radians, optionally using another coordinate as the "
               "second axis."),
    overload("() -> float",
             "Return the arc-tangent of the current value, interpreted as a slope ratio.", {},
             {"let angle = 1.0.atan();", "// angle is approximately 0.7853981634"}),
    overload("(int | float) -> float",
             "Return the polar angle using the current value and a second coordinate, similar to "
             "`atan2(y, x)`.",
             {"x", "Second coordinate paired with the receiver value to compute the full polar angle."},
             {"let angle = 1.0.atan(1.0);", "// angle is approximately 0.7853981634"}),
    single("asinh", "() -> float", "Return the inverse hyperbolic sine in radians.",
           {"let value = 0.0.asinh();", "// value == 0.0"}),
    single("acosh", "() -> float", "Return the inverse hyperbolic cosine in radians.",
           {"let value = 1.0.acosh();", "// value == 0.0"}),
    single("atanh", "() -> float", "Return the inverse hyperbolic tangent in radians.",
           {"let value = 0.0.atanh();", "// value == 0.0"}),
    single("sqrt", "() -> float", "Return the square root.",
           {"let root = 16.0.sqrt();", "// root == 4.0"}),
    single("exp", "() -> float", "Return `e` raised to the current value.",
           {"let value = 0.0.exp();", "// value == 1.0"}),
    single("ln", "() -> float", "Return the natural logarithm.",
           {"let value = 1.0.ln();", "// value == 0.0"}),
    overloaded("log", "Return the logarithm, using base 10 by default or a custom base when provided."),
    overload("() -> float", "Return the base-10 logarithm of the current value.", {},
             {"let value = 1000.0.log();", "// value == 3.0"}),
    overload("(int | float) -> float", "Return the logarithm of the current value using a custom base.",
             {"base", "Base used to evaluate the logarithm."},
             {"let value = 8.0.log(2);", "// value == 3.0"}),
    single("floor", "() -> float", "Round down to the nearest integer value.",
           {"let value = 2.7.floor();", "// value == 2.0"}),
    single("ceiling", "() -> float", "Round up to the nearest integer value.",
           {"let value = 2.1.ceiling();", "// value == 3.0"}),
    single("round", "() -> float", "Round to the nearest integer value.",
           {"let value = 2.5.round();", "// value == 3.0"}),
    single("round_half_up", "(int) -> float",
           "Round to a fixed number of decimal places, with halves rounded away from zero.",
           {"let value = 3.145.round_half_up(2);", "// value == 3.15"}),
    single("round_half_down", "(int) -> float",
           "Round to a fixed number of decimal places, with halves rounded toward zero.",
           {"let value = 3.145.round_half_down(2);", "// value == 3.14"}),
    single("int", "() -> float", "Return the integral part.",
           {"let whole = 3.75.int();", "// whole == 3.0"}),
    single("fraction", "() -> float", "Return the fractional part.",
           {"let part = 3.75.fraction();", "// part == 0.75"}),
    single("to_int", "() -> int", "Convert the floating-point number into an integer.",
           {"let whole = 3.75.to_int();", "// whole == 3"}),
    single("to_float", "() -> float", "Return the floating-point number unchanged.",
           {"let same = 2.5.to_float();", "// same == 2.5"}),
    single("to_decimal", "() -> decimal",
           "Convert the floating-point number into a fixed-precision decimal number.",
           {"let exact = 2.5.to_decimal();", "// exact is the decimal number 2.5"}),
    single("to_degrees", "() -> float", "Convert an angle from radians to degrees.",
           {"let degrees = 3.14159265.to_degrees();", "// degrees is approximately 180.0"}),
    single("to_radians", "() -> float", "Convert an angle from degrees to radians.",
           {"let radians = 180.0.to_radians();", "// radians is approximately 3.14159265"}),
    single("is_nan", "() -> bool", "Return `true` if the value is NaN.",
           {"let nan = 1.5.is_nan();", "// nan == false"}),
    single("is_finite", "() -> bool", "Return `true` if the value is finite.",
           {"let finite = 1.5.is_finite();", "// finite == true"}),
    single("is_infinite", "() -> bool", "Return `true` if the value is infinite.",
           {"let infinite = 1.5.is_infinite();", "// infinite == false"}),
    single("min", "(int | float) -> float", "Return the smaller of two numbers.",
           {"let smaller = 2.5.min(1);", "// smaller == 1.0"}),
    single("max", "(int | float) -> float", "Return the larger of two numbers.",
           {"let larger = 2.5.max(4);", "// larger == 4.0"}),
};

// The values follow the member order of TypeTable: name, summary, examples, page, methods. Name,
// summary and page are all string views, so swapping two of them would still compile and only show
// up in the rendered documentation. The page is passed on for each method, because rows made by
// `single`, `overloaded` and `overload` carry none. The span takes its length from float_methods,
// so a new row is picked up without a count to adjust, but the array has to be defined above this
// table. The record gets its name from builtin_float_type, so the text here should stay equal to
// that one.
constexpr tables::TypeTable float_type_table{
    "float",
    "Builtin Zarn floating-point type for fractional arithmetic and math helpers.",
    {"let angle = 3.14;", "let sine = angle.sin();", "// sine is approximately 0.00159265"},
    "language/num-fn.html",
    float_methods,
};

}  // namespace

// Defined outside the unnamed namespace because other source files reach the table through this
// function, while the constants themselves stay local to this one. The tables:: prefix makes it a
// definition of the function declared in tables.h, so a misspelled name fails to compile instead
// of creating a second function. The table is constexpr and therefore ready before any dynamic
// initialisation runs, which means that calling this from another file's static initialiser has no
// ordering problem. Callers get a reference, not a copy.
const tables::TypeTable& tables::float_table() { return float_type_table; }

}  // namespace zarn_db::builtin::signatures
