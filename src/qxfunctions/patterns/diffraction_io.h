// Pattern file readers: the common base and one reader per instrument format.
#pragma once

#include <string>
#include <vector>

#include "qxfunctions/signals/point_table.h"

namespace qx {

/// Reads a pattern file into N rows of (x, intensity) in file order. Readers hold no state and
/// throw DiffractionReadError on a missing or malformed file, never returning partial data.
class DiffractionIO {
 public:
  virtual ~DiffractionIO() = default;
  virtual PointTable read_fromfile(const std::string& path) const = 0;

  /// True when a regular file exists at `path`; otherwise throws "File <path> was not found!".
  static bool check_exist(const std::string& path);
};

/// "xys": columns x, intensity[, sigma ...] after a header of non-numeric lines.
class DiffractionIOXYS : public DiffractionIO {
 public:
  PointTable read_fromfile(const std::string& path) const override;
};

/// "free": a line "start step end" followed by the intensities.
class DiffractionIOFree : public DiffractionIO {
 public:
  PointTable read_fromfile(const std::string& path) const override;
};

/// "socabim": keyword header (_FILEVERSION, _STEPSIZE, _START) and a count block.
class DiffractionIOSocabim : public DiffractionIO {
 public:
  PointTable read_fromfile(const std::string& path) const override;
};

/// "xrdml": XML measurement document; the first 2Theta scan.
class DiffractionIOXrdML : public DiffractionIO {
 public:
  PointTable read_fromfile(const std::string& path) const override;
};

/// "d1ad2b": fixed 8-character fields, step on line 2, start on line 3.
class DiffractionIOD1AD2B : public DiffractionIO {
 public:
  PointTable read_fromfile(const std::string& path) const override;
};

/// "d1bd20": fixed 10-character fields, start and step on line 4.
class DiffractionIOD1BD20 : public DiffractionIO {
 public:
  PointTable read_fromfile(const std::string& path) const override;
};

/// "dmc": start, step, end on line 3 and fixed 8-character count fields.
class DiffractionIODMC : public DiffractionIO {
 public:
  PointTable read_fromfile(const std::string& path) const override;
};

/// x0 + i * step for i = 0 .. n-1 beside the intensities.
PointTable equal_step_table(double start, double step, const std::vector<double>& intensities);

/// Throws DiffractionReadError "File <path>, line <n>: <what>" (line 0 leaves out the line).
[[noreturn]] void fail_read(const std::string& path, size_t line, const std::string& what);

/// The intensities spread evenly from start to end, both included.
PointTable even_spread_table(double start, double end, const std::vector<double>& intensities);

}  // namespace qx
