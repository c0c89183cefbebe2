/*
 * Copies argv into strings and exits with volrun::Main's returned status.
 */
#include <string>
#include <vector>

#include "volrun/driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return volrun::Main(args);
}
