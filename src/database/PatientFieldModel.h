// The patient field list: eight rows of title and value, the working copy of the current patient.
#pragma once

#include "core/HeaderedTableModel.h"

#include <QString>
#include <array>

namespace torvelle {

class LanguageDatabase;

// Rows of the list (row n of the operator's numbering is index n - 1).
enum class PatientField {
    OwnerName = 0,
    PatientId = 1,
    PatientName = 2,
    BirthDate = 3,
    Sex = 4,
    AccessionNumber = 5,
    BodyPart = 6,
    Description = 7,
};

// Column 0 ("Value") holds the value, column 1 ("Tag Name") the title; the list shows the title
// first. DisplayRole of a cell is its text.
class PatientFieldModel : public HeaderedTableModel {
    Q_OBJECT
public:
    static constexpr int kRowCount = 8;
    enum Column { ValueColumn = 0, TitleColumn = 1 };

    explicit PatientFieldModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Sets a value or a title (DisplayRole or EditRole), as the language texts do for titles.
    // The view still cannot edit: no cell is editable.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    QString value(PatientField field) const { return values_[size_t(field)]; }
    void setValue(PatientField field, const QString& value);
    QString title(PatientField field) const { return titles_[size_t(field)]; }
    void setTitle(PatientField field, const QString& title);

    // The titles from the language database, "ListView1.Item(1)" to "ListView1.Item(8)"; the
    // database must be open.
    void LoadTitles(const LanguageDatabase& language);
    // Empties every value; the titles stay.
    void ClearTextFields();

private:
    std::array<QString, kRowCount> values_;
    std::array<QString, kRowCount> titles_;
};

// The language key of a row's title.
QString FieldTitleKey(PatientField field);

} // namespace torvelle
