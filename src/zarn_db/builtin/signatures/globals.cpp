/*
 * Keeps the builtin global functions in one compile-time table and builds two run-time results
 * from it: a list pairing each name with a single function type, and the documented function
 * records. Both builders walk the table from top to bottom, so their results follow its order and
 * name the same functions. A row is either a complete function, the head of an overloaded one, or
 * one overload belonging to the head above it. The builders keep no state between calls and return
 * fresh vectors, while the table itself lives as long as the program.
 */
#include "zarn_db/builtin/signatures/globals.h"

#include "zarn_db/builtin/signatures/helpers.h"
#include "zarn_db/builtin/signatures/table_build.h"
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::CallableRow;
using tables::ExampleLines;
using tables::overload;
using tables::RowKind;

// Being consteval, this runs `tables::signature` on both texts during compilation, so a text that
// cannot be evaluated as a constant stops the build. The braces between summary and examples stay
// empty because a single row takes no parameter descriptions.
consteval CallableRow global(std::string_view name, std::string_view signature,
                             std::string_view summary, ExampleLines examples,
                             std::string_view page, std::string_view entry) {
  return CallableRow{RowKind::Single, name, tables::signature(signature), summary, {}, examples,
                     page, tables::signature(entry)};
}

// A head carries what its overloads share: name, summary, page and entry. Signature and examples
// stay empty because each overload row brings its own. The entry has to be chosen by hand, as
// several signatures compete for one name; `parse_int` uses `(string) -> int` although a radix
// form exists too.
consteval CallableRow global_overloaded(std::string_view name, std::string_view summary,
                                        std::string_view page, std::string_view entry) {
  return CallableRow{RowKind::Overloaded, name, {}, summary, {}, {}, page,
                     tables::signature(entry)};
}

// Overload rows are built without a name, so position alone ties them to their function: keep them
// directly below their head, as with `blob` at index 0 and its overloads at 1 to 3. Parameter
// texts alternate name and description in signature order, so `(int, int) -> blob` lists four
// strings for two parameters.
constexpr CallableRow global_rows[] = {
    global_overloaded(
        "blob",
        "Create a new BLOB value, optionally with a specific length and initial byte value.",
        "language/blobs.html", "(int) -> blob"),
    overload("() -> blob", "Create an empty BLOB.", {}, {"let empty = blob();", "// empty == []"}),
    overload("(int) -> blob", "Create a BLOB with a fixed length, filled with zero bytes.",
             {"len", "Number of bytes to allocate."},
             {"let buf = blob(4);", "// buf == [0, 0, 0, 0]"}),
    overload("(int, int) -> blob",
             "Create a BLOB with a fixed length, filled with the requested byte value.",
             {"len", "Number of bytes to allocate.", "value",
              "Byte value copied into every element of the BLOB."},
             {"let buf = blob(3, 255);", "let size = buf.len();", "// buf == [255, 255, 255]",
              "// size == 3"}),
    global("timestamp", "() -> timestamp", "Create a timestamp representing the current instant.",
           {"let started = timestamp();", "// started is a timestamp value for the current moment",
            "let seconds = started.elapsed();", "// seconds is the elapsed duration in seconds"},
           "ref/timestamps.html", "() -> timestamp"),
    global("Fn", "(string) -> Fn",
           "Create a function pointer from the name of a script or registered function.",
           {R"(fn greet(name) { "Hello, " + name })", R"(let callback = Fn("greet");)",
            R"(let message = callback.call("Zarn");)",
            "// callback points to the script function greet", R"(// message == "Hello, Zarn")"},
           "language/fn-ptr.html", "(string) -> Fn"),
    global("is_def_var", "(string) -> bool",
           "Check whether a variable is currently defined in the active scope.",
           {"let answer = 42;", R"(let known = is_def_var("answer");)",
            R"(let unknown = is_def_var("missing");)", "// known == true", "// unknown == false"},
           "language/variables.html", "(string) -> bool"),
    global_overloaded("is_def_fn", "Check whether a function or typed method is currently available.",
                      "language/fn-namespaces.html", "(string, int) -> bool"),
    overload("(string, int) -> bool",
             "Check whether a global function with a given name and arity is available.",
             {"name", "Function name to look up.", "arity",
              "Number of arguments the global function must accept."},
             {R"(let exists = is_def_fn("print_report", 1);)",
              "// exists == true when a function print_report takes one argument"}),
    overload("(string, string, int) -> bool",
             "Check whether a typed method with a given name and arity is available on a specific "
             "receiver type.",
             {"name", "Method name to look up.", "this_type", "Receiver type name that owns the method.",
              "arity", "Number of explicit call arguments the method must accept."},
             {R"(let exists = is_def_fn("area", "Shape", 0);)",
              "// exists == true when Shape has a method area without arguments"}),
    global("type_of", "(any) -> string", "Return the dynamic Zarn type name for a value.",
           {"let kind = type_of(42);", R"(let text_kind = type_of("hello");)",
            R"(// kind == "i64")", R"(// text_kind == "string")"},
           "language/type-of.html", "(any) -> string"),
    global("tag", "(any) -> int", "Return the dynamic value tag associated with a value.",
           {"let value = 42;", "let before = tag(value);", "set_tag(value, 5);",
            "let after = tag(value);", "// before == 0", "// after == 5"},
           "language/dynamic-tag.html", "(any) -> int"),
    global("set_tag", "(any, int) -> ()", "Set the dynamic value tag for a value.",
           {"let value = 42;", "set_tag(value, 99);", "let current = tag(value);", "// current == 99"},
           "language/dynamic-tag.html", "(any, int) -> ()"),
    global("print", "(any) -> ()", "Print a value through the engine's standard print callback.",
           {R"(let name = "Zarn";)", R"(print("Hello, " + name);)", "print(42);",
            "// prints Hello, Zarn and then 42"},
           "start/hello-world.html", "(any) -> ()"),
    global("debug", "(any) -> ()", "Print a value through the engine's debug callback.",
           {"let point = #{ x: 1, y: 2 };", "debug(point);", R"(debug("checkpoint reached");)",
            "// each call passes its value to the engine's debug callback"},
           "integration/engine.html", "(any) -> ()"),
    global_overloaded("parse_int",
                      "Parse a string into an integer value, optionally using a custom radix.",
                      "language/num-fn.html", "(string) -> int"),
    overload("(string) -> int", "Parse a string as a base-10 integer.",
             {"text", "String containing the integer representation to parse."},
             {R"(let answer = parse_int("42");)", "// answer == 42"}),
    overload("(string, int) -> int", "Parse a string as an integer using a custom radix.",
             {"text", "String containing the integer representation to parse.", "radix",
              "Numeric base used to interpret the string, such as 2, 10, or 16."},
             {R"(let hex = parse_int("ff", 16);)", "// hex == 255",
              R"(let binary = parse_int("1010", 2);)", "// binary == 10"}),
    global("parse_float", "(string) -> float", "Parse a string into a floating-point number.",
           {R"(let ratio = parse_float("2.5");)", R"(let tiny = parse_float("1e-3");)",
            "// ratio == 2.5", "// tiny == 0.001"},
           "language/num-fn.html", "(string) -> float"),
    global("parse_decimal", "(string) -> decimal",
           "Parse a string into a fixed-precision decimal number.",
           {R"(let price = parse_decimal("19.99");)", "// price is the decimal number 19.99"},
           "language/num-fn.html", "(string) -> decimal"),
    global("eval", "(string) -> Dynamic",
           "Evaluate a script string in the current scope and return its result.",
           {"let base = 40;", R"(let answer = eval("base + 2");)", R"(eval("let created = 1;");)",
            "// answer == 42", "// created is now defined in the current scope"},
           "language/eval.html", "(string) -> Dynamic"),
    global("sleep", "(int | float) -> ()", "Block the current thread for the specified number of seconds.",
           {"let started = timestamp();", "sleep(0.5);", "let waited = started.elapsed();",
            "// waited is at least 0.5 seconds"},
           "ref/timestamps.html", "(int | float) -> ()"),
};

}  // namespace

