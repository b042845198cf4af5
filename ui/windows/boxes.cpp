/*
 * Shows modal message boxes under one title; each call returns only after its box has closed.
 */
#include "ui/windows/boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace tarnwell {

void ShowErrorBox(QWidget *parent, const std::string &text) {
  QMessageBox::critical(parent, kProgramTitle, QString::fromStdString(text));
}

void ShowInformationBox(QWidget *parent, const std::string &text) {
  QMessageBox::information(parent, kProgramTitle, QString::fromStdString(text));
}

// No is the default button, so pressing Enter at once declines, and any result other than Yes
// gives false.
bool ConfirmYesNo(QWidget *parent, const std::string &text) {
  return QMessageBox::question(parent, kProgramTitle, QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

// The certificate's lines stand below the fixed warning as informative text. The answer is read
// from the clicked button, because exec() gives no standard button value for buttons added with
// their own text.
bool AskTrustCertificate(QWidget *parent, const ftplib::ServerCertificate &certificate) {
  QString details;
  for (const std::string &line : ftplib::CertificateLines(certificate)) details += QString::fromStdString(line) + "\n";
  QMessageBox box(QMessageBox::Warning, kProgramTitle,
                  "The server's certificate is not trusted. Trust it only when you know that this is your "
                  "server's certificate (compare the fingerprint with the one your host gives you).",
                  QMessageBox::NoButton, parent);
  box.setObjectName("CertificateBox");
  box.setInformativeText(details.trimmed());
  QPushButton *trust = box.addButton("Trust this certificate", QMessageBox::AcceptRole);
  trust->setObjectName("ComTrust");
  QPushButton *cancel = box.addButton("Cancel", QMessageBox::RejectRole);
  cancel->setObjectName("ComCancelTrust");
  box.setDefaultButton(cancel);
  // Escape and the window's close box count as Cancel, so only a press of the trust button gives
  // true.
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == trust;
}

}  // namespace tarnwell
