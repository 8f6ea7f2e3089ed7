/*
 * Writes pseudo-random Zarn source text for the benchmarks, the same text for the same seed and
 * size. A generator appends top-level items to one string until the wanted size is reached, and
 * each choice comes from a single random stream, so adding, removing or moving a draw changes
 * everything written after it. It works in two modes: free mode takes names at random, while
 * declared mode tracks which names are visible and read, and calls functions that exist. Declared
 * mode needs names declared after their initializer is written and scopes closed in the reverse
 * order of opening.
 */
#include "corpus.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace zarn_bench {
namespace {

// splitmix64: tiny, fast and the same on every platform, unlike the
// standard distributions.
//
// Every draw is a statement of its own, or the only draw of its expression:
// the order in which a call's arguments or the operands of `+` are evaluated
// is the compiler's choice, and a file must come out the same under every
// compiler. Where one line of output shows several drawn parts they are drawn
// in the order the files have always had, often the last part first.
class Rng {
 public:
  // The seed is mixed before use: with the state taken from the seed by a
  // plain multiply-add, seed n + 1 started where seed n was after one draw,
  // and files of neighbouring seeds shared long runs of text.
  explicit Rng(std::uint64_t seed) : state_(mix(seed ^ 0x632BE59BD9B4E019ull)) {}

  // The state advances by an odd constant, so it runs through all 64-bit values before it repeats;
  // mixing happens on the way out and does not feed back into the state.
  std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
  /// Uniform enough in [0, n).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Consumes one draw whatever the percentage. With 30 it is true for the results 0 to 29. Behind
  // && or || it may not be drawn at all, so the order of such conditions affects the output.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& items) {
    // The table must not be empty, as below(0) would divide by zero. Changing a table's length or
    // order changes the generated files.
    return items[below(N)];
  }

 private:
  // Each step, a shift with xor or a multiplication by an odd number, can be undone, so two
  // different inputs never give the same result and different seeds start from different states.
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 24> nouns = {
    "item",  "count", "total", "name",   "value",  "index", "result", "buffer",
    "node",  "entry", "score", "player", "target", "limit", "offset", "config",
    "cache", "label", "delta", "width",  "height", "speed", "state",  "message"};
constexpr std::array<std::string_view, 12> verbs = {"get",   "update", "compute", "find",   "make",  "load",
                                                    "apply", "check",  "build",   "render", "merge", "scale"};
constexpr std::array<std::string_view, 8> types = {"Point", "Player", "Config", "Vector",
                                                   "Queue", "Stack",  "Grid",   "Timer"};
constexpr std::array<std::string_view, 10> annotations = {
    "int",      "float",         "string",       "bool",          "array<int>",
    "map<string, int>", "int | string", "Player?", "fun(int, int) -> int", "array<string>"};
// Free mode calls these as functions with one argument, declared mode as methods of a variable.
constexpr std::array<std::string_view, 8> builtin_calls = {"len", "to_string", "to_int", "keys",
                                                           "values", "contains", "push", "sub_string"};
constexpr std::array<std::string_view, 10> words = {"the",  "current", "player", "score",  "is",
                                                    "updated", "when", "value", "changes", "ready"};

// Writes one file's worth of valid Zarn: top-level functions, typed methods,
// constants, imports and exports, with bodies drawn from every statement and
// expression form. Everything is generated with explicit nesting bounds.
// The public functions a file opens with when its names are declared: drawn
// from their own stream, so importers know them without generating the file.
std::vector<PublicFunction> api_functions(std::uint64_t seed) {
  // Depends on the seed alone, so an importer gets the same names and arities whatever the size of
  // the file. Unsigned arithmetic wraps for large seeds without harm.
  Rng rng(seed * 31 + 7);
  std::vector<PublicFunction> out;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < 2; ++i) {
    std::string_view noun = rng.pick(nouns);
    std::string_view verb = rng.pick(verbs);
    std::string name = std::string(verb) + "_" + std::string(noun);
    // If both draws give get_item, the second becomes get_item_1, so the two names always differ.
    if (!seen.insert(name).second) name.append("_").append(std::to_string(i));
    seen.insert(name);
    out.push_back(PublicFunction{name, rng.below(4)});
  }
  return out;
}

// Holds the state of one file: the output, the random stream, the indentation depth and, in
// declared mode, the names in view. Call file() once per object, since nothing is reset between
// runs.
class Generator {
 public:
  Generator(std::string& out, std::uint64_t seed) : out_(out), rng_(seed) {}
  Generator(std::string& out, std::uint64_t seed, const std::vector<ImportedModule>& imports)
      : out_(out), rng_(seed), declared_(true) {
    for (const ImportedModule& m : imports) {
      // Stores pointers into the caller's vector, which has to outlive the generator. Modules
      // without functions are left out because later code takes their first function or draws one
      // by index.
      if (!m.functions.empty()) modules_.push_back(&m);
    }
    module_used_.assign(modules_.size(), false);
    api_ = api_functions(seed);
    // Reserved up front, so that an ordinary function written earlier in the file cannot take a
    // public name.
    for (const PublicFunction& f : api_) function_names_.insert(f.name);
  }

