// The assembled builtin catalog: record counts and order, signatures taken
// from the type tables, shared documentation, the global functions with their
// name index, and the universal methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/builtin/catalog.h"
#include "zarn_db/builtin/signatures/globals.h"
#include "zarn_db/builtin/signatures/helpers.h"
#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/builtin/signatures/tables.h"
#include "zarn_db/builtin/signatures/types.h"
#include "zarn_db/types.h"
#include "zarn_hir/ty.h"
#include "zarn_test_support/golden.h"

namespace zarn_db::builtin::signatures {
namespace {

using zarn_hir::TypeRef;

// Hands out a reference into the shared catalog, so the records found by the two lookups below
// stay valid after they return.
const std::vector<HostType>& catalog() { return builtin_catalog().types; }

const HostType& type_named(std::string_view name) {
  for (const HostType& type : catalog()) {
    if (type.name == name) return type;
  }
  // ADD_FAILURE marks the test as failed but lets it run on, so a record must still be returned.
  // The first one serves, which needs a catalog that is not empty.
  ADD_FAILURE() << "no builtin type " << name;
  return catalog().front();
}

// Returns null for an unknown name, so callers must check before use. The pointer refers into the
// given type and lives no longer than it.
const HostFunction* method_named(const HostType& type, std::string_view name) {
  for (const HostFunction& method : type.methods) {
    if (method.name == name) return &method;
  }
  return nullptr;
}

std::string signature_texts(const HostFunction& function) {
  std::string out;
  for (const HostFunctionOverload& overload : function.overloads) {
    if (!out.empty()) out += "; ";
    out += overload.signature ? zarn_hir::ty::format(*overload.signature) : "<none>";
  }
  return out;
}

/// The Usage code block of a rendered document, one entry per line.
std::vector<std::string> usage_lines(std::string_view docs) {
  std::vector<std::string> lines;
  const std::string_view start = "## Usage\n```zarn\n";
  const auto begin = docs.find(start);
  // A document without a usage block gives an empty list, so callers that take the first line need
  // a document that has one.
  if (begin == std::string_view::npos) return lines;
  const auto body = begin + start.size();
  const auto end = docs.find("\n```", body);
  // If the closing fence is not found, end is npos and the length is huge; substr cuts it down to
  // the rest of the text.
  std::string_view block = docs.substr(body, end - body);
  while (!block.empty()) {
    const auto nl = block.find('\n');
    lines.emplace_back(block.substr(0, nl));
    // The last line has no newline. Without this break, npos + 1 would wrap to 0, nothing would be
    // removed and the loop would never end.
    if (nl == std::string_view::npos) break;
    block.remove_prefix(nl + 1);
  }
  return lines;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

/// The summary of a rendered document: its first section.
std::string_view summary_of(std::string_view docs) { return docs.substr(0, docs.find("\n\n")); }

/// The overload sections of an overloaded document, without their headings
/// and example blocks: the overload summary and the parameter lines.
std::vector<std::string> overload_texts(std::string_view docs) {
  std::vector<std::string> out;
  // The leading newline ties the match to the start of a line, so the same characters inside a
  // line do not open a section.
  const std::string_view heading = "\n### `";
  std::size_t pos = docs.find(heading);
  while (pos != std::string_view::npos) {
    // pos stands on the newline before the heading, so the search starts one further on and finds
    // the end of the heading line. The body begins after that.
    const std::size_t body = docs.find('\n', pos + 1) + 1;
    std::size_t end = docs.find("\n\n", body);
    // A section ends at a blank line or at its example heading, whichever comes first. A missing
    // one is npos and loses the comparison; if both are missing, the text runs to the end and the
    // next search finds nothing.
    end = std::min(end, docs.find("\n#### Example", body));
    out.emplace_back(docs.substr(body, end - body));
    pos = docs.find(heading, end);
  }
  return out;
}

/// One callable of the listing: its summary, then each signature with, for
/// documented overloads, the overload summary and parameter lines.
void list_callable(std::string& out, std::string_view name, const HostFunction& function) {
  // Reading the first overload is enough because all overloads of a callable carry the same
  // document, which a test below checks. The first overload must exist and have docs.
  const std::string& docs = *function.overloads.front().docs;
  out += std::string(name) + ": " + std::string(summary_of(docs)) + "\n";
  const std::vector<std::string> sections = overload_texts(docs);
  for (std::size_t i = 0; i < function.overloads.size(); ++i) {
    const auto& signature = function.overloads[i].signature;
    out += "  " + (signature ? zarn_hir::ty::format(*signature) : std::string("<none>")) + "\n";
    // Sections are matched to overloads by position. A callable with a single form has no overload
    // sections, so only its signature is listed.
    if (i >= sections.size()) continue;
    std::string_view text = sections[i];
    while (!text.empty()) {
      const std::size_t nl = text.find('\n');
      out += "    " + std::string(text.substr(0, nl)) + "\n";
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  }
}

// Every record of the catalog against a reviewed listing: type summaries,
// method and function summaries, every signature in overload order and the
// overload summaries and parameter descriptions of documented overloads.
TEST(BuiltinCatalog, EveryRecordMatchesTheReviewedListing) {
  // Appends types, then global functions, then universal methods to one text. The order of the
  // records is thus part of what is compared, as well as their wording.
  std::string listing;
  for (const HostType& type : types::builtin_host_types()) {
    listing += "type " + type.name + ": " + std::string(summary_of(*type.docs)) + "\n";
    for (const HostFunction& method : type.methods) {
      list_callable(listing, type.name + "." + method.name, method);
    }
  }
  std::map<std::string, TypeRef> index;
  // The call in the loop header runs once, before the first pass, and fills the index as it
  // returns the records. The lookups in the body rely on that.
  for (const HostFunction& function : globals::register_builtin_global_functions(index)) {
    list_callable(listing, function.name, function);
    // The index holds one type per name, so for an overloaded function this line shows which
    // signature it settled on.
    listing += "  index: " + zarn_hir::ty::format(index.at(function.name)) + "\n";
  }
  for (std::string_view name : {"tag", "is_shared", "type_of"}) {
    listing += "any." + std::string(name) + ": " +
               std::string(summary_of(*methods::builtin_universal_method_docs(name))) + "\n  " +
               zarn_hir::ty::format(*methods::builtin_universal_method_signature(name)) + "\n";
  }
  // The comparison is on the whole text: a reworded summary, a new method or a swapped overload
  // shows up as a difference from the stored listing.
  zarn_test_support::expect_golden(std::string(ZARN_TEST_DATA_DIR) + "/builtin/catalog_listing.txt",
                                   listing);
}

TEST(BuiltinCatalog, TypesInCatalogOrderWithTheirMethodAndOverloadCounts) {
  struct Row {
    std::string_view name;
    std::size_t methods;
    std::size_t documented;  // methods with more than one overload
    std::size_t overloads;
    std::string_view page;
  };
  // The columns depend on each other. For int, 15 methods have one form and 2 have three, so 15 +
  // 6 gives 21 overloads; for float, 35 + 2 * 2 gives 39.
  const Row expected[] = {
      {"int", 17, 2, 21, "language/num-fn.html"},
      {"float", 37, 2, 39, "language/num-fn.html"},
      {"char", 5, 0, 5, "ref/strings-chars.html"},
      {"string", 28, 11, 52, "ref/strings-chars.html"},
      {"array", 39, 10, 58, "ref/arrays.html"},
      {"map", 15, 0, 15, "ref/object-maps.html"},
      {"blob", 31, 13, 57, "language/blobs.html"},
      {"timestamp", 1, 0, 1, "ref/timestamps.html"},
      {"range", 6, 0, 6, "language/loops.html"},
      {"range=", 6, 0, 6, "language/loops.html"},
  };
  const std::vector<HostType>& types = catalog();
  // The rows are matched by position, so the sizes must agree before the loop indexes the expected
  // array.
  ASSERT_EQ(types.size(), std::size(expected));
  std::size_t all_methods = 0;
  std::size_t all_overloads = 0;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const HostType& type = types[i];
    SCOPED_TRACE(type.name);
    EXPECT_EQ(type.name, expected[i].name);
    EXPECT_TRUE(type.type_params.empty());
    ASSERT_TRUE(type.docs.has_value());
    // A type's document ends with the page link, a middle dot and the type name in backquotes. The
    // method documents checked below end with the link itself.
    EXPECT_TRUE(ends_with(*type.docs, std::string(expected[i].page) + ") \u00b7 `" +
                                          std::string(expected[i].name) + "`"));
    EXPECT_EQ(type.methods.size(), expected[i].methods);
    std::size_t documented = 0;
    std::size_t overloads = 0;
    for (const HostFunction& method : type.methods) {
      overloads += method.overloads.size();
      if (method.overloads.size() > 1) ++documented;
      // Guards the front() call that follows, which is undefined on an empty list.
      ASSERT_FALSE(method.overloads.empty());
      EXPECT_TRUE(ends_with(*method.overloads.front().docs,
                            "(https://zarn-lang.org/book/" + std::string(expected[i].page) + ")"))
          << method.name;
    }
    EXPECT_EQ(documented, expected[i].documented);
    EXPECT_EQ(overloads, expected[i].overloads);
    all_methods += type.methods.size();
    all_overloads += overloads;
  }
  // The totals are the sums of the two columns above, so adding a method or an overload means
  // changing its row and these numbers.
  EXPECT_EQ(all_methods, 185u);
  EXPECT_EQ(all_overloads, 260u);
}

TEST(BuiltinCatalog, EveryOverloadHasASignatureAndTheSharedDocs) {
  for (const HostType& type : catalog()) {
    std::vector<std::string_view> names;
    for (const HostFunction& method : type.methods) {
      SCOPED_TRACE(type.name + "." + method.name);
      names.push_back(method.name);
      const auto& first = method.overloads.front();
      ASSERT_TRUE(first.docs.has_value());
      for (const HostFunctionOverload& overload : method.overloads) {
        ASSERT_TRUE(overload.signature.has_value());
        // A table signature that failed to parse would come back returning unknown.
        EXPECT_NE(overload.signature->ret.kind(), zarn_hir::TypeKind::Unknown);
        // The listing and the page checks read only the first overload's document, so they cover
        // the others only as long as this holds.
        EXPECT_EQ(overload.docs, first.docs);
      }
    }
    // Sorting brings equal names next to each other, which is what adjacent_find needs to see a
    // duplicate. The views point into the catalog, so nothing is copied.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << "duplicate method name in " << type.name;
  }
}

TEST(BuiltinCatalog, SignaturesKeepTheTableTypesAndOverloadOrder) {
  struct Case {
    std::string_view type;
    std::string_view method;
    std::string_view signatures;
  };
  // Each text lists all overloads of one method, and their results may differ: string.pop gives
  // char or () without an argument, but string with an int. A result that may be absent is written
  // as a union with ().
  const Case cases[] = {
      {"int", "min", "fun(int) -> int"},
      {"int", "bits", "fun() -> array<bool>"},
      {"int", "to_decimal", "fun() -> decimal"},
      {"int", "get_bits", "fun(int, int) -> int; fun(range) -> int; fun(range=) -> int"},
      {"int", "set_bits",
       "fun(int, int, int) -> int; fun(range, int) -> int; fun(range=, int) -> int"},
      {"float", "max", "fun(int | float) -> float"},
      {"float", "int", "fun() -> float"},
      {"float", "atan", "fun() -> float; fun(int | float) -> float"},
      {"float", "log", "fun() -> float; fun(int | float) -> float"},
      {"char", "make_upper", "fun() -> ()"},
      {"string", "get", "fun(int) -> char | ()"},
      {"string", "pop", "fun() -> char | (); fun(int) -> string"},
      {"string", "append", "fun(any) -> ()"},
      {"string", "index_of",
       "fun(char) -> int; fun(char, int) -> int; fun(string) -> int; fun(string, int) -> int"},
      {"string", "split",
       "fun() -> array<string>; fun(int) -> array<string>; fun(char) -> array<string>; "
       "fun(char, int) -> array<string>; fun(string) -> array<string>; "
       "fun(string, int) -> array<string>"},
      {"string", "crop", "fun(int) -> (); fun(int, int) -> (); fun(range) -> (); fun(range=) -> ()"},
      {"string", "chars", "fun() -> array<char>; fun(int) -> array<char>; fun(int, int) -> array<char>"},
      {"array", "get", "fun(int) -> any | ()"},
      {"array", "split", "fun(int) -> array<array<any>>"},
      {"array", "zip", "fun(array<any>, Fn) -> array<any>"},
      {"array", "drain",
       "fun(Fn) -> array<any>; fun(int, int) -> array<any>; fun(range) -> array<any>; "
       "fun(range=) -> array<any>"},
      {"array", "splice",
       "fun(int, int, array<any>) -> array<any>; fun(range, array<any>) -> array<any>; "
       "fun(range=, array<any>) -> array<any>"},
      {"array", "reduce", "fun(Fn) -> any | (); fun(Fn, any) -> any"},
      {"array", "find_map", "fun(Fn) -> any | (); fun(Fn, int) -> any | ()"},
      {"map", "mixin", "fun(map<string, any>) -> ()"},
      {"map", "retain", "fun(Fn) -> map<string, any>"},
      {"map", "keys", "fun() -> array<string>"},
      {"map", "remove", "fun(string) -> any | ()"},
      {"blob", "get", "fun(int) -> int"},
      {"blob", "append", "fun(blob) -> (); fun(string) -> (); fun(char) -> ()"},
      {"blob", "split", "fun(int) -> array<blob>"},
      {"blob", "write_le", "fun(int, int, any) -> (); fun(range, any) -> (); fun(range=, any) -> ()"},
      {"blob", "write_ascii",
       "fun(int, int, string) -> (); fun(range, string) -> (); fun(range=, string) -> ()"},
      {"blob", "parse_be_float", "fun(int, int) -> float; fun(range) -> float; fun(range=) -> float"},
      {"timestamp", "elapsed", "fun() -> float"},
      {"range", "contains", "fun(int) -> bool"},
      {"range=", "is_exclusive", "fun() -> bool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + std::string(c.method));
    const HostFunction* method = method_named(type_named(c.type), c.method);
    // A missing method ends the test here, before the pointer is used. A missing type is reported
    // by type_named, which then hands back the first type.
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(signature_texts(*method), c.signatures);
  }
}

TEST(BuiltinCatalog, RangeRecordsDifferOnlyWhereTheTypeNameShows) {
  const HostType& exclusive = type_named("range");
  const HostType& inclusive = type_named("range=");
  ASSERT_EQ(exclusive.methods.size(), inclusive.methods.size());
  for (std::size_t i = 0; i < exclusive.methods.size(); ++i) {
    const HostFunction& a = exclusive.methods[i];
    const HostFunction& b = inclusive.methods[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(signature_texts(a), signature_texts(b));
    const std::string a_docs = *a.overloads.front().docs;
    std::string b_docs = *b.overloads.front().docs;
    ASSERT_NE(a_docs, b_docs);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the first usage line begins with the inclusive range.
    EXPECT_EQ(usage_lines(b_docs).front().rfind("0..=10.", 0), 0u);
    // 7 is the length of the text being replaced. Only its first occurrence changes, so the
    // comparison after it fails if the documents differ in a second place.
    b_docs.replace(b_docs.find("0..=10."), 7, "0..10.");
    EXPECT_EQ(a_docs, b_docs);
  }
  std::string type_docs = *inclusive.docs;
  ASSERT_TRUE(ends_with(type_docs, "`range=`"));
  // 8 is the length of the name with its equals sign and both backquotes, which the check above
  // found at the end.
  type_docs.replace(type_docs.size() - 8, 8, "`range`");
  EXPECT_EQ(type_docs, *exclusive.docs);
}

TEST(BuiltinCatalog, ExampleListsHaveTheirFixedLengths) {
  struct Count {
    const tables::TypeTable& table;
    std::size_t lists;
    std::size_t lines;
  };
  // The list counts equal the overload counts in the catalog test, such as 21 for int and 58 for
  // array. The range table stands here once, while the catalog has two range types with six
  // methods each.
  const Count counts[] = {
      {tables::int_table(), 21, 46},     {tables::float_table(), 39, 78},
      {tables::string_table(), 52, 125}, {tables::char_table(), 5, 12},
      {tables::array_table(), 58, 194},  {tables::map_table(), 15, 46},
      {tables::blob_table(), 57, 162},   {tables::timestamp_table(), 1, 3},
      {tables::range_table(), 6, 12},
  };
  for (const Count& count : counts) {
    SCOPED_TRACE(count.table.name);
    EXPECT_EQ(tables::used(count.table.examples).size(), 3u);
    std::size_t lists = 0;
    std::size_t lines = 0;
    for (const tables::CallableRow& row : count.table.methods) {
      const std::size_t n = tables::used(row.examples).size();
      // An overloaded row stands for the method as a whole. Its examples belong to the rows of the
      // single overloads, so it must have none and is left out of the list count.
      if (row.kind == tables::RowKind::Overloaded) {
        EXPECT_EQ(n, 0u) << row.name;
        continue;
      }
      // A callable needs at least two example lines. The row's summary is printed as well because
      // overloads of one method may share a name.
      EXPECT_GE(n, 2u) << row.name << " " << row.summary;
      ++lists;
      lines += n;
    }
    EXPECT_EQ(lists, count.lists);
    EXPECT_EQ(lines, count.lines);
  }

  // Globals: one list per single-form function and per documented overload.
  const std::size_t global_lines[] = {2, 2, 4, 4, 5, 5, 2, 2, 4, 6, 4, 4, 4, 2, 4, 4, 2, 5, 4};
  // The expected array has 19 entries, the same number as the overloads of the global functions,
  // because overloaded rows are skipped here too. Their order is that of the table rows.
  std::vector<std::size_t> actual;
  for (const tables::CallableRow& row : tables::global_function_rows()) {
    if (row.kind != tables::RowKind::Overloaded) actual.push_back(tables::used(row.examples).size());
  }
  EXPECT_EQ(actual, std::vector<std::size_t>(std::begin(global_lines), std::end(global_lines)));

  actual.clear();
  for (const tables::CallableRow& row : tables::universal_method_rows()) {
    // Here each row counts, whatever its kind, so the three expected numbers mean three rows.
    actual.push_back(tables::used(row.examples).size());
  }
  EXPECT_EQ(actual, (std::vector<std::size_t>{6, 6, 4}));
}

// Table signatures are translated while the tables compile; a text outside
// the notation stops the build. Commas inside angle brackets stay in a type.
static_assert(tables::signature("() -> bool") ==
              tables::Signature{{}, 0, tables::SignatureType::Bool});
// Only the comma outside the angle brackets separates parameters, so the count is 2 and not 3. A
// union such as int | float is one parameter type.
static_assert(tables::signature("(map<string, any>, int | float) -> any | ()") ==
              tables::Signature{{tables::SignatureType::MapStringAny,
                                 tables::SignatureType::IntOrFloat},
                                2,
                                tables::SignatureType::AnyOrUnit});
// Index 2 is the third parameter: the nested closing brackets must both be consumed before the
// list can end.
static_assert(tables::signature("(int, range=, array<array<any>>) -> char | ()").params[2] ==
              tables::SignatureType::ArrayArrayAny);

TEST(BuiltinCatalog, HelpersKeepOverloadOrderAndCopyOneDocument) {
  const auto sig = [](std::string_view text) {
    // The tables leave out the leading word that the type parser expects, so "() -> int" is parsed
    // as "fun() -> int". The result is dereferenced at once, so the texts used here must parse.
    return zarn_hir::parse_type_ref("fun" + std::string(text))->signature();
  };
  const HostFunction three = helpers::builtin_method(
      "m", {sig("() -> int"), sig("(string) -> bool"), sig("(int, int) -> ()")}, "Docs.");
  EXPECT_EQ(three.name, "m");
  EXPECT_EQ(signature_texts(three), "fun() -> int; fun(string) -> bool; fun(int, int) -> ()");
  for (const HostFunctionOverload& overload : three.overloads) EXPECT_EQ(overload.docs, "Docs.");

  // Without a document the overload stays undocumented; it does not get an empty text.
  const HostFunction undocumented = helpers::builtin_method("m", {sig("() -> int")}, std::nullopt);
  ASSERT_EQ(undocumented.overloads.size(), 1u);
  EXPECT_FALSE(undocumented.overloads.front().docs.has_value());

  // Overload summaries and parameter texts survive only inside the document.
  const auto overloads = [&] {
    // Builds a new list at each call, so the helper under test and the expected document start
    // from equal but separate input.
    return std::vector<docs::BuiltinCallableOverloadDoc>{
        {sig("(int) -> int"), "First.", {{"a", "The a."}}, {"let x = 1;"}},
        {sig("(string) -> int"), "Second.", {{"b", "The b."}}, {"let y = 2;"}}};
  };
  const HostFunction method =
      helpers::builtin_documented_overloaded_method("int", "f", "Both.", overloads(), "p.html");
  EXPECT_EQ(signature_texts(method), "fun(int) -> int; fun(string) -> int");
  // The second overload is checked on purpose: it must hold the combined document of both, not
  // just its own part.
  EXPECT_EQ(method.overloads[1].docs,
            docs::builtin_method_overload_docs("int", "f", "Both.", overloads(), "p.html"));
  const HostFunction global =
      helpers::builtin_documented_overloaded_global_function("g", "Both.", overloads(), "p.html");
  EXPECT_EQ(global.overloads[0].docs,
            docs::builtin_global_overload_docs("g", "Both.", overloads(), "p.html"));
  // The parameter b belongs to the second overload, yet its text is found in the document of the
  // first.
  EXPECT_NE(global.overloads[0].docs->find("- `b`: The b."), std::string::npos);
}

TEST(BuiltinCatalog, SharedCatalogIsBuiltOnceAndEqualsFreshBuilds) {
  const BuiltinCatalog& shared = builtin_catalog();
  // Equal addresses show that both calls give the same object. The lines below then compare its
  // contents with lists that are built anew.
  EXPECT_EQ(&shared, &builtin_catalog());
  EXPECT_EQ(shared.types, types::builtin_host_types());
  EXPECT_EQ(shared.globals, globals::builtin_global_functions());
  // One signature is kept per function name, so this is 15, although the functions have 19
  // overloads in all.
  EXPECT_EQ(shared.global_signatures.size(), 15u);
}

TEST(BuiltinGlobals, RegisterFillsTheNameIndexAndReturnsTheRecords) {
  std::map<std::string, TypeRef> index;
  // Both entries are there before the call. The one for print must be overwritten with its real
  // signature, while the qualified name must be left as it is.
  index.emplace("print", TypeRef::Int);
  index.emplace("module::print", TypeRef::Int);
  const std::vector<HostFunction> functions = globals::register_builtin_global_functions(index);

  const std::string_view names[] = {"blob",      "timestamp", "Fn",         "is_def_var",
                                    "is_def_fn", "type_of",   "tag",        "set_tag",
                                    "print",     "debug",     "parse_int",  "parse_float",
                                    "parse_decimal", "eval",  "sleep"};
  ASSERT_EQ(functions.size(), std::size(names));
  std::size_t overloads = 0;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    EXPECT_EQ(functions[i].name, names[i]);
    overloads += functions[i].overloads.size();
    EXPECT_EQ(index.count(std::string(names[i])), 1u) << names[i];
  }
  // Twelve functions have one form, blob has three, and is_def_fn and parse_int have two each: 12
  // + 3 + 2 + 2 = 19.
  EXPECT_EQ(overloads, 19u);
  // The 15 registered names and module::print make 16, since print replaces its old entry instead
  // of adding one.
  EXPECT_EQ(index.size(), 16u);
  EXPECT_EQ(index.at("module::print"), TypeRef::Int);
  EXPECT_EQ(zarn_hir::ty::format(index.at("print")), "fun(any) -> ()");
  // For an overloaded function the index keeps one signature, not necessarily the first: blob has
  // its second form here, while is_def_fn and parse_int have their first.
  EXPECT_EQ(zarn_hir::ty::format(index.at("blob")), "fun(int) -> blob");
  EXPECT_EQ(zarn_hir::ty::format(index.at("sleep")), "fun(int | float) -> ()");
  EXPECT_EQ(zarn_hir::ty::format(index.at("eval")), "fun(string) -> Dynamic");
  EXPECT_EQ(zarn_hir::ty::format(index.at("is_def_fn")), "fun(string, int) -> bool");
  EXPECT_EQ(zarn_hir::ty::format(index.at("parse_int")), "fun(string) -> int");
  const std::string_view signatures[] = {
      "fun() -> blob; fun(int) -> blob; fun(int, int) -> blob",
      "fun() -> timestamp",
      "fun(string) -> Fn",
      "fun(string) -> bool",
      "fun(string, int) -> bool; fun(string, string, int) -> bool",
      "fun(any) -> string",
      "fun(any) -> int",
      "fun(any, int) -> ()",
      "fun(any) -> ()",
      "fun(any) -> ()",
      "fun(string) -> int; fun(string, int) -> int",
      "fun(string) -> float",
      "fun(string) -> decimal",
      "fun(string) -> Dynamic",
      "fun(int | float) -> ()",
  };
  for (std::size_t i = 0; i < functions.size(); ++i) {
    EXPECT_EQ(signature_texts(functions[i]), signatures[i]) << names[i];
  }
}

TEST(BuiltinGlobals, DocumentsShowTheirUsageLinesAndPages) {
  struct Case {
    std::string_view name;
    std::vector<std::string> usage;
    std::string_view page;
    bool overloaded;
  };
  // A function with one form shows a sample call whose arguments follow the parameter types:
  // "text" for a string, value for any, 1 for a number. An overloaded one shows a line per
  // overload with the parameter names instead.
  const Case cases[] = {
      {"blob", {"blob()", "blob(len)", "blob(len, value)"}, "language/blobs.html", true},
      {"timestamp", {"timestamp()"}, "ref/timestamps.html", false},
      {"Fn", {R"(Fn("text"))"}, "language/fn-ptr.html", false},
      {"is_def_var", {R"(is_def_var("text"))"}, "language/variables.html", false},
      {"is_def_fn",
       {"is_def_fn(name, arity)", "is_def_fn(name, this_type, arity)"},
       "language/fn-namespaces.html",
       true},
      {"type_of", {"type_of(value)"}, "language/type-of.html", false},
      {"tag", {"tag(value)"}, "language/dynamic-tag.html", false},
      {"set_tag", {"set_tag(value, 1)"}, "language/dynamic-tag.html", false},
      {"print", {"print(value)"}, "start/hello-world.html", false},
      {"debug", {"debug(value)"}, "integration/engine.html", false},
      {"parse_int", {"parse_int(text)", "parse_int(text, radix)"}, "language/num-fn.html", true},
      {"parse_float", {R"(parse_float("text"))"}, "language/num-fn.html", false},
      {"parse_decimal", {R"(parse_decimal("text"))"}, "language/num-fn.html", false},
      {"eval", {R"(eval("text"))"}, "language/eval.html", false},
      {"sleep", {"sleep(1)"}, "ref/timestamps.html", false},
  };
  const std::vector<HostFunction> functions = globals::builtin_global_functions();
  ASSERT_EQ(functions.size(), std::size(cases));
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const HostFunction& function = functions[i];
    ASSERT_EQ(function.name, c.name);
    const std::string& docs = *function.overloads.front().docs;
    for (const auto& overload : function.overloads) EXPECT_EQ(*overload.docs, docs);
    EXPECT_EQ(usage_lines(docs), c.usage);
    EXPECT_TRUE(ends_with(docs, "[Zarn Book](https://zarn-lang.org/book/" + std::string(c.page) + ")"));
    // The overload heading must be there for overloaded functions and absent for the others, so a
    // wrong flag in either direction fails.
    EXPECT_EQ(docs.find("## Overloads") != std::string::npos, c.overloaded);
    if (c.overloaded) {
      for (const std::string& line : c.usage) {
        // Each usage line comes back as the heading of its own section. overload_texts depends on
        // this heading form to find the sections.
        EXPECT_NE(docs.find("### `" + line + "`\n"), std::string::npos) << line;
      }
    }
  }
}

TEST(BuiltinUniversalMethods, AnswerExactlyTheThreeNames) {
  struct Case {
    std::string_view name;
    std::string_view signature;  // empty: none
    std::string_view usage;
    std::string_view page;
  };
  // The names without an answer are near misses: the start of a name, a name one letter short,
  // another case, an ordinary method and no name. Only an exact match may answer.
  const Case cases[] = {
      {"tag", "fun() -> int", "value.tag()", "language/dynamic-tag.html"},
      {"is_shared", "fun() -> bool", "value.is_shared()", "language/shared-values.html"},
      {"type_of", "fun() -> string", "value.type_of()", "ref/type-of.html"},
      {"type", "", "", ""},
      {"is_share", "", "", ""},
      {"TAG", "", "", ""},
      {"len", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto signature = methods::builtin_universal_method_signature(c.name);
    const auto docs = methods::builtin_universal_method_docs(c.name);
    // An empty expected signature marks a name that must be unknown to both lookups; one must not
    // answer where the other does not.
    if (c.signature.empty()) {
      EXPECT_FALSE(signature.has_value());
      EXPECT_FALSE(docs.has_value());
      continue;
    }
    ASSERT_TRUE(signature.has_value());
    ASSERT_TRUE(docs.has_value());
    EXPECT_EQ(zarn_hir::ty::format(*signature), c.signature);
    EXPECT_EQ(usage_lines(*docs), std::vector<std::string>{std::string(c.usage)});
    // type_of links to another page here than the global function of the same name, so the two
    // documents cannot stand in for each other.
    EXPECT_TRUE(ends_with(*docs, std::string(c.page) + ")"));
    EXPECT_EQ(docs->find("## Overloads"), std::string::npos);
  }
}

}  // namespace
}  // namespace zarn_db::builtin::signatures
