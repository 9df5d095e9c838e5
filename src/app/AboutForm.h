// The about box: title, logo, version, copyright and the copyright warning.
#pragma once

#include <QDialog>

class QLabel;

namespace torvelle {

struct ProgramInfo;

class AboutForm : public QDialog {
    Q_OBJECT
public:
    AboutForm(const ProgramInfo& program, QWidget* parent = nullptr);
};

// A label showing a picture file, stretched to its area or at its own size; empty when the
// file is missing or unreadable.
QLabel* PictureLabel(const QString& path, bool stretch, const QSize& area);

} // namespace torvelle
