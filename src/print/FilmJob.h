// From the preview to the print job: the film box values from the printer's fields, a copy of
// the preview taken when Print is pressed, and the sheets rendered from it off the user-interface
// thread.
#pragma once

#include "dicomnet/print/FilmPrint.h"
#include "print/FilmRender.h"
#include "viewer/ViewerImage.h"

#include <QSize>
#include <QString>
#include <vector>

namespace torvelle {

class Viewer;

// The film size ID for the film size field's text: the text without blanks in capitals
// (8INX10IN, 14INX17IN), except "Paper A3/A4", which names no film size a printer knows and
// goes as the defined term A4. An empty field gives an empty ID (the printer's default).
QString FilmSizeId(const QString& filmSizeText);
// What the film size field reads after a print: its blanks removed, except for "Paper A3/A4".
QString TightenFilmSizeText(const QString& filmSizeText);
// The magnification type for the field's text: NONE, CUBIC; "LINEAR" is no defined term and goes
// as BILINEAR, which it stands for.
QString MagnificationType(const QString& magnificationText);
// LANDSCAPE for an image turned by one or three quarter turns, PORTRAIT otherwise.
QString FilmOrientation(int rotationState);

// One preview image as the print job takes it: the decoded pixels (shared, never changed) and a
// copy of its display state and labels at the moment Print was pressed.
struct FilmSource {
    ViewerImagePtr image;
    ImageDisplay display;
};

// The preview at the press of Print.
struct FilmPlan {
    int columns = 1;
    int rows = 1;
    QSize previewPanel;                        // the panel the preview shows each image in
    QSize maxImageSize = kDefaultMaxFilmImage; // the printer's largest image
    std::vector<FilmSource> images;
};

// Copies what printing needs of the preview; on the user-interface thread.
FilmPlan SnapshotPreview(const Viewer& printViewer, QSize maxImageSize);

// The printed image of one source: at its own resolution (at most the printer's maximum), looking
// as the preview shows it in its panel.
QImage RenderPrintedImage(const FilmSource& source, const FilmPlan& plan);
// The preview's image of one source for its panel.
QImage RenderPreviewImage(const ViewerImage& image, QSize panel);

// The sheets of the plan: columns x rows images a film box in preview order, each film box
// oriented by its first image. Colour pictures stay colour (the printer decides).
std::vector<FilmSheet> MakeFilmSheets(const FilmPlan& plan);

} // namespace torvelle
