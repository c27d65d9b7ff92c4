// Parses a schedule, prints its next five moments in Europe/Berlin from a
// fixed start, and shows what a rejected expression gives.
//
//   next_five ['EXPRESSION']      default: "30 2 * * *", across the
//                                  spring-forward change of 28 March 2021
#include <vespera/version.hpp>
#include <vespera/vespera.hpp>

#include <iostream>

int main(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : "30 2 * * *";

  vespera::Result<vespera::Zone> berlin = vespera::Zone::Named("Europe/Berlin");
  if (!berlin) {
    std::cerr << berlin.error() << "\n";
    return 1;
  }
  vespera::Result<vespera::Expression> expr = vespera::Parse(text);
  if (!expr) {
    std::cerr << "\"" << text << "\": " << expr.error() << "\n";
    return 1;
  }

  std::cout << "vespera " << vespera::kVersion << ": next five of \"" << text << "\"\n";
  vespera::Result<vespera::Moment> start =
      vespera::Moment::FromCivil({.year = 2021, .month = 3, .day = 26, .hour = 12}, *berlin);
  if (!start) {
    std::cerr << start.error() << "\n";
    return 1;
  }
  for (const vespera::Moment& m : expr->NextN(*start, 5)) {
    std::cout << m << " " << vespera::zoneAbbreviationAt(m.zone(), m.seconds()) << "\n";
  }

  vespera::Result<vespera::Expression> bad = vespera::Parse("61 * * * *");
  std::cout << "\"61 * * * *\": " << bad.error() << "\n";
  return 0;
}