  void file(std::size_t target_bytes) {
    // From the middle of the file on, the next ordinary function slots are given to the public
    // functions, see function().
    api_from_ = target_bytes / 2;
    header();
    while (out_.size() < target_bytes) item();
    if (declared_) {
      // The public functions importers call, whether or not the file grew
      // long enough to reach them.
      while (api_next_ < api_.size()) {
        // The index moves on before the body is written, so a function is emitted once, here or in
        // function(), and not in both.
        const PublicFunction& f = api_[api_next_++];
        function_named(f.name, f.arity, false, false);
        out_ += '\n';
      }
      // Top-level values and imports nothing read yet are logged once at the
      // end.
      for (const Name& n : names_) {
        // At this point the list holds just the top-level names, since functions and methods swap
        // their own lists out when they end.
        if (!n.used) put("print(", n.text, ");\n");
      }
      for (std::size_t i = 0; i < modules_.size(); ++i) {
        if (module_used_[i]) continue;
        const PublicFunction& f = modules_[i]->functions.front();
        put("print(", modules_[i]->alias, "::", f.name);
        // Level 2 limits the arguments to literals and names, so no argument calls into a module
        // while this loop is deciding which ones are still unread.
        arguments(f.arity, 2);
        out_ += ");\n";
      }
    }
  }

 private:
  // --- names ---
  std::string local() {
    // Gives a plain noun or, in 40 of 100 cases, one with a digit, such as count or count_7.
    // Repeats are expected; fresh() deals with them in declared mode.
    std::string name(rng_.pick(nouns));
    if (rng_.chance(40)) name = cat(name, "_", std::to_string(rng_.below(10)));
    return name;
  }
  std::string function_name() {
    std::string_view noun = rng_.pick(nouns);
    std::string_view verb = rng_.pick(verbs);
    return cat(verb, "_", noun);
  }

  // --- declared names (only when `declared_`) ---
  struct Name {
    // A visible variable and whether the text written so far reads it; the flag steers use() and
    // read_unused().
    std::string text;
    bool used = false;
  };
  struct Function {
    std::string name;
    std::size_t arity = 0;
    /// Reads a variable of its caller's scope, so it is called with `!`.
    bool caller_scope = false;
  };

