/*
 * Holds the eight values and titles of the current patient in two arrays and shows them as a flat
 * two-column table. setData, LoadTitles and ClearTextFields all go through setValue or setTitle,
 * which store the text and then signal the one changed cell, so attached views stay in step.
 */
#include "database/PatientFieldModel.h"

#include "core/Texts.h"

namespace torvelle {

namespace {
// Shown until the language database gives the titles (and when it cannot be read).
const char* const kBuiltInTitles[PatientFieldModel::kRowCount] = {
    "Owner Name", "Patient ID", "Patient Name", "Date of Birth",
    "Sex",        "Accession",  "Bodypart",     "Description"};
} // namespace

// Keys count from 1: Sex, row index 4, gives "ListView1.Item(5)".
QString FieldTitleKey(PatientField field) {
    return QStringLiteral("ListView1.Item(%1)").arg(int(field) + 1);
}

PatientFieldModel::PatientFieldModel(QObject* parent)
    : HeaderedTableModel({QStringLiteral("Value"), QStringLiteral("Tag Name")}, parent) {
    for (int row = 0; row < kRowCount; ++row)
        titles_[size_t(row)] = QLatin1String(kBuiltInTitles[row]);
}

// A valid parent is a cell, and cells have no children; giving 8 here would turn the table into a
// tree.
int PatientFieldModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kRowCount;
}

int PatientFieldModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant PatientFieldModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= kRowCount || index.column() > TitleColumn)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const size_t row = size_t(index.row());
    return index.column() == ValueColumn ? values_[row] : titles_[row];
}

bool PatientFieldModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= kRowCount || index.column() > TitleColumn ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    const auto field = PatientField(index.row());
    if (index.column() == ValueColumn)
        setValue(field, value.toString());
    else
        setTitle(field, value.toString());
    // True also when the text was the same and setValue sent no signal.
    return true;
}

void PatientFieldModel::setValue(PatientField field, const QString& value) {
    const size_t row = size_t(field);
    // Qt treats a null and an empty QString as equal, so the null test is needed to tell them
    // apart: QString() over "" is still stored and signalled.
    if (values_[row] == value && values_[row].isNull() == value.isNull())
        return;
    values_[row] = value;
    const QModelIndex cell = index(int(row), ValueColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

// Unlike setValue, this signals even when the title is unchanged.
void PatientFieldModel::setTitle(PatientField field, const QString& title) {
    const size_t row = size_t(field);
    titles_[row] = title;
    const QModelIndex cell = index(int(row), TitleColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void PatientFieldModel::LoadTitles(const LanguageDatabase& language) {
    for (int row = 0; row < kRowCount; ++row)
        setTitle(PatientField(row), language.GetTitleText(FieldTitleKey(PatientField(row))));
}

void PatientFieldModel::ClearTextFields() {
    // Leaves null strings, not merely empty ones; a row already null sends no signal.
    for (int row = 0; row < kRowCount; ++row)
        setValue(PatientField(row), QString());
}

} // namespace torvelle
