// The remembered display state of every image loaded into the main viewer.
#pragma once

#include "viewer/OverlayLabels.h"

#include <vector>

namespace torvelle {

// The state ResetView puts its image back to.
struct DisplayState {
    qint32 windowWidth = 0; // signed: negative while inverted (see DisplayWindow.h)
    qint32 windowLevel = 0;
    qint16 flipState = 0;
    float zoom = 1;
    qint32 scrollX = 0;
    qint32 scrollY = 0;
    bool fitPending = false; // the next ApplyDisplayStates fits the image first
    LabelListPtr labels;     // the labels of the image it describes (shared, not copied)
};

// Entry k (from 1) belongs to image k of the main viewer, in load order.
class DisplayStateList {
public:
    void append(DisplayState state) { entries_.push_back(std::move(state)); }
    int count() const { return int(entries_.size()); }
    // nullptr when there is no entry k.
    DisplayState* entry(int k) { return k >= 1 && k <= count() ? &entries_[k - 1] : nullptr; }
    int selected() const { return selected_; }
    void select(int k) { selected_ = k; }
    DisplayState* selectedEntry() { return entry(selected_); }

private:
    std::vector<DisplayState> entries_;
    int selected_ = 0;
};

} // namespace torvelle
