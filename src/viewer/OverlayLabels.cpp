/*
 * Turns the tags and display values of an image into sixteen text labels, places them in the four
 * corners of a panel and measures the room they take there. CreateOverlayLabels formats the texts
 * and leaves their tops and font size to PlaceLowerLabels, which derives both from slot and panel
 * height alone and so can run again for another height. OverlayRoomOf reads those tops, so the
 * labels must first be placed for the same panel height. Slots count from 1: 1 to 4 stand upper
 * left, 5 to 8 upper right, 9 to 12 lower left, 13 to 16 lower right.
 */
#include "viewer/OverlayLabels.h"

#include "dicomnet/DicomImage.h"
#include "viewer/PanelRender.h"

#include <QDate>
#include <QFontMetricsF>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace torvelle {

// An alignment other than 1 or 2 gives a left label. For the overlay, the font size of 10 is only
// a start value that PlaceLowerLabels overwrites.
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
    // A zoom of 0.125 gives 12.5 and so "12 %", 0.375 gives 37.5 and so "38 %".
    return QString::number(qint64(percent)) + QStringLiteral(" %");
}

QString PersonNameText(const QString& dicomName) {
    QString name = dicomName;
    name.replace(QLatin1Char('^'), QLatin1Char(' '));
    // Trimming after the replacement also drops the carets of empty trailing components:
    // "Miller^Rex^^" gives "Miller Rex".
    return name.trimmed();
}

QString DateText(const QString& dicomDate, const QLocale& locale) {
    const QString t = dicomDate.trimmed();
    const QDate date = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!date.isValid())
        return t;
    // A two-digit year would leave a reader to guess the century of a date of birth.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The check comes first because a replacement inside "yyyy" would double it to eight letters.
    // "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return locale.toString(date, format);
}

QString TimeText(const QString& dicomTime, const QLocale& locale) {
    const QString t = dicomTime.trimmed();
    // Cuts the fraction of a second: "101530.25" leaves "101530".
    const QString whole = t.section(QLatin1Char('.'), 0, 0);
    // The length picks the pattern, so "1015" is read as HHmm. A text of another length is tried
    // as HH, does not parse and comes back as it was.
    const QString pattern = whole.size() == 6   ? QStringLiteral("HHmmss")
                            : whole.size() == 4 ? QStringLiteral("HHmm")
                                                : QStringLiteral("HH");
    const QTime time = QTime::fromString(whole, pattern);
    if (!time.isValid())
        return t;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1Char('s')))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(time, format);
}

OverlayMetrics OverlayMetricsFor(int panelHeight) {
    if (panelHeight >= kFullOverlayPanelHeight)
        return {};
    const double scale = std::max(0.7, panelHeight / double(kFullOverlayPanelHeight));
    OverlayMetrics m;
    // Doubling before the rounding and halving after it keeps the size on half points.
    m.fontSize = std::round(10.0 * scale * 2.0) / 2.0;
    m.lineHeight = int(std::lround(15.0 * scale));
    m.lowestLineOffset = m.lineHeight + 3;
    return m;
}

namespace {
// The second person name of the overlay: the referring physician (the veterinarian).
constexpr Tag kReferringPhysicianName{0x0008, 0x0090};
} // namespace

// The acquired-image mark in capitals; the one this program writes in the interface language.
QString OriginalMarkText(const QString& value, const OverlayTexts& texts) {
    const QString mark = value.trimmed();
    // Case does not matter here, so "original" also gets the word of the interface language.
    if (mark.compare(QLatin1String("Original"), Qt::CaseInsensitive) == 0)
        return texts.original;
    return mark.toUpper();
}

