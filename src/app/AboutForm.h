// The about box: title, logo, version, copyright and the copyright warning.
#pragma once

#include "core/WindowTexts.h"

#include <QDialog>

class QLabel;

namespace torvelle {

class LanguageDatabase;
class Log;
struct ProgramInfo;

// The texts of the about box in the chosen language: the warning and the button.
inline constexpr TextItem kAboutFormTexts[] = {
    Title("lblWarning"),
    Caption("cmdOK"),
};

class AboutForm : public QDialog {
    Q_OBJECT
public:
    // Without a readable language database the built-in English texts stay.
    AboutForm(const ProgramInfo& program, LanguageDatabase& language, Log& log,
              QWidget* parent = nullptr);
};

// A label showing a picture file, stretched to its area or at its own size; empty when the
// file is missing or unreadable.
QLabel* PictureLabel(const QString& path, bool stretch, const QSize& area);

} // namespace torvelle
