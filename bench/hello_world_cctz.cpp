// The hello world of the start-up benchmark, linked with the shared cctz as
// the tool is: the start-up that loading cctz alone sets, before any of the
// tool's own code. cctz is called only when the program is given an
// argument, which the benchmark never does, so the link keeps the library.
#include <cctz/time_zone.h>

#include <iostream>

int main(int argc, char**) {
  if (argc > 1) return static_cast<int>(cctz::utc_time_zone().name().size());
  std::cout << "hello, world\n";
}
