// Semantic diagnostics of one file, computed from its model alone:
// unresolved and invalid imports and exports, constant loop and `if`
// conditions, unresolved names, duplicate definitions, inconsistent doc
// tags and unused symbols. Severities and suppression are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/model.h"

namespace zarn_hir {

/// What a diagnostic found, in the codes' fixed order.
enum class SemanticDiagnosticTag : std::uint8_t {
#define ZARN_SEMANTIC_DIAGNOSTIC(name, code_name) name,
#include "zarn_hir/diagnostics.def"
};

/// A diagnostic code with its payload: `name` holds the parameter name of
/// DuplicateDocParamTag and DocParamDoesNotMatchFunction, the function name
/// of FunctionHasNonFunctionTypeAnnotation and the symbol name of
/// FunctionDocTagsOnNonFunction; `function` the function name of
/// DocParamDoesNotMatchFunction. Both are empty for the other codes.
struct SemanticDiagnosticCode {
  SemanticDiagnosticTag tag = SemanticDiagnosticTag::ConstantCondition;
  std::string name;
  std::string function;

  friend bool operator==(const SemanticDiagnosticCode&, const SemanticDiagnosticCode&) = default;
};

/// A code as read from a `SemanticDiagnostics`: the payload points into the
/// result's text. Converts to the owned code.
struct SemanticDiagnosticCodeView {
  SemanticDiagnosticTag tag = SemanticDiagnosticTag::ConstantCondition;
  std::string_view name;
  std::string_view function;

  operator SemanticDiagnosticCode() const {
    return SemanticDiagnosticCode{tag, std::string(name), std::string(function)};
  }
  friend bool operator==(const SemanticDiagnosticCodeView&, const SemanticDiagnosticCodeView&) = default;
};

/// Which check produced a diagnostic (all doc tag codes share one kind).
enum class SemanticDiagnosticKind : std::uint8_t {
  UnresolvedImportModule = 0,
  UnresolvedExportTarget = 1,
  InvalidExportTarget = 2,
  InvalidImportModuleType = 3,
  ConstantCondition = 4,
  UnresolvedName = 5,
  DuplicateDefinition = 6,
  DocTag = 7,
  UnusedSymbol = 8,
};

/// One diagnostic as read from a `SemanticDiagnostics`. The message and the
/// code's payload point into that result's text: a view is valid while the
/// result it came from lives (copy the strings to keep them longer).
struct SemanticDiagnostic {
  std::string_view message;
  SemanticDiagnosticCodeView code;
  TextRange range;
  /// The statement, the earlier definition or the declaration.
  std::optional<TextRange> related_range;
  SemanticDiagnosticKind kind = SemanticDiagnosticKind::UnresolvedName;

  friend bool operator==(const SemanticDiagnostic&, const SemanticDiagnostic&) = default;
};

/// The diagnostics of one file, in order. A large file has hundreds of
/// thousands, so each is one small fixed-size record and every message
/// lives in one text buffer of the result: no allocation per diagnostic,
/// and a fraction of the memory a string per message takes. Read them by
/// index or by iteration, as `SemanticDiagnostic` views.
class SemanticDiagnostics {
 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = SemanticDiagnostic;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = SemanticDiagnostic;

    const_iterator() = default;
    SemanticDiagnostic operator*() const { return (*owner_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }

   private:
    friend class SemanticDiagnostics;
    const_iterator(const SemanticDiagnostics* owner, std::size_t index) : owner_(owner), index_(index) {}

    const SemanticDiagnostics* owner_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = SemanticDiagnostic;
  using size_type = std::size_t;

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  SemanticDiagnostic operator[](std::size_t index) const;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, records_.size()); }

  /// The bytes the result holds (records, text and payloads), for
  /// measurements.
  std::size_t held_bytes() const;

  /// Equal when the diagnostics are, one by one.
  friend bool operator==(const SemanticDiagnostics& a, const SemanticDiagnostics& b);

 private:
  friend class SemanticDiagnosticsWriter;

