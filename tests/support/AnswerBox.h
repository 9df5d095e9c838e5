// Answers the message box a window opens, and keeps what it said, for tests through the window.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace torvelle::test {

struct AnsweredBox {
    QString text;
    QStringList buttons;
};

// While the returned timer lives, every modal message box is read into seen and answered; with
// a picture path it is also saved there first, for a person to look at.
inline std::unique_ptr<QTimer> AnswerTheBox(QMessageBox::StandardButton answer, AnsweredBox& seen,
                                            const QString& picture = {}) {
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [answer, &seen, picture] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!picture.isEmpty())
            box->grab().save(picture);
        seen.text = box->text();
        seen.buttons.clear();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        box->button(answer)->click();
    });
    timer->start(20);
    return timer;
}

} // namespace torvelle::test
