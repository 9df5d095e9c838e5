#include "database/ImageListModel.h"

#include "database/DateText.h"
#include "database/ThumbnailLoader.h"

namespace torvelle {

ImageListModel::ImageListModel(ThumbnailLoader* thumbnails, QObject* parent)
    : HeaderedTableModel({QStringLiteral("No."), QStringLiteral("Date - Time"),
                          QStringLiteral("Body Part"), QStringLiteral("Archived"),
                          QStringLiteral("InstanceUID")},
                         parent),
      thumbnails_(thumbnails) {
    if (thumbnails_)
        connect(thumbnails_, &ThumbnailLoader::loaded, this, &ImageListModel::thumbnailLoaded);
}

void ImageListModel::setRows(const QList<ImageListRow>& rows) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(rows.size());
    int number = 0;
    for (const ImageListRow& row : rows)
        rows_.append({++number, row});
    endResetModel();
}

void ImageListModel::removeUid(const QString& uid) {
    for (int n = int(rows_.size()) - 1; n >= 0; --n) {
        if (rows_.at(n).row.instanceUid != uid)
            continue;
        beginRemoveRows({}, n, n);
        rows_.removeAt(n);
        endRemoveRows();
    }
}

void ImageListModel::setArchivedIcons(const QIcon& notArchived, const QIcon& archived) {
    icons_[0] = notArchived;
    icons_[1] = archived;
    if (!rows_.isEmpty())
        emit dataChanged(index(0, ArchivedColumn), index(int(rows_.size()) - 1, ArchivedColumn),
                         {Qt::DecorationRole});
}

void ImageListModel::thumbnailLoaded(const QString& uid) {
    for (int n = 0; n < rows_.size(); ++n) {
        if (rows_.at(n).row.instanceUid == uid)
            emit dataChanged(index(n, NumberColumn), index(n, NumberColumn), {Qt::DecorationRole});
    }
}

int ImageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int ImageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant ImageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || index.column() > UidColumn)
        return {};
    const Numbered& n = rows_.at(index.row());
    const ImageListRow& r = n.row;
    if (role == ArchivedRole)
        return r.archived;
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case NumberColumn:
            return QString::number(n.number);
        case DateTimeColumn: {
            const std::optional<QDate> day = ReadIsoDate(r.studyDate);
            return (day ? RegionalShortDate(*day, locale_) : r.studyDate) + QStringLiteral(" - ") +
                   r.imageTime;
        }
        case BodyPartColumn:
            return r.bodyPart;
        case ArchivedColumn:
            return {}; // an icon, no text
        case UidColumn:
            return r.instanceUid;
        }
    }
    if (role == Qt::DecorationRole) {
        if (index.column() == ArchivedColumn)
            return icons_[r.archived ? 1 : 0];
        if (index.column() == NumberColumn && thumbnails_) {
            const QImage picture = thumbnails_->thumbnail(r.instanceUid);
            return picture.isNull() ? QVariant() : QVariant(picture);
        }
    }
    return {};
}

} // namespace torvelle
