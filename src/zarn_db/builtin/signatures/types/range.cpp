// The builtin range types. "range" and "range=" share one table; only the
// type name differs between the two records.
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::single;

// The end method gives the written bound, not the last item: (1..10).end() is 10 although an
// exclusive range stops at 9. That same exclusion makes 1..1 empty, since its only candidate is
// the excluded end. The two flag examples differ in the = of the operator.
constexpr tables::CallableRow range_methods[] = {
    single("start", "() -> int", "Return the beginning of the range.",
           {"let first = (1..10).start();", "// first == 1"}),
    single("end", "() -> int", "Return the end of the range.",
           {"let last = (1..10).end();", "// last == 10"}),
    single("contains", "(int) -> bool", "Check whether the range contains a number.",
           {"let inside = (1..10).contains(5);", "// inside == true"}),
    single("is_empty", "() -> bool", "Return `true` if the range contains no items.",
           {"let empty = (1..1).is_empty();", "// empty == true"}),
    single("is_inclusive", "() -> bool", "Return `true` if the range is inclusive.",
           {"let flag = (1..=10).is_inclusive();", "// flag == true"}),
    single("is_exclusive", "() -> bool", "Return `true` if the range is exclusive.",
           {"let flag = (1..10).is_exclusive();", "// flag == true"}),
};

// In the example 3 lies inside 0..10, so contains yields true. The rows must be declared above
// this initializer.
constexpr tables::TypeTable range_type_table{
    "range",
    "Builtin Zarn range type for integer intervals and loop-friendly numeric spans.",
    {"let span = 0..10;", "let inside = span.contains(3);", "// inside == true"},
    "language/loops.html",
    range_methods,
};

}  // namespace

// Returns a reference to constant static data, so callers never own or free it.
const tables::TypeTable& tables::range_table() { return range_type_table; }

}  // namespace zarn_db::builtin::signatures
