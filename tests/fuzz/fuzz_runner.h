// The fuzz runner shared by the reader fuzz tests: hostile shapes once each, then damaged copies
// of the seeds. A reader must read or refuse each input with its own error type, and no input may
// take more than a second. A refusal is clear when it comes with a reason of reasonable length (a
// long bad token is quoted short); each format prints one row: inputs, accepted, refused clearly,
// refused without a clear reason (a failure too), foreign exceptions, slow inputs and must-refuse
// shapes accepted.
//
// KALVENOR_FUZZ_ROUNDS sets the number of damaged inputs per format (default 1500).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "hostile_inputs.h"
#include "mutator.h"
#include "qxfunctions/errors.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace fuzz_run {

constexpr double kSlowInputSeconds = 1.0;
/// A reason longer than this repeats the input rather than naming the fault.
constexpr std::size_t kLongestClearReason = 2000;

/// Thrown by a target whose reader refuses with a flag and a reason rather than an exception.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string fixture(const std::string& relative) {
  return slurp(fs::path(KALVENOR_FIXTURES) / relative);
}

inline int rounds() {
  const char* env = std::getenv("KALVENOR_FUZZ_ROUNDS");
  return env ? std::max(1, std::atoi(env)) : 1500;
}

/// One reader under test: it gets the file written with the input and the input itself.
struct Target {
  std::string name;
  std::string file_name;
  std::vector<std::string> seeds;
  /// True when the input was read, false (or one of the readers' errors) when it was refused.
  std::function<bool(const fs::path& file, const std::string& text)> read;
};

enum class Outcome { Read, Refused };

/// What a format's run found, for its summary row.
struct Tally {
  int inputs = 0, read = 0, clear = 0, unclear = 0, foreign = 0, slow = 0, silent = 0;
  std::size_t longest_reason = 0;
  std::string example_unclear;  // the start of one unclear reason, for the summary
};

/// A refusal's reason counts as clear when it says something and does not repeat the input.
inline void count_refusal(Tally& tally, const std::string& reason) {
  tally.longest_reason = std::max(tally.longest_reason, reason.size());
  const bool clear = !reason.empty() && reason.size() <= kLongestClearReason;
  (clear ? tally.clear : tally.unclear)++;
  if (!clear && tally.example_unclear.empty())
    tally.example_unclear = reason.empty() ? "(no reason)" : reason.substr(0, 200);
}

/// Runs one input; a finding (foreign exception or a slow input) is reported as a test failure
/// with the input kept beside the build for replay.
inline Outcome run_one(const Target& t, const TempDir& dir, const std::string& input,
                       const std::string& label, double& slowest, Tally& tally) {
  const fs::path file = dir.write(t.file_name, input);
  const auto begin = std::chrono::steady_clock::now();
  Outcome outcome = Outcome::Read;
  std::string finding;
  ++tally.inputs;
  try {
    if (!t.read(file, input)) {
      outcome = Outcome::Refused;
      ++tally.unclear;  // refused with no reason at all
    }
  } catch (const Refusal& e) {
    outcome = Outcome::Refused;
    count_refusal(tally, e.what());
  } catch (const qx::DiffractionReadError& e) {
    outcome = Outcome::Refused;
    count_refusal(tally, e.what());
  } catch (const qx::IrfReadError& e) {
    outcome = Outcome::Refused;
    count_refusal(tally, e.what());
  } catch (const qx::KalvenorOutputReadError& e) {
    outcome = Outcome::Refused;
    count_refusal(tally, e.what());
  } catch (const std::exception& e) {
    finding = std::string(typeid(e).name()) + ": " + e.what();
    ++tally.foreign;
  }
  if (outcome == Outcome::Read && finding.empty()) ++tally.read;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  slowest = std::max(slowest, seconds);
  if (seconds > 0.1) std::printf("[fuzz] %s %s: %.0f ms\n", t.name.c_str(), label.c_str(), seconds * 1e3);
  if (seconds > kSlowInputSeconds) {
    finding += " took " + std::to_string(seconds) + " s";
    ++tally.slow;
  }
  if (!finding.empty()) {
    const fs::path keep = fs::temp_directory_path() / ("kalvenor_fuzz_" + t.name + "_" + label);
    std::ofstream(keep, std::ios::binary) << input;
    ADD_FAILURE() << t.name << " " << label << " (" << input.size() << " bytes, kept in " << keep.string()
                  << "): " << finding;
  }
  return outcome;
}

/// The hostile shapes once each, then `rounds()` damaged seeds; prints a one-line summary.
inline void run_target(const Target& t, const std::vector<hostile::Shape>& shapes) {
  TempDir dir;
  double slowest = 0.0;
  int read = 0, refused = 0;
  Tally tally;
  for (const hostile::Shape& shape : shapes) {
    const Outcome o = run_one(t, dir, shape.text, shape.name, slowest, tally);
    if (shape.must_refuse) {
      EXPECT_EQ(o, Outcome::Refused) << t.name << " accepted " << shape.name;
      if (o != Outcome::Refused) ++tally.silent;
    }
  }
  std::uint32_t seed = 2166136261u;  // FNV-1a of the name: a fixed sequence per format
  for (char c : t.name) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
  fuzz::Mutator mutator(seed);
  const int n = rounds();
  for (int r = 0; r < n; ++r) {
    const std::string& base = t.seeds[static_cast<std::size_t>(r) % t.seeds.size()];
    const std::string input = r < static_cast<int>(t.seeds.size()) ? base : mutator.mutate(base);
    (run_one(t, dir, input, "round" + std::to_string(r), slowest, tally) == Outcome::Read ? read : refused)++;
  }
  std::printf("[fuzz] %-8s %5d damaged inputs (%d read, %d refused) + %zu hostile shapes, slowest %.1f ms\n",
              t.name.c_str(), n, read, refused, shapes.size(), slowest * 1e3);
  std::printf(
      "[fuzz-table] %-8s inputs %d | accepted %d | refused clearly %d | refused unclearly %d | foreign "
      "exception %d | over 1 s %d | must-refuse accepted %d | longest reason %zu bytes\n",
      t.name.c_str(), tally.inputs, tally.read, tally.clear, tally.unclear, tally.foreign, tally.slow,
      tally.silent, tally.longest_reason);
  EXPECT_EQ(tally.unclear, 0) << t.name << ": refusals without a reason, or repeating the input, e.g. "
                              << tally.example_unclear;
}

}  // namespace fuzz_run