// The array has internal linkage, so code elsewhere can reach it only through this view. The span
// borrows static storage and stays valid without a copy.
std::span<const CallableRow> tables::global_function_rows() { return global_rows; }

namespace globals {

// The 22 rows give 15 entries: 12 single functions and 3 heads pass, and 7 overload rows are
// skipped.
std::vector<std::pair<std::string, zarn_hir::TypeRef>> builtin_global_signature_entries() {
  std::vector<std::pair<std::string, zarn_hir::TypeRef>> entries;
  for (const CallableRow& row : global_rows) {
    // Letting an overload row through would add an entry without a function name; its head already
    // supplies both name and type.
    if (row.kind == RowKind::Overload) continue;
    // Reads `entry` and not `signature`, because a head leaves `signature` empty. The name is
    // copied into an owned string, which lets a caller move it into its own map.
    entries.emplace_back(std::string(row.name),
                         zarn_hir::TypeRef::function(tables::function_type(row.entry)));
  }
  return entries;
}

// Single rows become records with one signature, and heads become records with one signature per
// overload. A name listed by `builtin_global_signature_entries` should also get its record here,
// so a change to the row kinds concerns both functions.
std::vector<HostFunction> builtin_global_functions() {
  const std::span<const CallableRow> rows = global_rows;
  std::vector<HostFunction> functions;
  // Walks by index because a head needs its own position to locate its overload rows.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CallableRow& row = rows[i];
    // There is no default case: a further row kind would add no record here, yet the entry list,
    // which skips only overload rows, would still include it.
    switch (row.kind) {
      case RowKind::Single:
        // The braces wrap the one signature in a vector, since the helper accepts several
        // signatures under a shared summary.
        functions.push_back(helpers::builtin_global_function(
            row.name, {tables::function_type(row.signature)}, row.summary,
            tables::used(row.examples), row.page));
        break;
      case RowKind::Overloaded:
        // Passes the whole table with the head's index, as the signatures, parameter texts and
        // examples sit in the rows below. For `is_def_fn` the index is 7 and its overloads are
        // rows 8 and 9.
        functions.push_back(helpers::builtin_documented_overloaded_global_function(
            row.name, row.summary, tables::overload_docs(rows, i), row.page));
        break;
      case RowKind::Overload:
        break;  // taken with its Overloaded head
    }
  }
  return functions;
}

}  // namespace globals
}  // namespace zarn_db::builtin::signatures
