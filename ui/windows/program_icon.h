// Tarnwell's own icon and window placement helpers.
#pragma once

#include <QIcon>

class QWidget;

namespace tarnwell {

// A page rising on a tern's wings, drawn at the sizes the platform asks for.
QIcon ProgramIcon();

// Places a top-level window in the middle of the screen it is on.
void CentreOnScreen(QWidget *window);

}  // namespace tarnwell
