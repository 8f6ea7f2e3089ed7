#include "corpus.h"

#include <array>
#include <string_view>

namespace zarn_bench {
namespace {

// splitmix64: tiny, fast and the same on every platform, unlike the
// standard distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// Uniform enough in [0, n).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& items) {
    return items[below(N)];
  }

 private:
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
constexpr std::array<std::string_view, 8> builtin_calls = {"len", "to_string", "to_int", "keys",
                                                           "values", "contains", "push", "sub_string"};
constexpr std::array<std::string_view, 10> words = {"the",  "current", "player", "score",  "is",
                                                    "updated", "when", "value", "changes", "ready"};

// Writes one file's worth of valid Zarn: top-level functions, typed methods,
// constants, imports and exports, with bodies drawn from every statement and
// expression form. Everything is generated with explicit nesting bounds.
class Generator {
 public:
  Generator(std::string& out, std::uint64_t seed) : out_(out), rng_(seed) {}

  void file(std::size_t target_bytes) {
    header();
    while (out_.size() < target_bytes) item();
  }

 private:
  // --- names ---
  std::string local() {
    std::string name(rng_.pick(nouns));
    if (rng_.chance(40)) name = cat(name, "_", std::to_string(rng_.below(10)));
    return name;
  }
  std::string function_name() {
    return cat(rng_.pick(verbs), "_", rng_.pick(nouns));
  }

  template <class... Parts>
  static std::string cat(const Parts&... parts) {
    std::string s;
    (s.append(std::string_view(parts)), ...);
    return s;
  }
  template <class... Parts>
  void put(const Parts&... parts) {
    (out_.append(std::string_view(parts)), ...);
  }

  void indent() { out_.append(depth_ * 4, ' '); }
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
    std::size_t imports = 1 + rng_.below(3);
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
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    put(name, "_", std::to_string(rng_.below(100)));
    out_ += " = ";
    literal();
    out_ += ";\n";
  }

