// The image comment box along the viewer's lower edge: shown when the mouse tools ask for it,
// pinned or unpinned by a double click on the box.
#pragma once

class QWidget;

namespace torvelle {

class MouseTools;

// The box follows the tools' requests; a double click on it toggles the pin. It is hidden
// until the pointer first reaches the viewer's lower edge.
void AttachCommentBox(QWidget& box, MouseTools& tools);

} // namespace torvelle
