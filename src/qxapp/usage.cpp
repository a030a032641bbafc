/*
 * Builds the help texts of the program from one table of batch commands. batch_usages joins the
 * command names and arguments of the option reader with the summaries kept here; batch_usage_line
 * picks one row of it, and help_text prints them all, broken into lines by wrapped.
 */
#include "usage.h"

#include <sstream>

#include "batch_options.h"

namespace qxapp {
namespace {

/// `text` broken at blanks into lines of at most `width` characters, the first starting with `first`
/// blanks and the others with `indent`; each line ends with a line feed.
std::string wrapped(const std::string& text, std::size_t width, std::size_t first, std::size_t indent) {
  // With width 10, first 2 and indent 4, "alpha beta gamma" starts as "  alpha", 7 characters.
  // Adding " beta" would make 12, so the line is closed and "    beta" begins; " gamma" would make
  // 14, so it gets its own line too.
  std::string out, line(first, ' ');
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // The test for a non-blank character keeps a word wider than the limit from leaving an empty
    // line before it: such a word stays whole and overruns the width.
    if (line.find_first_not_of(' ') != std::string::npos && line.size() + 1 + word.size() > width) {
      out += line + '\n';
      line = std::string(indent, ' ');
    } else if (!line.empty() && line.back() != ' ') {
      // No blank is added straight after the indent, which would otherwise shift the first word by
      // one.
      line += ' ';
    }
    line += word;
  }
  return out + line + '\n';
}

}  // namespace

const std::vector<BatchUsage>& batch_usages() {
  // Built once, on the first call, so the returned reference stays valid for the rest of the
  // program.
  static const std::vector<BatchUsage> usages = [] {
    // What each command does; its arguments come from the batch option reader, so the two never differ.
    static const std::vector<std::pair<QString, std::string>> summaries = {
        {"search",
         "Searches the phases of the CIF folder in each pattern and prints one JSON line per pattern on "
         "standard output; progress and failures go to standard error."},
        {"generate",
         "Makes a control file (J.pcr) per pattern from the structures, as an editor's \"++\" does, in "
         "--output DIR (default: the work directory)."},
        {"refine",
         "Automatic refinement: control files from the structures, then every pattern through the saved "
         "workflow in parallel jobs; one JSON line per finished job."},
        {"sequential",
         "Runs the workflow pattern after pattern, each starting from the refined model of the one "
         "before; a failing pattern stops the sequence unless --continue-on-failure is given."},
        {"manual", "Runs the given control files as \"Run QX (New)\" does, each on the pattern of its name."},
        {"simulate",
         "Computes the pattern of the structures (at most 16) over one pattern's range and instrument and "
         "writes x and intensity columns to --output FILE (default: J_simulated.xy)."},
    };
    std::vector<BatchUsage> all;
    // batch_commands decides which commands appear and in what order. A new command shows up
    // without a change here, but with an empty summary until a row with exactly its name is added
    // above.
    for (const QString& name : batch_commands()) {
      std::string summary;
      for (const auto& [command, text] : summaries)
        if (command == name) summary = text;
      all.push_back({name.toStdString(), batch_arguments(name).toStdString(), summary});
    }
    return all;
  }();
  return usages;
}

// An unknown name gives an empty string, which main takes as the sign to print the whole help
// instead.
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
         "Batch commands (run without a window; no display needed). Every command but search also takes\n"
         "--project FILE.qxapp for the patterns, instrument, structures and workflow of a saved project,\n"
         "and a .buf list (one pattern file a line) in place of the patterns. Exit code 0: every pattern\n"
         "done; 1: a run failed; 2: the command line was refused.\n"
         "\n";
  for (const BatchUsage& usage : batch_usages()) {
    // The synopsis starts at column 2 and continues at 8, so its later lines stand apart from the
    // summary, which is indented by 6 throughout.
    out << wrapped("kalvenorapp --batch " + usage.name + ' ' + usage.synopsis, 100, 2, 8)
        << wrapped(usage.summary, 100, 6, 6) << '\n';
  }
  out << "  kalvenorapp --batch COMMAND --help prints the usage of one command.\n";
  return out.str();
}

// Only the whole argument counts, so "--help=search" is no help request. main asks this before it
// creates the application object, which lets help work without a display.
bool is_help_option(const std::string& argument) {
  return argument == "--help" || argument == "-h" || argument == "-help";
}

}  // namespace qxapp
