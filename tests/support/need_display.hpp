// Tests of real windows need an X display: without one they are skipped,
// except under CI, where a missing display is a failure.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

namespace duskmere::test {

inline bool has_display() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace duskmere::test

#define NEED_DISPLAY()                                      \
  if (!::duskmere::test::has_display()) {                   \
    if (std::getenv("CI")) FAIL() << "no DISPLAY under CI"; \
    GTEST_SKIP() << "no DISPLAY";                           \
  }
