// Downloader: a 200 answer keeps the bytes and signals; anything else keeps nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "local_server.h"
#include "qxfunctions/client/downloader.h"

using testing_http::LocalServer;

namespace {

// Downloads canned files from a LocalServer through qx::DownLoader. The result arrives as a
// downloaded or failed signal, so each test starts a download and lets a QSignalSpy run the event
// loop until one comes.
TEST(DownLoader, KeepsBodyOnlyForStatus200) {
  LocalServer server;
  // Non-ASCII bytes and a CR LF show that the body is kept unchanged.
  const QByteArray cif = "data_x\n_cell_length_a 5.0\n\xc3\xa5\r\n";
  server.set("/ok.cif", {200, cif});
  server.set("/moved.cif", {201, "created"});
  qx::DownLoader loader;
  QSignalSpy done(&loader, &qx::DownLoader::downloaded);
  QSignalSpy failed(&loader, &qx::DownLoader::failed);

  loader.do_download(QUrl(server.base() + "ok.cif"));
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(loader.get_data(), cif);

  loader.do_download(QUrl(server.base() + "missing.cif"));
  ASSERT_TRUE(failed.wait(5000));
  loader.do_download(QUrl(server.base() + "moved.cif"));
  ASSERT_TRUE(failed.wait(5000));
  // The same loader served all three requests, so the failures must also have cleared the first
  // body.
  EXPECT_EQ(done.count(), 1);
  EXPECT_TRUE(loader.get_data().isEmpty());
}

TEST(DownLoader, SlowAnswerTimesOut) {
  LocalServer server;
  server.set("/slow.cif", {200, "data_x\n", 3000});
  qx::DownLoader loader;
  loader.timeout_s = 0.3;
  QSignalSpy failed(&loader, &qx::DownLoader::failed);
  loader.do_download(QUrl(server.base() + "slow.cif"));
  // The wait ends before the 3 second answer is due, so only the time-out can signal.
  ASSERT_TRUE(failed.wait(2500));
}

}  // namespace
