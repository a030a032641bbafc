// Loading existing control files into the manual editor: forced run flags and refusals.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "manual_fixture.h"
#include "qxgui/widgets/dialogs.h"

namespace {

/// A panel whose chooser lists `entries`, with radiation kinds `kinds`.
struct Panel : qxgui_test::AppFirst {
  qxgui::ManualParams panel;
  Panel(const QStringList& entries, const QStringList& kinds) {
    // The chooser entries go in before the radiation kinds are set; each test fills pattern_pcrs
    // itself afterwards.
    panel.pattern_combo->addItems(entries);
    panel.set_radiation(kinds);
  }
};

TEST(ManualLoad, AcceptedFilesGetRunFlagsAndAreShown) {
  qxgui::ScopedScriptedDialogs dialogs;
  Panel p({"scan"}, {"xrd"});
  // The map key is the chooser entry and the value is the path. The loaded object is stored under
  // the entry, while its jobid follows the file name, so "scan" ends up holding jobid
  // "single_points".
  p.panel.build_pcr_objects({{"scan", qxgui_test::pcr_fixture("single_points")}});
  ASSERT_TRUE(p.panel.pattern_pcrs.contains("scan"));
  const qx::PcrIO& pcr = p.panel.pattern_pcrs.at("scan");
  EXPECT_EQ(pcr.jobid, "single_points");
  // Only the first element names its type; the bare braces after it convert to that same pair of
  // const char* and int.
  for (const auto& [tag, value] : {std::pair{"rpa", -1}, {"pcr", 1}, {"ipr", 2}, {"ppl", 2}, {"prf", 3}})
    EXPECT_EQ(pcr.get_flags_global(tag).as_int(), value) << tag;
  for (const std::string& id : pcr.read_ids()) EXPECT_EQ(pcr.get_flags_phase(id, "irf").as_int(), 0);
  EXPECT_FALSE(p.panel.view_models.isEmpty());
  EXPECT_TRUE(p.panel.run_qx->isEnabled());
  EXPECT_TRUE(p.panel.button_minus->isEnabled());
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
}

TEST(ManualLoad, WrongKindOtherPatternCountOrNotAControlFileIsRefused) {
  QTemporaryDir dir;
  const QString junk = dir.filePath("notes.pcr");
  {
    // The inner scope closes the file, so its text is on disk before the editor tries to read it.
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a control file\n1 2 3\n");
  }
  struct Case {
    QStringList kinds;
    QString path;
    QString message_start;
  };
  const Case cases[] = {
      {{"tof"},
       qxgui_test::pcr_fixture("single_points"),
       "Loaded PCR files do not have the correct JOB type"},
      {{"xrd", "cw"},
       qxgui_test::pcr_fixture("single_points"),
       "Loaded PCR files do not have the correct JOB type"},
      {{"xrd"}, junk, "Cannot load " + junk},
      {{"xrd"}, dir.filePath("missing.pcr"), "Cannot load " + dir.filePath("missing.pcr")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    qxgui::ScopedScriptedDialogs dialogs;
    Panel p({"scan"}, c.kinds);
    // The entry starts with a good file whose jobid differs from every path in the table, so the
    // last check can tell a kept file from an overwritten one.
    p.panel.pattern_pcrs.emplace("scan", qxgui_test::read_fixture("single_cheb"));
    p.panel.build_pcr_objects({{"scan", c.path}});
    // This must stop the test on failure, because the next check indexes the first message.
    ASSERT_EQ(dialogs->message_texts().size(), 1);
    EXPECT_TRUE(dialogs->message_texts()[0].startsWith(c.message_start))
        << dialogs->message_texts()[0].toStdString();
    // the editor keeps the file it had
    EXPECT_EQ(p.panel.pattern_pcrs.at("scan").jobid, "single_cheb");
  }
}

TEST(ManualLoad, MultiPatternNamesThatDoNotMatchOnlyWarn) {
  qxgui::ScopedScriptedDialogs dialogs;
  Panel p({"xray_scan_and_neutron_d2b_and_bank2", "a_and_b_and_c"}, {"xrd", "cw", "tof"});
  p.panel.build_pcr_objects({{"xray_scan_and_neutron_d2b_and_bank2", qxgui_test::pcr_fixture("multi_tof")},
                             {"a_and_b_and_c", qxgui_test::pcr_fixture("multi_tof")}});
  // Unlike in the refused cases, the message does not stop the load: both entries are stored, and
  // one message covers the whole call.
  EXPECT_EQ(p.panel.pattern_pcrs.size(), 2u);
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].endsWith("\n\n BE CAREFUL! You might have loaded the wrong PCR."));
}

}  // namespace
