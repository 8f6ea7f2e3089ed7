// Names held by the model's records (declared names, used names, member
// names, literal texts) and the per-file pool lowering keeps them in.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zarn_hir {

class NamePool;

/// A hash of a name's characters: eight bytes at a time, multiplied and
/// folded, with a final mix that spreads the high bits into the low ones
/// (tables pick their slot from the low bits). Inline: the tables that
/// use it hash a name per reference.
inline std::uint64_t hash_name_text(std::string_view name) noexcept {
  constexpr std::uint64_t k = 0x9e3779b97f4a7c15ull;
  std::uint64_t h = name.size() * k;
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, name.data() + i, 8);
    h = (h ^ chunk) * k;
    h ^= h >> 29;
  }
  if (i < name.size()) {
    // The last bytes: an overlapping load of the final eight when the name
    // has that many, else byte by byte (a copy of a variable length is a
    // library call).
    std::uint64_t chunk = 0;
    if (name.size() >= 8) {
      std::memcpy(&chunk, name.data() + name.size() - 8, 8);
    } else {
      for (std::size_t j = i; j < name.size(); ++j) {
        chunk |= std::uint64_t{static_cast<unsigned char>(name[j])} << (8 * (j - i));
      }
    }
    h = (h ^ chunk) * k;
  }
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

/// A name in one machine word. Reads like a `const std::string`: a view of
/// its characters, comparisons with any string, and conversions to
/// `std::string_view` and `std::string`.
///
/// Lowering interns the names of a file in the model's `NamePool`: equal
/// names share their characters, and copying such a name copies a pointer.
/// It lives as long as the pool, which every copy of the model keeps
/// (`FileHir::names`), as the records' list slices live with the list pool.
/// A name made from a string (as tests and hand-built models do) owns a
/// copy of it, and a copy of it copies the characters.
class Name {
 public:
  Name() noexcept = default;
  Name(std::string_view text) : bits_(own(text)) {}
  Name(const std::string& text) : Name(std::string_view(text)) {}
  Name(const char* text) : Name(std::string_view(text)) {}
  Name(const Name& other) : bits_(other.owned() ? own(other.view()) : other.bits_) {}
  Name(Name&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  Name& operator=(const Name& other) {
    if (this != &other) {
      Name copy(other);
      std::swap(bits_, copy.bits_);
    }
    return *this;
  }
  Name& operator=(Name&& other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~Name() {
    if (owned()) delete[] (chars() - header);
  }

  std::string_view view() const noexcept {
    const char* p = chars();
    if (p == nullptr) return {};
    std::uint32_t size = 0;
    std::memcpy(&size, p - header, sizeof size);
    return {p, size};
  }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  /// The characters, followed by a NUL.
  const char* data() const noexcept {
    const char* p = chars();
    return p != nullptr ? p : "";
  }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return view().size(); }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return bits_ == 0 || size() == 0; }
  std::string_view::const_iterator begin() const noexcept { return view().begin(); }
  std::string_view::const_iterator end() const noexcept { return view().end(); }
  char operator[](std::size_t i) const noexcept { return view()[i]; }
  char front() const noexcept { return view().front(); }
  char back() const noexcept { return view().back(); }
  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  std::size_t find(std::string_view what, std::size_t from = 0) const noexcept {
    return view().find(what, from);
  }
  std::size_t find(char what, std::size_t from = 0) const noexcept { return view().find(what, from); }
  std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const {
    return view().substr(from, count);
  }

  friend bool operator==(const Name& a, const Name& b) noexcept {
    return a.bits_ == b.bits_ || a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const Name& a, const Name& b) noexcept {
    return a.view() <=> b.view();
  }
  template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> && !std::is_same_v<S, Name>)
  friend bool operator==(const Name& a, const S& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> && !std::is_same_v<S, Name>)
  friend std::strong_ordering operator<=>(const Name& a, const S& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> && !std::is_same_v<S, Name>)
  friend std::string operator+(const S& a, const Name& b) {
    return std::string(std::string_view(a)).append(b.view());
  }
  template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> && !std::is_same_v<S, Name>)
  friend std::string operator+(const Name& a, const S& b) {
    return std::string(a.view()).append(std::string_view(b));
  }
  friend std::string operator+(const Name& a, const Name& b) {
    return std::string(a.view()).append(b.view());
  }
  friend std::ostream& operator<<(std::ostream& os, const Name& name) { return os << name.view(); }

 private:
  friend class NamePool;
  /// The length before the characters.
  static constexpr std::size_t header = sizeof(std::uint32_t);
  /// Set in `bits_` for characters this name owns; pooled and owned
  /// characters both start 4-aligned, so the bit is free.
  static constexpr std::uintptr_t owned_bit = 1;

  struct Pooled {};
  Name(Pooled, const char* chars) noexcept : bits_(reinterpret_cast<std::uintptr_t>(chars)) {}

  bool owned() const noexcept { return (bits_ & owned_bit) != 0; }
  const char* chars() const noexcept { return reinterpret_cast<const char*>(bits_ & ~owned_bit); }
  /// Writes the length, the characters and a NUL at `block`; returns where
  /// the characters start.
  static char* place(char* block, std::string_view text) noexcept {
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(block, &size, sizeof size);
    if (!text.empty()) std::memcpy(block + header, text.data(), text.size());
    block[header + text.size()] = '\0';
    return block + header;
  }
  static std::uintptr_t own(std::string_view text) {
    if (text.empty()) return 0;
    char* block = new char[header + text.size() + 1];
    return reinterpret_cast<std::uintptr_t>(place(block, text)) | owned_bit;
  }

  std::uintptr_t bits_ = 0;
};
static_assert(sizeof(Name) == sizeof(void*), "a name is one machine word");

/// The characters of one model's names, each distinct name once. Blocks
/// never move, so the names handed out stay valid as long as the pool.
class NamePool {
 public:
  NamePool() = default;
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;

  /// The pooled name of `text`; equal texts give names with the same
  /// characters. Only before `seal`.
  Name intern(std::string_view text);
  /// Drops the lookup table `intern` uses; the names stay.
  void seal();
  /// Heap bytes of the characters' blocks.
  std::size_t bytes() const noexcept { return block_bytes_; }

 private:
  char* allocate(std::size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t block_bytes_ = 0;
  /// The lookup table of `intern`: open addressing, at most half full,
  /// each slot the pooled characters (null: empty) and the text's hash.
  /// A file has a few thousand distinct names but a name per identifier
  /// token: a probe mostly reads one slot, where a node-based map chased a
  /// bucket and a node and hashed every text with the library's hash.
  struct Slot {
    const char* chars = nullptr;
    std::uint64_t hash = 0;
  };
  void grow();
  std::vector<Slot> index_;
  std::size_t count_ = 0;
};

}  // namespace zarn_hir

template <>
struct std::hash<zarn_hir::Name> {
  std::size_t operator()(const zarn_hir::Name& name) const noexcept {
    return std::hash<std::string_view>()(name.view());
  }
};
