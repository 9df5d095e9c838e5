// The image of one film panel: what the preview shows and, at the printer's resolution, what is
// printed. A pure function of the pixels, the display state and two sizes, safe on any thread.
#pragma once

#include "dicomnet/ImageDisplay.h"
#include "dicomnet/PixelData.h"
#include "dicomnet/print/FilmPrint.h"

#include <QImage>
#include <QSize>

namespace torvelle {

class ViewerImage;

// The largest film image a printer takes when its entry names none, in pixels (DCMTK's default
// for print bitmaps).
inline constexpr QSize kDefaultMaxFilmImage{8192, 8192};

// The size an image is printed at: its size as the screen turns it, each pixel pixelAspect as
// wide as high (the viewer's and the thumbnail's shape of analogue video), scaled down (aspect
// kept) where it exceeds maxSize.
QSize FilmImageSize(QSize source, int rotation, QSize maxSize, double pixelAspect = 1);

// The size the image takes when fitted into a preview panel: the space its overlay labels are
// laid out in, as on the screen.
QSize PreviewImageSize(QSize source, int rotation, QSize panel, double pixelAspect = 1);

// The panel's image at size: the pixels windowed, turned and mirrored as the display state says,
// edge-enhanced, with its visible labels drawn in. Overlay labels (tied to the panel) are laid
// out in labelSpace, the lower ones above its bottom edge, and scaled by size / labelSpace, so
// that the film carries them as large as the preview shows them; labels tied to the image (the
// comment, annotations) are in image pixels and scale with the image. An empty labelSpace lays
// the overlay labels out at size. Black where there are no pixels. Each pixel is drawn
// pixelAspect as wide as high.
QImage RenderFilmImage(const PixelData& pixels, const ImageDisplay& display, QSize size,
                       QSize labelSpace, double pixelAspect = 1);

// The film image as the printer takes it: 8-bit grey, or RGB when colour is set.
FilmImage ToFilmImage(const QImage& image, bool colour);

} // namespace torvelle
