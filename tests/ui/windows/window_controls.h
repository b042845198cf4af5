// How the tests reach a window's controls: by the object names the program
// gives them, as a person finds them by their captions.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace windowstest {

// The control of this window (not of a dialog it owns) with this type and
// object name. None, or more than one, ends the test with the name instead
// of a crash on a null pointer.
template <typename Control>
Control *Find(QWidget &window, const char *name) {
  Control *found = nullptr;
  int count = 0;
  for (Control *control : window.findChildren<Control *>(QString::fromLatin1(name))) {
    if (control->window() != &window) continue;
    found = control;
    ++count;
  }
  if (count != 1)
    throw std::logic_error(std::to_string(count) + " controls named " + name + " in " +
                           window.objectName().toStdString());
  return found;
}

}  // namespace windowstest
