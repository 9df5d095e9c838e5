#include "core/ui/ApplyWindowTexts.h"

#include "core/Texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>

namespace torvelle {

namespace {

bool SetCaption(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(object)) {
        box->setTitle(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isWindow()) {
        widget->setWindowTitle(text);
    } else {
        return false;
    }
    return true;
}

bool SetTab(QObject* object, int index, const QString& text) {
    auto* tabs = qobject_cast<QTabWidget*>(object);
    if (!tabs || index < 0 || index >= tabs->count())
        return false;
    tabs->setTabText(index, text);
    return true;
}

bool SetColumnHeader(QObject* object, int column, const QString& text) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model || column < 0 || column >= model->columnCount())
        return false;
    // A table widget's model takes header data only where a header item exists already.
    if (auto* table = qobject_cast<QTableWidget*>(view);
        table && !table->horizontalHeaderItem(column)) {
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
        return true;
    }
    return model->setHeaderData(column, Qt::Horizontal, text);
}

bool SetComboEntry(QObject* object, int index, const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(object);
    if (!combo || index < 0 || index > combo->count())
        return false;
    if (index == combo->count())
        combo->addItem(text);
    else
        combo->setItemText(index, text);
    return true;
}

// Lists of titles show the title in their second column, beside the value.
bool SetListRowTitle(QObject* object, int row, const QString& text) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return false;
    const QModelIndex cell = model->index(row, 1);
    return cell.isValid() && model->setData(cell, text, Qt::DisplayRole);
}

} // namespace

bool SetWindowText(QWidget& window, const TextItem& item, const QString& text) {
    const QString name = QString::fromLatin1(item.object);
    QObject* object = window.objectName() == name ? &window : window.findChild<QObject*>(name);
    if (!object)
        return false;
    switch (item.target) {
    case TextTarget::Caption:
        return SetCaption(object, text);
    case TextTarget::Tab:
        return SetTab(object, item.index, text);
    case TextTarget::Column:
        return SetColumnHeader(object, item.index, text);
    case TextTarget::ComboEntry:
        return SetComboEntry(object, item.index, text);
    case TextTarget::ListRow:
        return SetListRowTitle(object, item.index, text);
    }
    return false;
}

TextSetupResult ApplyTexts(QWidget& window, const LanguageDatabase& db,
                           std::span<const TextItem> items, Log& log, const QString& location) {
    return ApplyTextPlan(
        db, items,
        [&window](const TextItem& item, const QString& text) {
            return SetWindowText(window, item, text);
        },
        log, location);
}

TextSetupResult ApplyWindowTexts(QWidget& window, LanguageDatabase& db,
                                 std::span<const TextItem> items, Log& log,
                                 const QString& location) {
    const bool wasOpen = db.isOpen();
    if (!db.OpenLanguageDatabase())
        return {.opened = false, .finished = false};
    TextSetupResult result = ApplyTexts(window, db, items, log, location);
    if (!wasOpen)
        db.CloseLanguageDatabase();
    return result;
}

} // namespace torvelle
