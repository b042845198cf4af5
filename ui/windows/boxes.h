// The message boxes of Tarnwell's windows, captioned with the program's title.
#pragma once

#include <string>

#include "ftplib/server_certificate.h"

class QWidget;

namespace tarnwell {

inline constexpr const char *kProgramTitle = "Tarnwell";

// The box for an error that the code does not handle ("Range check error").
void ShowErrorBox(QWidget *parent, const std::string &text);
// An information box with an OK button.
void ShowInformationBox(QWidget *parent, const std::string &text);
// A confirmation box with Yes and No; true for Yes.
bool ConfirmYesNo(QWidget *parent, const std::string &text);
// The server's certificate is not trusted: shows it with "Trust this
// certificate" and "Cancel" (the default); true for Trust.
bool AskTrustCertificate(QWidget *parent, const ftplib::ServerCertificate &certificate);

}  // namespace tarnwell
