// One run of the engine program: read the control file and data, calculate, write every output.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qxengine {

/// Runs qx2k with its command-line arguments (without the program name): the control file and,
/// for one pattern, the pattern paths joined by blanks. Writes the log to `log`; returns the exit
/// code (0 on success). Every failure prints a line the caller can recognise and returns 1.
int run_qx2k(const std::vector<std::string>& args, std::ostream& log);

}  // namespace qxengine
