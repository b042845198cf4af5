#include "ui/windows/boxes.h"

#include <QMessageBox>
#include <QString>

namespace tarnwell {

void ShowErrorBox(QWidget *parent, const std::string &text) {
  QMessageBox::critical(parent, kProgramTitle, QString::fromStdString(text));
}

void ShowInformationBox(QWidget *parent, const std::string &text) {
  QMessageBox::information(parent, kProgramTitle, QString::fromStdString(text));
}

bool ConfirmYesNo(QWidget *parent, const std::string &text) {
  return QMessageBox::question(parent, kProgramTitle, QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace tarnwell
