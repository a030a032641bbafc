// Icons by name ("fa5s.plus", "ei.arrow-left", ...), drawn from small vector shapes kept in the code.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace qxgui {

/// The icon for a name of the form "set.shape"; the set prefix ("fa5s", "fa5", "fa", "ei", "mdi") only
/// groups names, the shape decides the drawing. Icons take the palette's text colour and grey out
/// when disabled. An unknown name gives a null icon.
QIcon icon(const QString& name);

/// Whether `icon(name)` draws something.
bool has_icon(const QString& name);

/// The shape names known (without set prefix), sorted.
QStringList icon_shapes();

}  // namespace qxgui
