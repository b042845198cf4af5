// Tarnwell's own icon and window placement helpers.
#pragma once

#include <QIcon>

class QPainter;
class QWidget;

namespace tarnwell {

// A page rising on a tern's wings, drawn at the sizes the platform asks for.
QIcon ProgramIcon();

// Paints that picture into a size x size square; the windows, the desktop
// icons (PNG) and the scalable icon (SVG) are all drawn by it.
void PaintProgramIcon(QPainter &painter, int size);

// Places a top-level window in the middle of the screen it is on.
void CentreOnScreen(QWidget *window);

}  // namespace tarnwell
