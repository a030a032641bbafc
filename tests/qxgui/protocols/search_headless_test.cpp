// Instrument fields of patterns searched without the import dialog: labels, values, and the
// resolution file's own values winning over the given ones, as in the dialog.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "qxfunctions/patterns/irf_io.h"
#include "qxgui/protocols/search_headless.h"

namespace {

TEST(PatternInstrument, FieldsByLabelAndTheResolutionFileWins) {
  qxgui::PatternInstrument in;
  QString error;
  EXPECT_TRUE(in.set("Geometry", "trmf", &error));
  EXPECT_EQ(in.geometry, "trmf");
  EXPECT_TRUE(in.needs_option());
  EXPECT_TRUE(in.set("Radiation", "CW (Neutrons)"));
  EXPECT_EQ(in.radiation, "cw");
  EXPECT_TRUE(in.set("Wav1", "0.70932"));
  EXPECT_TRUE(in.set("Format (Res)", "4"));
  EXPECT_FALSE(in.set("Format (Res)", "5", &error));
  EXPECT_FALSE(in.set("Wav2", "-1", &error));
  EXPECT_FALSE(in.set("Colour", "red", &error));
  EXPECT_TRUE(error.contains("unknown instrument field 'Colour'"));

  // A file stating radiation, wavelengths and geometry (with its angle) but no resolution code.
  QTemporaryDir dir;
  QFile irf(dir.filePath("x.irf"));
  ASSERT_TRUE(irf.open(QIODevice::WriteOnly));
  irf.write("JOBT xrc\nWAVE 1.54056 1.54439 0.5\nGEOM psd 13.5\n");
  irf.close();
  const QStringList overridden = in.apply_irf(qx::IrfIO(irf.fileName().toStdString()));
  EXPECT_EQ(overridden, (QStringList{"Radiation", "Geometry", "Wav1"}));
  EXPECT_EQ(in.radiation, "xrd");
  EXPECT_EQ(in.geometry, "psd");
  ASSERT_TRUE(in.option.has_value());
  EXPECT_DOUBLE_EQ(*in.option, 13.5);
  EXPECT_DOUBLE_EQ(in.wavelength[0], 1.54056);
  EXPECT_EQ(in.res, "4");  // not in the file: the given value stays
}

}  // namespace
