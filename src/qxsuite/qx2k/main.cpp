// qx2k: the Rietveld engine program. Usage: qx2k J.pcr ["pattern paths"]
#include <iostream>
#include <string>
#include <vector>

#include "qxsuite/engine/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return qxengine::run_qx2k(args, std::cout);
}
