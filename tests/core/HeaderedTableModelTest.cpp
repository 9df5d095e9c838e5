// The headers every list of the workstation shows: built in first, then set by the texts.
#include "core/HeaderedTableModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {

// The smallest model that can be built: the base class gets the two header texts, and without rows
// only the headers are left to test.
class TwoColumns : public HeaderedTableModel {
public:
    TwoColumns() : HeaderedTableModel({QStringLiteral("Name"), QStringLiteral("Date")}) {}
    int rowCount(const QModelIndex& = {}) const override { return 0; }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
};

} // namespace

TEST(HeaderedTableModel, AColumnShowsItsBuiltInHeaderUntilATextReplacesIt) {
    TwoColumns model;
    QSignalSpy changed(&model, &QAbstractItemModel::headerDataChanged);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Date");
    // This call leaves the role to its default and the next one names DisplayRole; both must
    // change the text that is shown.
    EXPECT_TRUE(model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Datum")));
    EXPECT_TRUE(model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Namn"), Qt::DisplayRole));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Datum");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Namn");
    ASSERT_EQ(changed.size(), 2);
    // The signal carries orientation, first and last section, so the change of column 1 alone
    // reads 1 and 1.
    EXPECT_EQ(changed[0][1].toInt(), 1);
    EXPECT_EQ(changed[0][2].toInt(), 1);
}

TEST(HeaderedTableModel, OnlyTheTextOfAnExistingHorizontalHeaderIsShownOrSet) {
    struct Case {
        int section;
        Qt::Orientation orientation;
        int role;
    };
    // Sections -1 and 2 lie just outside the valid 0 and 1; the other two cases have a valid
    // section but the wrong orientation or role.
    const Case cases[] = {
        {-1, Qt::Horizontal, Qt::DisplayRole},
        {2, Qt::Horizontal, Qt::DisplayRole},
        {0, Qt::Vertical, Qt::DisplayRole},
        {0, Qt::Horizontal, Qt::ToolTipRole},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so a text wrongly set by one cannot hide in the next. A
        // refused call must also send no signal and leave column 0 as built.
        TwoColumns model;
        QSignalSpy changed(&model, &QAbstractItemModel::headerDataChanged);
        EXPECT_FALSE(model.headerData(c.section, c.orientation, c.role).isValid()) << c.section;
        EXPECT_FALSE(model.setHeaderData(c.section, c.orientation, QStringLiteral("x"), c.role))
            << c.section;
        EXPECT_EQ(changed.size(), 0);
        EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Name");
    }
}
