// A main window working in a temporary directory, with helpers that write pattern files and groups.
#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "qt_app.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/workspace/diffparamdialog.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui_test {

class WindowInWorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
    window_ = std::make_unique<qxgui::MainWindow>();
    ws_ = window_->workspace();
    ASSERT_NE(ws_, nullptr);
  }

  QString write(const QString& name, const QByteArray& text) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
  }

  /// A laboratory X-ray-style group of `files` files prefix0 + suffix ..., file i holding text(i).
  qxgui::PatternGroup make_group(const QString& prefix, int files, const QString& suffix,
                                 const QString& radiation, const std::function<QByteArray(int)>& text) {
    qxgui::PatternGroup g;
    for (int i = 0; i < files; ++i) {
      g.patterns << write(prefix + QString::number(i) + suffix, text(i));
      g.irf << "";
      g.fmt << "xys";
      g.res << "1";
      g.wavelength << std::array<double, 3>{1.54059, 1.54431, 0.5};
      g.radiation << radiation;
      g.geometry << "brag";
      g.option_ilo << std::nullopt;
    }
    return g;
  }

  /// Appends a laboratory scan of the example series (xys, Cu Kα, Bragg–Brentano, resolution file).
  static void add_lab_scan(qxgui::PatternGroup& g, const QString& file, const QString& irf) {
    g.patterns << file;
    g.irf << irf;
    g.fmt << "xys";
    g.res << "4";
    g.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.0};
    g.radiation << "xrd";
    g.geometry << "brag";
    g.option_ilo << std::nullopt;
  }

  QTemporaryDir dir_;
  std::unique_ptr<qxgui::MainWindow> window_;
  qxgui::PatternWorkspace* ws_ = nullptr;
};

}  // namespace qxgui_test
