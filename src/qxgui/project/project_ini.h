// The settings-file text of a project: the INI form that QSettings writes and reads, done directly on
// the bytes so that a project of many megabytes is written and read in one pass, without a scratch
// file and without turning every value into a QString and back.
//
// Writing gives the text QSettings would write for the same keys (sections and keys sorted, the
// same escapes and quoting). Reading follows QSettings' reading of such files, including files edited
// by hand (comments, unquoted lists, escapes, line continuations).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVariantMap>
#include <optional>
#include <utility>
#include <vector>

namespace qxgui::project_ini {

/// Keys ("section/name", or "name" for the [General] section) and values. Values are texts, numbers,
/// true/false or invalid (written as none); other kinds throw std::invalid_argument.
QByteArray settings_text(const std::vector<std::pair<QString, QVariant>>& values);

/// The keys of a settings text. A text value is a QByteArray holding its UTF-8 bytes (QVariant gives
/// it as a QString on request); a value of unquoted comma-separated parts is a QStringList; none is an
/// invalid QVariant; lines without '=' are passed over. Nothing when a section header is not closed.
std::optional<QVariantMap> read_settings_text(QByteArrayView text);

}  // namespace qxgui::project_ini