  // Looks at all open scopes, so a name made unique against it does not shadow an outer one.
  bool visible(std::string_view name) const {
    return std::any_of(names_.begin(), names_.end(), [&](const Name& n) { return n.text == name; });
  }
  /// `base`, or `base` with a counter when a visible name already has it.
  std::string unique(std::string base) {
    if (!visible(base)) return base;
    std::string name;
    do {
      // The counter is shared by the whole file and never goes back: item may become item_1 and
      // the next clash count_2. The loop is still needed, because local() can produce such a
      // suffix by itself.
      name = cat(base, "_", std::to_string(++counter_));
    } while (visible(name));
    return name;
  }
  /// A fresh local name, not yet visible (declare it with `declare`).
  std::string fresh() { return declared_ ? unique(local()) : local(); }
  // Does nothing in free mode. Pass used = true for a name that the surrounding fixed text reads
  // anyway, so that no extra print is written for it.
  void declare(std::string name, bool used = false) {
    if (declared_) names_.push_back(Name{std::move(name), used});
  }
  void open_scope() { marks_.push_back(names_.size()); }
  /// Reads the names of the innermost scope that nothing read yet, as code
  /// does before a block ends: folded into an outer variable or printed. One
  /// in twenty stays unused.
  void read_unused() {
    // Call it before close_scope() and before the closing brace is written, while the names are
    // still visible in the text.
    if (!declared_) return;
    // With no block open, the names of the whole function count as the innermost scope.
    std::size_t start = marks_.empty() ? 0 : marks_.back();
    for (std::size_t i = start; i < names_.size(); ++i) {
      // The draw is made only for names not yet read, so marking a name as read elsewhere also
      // shifts the random stream.
      if (names_[i].used || rng_.chance(5)) continue;
      names_[i].used = true;
      // The start test comes first: at function level there is no outer variable to fold into, and
      // below(0) would divide by zero.
      if (start > 0 && rng_.chance(50)) {
        line(cat(names_[rng_.below(start)].text, " += ", names_[i].text, ";"));
      } else {
        line(cat("print(", names_[i].text, ");"));
      }
    }
  }
  void close_scope() {
    // Drops what was declared since the matching open_scope(); calling it without one would read
    // from an empty vector.
    names_.resize(marks_.back());
    marks_.pop_back();
  }
  // True in free mode, where local() can always make up a name.
  bool has_names() const { return !declared_ || !names_.empty(); }
  /// A name read here: any fresh name in free mode; a visible one, mostly one
  /// not read yet, when names are declared.
  std::string use() {
    // In declared mode at least one name must be visible. Function bodies see to that themselves;
    // expressions that may stand at top level ask has_names() first.
    if (!declared_) return local();
    std::vector<std::size_t> unused;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!names_[i].used) unused.push_back(i);
    }
    // With unread names present, 70 of 100 draws choose among them and the rest among all names,
    // which may hit an unread one too. With none unread, the chance is not drawn.
    std::size_t i = !unused.empty() && rng_.chance(70) ? unused[rng_.below(unused.size())] : rng_.below(names_.size());
    names_[i].used = true;
    return names_[i].text;
  }
  /// A function of this file to call, with the given arity when possible.
  const Function* callee(bool allow_caller_scope) {
    // Lists functions already finished, so calls go backwards in the file and no function calls
    // itself. The pointer returned is valid until functions_ grows, which happens only after a
    // whole body is written. Null means there is nothing to call yet.
    std::vector<const Function*> options;
    for (const Function& f : functions_) {
      if (allow_caller_scope || !f.caller_scope) options.push_back(&f);
    }
    if (options.empty()) return nullptr;
    return options[rng_.below(options.size())];
  }
  void arguments(std::size_t arity, int level) {
    out_ += "(";
    // Writes exactly arity expressions. A higher level makes them simpler: at 2 or more they are
    // built from literals and names, at 3 each is a single operand.
    for (std::size_t i = 0; i < arity; ++i) {
      if (i) out_ += ", ";
      expr(level);
    }
    out_ += ")";
  }
  void call_of(const Function& f, int level) {
    out_ += f.name;
    // Gives for example get_item!(p0, 5); the mark is required when the function reads a variable
    // of its caller.
    if (f.caller_scope) out_ += "!";
    arguments(f.arity, level);
  }

  template <class... Parts>
  static std::string cat(const Parts&... parts) {
    // Joins the parts from left to right, but the arguments themselves are evaluated in no fixed
    // order, so a call may contain one draw at most.
    std::string s;
    (s.append(std::string_view(parts)), ...);
    return s;
  }
  // Like cat(), but appends straight to the output. The arguments are complete before the first
  // part is appended, so a call that itself writes to the output cannot be used as a part.
  template <class... Parts>
  void put(const Parts&... parts) {
    (out_.append(std::string_view(parts)), ...);
  }

  void indent() { out_.append(depth_ * 4, ' '); }
  // Takes a finished text, so it does not suit a line containing expr(), which writes directly to
  // the output; such lines call indent() and put() instead.
  void line(std::string_view text) {
    indent();
    out_ += text;
    out_ += '\n';
  }

  // --- top level ---
  void header() {
    out_ += "// Generated module ";
    out_ += std::to_string(rng_.below(100000));
    out_ += ".\n//! Module docs: helpers for the ";
    out_ += rng_.pick(nouns);
    out_ += " subsystem.\n\n";
    // Free mode writes one to three imports with made-up paths. Declared mode writes none here and
    // makes no draw for them; its module calls use the aliases passed in.
    std::size_t imports = declared_ ? 0 : 1 + rng_.below(3);
    for (std::size_t i = 0; i < imports; ++i) {
      out_ += "import \"lib/";
      out_ += rng_.pick(nouns);
      out_ += "\" as ";
      out_ += rng_.pick(nouns);
      out_ += "_mod;\n";
    }
    out_ += '\n';
  }

  void item() {
    // Of ten draws, one gives a constant, one an export, two a typed method and six a function,
    // one of these with a block comment in front.
    switch (rng_.below(10)) {
      case 0:
        constant();
        break;
      case 1:
        exported();
        break;
      case 2:
      case 3:
        typed_method();
        break;
      case 4:
        block_comment();
        function();
        break;
      default:
        function();
        break;
    }
    out_ += '\n';
  }

  void constant() {
    if (rng_.chance(50)) out_ += "/// @type int\n";
    out_ += "const ";
    std::string name(rng_.pick(nouns));
    // Upper-cases ASCII letters by hand, which does not depend on the locale; item with 42 becomes
    // ITEM_42.
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    name = cat(name, "_", std::to_string(rng_.below(100)));
    if (declared_) name = unique(name);
    put(name, " = ");
    literal();
    out_ += ";\n";
    // Declared after the value is written, so the initializer of a name can never read that name.
    // The other declarations keep this order too.
    declare(name);
  }

  void exported() {
    switch (rng_.below(3)) {
      case 0: {
        std::string name = fresh();
        put("export let ", name, " = ");
        expr(1);
        out_ += ";\n";
        declare(name);
        break;
      }
      case 1: {
        // The value is drawn first, as this line always has been under g++.
        std::string value = std::to_string(rng_.below(100000));
        std::string name = cat("LIMIT_", std::to_string(rng_.below(1000)));
        if (declared_) name = unique(name);
        put("export const ", name, " = ", value, ";\n");
        declare(name);
        break;
      }
      default: {
        std::string name = fresh();
        // Marked as read at once, because the export line below refers to it.
        declare(name, true);
        put("let ", name, " = #{ id: ", std::to_string(rng_.below(50)), ", \"tag\": `x` };\n");
        put("export ", name, " as public_", name, ";\n");
        break;
      }
    }
  }

  void block_comment() {
    out_ += "/*\n * ";
    out_ += rng_.pick(words);
    out_ += ' ';
    out_ += rng_.pick(words);
    // The inner comment closes before the outer one does, so the lexer has to count nesting to
    // find the real end.
    out_ += " /* nested */ ";
    out_ += rng_.pick(words);
    out_ += "\n */\n";
  }

  void doc_comment(std::size_t params) {
    // About a third of the functions get the block form, which always has a return tag; the line
    // form has one in 70 of 100 cases. The types are drawn independently of the body.
    if (rng_.chance(30)) {
      out_ += "/**\n * ";
      out_ += rng_.pick(words);
      out_ += ' ';
      out_ += rng_.pick(words);
      out_ += ".\n";
      for (std::size_t i = 0; i < params; ++i) {
        // The names p0, p1 and so on must match the ones parameters() writes.
        put(" * @param p", std::to_string(i), " ", rng_.pick(annotations), "\n");
      }
      put(" * @return ", rng_.pick(annotations), "\n */\n");
      return;
    }
    out_ += "/// ";
    out_ += rng_.pick(words);
    out_ += ' ';
    out_ += rng_.pick(words);
    out_ += ' ';
    out_ += rng_.pick(words);
    out_ += ".\n";
    for (std::size_t i = 0; i < params; ++i) {
      put("/// @param p", std::to_string(i), " ", rng_.pick(annotations), "\n");
    }
    if (rng_.chance(70)) put("/// @return ", rng_.pick(annotations), "\n");
  }

  void function() {
    // Drawn before the mode is known and also when a public function takes this slot and brings
    // its own arity; moving it would change the files.
    std::size_t params = rng_.below(4);
    if (!declared_) {
      doc_comment(params);
      if (rng_.chance(20)) out_ += "private ";
      put("fn ", function_name(), "(");
      parameters(params);
      body(params);
      return;
    }
    // Public functions come in order, the first as soon as half of the target size is written. If
    // the file ends earlier, file() appends those left over.
    if (api_next_ < api_.size() && out_.size() >= api_from_) {
      // Functions of the second half are the public ones importers know by
      // name.
      const PublicFunction& f = api_[api_next_++];
      function_named(f.name, f.arity, false, false);
      return;
    }
    std::string name = function_name();
    while (!function_names_.insert(name).second) name = cat(function_name(), "_", std::to_string(++counter_));
    // Ordinary functions may be private and may read a caller's variable; the public ones pass
    // false for both, so importers can call them plainly.
    function_named(name, params, rng_.chance(20), true);
  }

  void parameters(std::size_t params) {
    for (std::size_t i = 0; i < params; ++i) {
      if (i) out_ += ", ";
      put("p", std::to_string(i));
    }
    // Also closes the parenthesis that the caller has opened.
    out_ += ") ";
  }

  // A function with declared names: it sees its parameters and locals, the
  // file's functions and the imports, not the file's variables, except that
  // now and then one reads a variable of its caller's scope on purpose.
  void function_named(const std::string& name, std::size_t params, bool is_private, bool may_capture) {
    function_names_.insert(name);
    doc_comment(params);
    if (is_private) out_ += "private ";
    put("fn ", name, "(");
    parameters(params);
    std::vector<Name> outer;
    // Puts the file's variables aside so the body cannot read them. The scope marks are not
    // swapped with them, which works because functions are written from top level, where no block
    // is open.
    outer.swap(names_);
    std::string captured;
    // The first function that has outer variables to choose from always captures one, so a file
    // with such a function has at least one caller-scope case; later ones do so in 10 of 100
    // cases.
    if (may_capture && !outer.empty() && (captures_ == 0 || rng_.chance(10))) {
      // Copies the name without marking it as read, so the end of the file may still print it.
      captured = outer[rng_.below(outer.size())].text;
      ++captures_;
    }
    // Counted as read, since body_statements() opens with a line that reads each parameter.
    for (std::size_t i = 0; i < params; ++i) declare(cat("p", std::to_string(i)), true);
    out_ += "{\n";
    ++depth_;
    if (!captured.empty()) {
      std::string seen = fresh();
      line(cat("let ", seen, " = ", captured, ";"));
      declare(seen);
    }
    body_statements(params);
    --depth_;
    out_ += "}\n";
    names_.swap(outer);
    // Registered only after the body is complete. That keeps the function from calling itself and
    // keeps the pointers from callee() valid while its body is written.
    functions_.push_back(Function{name, params, !captured.empty()});
  }

  void typed_method() {
    if (rng_.chance(50)) out_ += "/// @param factor float\n";
    out_ += "fn ";
    std::string_view type;
    // One receiver type in four is written in quotes, so both spellings of a typed method occur.
    if (rng_.chance(25)) {
      type = rng_.pick(types);
      put("\"", type, "\"");
    } else {
      type = rng_.pick(types);
      out_ += type;
    }
    std::string name = function_name();
    if (declared_) {
      while (!function_names_.insert(cat(type, ".", name)).second) name = cat(function_name(), "_", std::to_string(++counter_));
    }
    put(".", name, "(factor) ");
    out_ += "{\n";
    ++depth_;
    std::vector<Name> outer;
    outer.swap(names_);
    // Both names are read by the fixed lines below and need no print of their own.
    declare("factor", true);
    declare("scaled", true);
    line("let scaled = this.value * factor;");
    line("this.value = scaled;");
    // Starting at nesting 1 leaves room for one level of blocks less than in a plain function.
    statements(2 + rng_.below(3), 1);
    read_unused();
    line("return this;");
    names_.swap(outer);
    --depth_;
    out_ += "}\n";
  }

  void body(std::size_t params) {
    out_ += "{\n";
    ++depth_;
    body_statements(params);
    --depth_;
    out_ += "}\n";
  }

  void body_statements(std::size_t params) {
    for (std::size_t i = 0; i < params; ++i) {
      line(cat("let local", std::to_string(i), " = p", std::to_string(i), " ?? 0;"));
      declare(cat("local", std::to_string(i)));
    }
    // A function without parameters or captured variable would start with nothing visible, and
    // use() could not pick a name. This extra variable guarantees one.
    if (declared_ && names_.empty()) {
      std::string name = fresh();
      indent();
      put("let ", name, " = ");
      literal();
      out_ += ";\n";
      declare(name);
    }
    statements(3 + rng_.below(6), 0);
    // Has to come before the return, or the statements that read the leftover names would be
    // unreachable.
    read_unused();
    indent();
    out_ += "return ";
    expr(1);
    out_ += ";\n";
  }

  // --- statements ---
  void statements(std::size_t count, int nesting) {
    for (std::size_t i = 0; i < count; ++i) statement(nesting);
  }

  /// A block statement; `names` are declared inside it (loop, catch and
  /// closure variables).
  void block(int nesting, std::vector<std::string> names = {}) {
    // Writes no newline after the closing brace, so the caller can go on with else, catch, while
    // or a semicolon on the same line.
    out_ += "{\n";
    ++depth_;
    open_scope();
    for (std::string& name : names) declare(std::move(name));
    statements(1 + rng_.below(3), nesting + 1);
    read_unused();
    close_scope();
    --depth_;
    indent();
    out_ += "}";
  }

  void statement(int nesting) {
    // Compound statements only while the nesting is shallow.
    std::size_t kinds = nesting < 3 ? 16 : 6;
    switch (rng_.below(kinds)) {
      case 0: {
        std::string name = fresh();
        indent();
        put("let ", name, " = ");
        expr(0);
        out_ += ";\n";
        declare(name);
        break;
      }
      case 1:
        indent();
        out_ += use();
        out_ += rng_.chance(50) ? " += " : " = ";
        expr(0);
        out_ += ";\n";
        break;
      case 2:
        indent();
        // The chance is drawn before the mode is tested, so declared mode uses up this draw too
        // and then makes another for its own call.
        if (rng_.chance(20) && !declared_) {
          std::string argument = local();
          std::string name = function_name();
          put(name, "!(", argument, ");\n");
        } else if (const Function* f = declared_ && rng_.chance(20) ? callee(true) : nullptr) {
          // Called with caller scope whether it needs it or not.
          put(f->name, "!");
          arguments(f->arity, 2);
          out_ += ";\n";
        } else if (declared_) {
          // These builtins are methods of the value.
          std::string_view method = rng_.pick(builtin_calls);
          std::string value = use();
          put(value, ".", method, "();\n");
        } else {
          std::string argument = local();
          std::string_view function = rng_.pick(builtin_calls);
          put(function, "(", argument, ");\n");
        }
        break;
      case 3: {
        std::string_view second = rng_.pick(words);
        std::string_view first = rng_.pick(words);
        line(cat("// ", first, " ", second));
        break;
      }
      case 4:
        indent();
        if (declared_) {
          // Two statements rather than two arguments: each use() draws and marks a name as read,
          // so the order must be fixed. The second mostly picks a different name if unread ones
          // remain.
          std::string first = use();
          std::string second = use();
          put("print(`", rng_.pick(words), ": ${", first, "} and ${", second, ".len()}`);\n");
        } else {
          std::string second = local();
          std::string first = local();
          std::string_view word = rng_.pick(words);
          put("print(`", word, ": ${", first, "} and ${", second, ".len()}`);\n");
        }
        break;
      case 5: {
        indent();
        std::string_view method = rng_.pick(verbs);
        std::string value = use();
        put(value, ".", method, "(");
        expr(2);
        out_ += ");\n";
        break;
      }
      case 6:
      case 7:
        indent();
        out_ += "if ";
        condition();
        out_ += " ";
        block(nesting);
        if (rng_.chance(40)) {
          out_ += " else if ";
          condition();
          out_ += " ";
          block(nesting);
        }
        if (rng_.chance(50)) {
          out_ += " else ";
          block(nesting);
        }
        out_ += "\n";
        break;
      case 8: {
        indent();
        // Chosen before the iterated value but declared only inside the block, so the range
        // expression cannot refer to the loop variable.
        std::string item = fresh();
        put("for ", item, " in ");
        if (rng_.chance(50)) {
          put("0..", std::to_string(rng_.below(100)));
        } else {
          out_ += use();
        }
        out_ += " ";
        block(nesting, {item});
        out_ += "\n";
        break;
      }
      case 9:
        indent();
        if (declared_) {
          std::string item = fresh();
          std::string index = unique("i");
          put("for (", item, ", ", index, ") in ", use(), " ");
          block(nesting, {item, index});
        } else {
          std::string items = local();
          std::string item = local();
          put("for (", item, ", i) in ", items, " ");
          block(nesting);
        }
        out_ += "\n";
        break;
      case 10:
        indent();
        out_ += "while ";
        condition();
        out_ += " ";
        block(nesting);
        out_ += "\n";
        break;
      case 11: {
        indent();
        out_ += "loop {\n";
        ++depth_;
        // The scope is handled by hand instead of through block(), because the line with the break
        // must stand before the closing brace, where it can still read names of the loop body.
        open_scope();
        statements(1 + rng_.below(2), nesting + 1);
        read_unused();
        // Drawn on its own line, since use() draws as well and both would otherwise sit in one
        // call.
        std::size_t bound = rng_.below(100);
        line(cat("if ", use(), " > ", std::to_string(bound), " { break; }"));
        close_scope();
        --depth_;
        line("}");
        break;
      }
      case 12:
        indent();
        out_ += "do ";
        block(nesting);
        out_ += rng_.chance(50) ? " while " : " until ";
        // The block's scope is closed by now, so the condition reads outer names only.
        condition();
        out_ += ";\n";
        break;
      case 13:
        switch_stmt(nesting);
        break;
      case 14:
        indent();
        out_ += "try ";
        block(nesting);
        if (rng_.chance(70)) {
          std::string error = declared_ ? unique("err") : "err";
          put(" catch (", error, ") ");
          block(nesting, {error});
        } else {
          out_ += " catch ";
          block(nesting);
        }
        out_ += "\n";
        break;
      default: {
        indent();
        std::string name;
        if (declared_) {
          name = fresh();
          // A scope for the closure's parameters. Declaring the first before the second is drawn
          // keeps the two different.
          open_scope();
          std::string a = fresh();
          declare(a);
          std::string b = fresh();
          declare(b);
          put("let ", name, " = |", a, ", ", b, "| ");
        } else {
          std::string b = local();
          std::string a = local();
          name = local();
          put("let ", name, " = |", a, ", ", b, "| ");
        }
        if (rng_.chance(50)) {
          if (declared_) {
            // Both factors are drawn with a preference for unread names, which makes it likely
            // that the parameters get used.
            std::string right = use();
            std::string left = use();
            put(left, " * ", right, " + ");
            expr(2);
          } else {
            expr(1);
          }
          out_ += ";\n";
        } else {
          block(nesting);
          out_ += ";\n";
        }
        if (declared_) {
          // The scope must close before the closure's own name is declared; the other way round
          // the name would be dropped along with the parameters.
          close_scope();
          declare(name);
        }
        break;
      }
    }
  }

  void switch_stmt(int nesting) {
    indent();
    put("switch ", use(), " {\n");
    ++depth_;
    std::size_t arms = 1 + rng_.below(4);
    for (std::size_t i = 0; i < arms; ++i) {
      indent();
      out_ += std::to_string(i);
      // With at most four arms the plain patterns are 0 to 3 and the alternatives 10 to 13, so no
      // two arms overlap: arm 2 may read 2 | 12.
      if (rng_.chance(30)) put(" | ", std::to_string(i + 10));
      out_ += " => ";
      if (rng_.chance(30)) {
        block(nesting);
      } else {
        expr(1);
      }
      out_ += ",\n";
    }
    line("_ => 0");
    --depth_;
    line("}");
  }

  void condition() {
    // Needs a visible name in declared mode. A full result looks like count <= 512 &&
    // !item.is_empty().
    out_ += use();
    switch (rng_.below(5)) {
      case 0:
        out_ += " > ";
        break;
      case 1:
        out_ += " == ";
        break;
      case 2:
        out_ += " != ";
        break;
      case 3:
        out_ += " <= ";
        break;
      default:
        out_ += " < ";
        break;
    }
    out_ += std::to_string(rng_.below(1000));
    if (rng_.chance(30)) put(" && !", use(), ".is_empty()");
  }

  // --- expressions ---
  void literal() {
    switch (rng_.below(7)) {
      case 0:
        out_ += std::to_string(rng_.below(100000));
        break;
      case 1: {
        std::size_t fraction = rng_.below(100);
        std::size_t whole = rng_.below(1000);
        // The fraction is drawn first and written without padding, so 12 and 5 give 12.5, not
        // 12.05.
        put(std::to_string(whole), ".", std::to_string(fraction));
        break;
      }
      case 2: {
        std::string_view quoted = rng_.pick(words);
        std::string_view word = rng_.pick(words);
        put("\"", word, " \\\"", quoted, "\\\"\"");
        break;
      }
      case 3:
        put("'", std::string(1, static_cast<char>('a' + rng_.below(26))), "'");
        break;
      case 4:
        out_ += rng_.chance(50) ? "true" : "false";
        break;
      case 5:
        // A raw string whose text contains quotes; only a quote followed by the hash ends it.
        put("#\"raw ", rng_.pick(words), " \"quoted\"\"#");
        break;
      default: {
        std::size_t exponent = rng_.below(10);
        std::size_t mantissa = rng_.below(10);
        put(std::to_string(mantissa), "e", std::to_string(exponent));
        break;
      }
    }
  }

  /// A name when one is visible, else a literal.
  void name_or_literal() {
    if (has_names()) {
      out_ += use();
    } else {
      literal();
    }
  }

  void operand(int level) {
    // From level 2 on just the first four cases remain, literals and names, which call nothing
    // back. As nested expressions always get a higher level, the recursion is bounded.
    switch (rng_.below(level >= 2 ? 4 : 12)) {
      case 0:
      case 1:
        literal();
        break;
      case 2:
      case 3:
        name_or_literal();
        break;
      case 4:
        if (!has_names()) {
          literal();
          break;
        }
        {
          // Drawn before use() in a statement of its own, to keep the order fixed.
          std::string_view field = rng_.pick(nouns);
          put(use(), ".", field);
        }
        break;
      case 5:
        if (!has_names()) {
          literal();
          break;
        }
        {
          std::size_t index = rng_.below(10);
          put(use(), "[", std::to_string(index), "]");
        }
        break;
      case 6:
        if (!declared_) {
          std::string function = function_name();
          std::string_view module = rng_.pick(nouns);
          put(module, "_mod::", function, "(");
          expr(level + 1);
          out_ += ")";
        } else if (!modules_.empty()) {
          std::size_t k = rng_.below(modules_.size());
          // Steps from the drawn module to the next one not yet used, wrapping at the end. With
          // three modules, a start at 2 and module 2 used, it tries 0 next. If all are used, it
          // goes full circle and stays at the drawn one.
          for (std::size_t j = 0; j < modules_.size() && module_used_[k]; ++j) k = (k + 1) % modules_.size();
          module_used_[k] = true;
          const ImportedModule& m = *modules_[k];
          const PublicFunction& f = m.functions[rng_.below(m.functions.size())];
          put(m.alias, "::", f.name);
          arguments(f.arity, 3);
        } else if (const Function* f = callee(false)) {
          call_of(*f, 3);
        } else {
          literal();
        }
        break;
      case 7:
        out_ += "[";
        // The length is drawn once in the loop's initializer; in the condition it would be drawn
        // again for each element.
        for (std::size_t i = 0, n = 1 + rng_.below(4); i < n; ++i) {
          if (i) out_ += ", ";
          expr(level + 1);
        }
        out_ += "]";
        break;
      case 8:
        out_ += "#{ ";
        for (std::size_t i = 0, n = 1 + rng_.below(3); i < n; ++i) {
          if (i) out_ += ", ";
          if (rng_.chance(30)) {
            put("\"", rng_.pick(nouns), "\"");
          } else {
            out_ += rng_.pick(nouns);
          }
          out_ += ": ";
          expr(level + 1);
        }
        out_ += " }";
        break;
      case 9:
        put("`", rng_.pick(words), " ${");
        expr(level + 1);
        out_ += "} of ${";
        name_or_literal();
        out_ += "}`";
        break;
      case 10:
        if (rng_.chance(15)) {
          if (!declared_) {
            std::string argument = local();
            std::string function = function_name();
            put("Fn(\"", function, "\").call(", argument, ")");
            break;
          }
          // Excludes functions that need their caller's scope, since this form of call has no mark
          // for it. When there are none to name, the line below falls back to a made-up name.
          const Function* f = callee(false);
          put("Fn(\"", f ? f->name : function_name(), "\").call(");
          name_or_literal();
          out_ += ")";
          break;
        }
        if (rng_.chance(15)) {
          out_ += "type_of(";
          name_or_literal();
          out_ += ")";
          break;
        }
        if (declared_) {
          // Any finished function will do here, because call_of() adds the mark where the function
          // needs it.
          if (const Function* f = callee(true)) {
            call_of(*f, level + 1);
          } else {
            literal();
          }
          break;
        }
        put(function_name(), "(");
        expr(level + 1);
        out_ += ", ";
        expr(level + 1);
        out_ += ")";
        break;
      default:
        out_ += "(";
        expr(level + 1);
        out_ += ")";
        break;
    }
    // Applies to all operand kinds, literals and parenthesised expressions included.
    if (rng_.chance(10)) put("?.", rng_.pick(nouns));
  }

  void expr(int level) {
    operand(level);
    // At level 3 an expression is one operand; below that it has up to two more, joined without
    // parentheses so that operator precedence decides the tree.
    if (level >= 3) return;
    std::size_t terms = rng_.below(3);
    for (std::size_t i = 0; i < terms; ++i) {
      static constexpr std::array<std::string_view, 10> operators = {" + ", " - ", " * ", " / ", " % ",
                                                                     " ?? ", " << ", " ** ", " | ", " & "};
      out_ += rng_.pick(operators);
      operand(level + 1);
    }
  }

  std::string& out_;
  Rng rng_;
  std::size_t depth_ = 0;
  bool declared_ = false;
  std::vector<const ImportedModule*> modules_;
  // Parallel to modules_, one flag per index; set when an expression calls into the module.
  std::vector<bool> module_used_;
  std::vector<PublicFunction> api_;
  std::size_t api_next_ = 0;
  std::size_t api_from_ = 0;
  /// Visible variables, innermost last; `marks_` holds where each open
  /// block's names start.
  std::vector<Name> names_;
  std::vector<std::size_t> marks_;
  std::vector<Function> functions_;
  // Holds plain function names and, for typed methods, keys such as Point.get_item, so the same
  // method name may occur on different types.
  std::set<std::string> function_names_;
  std::size_t counter_ = 0;
  std::size_t captures_ = 0;
};

}  // namespace

