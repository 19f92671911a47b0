// Early return for std::expected: DUSK_TRY(expr) yields the value, or returns
// the error from the enclosing function (GNU statement expression). Like
// Rust's `?`, the error is converted to the enclosing function's error type:
// kept as it is where the types match, and a SysError becomes its text where
// the function reports text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "duskmere/base/os_error.hpp"

namespace duskmere::base {

// An error on its way out of DUSK_TRY; becomes the enclosing function's
// std::expected.
template <class E>
struct PassedError {
  E error;

  template <class T, class F>
  operator std::expected<T, F>() && {
    if constexpr (std::is_convertible_v<E, F>)
      return std::unexpected(F(std::move(error)));
    else
      return std::unexpected(F(std::move(error).text()));
  }
};

template <class E>
PassedError<std::decay_t<E>> pass_error(E&& error) {
  return {std::forward<E>(error)};
}

// The same result with its error as text: for a SysError at the point where
// it is shown.
template <class T>
std::expected<T, std::string> as_text(std::expected<T, SysError> result) {
  if (!result) return std::unexpected(result.error().text());
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// The same result with `context` put before its error text:
// DUSK_TRY(with_context("mkdir: ", make_dirs(dir))).
template <class T>
std::expected<T, std::string> with_context(std::string_view context, std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::string(context) + result.error());
  return result;
}

template <class T>
std::expected<T, std::string> with_context(std::string_view context, std::expected<T, SysError> result) {
  return with_context(context, as_text(std::move(result)));
}

}  // namespace duskmere::base

#define DUSK_TRY(expr)                                                             \
  ({                                                                               \
    auto&& dusk_try_result_ = (expr);                                              \
    if (!dusk_try_result_)                                                         \
      return ::duskmere::base::pass_error(std::move(dusk_try_result_).error());    \
    std::move(dusk_try_result_).value();                                           \
  })
