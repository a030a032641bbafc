#include "usage.h"

#include <sstream>

namespace qxapp {

const std::vector<BatchUsage>& batch_usages() {
  static const std::vector<BatchUsage> usages = {
      {"search",
       "--cif-folder DIR --format FMT --irf FILE.irf [--param LABEL=VALUE ...] [--instrument LABEL=VALUE "
       "...] "
       "[--work-dir DIR] [--backend local|slurm] [--slurm-partition P] [--slurm-slots N] "
       "[--slurm-time-limit MINUTES] [--slurm-options \"OPTIONS\"] PATTERN...",
       "Searches the phases of the CIF folder in each pattern and prints one JSON line per pattern on "
       "standard "
       "output; progress and failures go to standard error."},
  };
  return usages;
}

std::string batch_usage_line(const std::string& name) {
  for (const BatchUsage& usage : batch_usages()) {
    if (usage.name == name) return "usage: kalvenorapp --batch " + usage.name + " " + usage.synopsis;
  }
  return {};
}

std::string help_text() {
  std::ostringstream out;
  out << "usage: kalvenorapp [--database ALIAS=URL ...] [PROJECT.qxapp]\n"
         "       kalvenorapp --batch COMMAND ARGUMENTS...\n"
         "       kalvenorapp --help | --version | --check-install\n"
         "\n"
         "Without a batch command, opens the KalvenorAPP window (a display is needed) and loads the first\n"
         "project file (.qxapp) named on the command line.\n"
         "\n"
         "Options:\n"
         "  --database ALIAS=URL  query the structure database ALIAS (for example cod) at URL instead\n"
         "  --help, -h            print this text and exit\n"
         "  --version             print the version and exit\n"
         "  --check-install       check that every file the application needs is installed, then exit\n"
         "\n"
         "Batch commands (run without a window; no display needed):\n";
  for (const BatchUsage& usage : batch_usages()) {
    out << "  kalvenorapp --batch " << usage.name << ' ' << usage.synopsis << '\n'
        << "      " << usage.summary << '\n';
  }
  return out.str();
}

bool is_help_option(const std::string& argument) {
  return argument == "--help" || argument == "-h" || argument == "-help";
}

}  // namespace qxapp
