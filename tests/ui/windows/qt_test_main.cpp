// The tests' main: one QApplication on the offscreen platform for all cases.
#include <QApplication>

#include <gtest/gtest.h>

#include "modal_helpers.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  // A child started by a test runs the program instead of the tests.
  if (const int code = windowstest::RunChildIfAsked(argc, argv); code >= 0) return code;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarnwell");
  return RUN_ALL_TESTS();
}
