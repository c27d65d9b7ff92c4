// The reference for the tool's start-up: the least a C++ program does, built
// with the tool's compile and link settings and timed beside it as a whole
// process.
#include <iostream>

int main() { std::cout << "hello, world\n"; }
