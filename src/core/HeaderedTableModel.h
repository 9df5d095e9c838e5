// A table model whose column headers are texts the language set-up replaces.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace torvelle {

// The lists of the workstation show built-in English headers until the interface texts arrive,
// through setHeaderData, as ApplyWindowTexts sets the header of any list.
class HeaderedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The text of a horizontal header (DisplayRole); nothing for any other section or role.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Replaces a horizontal header's text (DisplayRole or EditRole); false for any other section
    // or role.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

protected:
    // headers: the built-in text of each column, in order.
    explicit HeaderedTableModel(QStringList headers, QObject* parent = nullptr);
    bool isHeader(int section, Qt::Orientation orientation) const;

private:
    QStringList headers_;
};

} // namespace torvelle
