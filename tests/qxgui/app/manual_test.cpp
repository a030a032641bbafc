// Help -> Online Manual: the browser when one starts, the application's own window otherwise; and the
// check of an installation's run-time files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

#include "qt_app.h"
#include "qxgui/widgets/desktop_open.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/installcheck.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/widgets/usermanualwindow.h"

namespace {

using qxgui::MainWindow;
using qxgui::UserManualWindow;

// Gives each test an application object and an empty current directory, both of which must be
// ready before a main window is built.
class ManualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    ASSERT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
  }
  QTemporaryDir dir_;
};

TEST_F(ManualTest, BrowserThatStartsGetsTheInstalledPageAndNoWindowIsMade) {
  qxgui::ScopedScriptedDialogs script;
  MainWindow w;
  QUrl opened;
  // Returning true claims that a browser took the page, so no window of the application's own may
  // appear.
  w.url_opener = [&](const QUrl& url) {
    opened = url;
    return true;
  };
  w.findChild<QAction*>("actionOnline_Manual")->trigger();
  ASSERT_TRUE(opened.isLocalFile());
  EXPECT_TRUE(opened.toLocalFile().endsWith("resources/manual/index.html"));
  EXPECT_EQ(w.findChild<UserManualWindow*>(), nullptr);
  EXPECT_TRUE(script->shown().empty());
}

TEST_F(ManualTest, WithoutABrowserTheManualOpensInOneWindowOfItsOwn) {
  qxgui::ScopedScriptedDialogs script;
  MainWindow w;
  int attempts = 0;
  // Returning false plays a machine where no browser starts, which sends the action to the
  // built-in window.
  w.url_opener = [&](const QUrl&) {
    ++attempts;
    return false;
  };
  auto* action = w.findChild<QAction*>("actionOnline_Manual");
  action->trigger();
  // The second trigger must reuse the window made by the first, so exactly one is found below.
  action->trigger();
  EXPECT_EQ(attempts, 2);  // the browser is tried again each time
  EXPECT_TRUE(script->shown().empty());

  const auto views = w.findChildren<UserManualWindow*>();
  ASSERT_EQ(views.size(), 1);
  UserManualWindow* view = views.front();
  EXPECT_TRUE(view->isVisible());
  // The view is a child object of the main window, which is how findChildren() reaches it, and
  // still a separate window on the screen.
  EXPECT_TRUE(view->isWindow());
  // Reading the rendered text shows that the page was really loaded and not just that a window
  // came up.
  const QString text = view->browser()->toPlainText();
  for (const char* section :
       {"Importing patterns", "Backgrounds and peaks", "Candidate structures", "Manual refinement",
        "Automatic refinement", "Phase search", "Results", "Simulation", "Projects"}) {
    EXPECT_TRUE(text.contains(section)) << section;
  }
  EXPECT_TRUE(view->browser()->source().toLocalFile().endsWith("resources/manual/index.html"));

  w.close_tool_windows();
  EXPECT_FALSE(view->isVisible());
}

TEST(UserManualWindowTest, UnreadablePageIsRefused) {
  qxgui_test::app();
  UserManualWindow view;
  EXPECT_FALSE(view.show_page("/nonexistent/manual/index.html"));
}

// The desktop opener reports "no program for this type" only through its exit status; a browser it
// keeps in the foreground keeps it running. Stand-in openers play each case.
TEST(DesktopOpenTest, OpenerStatusDecidesWhetherTheUrlWasOpened) {
  qxgui_test::app();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Writes a small shell script and returns its path. It uses EXPECT because a fatal ASSERT
  // returns no value and cannot be used in a function that has to return one.
  auto opener = [&](const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    // Closed before it is run, since Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  };
  struct Case {
    // Either a full path or a bare name to be searched for. Two of the cases name programs that do
    // not exist, and these must give false like an opener that fails.
    QString program;
    bool opened;
  };
  // The foreground browser ends with a failure, but only long after the wait: the answer must not
  // wait for it.
  const Case cases[] = {
      {opener("no-handler", "exit 3"), false}, {opener("crashes", "kill -SEGV $$"), false},
      {opener("opens", "exit 0"), true},       {opener("browser-in-foreground", "sleep 5; exit 3"), true},
      {dir.filePath("missing-opener"), false}, {"no-such-opener-on-the-path-kalvenor", false},
  };
  const QUrl url = QUrl::fromLocalFile(dir.filePath("index.html"));
  for (const Case& c : cases) {
    // The last argument limits the wait. "exit 3" ends within it and gives false, while "sleep 5;
    // exit 3" is still running when it is over and counts as opened.
    EXPECT_EQ(qxgui::open_with_desktop(url, c.program, 400), c.opened) << c.program.toStdString();
  }
}

// A complete run-time layout in a scratch folder, then one fault at a time.
TEST(InstallCheckTest, ListsEachMissingOrUnusableFile) {
  qxgui_test::app();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QDir dir(root.path());
  // Data files and programs are listed apart because only the programs need the execute
  // permission.
  const QStringList data = {"qxgui/css/general.qss", "qxgui/icons/logo.svg", "resources/atom_info.json",
                            "resources/pcr_docs.json", "resources/manual/index.html"};
  const QStringList programs = {"resources/qxsuite/linux/Morvik", "resources/qxsuite/linux/qx2k",
                                "resources/qxsuite/linux/sketra-2006"};
  for (const QString& name : data + programs) {
    ASSERT_TRUE(dir.mkpath(QFileInfo(dir.filePath(name)).path()));
    // Empty files are enough, as the check looks at presence and permission and not at content.
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  for (const QString& name : programs) {
    QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const std::filesystem::path exe = root.path().toStdString();
  // Runs the whole check again at each call, so it sees the folder as the latest fault left it.
  const auto problems = [&] {
    return qxgui::installation_problems(exe, exe / "resources", qxgui::HostSystem::Linux);
  };
  // The complete layout must give no message, so that whatever appears later comes from the
  // faults.
  EXPECT_EQ(problems(), QStringList{});

  struct Fault {
    QString file;
    bool remove;  // else: clear its execute permission
    QString reported;
  };
  const Fault faults[] = {
      {"qxgui/css/general.qss", true, "style sheet missing: "},
      {"qxgui/icons/logo.svg", true, "window icon missing: "},
      {"resources/manual/index.html", true, "user manual missing: "},
      {"resources/qxsuite/linux/qx2k", false, "engine-suite program not executable: "},
      {"resources/qxsuite/linux/Morvik", true, "engine-suite program missing: "},
  };
  // Faults are not repaired, so messages add up. At the third fault two are already expected and
  // the check has to return three.
  QStringList expected;
  for (const Fault& fault : faults) {
    const QString path = dir.filePath(fault.file);
    if (fault.remove) {
      ASSERT_TRUE(QFile::remove(path));
    } else {
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QStringList found = problems();
    ASSERT_EQ(found.size(), expected.size() + 1) << fault.file.toStdString();
    // The message holds the full path of the scratch folder in the middle, so only its beginning
    // and end are compared.
    const auto hit = std::find_if(found.begin(), found.end(), [&](const QString& p) {
      return p.startsWith(fault.reported) && p.endsWith(fault.file);
    });
    ASSERT_NE(hit, found.end()) << fault.reported.toStdString() << fault.file.toStdString();
    expected << *hit;
  }
  // The earlier faults are still in place and reported too, so only the last message is compared.
  EXPECT_EQ(qxgui::installation_problems(exe, exe / "resources", qxgui::HostSystem::Other).last(),
            qxgui::kUnsupportedSystemText);
}

}  // namespace
