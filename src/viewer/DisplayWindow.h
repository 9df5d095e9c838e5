// The one place where the viewer reads and changes an image's grey-scale window and inversion.
//
// The display state keeps an inverted image as a negative window width. Everything else in the
// viewer (rendering, labels, drags, the cut, the secondary display) goes through these
// functions, so that a display state with a separate inversion flag changes only this file.
#pragma once

#include "dicomnet/ImageDisplay.h"

#include <cstdlib>

namespace torvelle {

// The display has a window yet (an image read from a file that brings none has not).
inline bool HasWindow(const ImageDisplay& d) {
    return d.windowWidth != 0;
}

inline bool IsInverted(const ImageDisplay& d) {
    return d.windowWidth < 0;
}

// The width as the window label shows it and the drag changes it: negative while inverted.
inline int SignedWindowWidth(const ImageDisplay& d) {
    return d.windowWidth;
}

// The width a window function or a stored file uses: always at least 1.
inline int WindowWidthMagnitude(const ImageDisplay& d) {
    const int w = std::abs(d.windowWidth);
    return w > 0 ? w : 1;
}

inline void ToggleInversion(ImageDisplay& d) {
    d.windowWidth = -d.windowWidth;
}

// A window drag sets the signed width: dragging it through zero inverts the image.
inline void SetSignedWindow(ImageDisplay& d, int signedWidth, int level) {
    d.windowWidth = signedWidth;
    d.windowLevel = level;
}

// Copies the window and the inversion of one image to another.
inline void CopyWindow(const ImageDisplay& from, ImageDisplay& to) {
    to.windowWidth = from.windowWidth;
    to.windowLevel = from.windowLevel;
}

} // namespace torvelle