  /// A diagnostic's message ends where the next one's begins: each record
  /// keeps only its end in `text_`.
  struct Record {
    TextRange range;
    /// Zero when there is none.
    TextRange related_range;
    std::uint64_t message_end = 0;
    /// Index in `payloads_`, or `no_payload`.
    std::uint32_t payload = 0;
    SemanticDiagnosticTag tag = SemanticDiagnosticTag::ConstantCondition;
    SemanticDiagnosticKind kind = SemanticDiagnosticKind::UnresolvedName;
    bool has_related = false;
  };
  static constexpr std::uint32_t no_payload = 0xffffffffu;
  /// The code's name and function as spans of `text_` (inside the message).
  struct Payload {
    std::uint64_t name_start = 0;
    std::uint64_t function_start = 0;
    std::uint32_t name_size = 0;
    std::uint32_t function_size = 0;
  };

  /// The characters of the messages: allocated at the size the writer
  /// measured and written once, without a string's zero fill first (for a
  /// large file that fill was a second pass over tens of megabytes). Copies
  /// copy the characters.
  class Text {
   public:
    Text() = default;
    /// Room for `capacity` characters, none of them in use yet.
    explicit Text(std::size_t capacity)
        : chars_(capacity == 0 ? nullptr : new char[capacity]), capacity_(capacity) {}
    Text(const Text& other) : Text(other.size_) {
      if (size_ = other.size_; size_ != 0) std::memcpy(chars_.get(), other.chars_.get(), size_);
    }
    Text(Text&&) noexcept = default;
    Text& operator=(const Text& other) {
      if (this != &other) *this = Text(other);
      return *this;
    }
    Text& operator=(Text&&) noexcept = default;
    ~Text() = default;

    std::string_view view() const { return {chars_.get(), size_}; }
    char* data() { return chars_.get(); }
    std::size_t capacity() const { return capacity_; }
    /// Marks the first `size` characters (at most the capacity) as in use.
    void set_size(std::size_t size) { size_ = size; }

   private:
    std::unique_ptr<char[]> chars_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
  };

  std::vector<Record> records_;
  Text text_;
  std::vector<Payload> payloads_;
};

/// The kebab-case name of a code, such as "unused-symbol".
std::string_view code_name(SemanticDiagnosticTag tag);

/// The diagnostics of the file, check by check: unresolved import modules,
/// unresolved export targets, invalid import module types, invalid export
/// targets, constant conditions, unresolved names, duplicate definitions,
/// doc tags, unused symbols; within a check in table order. Linear in the
/// model apart from sorting and hashing.
SemanticDiagnostics diagnostics(const FileHir& hir);

/// True or false when the condition's value is fixed statically (literals,
/// `!`, `&&`, `||`, `==`, `!=`, parentheses, block tails and variables with
/// a single initializer and no assignment). `followed` holds the symbols
/// whose initializers are being followed; it is left as it was found.
std::optional<bool> static_bool_condition(const FileHir& hir, ExprId expr,
                                          std::vector<SymbolId>& followed);

/// The statically known type of an import module expression.
struct StaticModuleType {
  /// Empty for a string; otherwise the word naming the type, such as "int"
  /// or "object map".
  std::string_view word;

  bool is_string() const { return word.empty(); }
  friend bool operator==(const StaticModuleType&, const StaticModuleType&) = default;
};

/// The type of a module expression when it is known statically; none when
/// undetermined. `followed` as for `static_bool_condition`.
std::optional<StaticModuleType> static_import_module_type(const FileHir& hir, ExprId expr,
                                                          std::vector<SymbolId>& followed);
/// The same for a name resolved to `symbol`: its kind, then its annotation,
/// then its single initializer.
std::optional<StaticModuleType> static_import_module_type_for_symbol(
    const FileHir& hir, SymbolId symbol, std::vector<SymbolId>& followed);

/// Whether an unresolved name inside a fn item refers to `symbol` through
/// the caller's scope: walking out of the innermost function around the
/// name, the first same-named declaration visible at the name is `symbol`.
bool has_unresolved_caller_scope_reference(const FileHir& hir, SymbolId symbol_id,
                                           const Symbol& symbol);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, SemanticDiagnosticTag tag);
std::ostream& operator<<(std::ostream& os, const SemanticDiagnostic& diagnostic);
std::ostream& operator<<(std::ostream& os, const SemanticDiagnostics& diagnostics);

}  // namespace zarn_hir
