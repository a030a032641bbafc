// SHA-256 of a project's content, on the processor's SHA extensions where it has them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qxgui {

/// The 32-byte SHA-256 digest of `content`.
QByteArray sha256(QByteArrayView content);
/// The same, always worked out by QCryptographicHash (to compare against).
QByteArray sha256_portable(QByteArrayView content);

}  // namespace qxgui
