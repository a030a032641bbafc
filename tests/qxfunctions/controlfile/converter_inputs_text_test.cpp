/*
 * Pins the text that mvk_text and buf_text produce for a converter job, and the numeric codes
 * behind it. Job text is compared whole, so spacing, repeated header lines and the final newline
 * all count. Words that have no code must throw instead of reaching the text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "qxfunctions/controlfile/converter_inputs_text.h"

namespace {

TEST(ConverterInputsText, JobFileForXrayNeutronAndTimeOfFlight) {
  const std::vector<qx::ConverterPattern> patterns = {
      {"xray.irf", "2", "xrd", "data/a.xy", "xys"},
      {"d20.irf", "4", "cw", "data/b.dat", "dmc"},
      {"bank2.irf", "-3", "tof", "data/c.dat", "free"},
  };
  // Each pattern adds four lines. For d20.irf the given "4" is copied and cw adds 1, while the
  // format dmc becomes 8 on the data line.
  EXPECT_EQ(qx::mvk_text("J", patterns, false),
            "J.buf\n"
            "NPATT 3\n"
            "!         IRF-Type    JobType\n"
            "IRF_FILE: xray.irf   2   0\n"
            "!         Instrm    Integ. Int.\n"
            "DAT_FILE: data/a.xy  10    0\n"
            "!         IRF-Type    JobType\n"
            "IRF_FILE: d20.irf   4   1\n"
            "!         Instrm    Integ. Int.\n"
            "DAT_FILE: data/b.dat  8    0\n"
            "!         IRF-Type    JobType\n"
            "IRF_FILE: bank2.irf   -3   -1\n"
            "!         Instrm    Integ. Int.\n"
            "DAT_FILE: data/c.dat  0    0\n");
  // With the last argument true, the data line reads "simulation" and the path and format code are
  // dropped.
  EXPECT_EQ(qx::mvk_text("S", {patterns[0]}, true),
            "S.buf\nNPATT 1\n!         IRF-Type    JobType\nIRF_FILE: xray.irf   2   0\n"
            "!         Instrm    Integ. Int.\nDAT_FILE: simulation\n");
}

TEST(ConverterInputsText, CodesAndTheirFailures) {
  const std::pair<const char*, int> codes[] = {{"xys", 10},   {"free", 0},   {"socabim", 9}, {"xrdml", 13},
                                               {"d1ad2b", 6}, {"d1bd20", 3}, {"dmc", 8}};
  for (const auto& [fmt, code] : codes) EXPECT_EQ(qx::converter_instrument_code(fmt), code) << fmt;
  EXPECT_THROW(qx::converter_instrument_code("raw"), std::invalid_argument);
  EXPECT_THROW(qx::converter_job_type("electron"), std::invalid_argument);
  // A bad format must also throw through mvk_text, not just in the direct lookup.
  EXPECT_THROW(qx::mvk_text("J", {{"x.irf", "1", "xrd", "a.xy", "bruker"}}, false), std::invalid_argument);
  EXPECT_EQ(qx::buf_text({"Fe2O3", "SiO2"}), "Fe2O3.cif\nSiO2.cif\n");
}

}  // namespace
