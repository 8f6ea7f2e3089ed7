// The builtin timestamp type.
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::single;

// The example's last line describes the result instead of giving a number, because the elapsed
// time differs on each run.
constexpr tables::CallableRow timestamp_methods[] = {
    single("elapsed", "() -> float",
           "Return the number of seconds that have elapsed since the timestamp.",
           {"let started = timestamp();", "let seconds = started.elapsed();",
            "// seconds is a floating-point duration in seconds"}),
};

// Repeats the elapsed example at type level, so a change to that method's behaviour affects both
// texts.
constexpr tables::TypeTable timestamp_type_table{
    "timestamp",
    "Builtin Zarn timestamp type for time points and elapsed-time measurements.",
    {"let started = timestamp();", "let seconds = started.elapsed();",
     "// seconds is the elapsed duration in seconds"},
    "ref/timestamps.html",
    timestamp_methods,
};

}  // namespace

// Hands out the file-local table by reference without building anything on the call.
const tables::TypeTable& tables::timestamp_table() { return timestamp_type_table; }

}  // namespace zarn_db::builtin::signatures
