// Result<T>: a value or an error carrying a message. Used wherever the
// outside world can fail (files, JSON, TOML, URIs, the transport); analysis
// of source text never fails and never returns one.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zarn_base {

/// An error message. Our own messages put names, paths and URIs in
/// backticks; wrapped platform errors keep their message unchanged.
struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

/// Either a `T` or an `Error`; shaped after std::expected.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }

  const Error& error() const { return std::get<1>(data_); }
  Error& error() { return std::get<1>(data_); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> data_;
};

/// The result of an effect: success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

inline Result<void> ok() { return {}; }

}  // namespace zarn_base

/// Evaluates `expr` (a Result); returns its error from the enclosing function.
#define ZARN_TRY(expr)                                   \
  do {                                                   \
    auto zarn_try_result_ = (expr);                      \
    if (!zarn_try_result_) return zarn_try_result_.error(); \
  } while (0)

#define ZARN_CONCAT_INNER_(a, b) a##b
#define ZARN_CONCAT_(a, b) ZARN_CONCAT_INNER_(a, b)

/// Evaluates `expr` (a Result<T>); binds its value to `lhs` or returns its
/// error from the enclosing function.
#define ZARN_TRY_ASSIGN(lhs, expr) ZARN_TRY_ASSIGN_IMPL_(ZARN_CONCAT_(zarn_try_, __LINE__), lhs, expr)
#define ZARN_TRY_ASSIGN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                          \
  if (!tmp) return tmp.error();               \
  lhs = std::move(tmp).value()
