// Small readers of control-file tokens shared by the parts of the manual view.
#pragma once

#include <QString>
#include <QStringList>
#include <exception>

#include "qxfunctions/controlfile/pcr.h"

namespace qxgui::manual_view {

/// The blank-separated words of `text`.
inline QStringList words(const char* text) { return QString(text).split(' ', Qt::SkipEmptyParts); }

/// The integer at `column` of `tokens`, or `fallback` when it is missing or not a number.
inline int flag(const qx::TokenList* tokens, int column, int fallback = 0) {
  if (!tokens || column >= static_cast<int>(tokens->size())) return fallback;
  try {
    return qx::token_int((*tokens)[static_cast<size_t>(column)]);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace qxgui::manual_view