ImageLabelList CreateOverlayLabels(const DicomImage& image, int columns, int rows, int windowWidth,
                                   int windowLevel, double zoom, int panelHeight,
                                   const OverlayTexts& texts) {
    const QString number = image.text(tags::InstanceNumber).trimmed();
    const QLocale& locale = texts.locale;
    // Left column, then right column; each from the top down. PlaceLowerLabels sets the tops.
    const QString shown[16] = {
        PersonNameText(image.text(tags::PatientName)),
        image.text(tags::PatientId).trimmed(),
        DateText(image.text(tags::PatientBirthDate), locale),
        image.text(tags::PatientSex).trimmed(),
        PersonNameText(image.text(kReferringPhysicianName)),
        DateText(image.text(tags::StudyDate), locale),
        TimeText(image.text(tags::StudyTime), locale),
        ZoomPercentText(zoom),
        QStringLiteral("%1 x %2").arg(columns).arg(rows),
        WindowLabelText(windowWidth, windowLevel),
        OriginalMarkText(image.text(tags::OriginalMark), texts),
        QString(),
        image.text(tags::Modality).trimmed(),
        image.text(tags::InstitutionName).trimmed(),
        QString(texts.imageNumber).replace(QLatin1String("%1"), number),
        QString(),
    };
    // The order of the texts above must agree with kLoadedLabelSlots: zoom is slot 8 (index 7),
    // window slot 10 (index 9). The empty slots 12 and 16 still become labels, which keeps the
    // positions fixed and lets SetSlotText fill the frame slot 16.
    ImageLabelList l;
    l.reserve(16);
    for (int slot = 1; slot <= 16; ++slot) {
        // True for slots 5 to 8 and 13 to 16: slot 6 gives 5, slot 14 gives 13 % 8 = 5. Left stays
        // 0 for these too, since the alignment alone moves the text to the right edge.
        const bool right = (slot - 1) % 8 >= 4;
        l.push_back(NewTextLabel(shown[slot - 1], 0, 0, true, right ? 2 : 0));
    }
    PlaceLowerLabels(l, panelHeight);
    return l;
}

void PlaceLowerLabels(ImageLabelList& labels, int panelHeight) {
    const OverlayMetrics m = OverlayMetricsFor(panelHeight);
    for (int slot = 1; slot <= 16 && slot <= int(labels.size()); ++slot) {
        ImageLabel& label = labels[std::size_t(slot - 1)];
        const int line = (slot - 1) % 4; // 0 is the top line of its block
        label.fontSize = m.fontSize;
        label.top = slot <= 8 ? line * m.lineHeight
                              : panelHeight - m.lowestLineOffset - (3 - line) * m.lineHeight;
    }
}

OverlayRoom OverlayRoomOf(const ImageLabelList& labels, QSize panel) {
    // Between the texts and the picture, so that the two do not touch.
    constexpr int kClearance = 3;
    OverlayRoom room;
    for (int slot = 1; slot <= 16 && slot <= int(labels.size()); ++slot) {
        const ImageLabel& label = labels[std::size_t(slot - 1)];
        if (!label.visible || label.type != ImageLabel::Type::Text || label.text.isEmpty())
            continue;
        // The font must be the one DrawLabels uses, or the room would not fit the drawn text.
        const QFontMetricsF metrics(LabelFont(label));
        double textWidth = metrics.horizontalAdvance(label.text);
        if (slot == kLoadedLabelSlots.window)
            textWidth =
                std::max(textWidth, metrics.horizontalAdvance(WindowLabelText(-9999, -9999)));
        else if (slot == kLoadedLabelSlots.zoom)
            textWidth = std::max(textWidth, metrics.horizontalAdvance(ZoomPercentText(16)));
        const QRect box = LabelBox(label, panel);
        const bool right = label.alignment == ImageLabel::Alignment::Right;
        // The margin beside the box counts too. QRect::right() is the last column inside the box,
        // hence the - 1: with left at 0 both sides give 4, and a text 60.2 wide takes 61 + 3 + 4 =
        // 68.
        const int width = int(std::ceil(textWidth)) + kClearance +
                          (right ? panel.width() - box.right() - 1 : box.left());
        const bool upper = slot <= 8;
        const int height = kClearance + (upper ? box.bottom() + 1 : panel.height() - box.top());
        QSize& corner = upper ? (right ? room.topRight : room.topLeft)
                              : (right ? room.bottomRight : room.bottomLeft);
        // Width and height grow separately, so a corner ends with its widest text and the line
        // farthest from its edge.
        corner = corner.expandedTo(QSize(width, height));
    }
    return room;
}

void SetSlotText(ImageLabelList& labels, int slot, const QString& text) {
    // Slots count from 1; an image with fewer labels than the slot number has no such label.
    if (slot > 0 && slot <= int(labels.size()))
        labels[slot - 1].text = text;
}

} // namespace torvelle
