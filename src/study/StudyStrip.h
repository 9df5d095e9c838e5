// The study strip as plain data: thumbnail slots, their geometry, the selection frame and the
// scroll range. Geometry is in twips (15 to a pixel), as the strip has always been laid out.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <vector>

namespace torvelle {

struct StripSlot {
    QString filePath; // the stored DICOM file; empty after the slot was removed
    QImage picture;   // the thumbnail, shown whole in the square with its own aspect
    bool visible = false;
    int archived = 0;      // 1 when the image is known to be archived
    bool send = false;     // the send check box
    bool original = false; // the "OI" mark is shown
    bool movie = false;    // drawn with a film mark
    int movieSeconds = -1; // its playing time, -1 when the file does not say
    bool bordered = false; // the single-line border of the loaded slot
    int top = 0;           // of thumbnail and check box; the "OI" mark lies below the check box
    bool hasPicture() const { return !picture.isNull(); }
};

constexpr QColor kArchivedFrameColour(0, 255, 0);
constexpr QColor kNotArchivedFrameColour(68, 68, 255);

class StudyStrip : public QObject {
    Q_OBJECT
public:
    static constexpr int kThumbSize = 1335;
    static constexpr int kGap = 100;
    static constexpr int kThumbLeft = 205;
    static constexpr int kCheckLeft = 5;
    static constexpr int kCheckWidth = 200;
    static constexpr int kCheckHeight = 255;
    static constexpr int kLabelLeft = 0;
    static constexpr int kFirstTemplateTop = -1300;
    static constexpr int kLaterTemplateTop = -1000;
    static constexpr int kContentTop = 120; // of the slots' holder inside the viewport
    static constexpr int kInitialContentHeight = 9015;
    static constexpr int kInitialViewportHeight = 9345;

    explicit StudyStrip(QObject* parent = nullptr);

    // Slot 0 is the template and never shown; slots 1, 2, ... are the thumbnails.
    int slotCount() const { return int(slots_.size()); }
    int thumbnailCount() const { return slotCount() - 1; }
    bool isSlot(int n) const { return n >= 0 && n < slotCount(); }
    StripSlot& slot(int n) { return slots_.at(std::size_t(n)); }
    const StripSlot& slot(int n) const { return slots_.at(std::size_t(n)); }

    int loadedSlot = 0;
    int pressedSlot = 0;

    struct Frame {
        bool visible = false;
        int slot = 0; // the frame's tag
        QColor colour = kNotArchivedFrameColour;
    };
    Frame frame;

    // The holder of all slots: its height grows with the thumbnails.
    int contentHeight() const { return contentHeight_; }
    void setContentHeight(int twips);
    // The inner height of the viewport follows the window.
    int viewportHeight() const { return viewportHeight_; }
    void setViewportHeight(int twips);

    struct ScrollRange {
        int maximum = 0;
        int largeChange = 1;
        int smallChange = 1;
        int value = 0;
    };
    const ScrollRange& scroll() const { return scroll_; }
    void setScrollValue(int value);
    // The top of the slots' holder inside the viewport for the scroll value.
    int contentTop() const;

    // A new slot one past the highest, below the highest visible slot (or the template); once
    // the strip is full it scrolls so that the new slot is seen.
    int addSlot();
    // Scrolls as little as needed for the whole of slot n to be in the viewport.
    void scrollToShow(int n);
    // The top a new slot gets: below the highest visible slot, or below the template.
    int topOfNextSlot() const;
    // Hides the slot, drops its path and picture, moves the slots below it up.
    void removeSlot(int n);
    // The slot a layout of several panels starts at: the pressed one, moved back so that every
    // panel shows an image where the study has enough; the latest images without a press (or
    // when the pressed slot was removed). pressed itself when no slot holds an image.
    int firstSlotForPanels(int pressed, int panels) const;
    // Checks every send box, the template's included.
    void selectAll();
    // Destroys all slots but the template; the next thumbnail starts below the later start.
    void clear();
    void moveFrameTo(int n);
    void setBorder(int n);
    // Recomputes the scroll bar after the holder's height changed.
    void UpdateStripScrollRange();

    void notifyChanged() { emit changed(); }

signals:
    void changed();

private:
    std::vector<StripSlot> slots_;
    int contentHeight_ = kInitialContentHeight;
    int viewportHeight_ = kInitialViewportHeight;
    ScrollRange scroll_;
};

} // namespace torvelle
