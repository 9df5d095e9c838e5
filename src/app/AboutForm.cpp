// The about box and the picture labels it shares with the splash window.
#include "app/AboutForm.h"

#include "app/ProgramInfo.h"
#include "core/ui/ApplyWindowTexts.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvelle {

// The area is fixed before the file is looked at, so a missing picture leaves a blank of the same
// size and the layout does not shift. The label has no parent yet: the caller must put it into a
// layout or window that owns it.
QLabel* PictureLabel(const QString& path, bool stretch, const QSize& area) {
    auto* label = new QLabel;
    label->setFixedSize(area);
    label->setAlignment(Qt::AlignCenter);
    if (QFileInfo::exists(path)) {
        QPixmap picture(path);
        if (!picture.isNull()) {
            label->setPixmap(picture);
            // Without stretching, the picture keeps its own size in the centre, and what exceeds
            // the area is cut off.
            label->setScaledContents(stretch);
        }
    }
    return label;
}

AboutForm::AboutForm(const ProgramInfo& program, LanguageDatabase& language, Log& log,
                     QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(program.appTitle);
    // A box to read and close: no minimise or maximise buttons, no help button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QSize logoArea(480, 300);
    auto* layout = new QVBoxLayout(this);
    QLabel* logo = PictureLabel(program.logoPath, program.fitImage, logoArea);
    logo->setObjectName(QStringLiteral("Image1"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    auto* version = new QLabel(program.versionText);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto* copy = new QLabel(program.copyright);
    copy->setObjectName(QStringLiteral("lblCopy"));
    // Wrapped to the logo's width, so that each language's wording takes its own four lines.
    auto* warning = new QLabel(QStringLiteral(
        "Warning: this program is protected by copyright law and international treaties. "
        "Unauthorised reproduction or distribution of this program, or any portion of it, may "
        "result in severe civil and criminal penalties, and will be prosecuted to the maximum "
        "extent possible under the law."));
    // The names lblWarning and cmdOK are also the ones listed in kAboutFormTexts; a rename must be
    // made in both places.
    warning->setObjectName(QStringLiteral("lblWarning"));
    warning->setWordWrap(true);
    warning->setFixedWidth(logoArea.width());
    warning->setStyleSheet(QStringLiteral("color: #8a9bb0; font-size: 9pt;"));
    layout->addWidget(version);
    layout->addWidget(copy);
    layout->addWidget(warning);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("cmdOK"));
    // Enter presses this button, also right after the box opens.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // Comes last: the labels and the button must exist and belong to the form, which they do once
    // the layout has taken them, and the texts set above remain where no translation replaces
    // them.
    ApplyWindowTexts(*this, language, kAboutFormTexts, log, QStringLiteral("AboutForm Form_Load"));
}

} // namespace torvelle
