// Control-file fixtures of the background, microstructure and converter tests, and a write/read trip.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qxfunctions/controlfile/pcr.h"
#include "temp_dir.h"

namespace pcr2_fixtures {

inline const std::string kFixtures = std::string(KALVENOR_FIXTURES) + "/pcr2";

inline qx::PcrIO read_fixture(const std::string& jobid) {
  qx::PcrIO pcr(kFixtures, jobid);
  EXPECT_TRUE(pcr.read_custom_pcr());
  return pcr;
}

/// Writes the model to a fresh folder and reads it back, as the engine runs would; with
/// `check_rewrite`, also checks that writing the read-back model gives the same text.
inline qx::PcrIO write_and_read(qx::PcrIO& pcr, bool check_rewrite = false) {
  const TempDir tmp;
  const std::filesystem::path dir = tmp.path("");
  EXPECT_TRUE(pcr.write_pcr_custom((dir / (pcr.jobid + ".pcr")).string()));
  qx::PcrIO back(dir.string(), pcr.jobid);
  EXPECT_TRUE(back.read_custom_pcr());
  if (check_rewrite) {
    EXPECT_EQ(back.format_pcr(), pcr.format_pcr());
  }
  return back;
}

}  // namespace pcr2_fixtures
