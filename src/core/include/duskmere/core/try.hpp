// Early return for std::expected: DUSK_TRY(expr) yields the value, or returns
// the error from the enclosing function (GNU statement expression).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#define DUSK_TRY(expr)                                              \
  ({                                                                \
    auto&& dusk_try_result_ = (expr);                               \
    if (!dusk_try_result_)                                          \
      return std::unexpected(std::move(dusk_try_result_).error());  \
    std::move(dusk_try_result_).value();                            \
  })

namespace duskmere::core {

// The same result with `context` put before its error text:
// DUSK_TRY(with_context("mkdir: ", make_dirs(dir))).
template <class T>
std::expected<T, std::string> with_context(std::string_view context, std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::string(context) + result.error());
  return result;
}

}  // namespace duskmere::core
