#include "core/ui/CancelPrompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace torvelle {

CancelPrompt::CancelPrompt(QWidget* parent, QString title, QString text, QString cancelText,
                           QString stopping, int delayMs)
    : parent_(parent), title_(std::move(title)), text_(std::move(text)),
      cancelText_(std::move(cancelText)), stopping_(std::move(stopping)), delayMs_(delayMs) {}

CancelPrompt::~CancelPrompt() = default;

void CancelPrompt::offer(JobHandle job) {
    job_ = std::move(job);
    dialog_ = std::make_unique<QDialog>(parent_);
    dialog_->setObjectName(QStringLiteral("CancelPrompt"));
    dialog_->setWindowTitle(title_);
    dialog_->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog_.get());
    label_ = new QLabel(text_, dialog_.get());
    label_->setObjectName(QStringLiteral("CancelPromptText"));
    layout->addWidget(label_);
    auto* bar = new QProgressBar(dialog_.get());
    bar->setRange(0, 0);
    layout->addWidget(bar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog_.get());
    QPushButton* cancelButton = buttons->button(QDialogButtonBox::Cancel);
    cancelButton->setText(cancelText_);
    cancelButton->setObjectName(QStringLiteral("CancelPromptCancel"));
    layout->addWidget(buttons);
    // Escape and the close button reject the dialog; either way the job is asked to stop and the
    // window stays until the job has returned.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog_.get(), [this] { cancel(); });
    QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(), [this] {
        cancel();
        if (dialog_)
            dialog_->show();
    });
    QTimer::singleShot(delayMs_, dialog_.get(), [dialog = dialog_.get()] { dialog->show(); });
}

void CancelPrompt::cancel() {
    job_.cancel();
    if (label_)
        label_->setText(stopping_);
}

void CancelPrompt::withdraw() {
    label_ = nullptr;
    dialog_.reset();
    job_ = JobHandle();
}

bool CancelPrompt::takesInput() const {
    return dialog_ && dialog_->isVisible();
}

void CancelPrompt::setText(const QString& text) {
    text_ = text;
    if (label_ && !job_.cancelled())
        label_->setText(text);
}

} // namespace torvelle
