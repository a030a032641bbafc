// Error types raised by the data layer's readers.
#pragma once

#include <stdexcept>
#include <string>

namespace qx {

/// A pattern file (or another data file) could not be read; carries the message shown to users.
class DiffractionReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A keyword line of an instrument resolution file cannot be parsed.
class IrfReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The asymmetric least-squares background cannot be solved for the given smoothing and asymmetry
/// (the weighted system loses definiteness in floating point); carries the message shown to users.
class BackgroundSolveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The engine outputs of a finished job cannot be collected.
class KalvenorOutputReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qx
