// The start of a trivial C++ program: the yardstick of the program's own
// start-up. It writes one line with the standard library's stream, as a
// program that draws a first screen writes something.
#include <iostream>

int main() {
  std::cout << "ready\n";
  return 0;
}