std::string generate_source(std::size_t target_bytes, std::uint64_t seed) {
  std::string out;
  // The extra room is for the last item, which is written whole even when it passes the target
  // size.
  out.reserve(target_bytes + 4096);
  Generator(out, seed).file(target_bytes);
  return out;
}

// Gives the functions that generate_declared_source() writes for the same seed, so callers can
// build import lists before any file exists.
std::vector<PublicFunction> declared_public_functions(std::uint64_t seed) { return api_functions(seed); }

std::string generate_declared_source(std::size_t target_bytes, std::uint64_t seed,
                                     const std::vector<ImportedModule>& imports) {
  std::string out;
  out.reserve(target_bytes + 4096);
  Generator(out, seed, imports).file(target_bytes);
  return out;
}

std::vector<std::string> generate_files(std::size_t count, std::size_t bytes_per_file,
                                        std::uint64_t seed) {
  std::vector<std::string> files;
  files.reserve(count);
  // File i depends only on seed + i, so it can be produced again alone, and raising the count
  // leaves the earlier files unchanged.
  for (std::size_t i = 0; i < count; ++i) files.push_back(generate_source(bytes_per_file, seed + i));
  return files;
}

std::string without_indentation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // The last line may lack a newline; the search then fails and the end of the text is used.
    std::size_t end = std::min(text.find('\n', at), text.size());
    // The search stops at a newline as well, so a blank line or one of blanks alone comes out
    // empty and does not take text from the next line.
    std::size_t first = std::min(text.find_first_not_of(" \t", at), end);
    out.append(text.substr(first, end - first));
    // Each line gets a newline, the last one too if it had none.
    out += '\n';
    at = end + 1;
  }
  return out;
}

}  // namespace zarn_bench
