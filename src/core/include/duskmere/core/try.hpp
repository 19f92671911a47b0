// Early return for std::expected: DUSK_TRY(expr) yields the value, or returns
// the error from the enclosing function (GNU statement expression).
#pragma once

#include <expected>
#include <utility>

#define DUSK_TRY(expr)                                              \
  ({                                                                \
    auto&& dusk_try_result_ = (expr);                               \
    if (!dusk_try_result_)                                          \
      return std::unexpected(std::move(dusk_try_result_).error());  \
    std::move(dusk_try_result_).value();                            \
  })
