// The project checksum gives QCryptographicHash's SHA-256 for every length, also where the processor's
// SHA extensions do the work.
#include <gtest/gtest.h>
#include <random>

#include "qxgui/shell/project_sha256.h"

namespace {

TEST(ProjectSha256, EqualsTheReferenceForEveryTailLength) {
  std::mt19937 random(11);
  QByteArray content;
  for (int i = 0; i < 4096 + 200; ++i) content += static_cast<char>(random());
  // Every length around the block and padding edges, and longer runs of whole blocks.
  for (qsizetype size = 0; size < 300; ++size) {
    const QByteArrayView part = QByteArrayView(content).first(size);
    ASSERT_EQ(qxgui::sha256(part).toHex(), qxgui::sha256_portable(part).toHex()) << size;
  }
  for (qsizetype size : {1000, 4095, 4096, 4097, 4296}) {
    const QByteArrayView part = QByteArrayView(content).first(size);
    EXPECT_EQ(qxgui::sha256(part).toHex(), qxgui::sha256_portable(part).toHex()) << size;
  }
  EXPECT_EQ(qxgui::sha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
