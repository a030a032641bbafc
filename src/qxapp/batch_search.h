// Command-line phase search: kalvenorapp --batch search --cif-folder DIR --format FMT --irf FILE
// [--param LABEL=VALUE ...] [--work-dir DIR] PATTERN...
#pragma once

namespace qxapp {

/// Runs the batch mode named by argv[2]; prints one JSON line per pattern on standard output and the
/// reason of every failure on standard error. Returns 0 when every pattern was searched.
int run_batch(int argc, char** argv);

}  // namespace qxapp
