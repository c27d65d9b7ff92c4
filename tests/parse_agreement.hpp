// Test helper: ParseWith with default options reads a text as Parse does
// (the same record, or the same message), and Diagnose fails exactly when
// Parse does, with Parse's message.
#ifndef VESPERA_TESTS_PARSE_AGREEMENT_HPP
#define VESPERA_TESTS_PARSE_AGREEMENT_HPP

#include <string_view>

#include <gtest/gtest.h>

#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>

#include "expression_record.hpp"

namespace vespera::test_support {

inline void expectParseWithAgrees(std::string_view text) {
  const Result<Expression> parsed = Parse(text);
  const Result<Expression> with = ParseWith(text, {});
  ASSERT_EQ(parsed.has_value(), with.has_value());
  const Diagnosis d = Diagnose(text);
  ASSERT_EQ(d.error.has_value(), !parsed.has_value());
  if (parsed) {
    EXPECT_TRUE(sameRecord(*parsed, *with));
  } else {
    EXPECT_EQ(with.error(), parsed.error());
    EXPECT_EQ(d.error->message, parsed.error());
  }
}

}  // namespace vespera::test_support

#endif  // VESPERA_TESTS_PARSE_AGREEMENT_HPP
