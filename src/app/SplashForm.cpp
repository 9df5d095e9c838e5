#include "app/SplashForm.h"

#include "app/AboutForm.h"
#include "app/ProgramInfo.h"
#include "core/AppPaths.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace torvelle {

SplashForm::SplashForm(const ProgramInfo& program, const AppPaths& paths, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    // The style sheet below selects by this name, which keeps the border off the child labels;
    // change both together.
    setObjectName(QStringLiteral("SplashForm"));
    setWindowTitle(program.appTitle);
    setWindowIcon(QIcon(program.iconPath));
    setStyleSheet(QStringLiteral("#SplashForm { background: #07111d; border: 1px solid #2a5d8a; }"
                                 "QLabel { color: #d0e4f5; }"));
    // Without this attribute a QWidget subclass does not paint the background and border of its
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    auto* pictures = new QHBoxLayout;
    QLabel* logo = PictureLabel(program.logoPath, program.fitImage, QSize(480, 300));
    logo->setObjectName(QStringLiteral("Image1"));
    pictures->addWidget(logo);
    // The second picture is optional: with no such file the logo has the row to itself.
    if (QFileInfo::exists(paths.secondSplashPicture())) {
        QLabel* second = PictureLabel(paths.secondSplashPicture(), true, QSize(160, 300));
        second->setObjectName(QStringLiteral("Image2"));
        pictures->addWidget(second);
    }
    layout->addLayout(pictures);

    // Two copies of the title, one grey and one dark red, offset by 3 x 2 pixels: a shadow.
    auto* title = new QWidget;
    // The two labels lie in no layout and so give their container no height; it is fixed here.
    title->setFixedHeight(46);
    auto* shadow = new QLabel(program.appTitle, title);
    shadow->setObjectName(QStringLiteral("lblProduct_0"));
    // Created after the shadow, so it is stacked above it; the other order would put the grey copy
    // on top.
    auto* front = new QLabel(program.appTitle, title);
    front->setObjectName(QStringLiteral("lblProduct_1"));
    const QString font = QStringLiteral("font-size: 24pt; font-weight: bold; color: %1;");
    shadow->setStyleSheet(font.arg(QStringLiteral("#7a7a7a")));
    front->setStyleSheet(font.arg(QStringLiteral("#8b1a1a")));
    shadow->move(3, 2);
    front->move(0, 0);
    layout->addWidget(title);

    auto* version = new QLabel(program.versionText);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto* copyright = new QLabel(program.copyright);
    copyright->setObjectName(QStringLiteral("lblCopyright"));
    layout->addWidget(version);
    layout->addWidget(copyright);
}

} // namespace torvelle