  void exported() {
    switch (rng_.below(3)) {
      case 0:
        put("export let ", local(), " = ");
        expr(1);
        out_ += ";\n";
        break;
      case 1:
        put("export const LIMIT_", std::to_string(rng_.below(1000)), " = ", std::to_string(rng_.below(100000)), ";\n");
        break;
      default: {
        std::string name = local();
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
    out_ += " /* nested */ ";
    out_ += rng_.pick(words);
    out_ += "\n */\n";
  }

  void doc_comment(std::size_t params) {
    if (rng_.chance(30)) {
      out_ += "/**\n * ";
      out_ += rng_.pick(words);
      out_ += ' ';
      out_ += rng_.pick(words);
      out_ += ".\n";
      for (std::size_t i = 0; i < params; ++i) {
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
    std::size_t params = rng_.below(4);
    doc_comment(params);
    if (rng_.chance(20)) out_ += "private ";
    put("fn ", function_name(), "(");
    for (std::size_t i = 0; i < params; ++i) {
      if (i) out_ += ", ";
      put("p", std::to_string(i));
    }
    out_ += ") ";
    body(params);
  }

  void typed_method() {
    if (rng_.chance(50)) out_ += "/// @param factor float\n";
    out_ += "fn ";
    if (rng_.chance(25)) {
      out_ += "\"";
      out_ += rng_.pick(types);
      out_ += "\"";
    } else {
      out_ += rng_.pick(types);
    }
    put(".", function_name(), "(factor) ");
    out_ += "{\n";
    ++depth_;
    line("let scaled = this.value * factor;");
    line("this.value = scaled;");
    statements(2 + rng_.below(3), 1);
    line("return this;");
    --depth_;
    out_ += "}\n";
  }

  void body(std::size_t params) {
    out_ += "{\n";
    ++depth_;
    for (std::size_t i = 0; i < params; ++i) {
      line(cat("let local", std::to_string(i), " = p", std::to_string(i), " ?? 0;"));
    }
    statements(3 + rng_.below(6), 0);
    indent();
    out_ += "return ";
    expr(1);
    out_ += ";\n";
    --depth_;
    out_ += "}\n";
  }

  // --- statements ---
  void statements(std::size_t count, int nesting) {
    for (std::size_t i = 0; i < count; ++i) statement(nesting);
  }

  void block(int nesting) {
    out_ += "{\n";
    ++depth_;
    statements(1 + rng_.below(3), nesting + 1);
    --depth_;
    indent();
    out_ += "}";
  }

  void statement(int nesting) {
    // Compound statements only while the nesting is shallow.
    std::size_t kinds = nesting < 3 ? 16 : 6;
    switch (rng_.below(kinds)) {
      case 0:
        indent();
        put("let ", local(), " = ");
        expr(0);
        out_ += ";\n";
        break;
      case 1:
        indent();
        out_ += local();
        out_ += rng_.chance(50) ? " += " : " = ";
        expr(0);
        out_ += ";\n";
        break;
      case 2:
        indent();
        if (rng_.chance(20)) {
          put(function_name(), "!(", local(), ");\n");
        } else {
          put(rng_.pick(builtin_calls), "(", local(), ");\n");
        }
        break;
      case 3:
        line(cat("// ", rng_.pick(words), " ", rng_.pick(words)));
        break;
      case 4:
        indent();
        put("print(`", rng_.pick(words), ": ${", local(), "} and ${", local(), ".len()}`);\n");
        break;
      case 5:
        indent();
        put(local(), ".", rng_.pick(verbs), "(");
        expr(2);
        out_ += ");\n";
        break;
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
      case 8:
        indent();
        put("for ", local(), " in ");
        if (rng_.chance(50)) {
          put("0..", std::to_string(rng_.below(100)));
        } else {
          out_ += local();
        }
        out_ += " ";
        block(nesting);
        out_ += "\n";
        break;
      case 9:
        indent();
        put("for (", local(), ", i) in ", local(), " ");
        block(nesting);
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
      case 11:
        indent();
        out_ += "loop {\n";
        ++depth_;
        statements(1 + rng_.below(2), nesting + 1);
        line(cat("if ", local(), " > ", std::to_string(rng_.below(100)), " { break; }"));
        --depth_;
        line("}");
        break;
      case 12:
        indent();
        out_ += "do ";
        block(nesting);
        out_ += rng_.chance(50) ? " while " : " until ";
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
        out_ += rng_.chance(70) ? " catch (err) " : " catch ";
        block(nesting);
        out_ += "\n";
        break;
      default:
        indent();
        put("let ", local(), " = |", local(), ", ", local(), "| ");
        if (rng_.chance(50)) {
          expr(1);
          out_ += ";\n";
        } else {
          block(nesting);
          out_ += ";\n";
        }
        break;
    }
  }

  void switch_stmt(int nesting) {
    indent();
    put("switch ", local(), " {\n");
    ++depth_;
    std::size_t arms = 1 + rng_.below(4);
    for (std::size_t i = 0; i < arms; ++i) {
      indent();
      out_ += std::to_string(i);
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
    out_ += local();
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
    if (rng_.chance(30)) put(" && !", local(), ".is_empty()");
  }

  // --- expressions ---
  void literal() {
    switch (rng_.below(7)) {
      case 0:
        out_ += std::to_string(rng_.below(100000));
        break;
      case 1:
        put(std::to_string(rng_.below(1000)), ".", std::to_string(rng_.below(100)));
        break;
      case 2:
        put("\"", rng_.pick(words), " \\\"", rng_.pick(words), "\\\"\"");
        break;
      case 3:
        put("'", std::string(1, static_cast<char>('a' + rng_.below(26))), "'");
        break;
      case 4:
        out_ += rng_.chance(50) ? "true" : "false";
        break;
      case 5:
        put("#\"raw ", rng_.pick(words), " \"quoted\"\"#");
        break;
      default:
        put(std::to_string(rng_.below(10)), "e", std::to_string(rng_.below(10)));
        break;
    }
  }

  void operand(int level) {
    switch (rng_.below(level >= 2 ? 4 : 12)) {
      case 0:
      case 1:
        literal();
        break;
      case 2:
      case 3:
        out_ += local();
        break;
      case 4:
        put(local(), ".", rng_.pick(nouns));
        break;
      case 5:
        put(local(), "[", std::to_string(rng_.below(10)), "]");
        break;
      case 6:
        put(rng_.pick(nouns), "_mod::", function_name(), "(");
        expr(level + 1);
        out_ += ")";
        break;
      case 7:
        out_ += "[";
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
        put("} of ${", local(), "}`");
        break;
      case 10:
        if (rng_.chance(15)) {
          put("Fn(\"", function_name(), "\").call(", local(), ")");
          break;
        }
        if (rng_.chance(15)) {
          put("type_of(", local(), ")");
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
    if (rng_.chance(10)) put("?.", rng_.pick(nouns));
  }

  void expr(int level) {
    operand(level);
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
};

}  // namespace

std::string generate_source(std::size_t target_bytes, std::uint64_t seed) {
  std::string out;
  out.reserve(target_bytes + 4096);
  Generator(out, seed).file(target_bytes);
  return out;
}

std::vector<std::string> generate_files(std::size_t count, std::size_t bytes_per_file,
                                        std::uint64_t seed) {
  std::vector<std::string> files;
  files.reserve(count);
  for (std::size_t i = 0; i < count; ++i) files.push_back(generate_source(bytes_per_file, seed + i));
  return files;
}

}  // namespace zarn_bench
