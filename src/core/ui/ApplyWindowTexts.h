// Puts a window's interface texts on its components, found by their objectName.
#pragma once

#include "core/WindowTexts.h"

class QWidget;

namespace torvelle {

// Shows one text on the component item.object of window (or on the window itself when that is
// its own name). False when the window has no fitting object.
bool SetWindowText(QWidget& window, const TextItem& item, const QString& text);

// Applies the items in order on an open database (ApplyTextPlan with SetWindowText).
TextSetupResult ApplyTexts(QWidget& window, const LanguageDatabase& db,
                           std::span<const TextItem> items, Log& log, const QString& location);

// A window's whole text set-up: opens the database, applies the items, closes it again. When the
// database cannot be opened (logged once by the database) nothing changes: the window keeps its
// built-in captions and stays usable.
TextSetupResult ApplyWindowTexts(QWidget& window, LanguageDatabase& db,
                                 std::span<const TextItem> items, Log& log,
                                 const QString& location);

} // namespace torvelle
