// Morvik: the converter program. Usage: Morvik -file J.mvk -f_stop
#include <iostream>
#include <string>
#include <vector>

#include "qxsuite/engine/converter.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return qxengine::run_morvik(args, std::cout);
}
