// Command-line batch modes: kalvenorapp --batch search|generate|refine|sequential|manual|simulate.
#pragma once

namespace qxapp {

/// Runs the batch mode named by argv[2]; prints one JSON line per pattern on standard output and the
/// reason of every failure on standard error. Returns 0 when every pattern was done, 2 for a refused
/// command line and 1 for a run that failed.
int run_batch(int argc, char** argv);

}  // namespace qxapp
