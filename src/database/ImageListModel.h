// The rows of the image list window: the images of one patient or study, newest first.
#pragma once

#include "core/HeaderedTableModel.h"
#include "database/Statements.h"

#include <QIcon>
#include <QList>
#include <QLocale>

namespace torvelle {

class ThumbnailLoader;

class ImageListModel : public HeaderedTableModel {
    Q_OBJECT
public:
    // COLUMN1 .. COLUMN5; the fifth (the UID every action uses) is not shown.
    enum Column {
        NumberColumn = 0,
        DateTimeColumn = 1,
        BodyPartColumn = 2,
        ArchivedColumn = 3,
        UidColumn = 4,
    };
    enum Role { ArchivedRole = Qt::UserRole + 1 }; // bool, of every cell

    // thumbnails (may be null): gives the small picture each row shows beside its number, read
    // only for the rows the list asks for, that is those in view.
    explicit ImageListModel(ThumbnailLoader* thumbnails, QObject* parent = nullptr);

    // Rows numbered from 1 in the order given.
    void setRows(const QList<ImageListRow>& rows);
    QString uid(int row) const { return rows_.at(row).row.instanceUid; }
    // Removes every row of the UID (one UID may have been recorded twice).
    void removeUid(const QString& uid);
    // The icons of column 4: 0 not archived, 1 archived.
    void setArchivedIcons(const QIcon& notArchived, const QIcon& archived);
    // The study day is shown as this locale writes dates (stored as ISO text).
    void setLocale(const QLocale& locale) { locale_ = locale; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Numbered {
        int number;
        ImageListRow row;
    };
    void thumbnailLoaded(const QString& uid);

    ThumbnailLoader* thumbnails_;
    QList<Numbered> rows_;
    QIcon icons_[2];
    QLocale locale_{QLocale::English, QLocale::UnitedKingdom};
};

} // namespace torvelle
