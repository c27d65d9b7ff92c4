// ParseWith: Parse with options for the ways other readers differ.
#include <vespera/dialects.hpp>

#include "parse/parse.hpp"

namespace vespera {

Result<Expression> ParseWith(std::string_view text, const ParseOptions& options) {
  // As in parse: allocation is the only thing that can throw.
  try {
    return parseExpression(text, false, options);
  } catch (...) {
    return Error{"out of memory"};
  }
}

}  // namespace vespera
