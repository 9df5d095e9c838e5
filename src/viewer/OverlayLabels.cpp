#include "viewer/OverlayLabels.h"

#include "dicomnet/DicomImage.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace torvelle {

ImageLabel NewTextLabel(const QString& text, int left, int top, bool visible, int alignment) {
    ImageLabel label;
    label.text = text;
    label.left = left;
    label.top = top;
    label.visible = visible;
    label.alignment = alignment == 2   ? ImageLabel::Alignment::Right
                      : alignment == 1 ? ImageLabel::Alignment::Centre
                                       : ImageLabel::Alignment::Left;
    label.fontName = QStringLiteral("Arial");
    label.fontSize = 10;
    label.colour = 0xFFFFFF;
    return label;
}

QString WindowLabelText(int width, int level) {
    return QStringLiteral("W: %1 L: %2").arg(width).arg(level);
}

QString ZoomPercentText(double zoom) {
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    const double percent = std::nearbyint(zoom * 100.0);
    return QString::number(qint64(percent)) + QStringLiteral(" %");
}

QString PersonNameText(const QString& dicomName) {
    QString name = dicomName;
    name.replace(QLatin1Char('^'), QLatin1Char(' '));
    return name.trimmed();
}

QString DateText(const QString& dicomDate) {
    const QString t = dicomDate.trimmed();
    const QDate date = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!date.isValid())
        return t;
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

namespace {
// The second person name of the overlay: the referring physician (the veterinarian).
constexpr Tag kReferringPhysicianName{0x0008, 0x0090};
} // namespace

ImageLabelList CreateOverlayLabels(const DicomImage& image, int columns, int rows, int windowWidth,
                                   int windowLevel, double zoom, int panelHeight) {
    const int h = panelHeight;
    const QString number = image.text(tags::InstanceNumber).trimmed();
    ImageLabelList l;
    l.reserve(16);
    l.push_back(NewTextLabel(PersonNameText(image.text(tags::PatientName)), 0, 0, true, 0));
    l.push_back(NewTextLabel(image.text(tags::PatientId).trimmed(), 0, 15, true, 0));
    l.push_back(NewTextLabel(DateText(image.text(tags::PatientBirthDate)), 0, 30, true, 0));
    l.push_back(NewTextLabel(image.text(tags::PatientSex).trimmed(), 0, 45, true, 0));
    l.push_back(NewTextLabel(PersonNameText(image.text(kReferringPhysicianName)), 0, 0, true, 2));
    l.push_back(NewTextLabel(image.text(tags::StudyDate), 0, 15, true, 2));
    l.push_back(NewTextLabel(image.text(tags::StudyTime), 0, 30, true, 2));
    l.push_back(NewTextLabel(ZoomPercentText(zoom), 0, 45, true, 2));
    l.push_back(NewTextLabel(QStringLiteral("%1 x %2").arg(columns).arg(rows), 0, h - 90, true, 0));
    l.push_back(NewTextLabel(WindowLabelText(windowWidth, windowLevel), 0, h - 75, true, 0));
    l.push_back(
        NewTextLabel(image.text(tags::OriginalMark).trimmed().toUpper(), 0, h - 60, true, 0));
    l.push_back(NewTextLabel(QString(), 0, h - 45, true, 0));
    l.push_back(NewTextLabel(image.text(tags::Modality).trimmed(), 0, h - 90, true, 2));
    l.push_back(NewTextLabel(image.text(tags::InstitutionName).trimmed(), 0, h - 75, true, 2));
    l.push_back(NewTextLabel(QStringLiteral("Image # ") + number, 0, h - 60, true, 2));
    l.push_back(NewTextLabel(QString(), 0, h - 45, true, 2));
    return l;
}

void PlaceLowerLabels(ImageLabelList& labels, int panelHeight) {
    for (int slot = 9; slot <= 16 && slot <= int(labels.size()); ++slot) {
        const int a = 90 - 15 * ((slot - 9) % 4);
        labels[slot - 1].top = panelHeight - a;
    }
}

void SetSlotText(ImageLabelList& labels, int slot, const QString& text) {
    // Slots count from 1; an image with fewer labels than the slot number has no such label.
    if (slot > 0 && slot <= int(labels.size()))
        labels[slot - 1].text = text;
}

} // namespace torvelle
