// Instrument resolution file (.irf) reader: radiation, wavelengths, geometry and profile values.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qx {

/// The PROF line: an integer then three reals.
struct IrfProfile {
  int type = 0;
  std::array<double, 3> values{};
};

/// Keyword lines of a resolution file parsed into plain fields; a field stays empty when the file
/// does not supply it. Keyword tests are case-sensitive substring tests on whole lines, lines whose
/// first non-blank character is "!" or "#" are comments (except for RES), and the last matching
/// line of each keyword wins.
class IrfIO {
 public:
  std::optional<int> res;                     // RES: resolution-file type
  std::optional<int> jobt;                    // JOBT: 0 xr, 2 xrc, 1 neut, 3 neutc
  std::optional<std::array<double, 3>> wave;  // WAVE: λ1, λ2, ratio
  std::optional<std::array<double, 3>> thrg;  // THRG
  std::optional<IrfProfile> prof;             // PROF
  std::optional<double> cthm;                 // CTHM: monochromator value
  std::optional<std::array<double, 2>> asym;  // ASYM
  std::optional<double> rkk;                  // RKK
  std::optional<int> ilo;                     // GEOM: -2 deby, 0 brag, 3 sync, 1 psd, 2 trmb, 4 trmf
  std::optional<double> optional_ilo;         // GEOM third word for sync, psd and trmf
  std::string irf_url;                        // path of the file
  /// Lines that start with a word no reader knows ("line 4: unknown keyword 'FOO'"), in file order.
  std::vector<std::string> warnings;

  IrfIO() = default;
  /// Reads the file at once. A malformed keyword line throws IrfReadError ("Error at reading
  /// <KEYWORD> from IRF file"), and so does a file without a single known keyword line ("<path> is
  /// not a resolution file: ..."); a missing or unreadable file, or a folder,
  /// std::filesystem::filesystem_error.
  explicit IrfIO(const std::string& path);

  /// Reads `irf_url` with the nine keyword readers in order; on an IrfReadError the fields read
  /// before the failing keyword keep their values.
  void read_file();

  void read_res(const std::vector<std::string>& lines);
  void read_jobt(const std::vector<std::string>& lines);
  void read_wavelength(const std::vector<std::string>& lines);
  void read_thrg(const std::vector<std::string>& lines);
  void read_prof(const std::vector<std::string>& lines);
  void read_cthm(const std::vector<std::string>& lines);
  void read_asym(const std::vector<std::string>& lines);
  void read_rkk(const std::vector<std::string>& lines);
  void read_geom(const std::vector<std::string>& lines);
};

}  // namespace qx
