// The tests' main: one QApplication on the offscreen platform for all cases.
#include <QApplication>

#include <gtest/gtest.h>

#include "modal_helpers.h"

namespace {

// The offscreen platform says once per window that it cannot pass size
// hints on; that is no news in a test log.
QtMessageHandler previous_handler = nullptr;

void QuietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.contains("propagateSizeHints")) return;
  if (previous_handler != nullptr) previous_handler(type, context, message);
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  // A child started by a test runs the program instead of the tests.
  if (const int code = windowstest::RunChildIfAsked(argc, argv); code >= 0) return code;
  previous_handler = qInstallMessageHandler(QuietMessages);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarnwell");
  return RUN_ALL_TESTS();
}
