// The builtin object-map type. Property names are `string` and property
// values `any` in every signature.
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::single;

// Each row pairs a method name and signature text with a summary and a short script whose comment
// lines state the result. A return type of any | () covers a property that is absent. Two pairs
// are easy to swap: with retries 3 in the map and 5 in the argument, mixin leaves 5 while
// fill_with keeps 3; with a predicate accepting only verbose, drain returns verbose and leaves
// retries, whereas retain returns retries and leaves verbose. Raw literals avoid escaping quotes,
// but end at the first closing parenthesis followed directly by a quote, so text containing that
// pair needs a custom delimiter.
constexpr tables::CallableRow map_methods[] = {
    single("get", "(string) -> any | ()", "Get a copy of the value stored under a property name.",
           {R"(let user = #{ name: "Orbit" };)", R"(let name = user.get("name");)",
            R"(// name == "Orbit")"}),
    single("set", "(string, any) -> ()", "Set a property to a new value.",
           {"let user = #{};", R"(user.set("name", "Orbit");)", R"(// user == #{ name: "Orbit" })"}),
    single("len", "() -> int", "Return the number of properties in the map.",
           {"let config = #{ a: 1, b: 2 };", "let count = config.len();", "// count == 2"}),
    single("is_empty", "() -> bool", "Return `true` if the object map is empty.",
           {"let empty = #{}.is_empty();", "// empty == true"}),
    single("clear", "() -> ()", "Clear all properties from the map.",
           {R"(let user = #{ name: "Orbit" };)", "user.clear();", "// user == #{}"}),
    single("remove", "(string) -> any | ()", "Remove a property and return its previous value.",
           {R"(let user = #{ name: "Orbit", active: true };)", R"(let old = user.remove("active");)",
            "// old == true", R"(// user == #{ name: "Orbit" })"}),
    single("contains", "(string) -> bool", "Check whether the map contains a property.",
           {R"(let user = #{ name: "Orbit" };)", R"(let found = user.contains("name");)",
            "// found == true"}),
    single("keys", "() -> array<string>", "Return all property names in the map.",
           {"let keys = #{ a: 1, b: 2 }.keys();", R"(// keys == ["a", "b"])"}),
    single("values", "() -> array<any>", "Return all property values in the map.",
           {"let values = #{ a: 1, b: 2 }.values();", "// values == [1, 2]"}),
    single("mixin", "(map<string, any>) -> ()",
           "Merge properties from another object map into this one.",
           {"let config = #{ retries: 3 };", "config.mixin(#{ retries: 5, verbose: true });",
            "// config == #{ retries: 5, verbose: true }"}),
    single("fill_with", "(map<string, any>) -> ()",
           "Fill missing properties from another object map without overwriting existing ones.",
           {"let config = #{ retries: 3 };", "config.fill_with(#{ retries: 5, verbose: true });",
            "// config == #{ retries: 3, verbose: true }"}),
    single("drain", "(Fn) -> map<string, any>",
           "Remove all properties accepted by a predicate callback and return them as a new object "
           "map.",
           {R"(fn is_flag(key, value) { type_of(value) == "bool" })",
            "let config = #{ verbose: true, retries: 3 };",
            R"(let flags = config.drain(Fn("is_flag"));)", "// flags == #{ verbose: true }",
            "// config == #{ retries: 3 }"}),
    single("retain", "(Fn) -> map<string, any>",
           "Retain properties accepted by a predicate callback and return the removed properties as "
           "a new object map.",
           {R"(fn is_flag(key, value) { type_of(value) == "bool" })",
            "let config = #{ verbose: true, retries: 3 };",
            R"(let removed = config.retain(Fn("is_flag"));)", "// removed == #{ retries: 3 }",
            "// config == #{ verbose: true }"}),
    single("filter", "(Fn) -> map<string, any>",
           "Construct a new object map containing only the properties accepted by a predicate "
           "callback.",
           {R"(fn is_flag(key, value) { type_of(value) == "bool" })",
            R"(let flags = #{ verbose: true, retries: 3 }.filter(Fn("is_flag"));)",
            "// flags == #{ verbose: true }"}),
    single("to_json", "() -> string", "Serialize the object map into a JSON string.",
           {R"(let json = #{ name: "Orbit" }.to_json();)", R"(// json holds the text {"name":"Orbit"})"}),
};

// Joins the type's own name, summary, example and documentation page to the method rows. It has to
// follow map_methods because its initializer names that array, whose length is deduced, so a new
// row needs no count changed here. The page path is repeated in the object-map entries of
// topics.cpp, so a renamed page has to be updated in both places.
constexpr tables::TypeTable map_type_table{
    "map",
    "Builtin Zarn object map type for property-based records and ad-hoc objects.",
    {R"(let user = #{ name: "Orbit", active: true };)", "let keys = user.keys();",
     R"(// keys == ["name", "active"])"},
    "ref/object-maps.html",
    map_methods,
};

}  // namespace

// The table has internal linkage, so other source files reach it through this accessor. The
// returned reference stays valid for the whole program, and because the table is a compile-time
// constant it can be read even while other globals are being initialized. The qualified name
// defines a function that tables.h must already declare; a new accessor needs its declaration
// there first.
const tables::TypeTable& tables::map_table() { return map_type_table; }

}  // namespace zarn_db::builtin::signatures
