// Writing models back: the same model reads again, and a second write is byte-identical.
#include <gtest/gtest.h>

#include "pcr_test_util.h"

using namespace qx;

namespace {
// Writes models out as control file text or JSON, reads them back and compares both the models and
// the bytes. The fixture list drives the loops, so a new layout is covered by adding its name
// here. Tests that write files point them at a temporary folder, which keeps the shared fixtures
// unchanged. Two further cases pin exact line forms and the outcome of a failed write.
const char* kFixtures[] = {"single_points.pcr", "single_cheb.pcr", "single_tof_fourier.pcr", "multi_tof.pcr"};
}

TEST(PcrRoundTrip, ReadWriteReadGivesEqualModelsAndStableText) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    PcrIO first = pcr_test::read_fixture(name);
    pcr_test::TempDir dir;
    PcrIO copy = first;
    // The target file follows from path and jobid, so changing path on the copy redirects the
    // write away from the fixture folder.
    copy.path = dir.path().string();
    ASSERT_TRUE(copy.write_pcr_custom());
    std::string text1 = pcr_test::read_text(copy.pcr_file());

    PcrIO second(dir.path().string(), first.jobid);
    ASSERT_TRUE(second.read_custom_pcr());
    EXPECT_EQ(second.multipattern, first.multipattern);
    EXPECT_TRUE(second.custom_pcr == first.custom_pcr);
    ASSERT_TRUE(second.write_pcr_custom());
    // The first output may differ from the fixture, since comments are dropped. From then on the
    // text must not change.
    EXPECT_EQ(pcr_test::read_text(second.pcr_file()), text1);
  }
}

TEST(PcrRoundTrip, WriterLineForms) {
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  std::string text = pcr.format_pcr();
  EXPECT_EQ(text.find('!'), std::string::npos);  // no comments
  EXPECT_NE(text.find("\n1.000000000000000000e+01 2.500000000000000000e+02 0.000000000000000000e+00\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nR -3 c\n"), std::string::npos);
  // A phase without commands still gets the block.
  EXPECT_NE(text.find("Silicon.cif\nCOMMANDS\nEND COMMANDS\n"), std::string::npos);
  EXPECT_NE(text.find("Fe2O3.cif\nCOMMANDS\nVARY x y z\nEND COMMANDS\n"), std::string::npos);

  PcrIO tof = pcr_test::read_fixture("single_tof_fourier.pcr");
  EXPECT_NE(tof.format_pcr().find("144.845\n1.200000000000000000e+01 3.000000000000000000e+00\nAl2O3\n"),
            std::string::npos);
  PcrIO multi = pcr_test::read_fixture("multi_tof.pcr");
  std::string mtext = multi.format_pcr();
  // rfind with position 0 can match at the start alone, so this checks that the text begins with
  // the title line.
  EXPECT_EQ(mtext.rfind("COMM Three patterns", 0), 0u);
  EXPECT_NE(mtext.find("\nNPATT 3 1 1 1\nW_PAT 1.000 1.000 0.500\n"), std::string::npos);
}

TEST(PcrRoundTrip, ExplicitTargetLeavesOwnFileAndFailedWriteLeavesNoFile) {
  pcr_test::TempDir dir;
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  std::string own = pcr_test::read_text(pcr.pcr_file());
  std::string target = (dir.path() / "other.pcr").string();
  ASSERT_TRUE(pcr.write_pcr_custom(target));
  EXPECT_EQ(pcr_test::read_text(pcr.pcr_file()), own);
  EXPECT_TRUE(std::filesystem::exists(target));

  // Removing a section the writer needs makes the write return false, and no partial file may
  // remain at the target.
  pcr.custom_pcr.erase("params4");
  std::string broken = (dir.path() / "broken.pcr").string();
  EXPECT_FALSE(pcr.write_pcr_custom(broken));
  EXPECT_FALSE(std::filesystem::exists(broken));
  // A counter pointing past the stored rows fails too.
  PcrIO rows = pcr_test::read_fixture("single_points.pcr");
  // The fixture stores four background rows, so a counter of 5 asks for one that does not exist.
  rows.edit_flags_global("nba", 5);
  EXPECT_FALSE(rows.write_pcr_custom(broken));
}

TEST(PcrRoundTrip, JsonSerialisationIsLossless) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    PcrIO pcr = pcr_test::read_fixture(name);
    // The background map takes an empty key as well as a pattern number, and both kinds must
    // survive. The value 1e-300 would be lost if numbers were printed with fixed decimals.
    pcr.background[std::nullopt] = PcrTable::from_rows({{10, 1.5}, {10.5, 0.1}});
    pcr.background[2] = PcrTable::from_rows({{1e-300, -2.0}});
    std::string text = pcr_json_text(pcr, 1);
    PcrIO back = pcr_from_json_text(text);
    EXPECT_TRUE(back == pcr);
    EXPECT_EQ(pcr_json_text(back), pcr_json_text(pcr));
    EXPECT_EQ(back.format_pcr(), pcr.format_pcr());
  }
  // Texts in an 8-bit code page and control characters survive the trip.
  PcrIO bytes = pcr_test::read_fixture(kFixtures[0]);
  bytes.custom_pcr.set("comment", std::string("caf\xe9 \x01\"q\""));
  EXPECT_TRUE(pcr_from_json_text(pcr_json_text(bytes)) == bytes);
  // JSON text has to be valid UTF-8, so the single byte e9 is written as the pair c3 a9. The
  // "latin1" wrapper tells the reader to turn it back into one byte.
  EXPECT_NE(pcr_json_text(bytes).find("{\"latin1\":\"caf\xc3\xa9 \\u0001\\\"q\\\"\"}"), std::string::npos);
  for (const char* bad :
       {"", "{", "[1]", "{\"path\": 1}", "{\"path\":\"p\",\"jobid\":\"j\",\"multipattern\":null}",
        "{\"path\":\"p\",\"jobid\":\"j\",\"multipattern\":1,\"custom_pcr\":{}}"})
    EXPECT_THROW(pcr_from_json_text(bad), PcrError) << bad;
}
