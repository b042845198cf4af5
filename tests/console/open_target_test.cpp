// The address forms of "open": which scheme asks for which security.
#include <gtest/gtest.h>

#include "console/commands.h"
#include "ftp4w/ftp4w.h"

namespace {

TEST(OpenTarget, SchemesChooseTheSecurity) {
  struct Case {
    const char *text;
    const char *host;
    int security;
  } cases[] = {
      {"ftp.example.org", "ftp.example.org", FTP4W_SECURITY_NONE},
      {"ftp.example.org:2121", "ftp.example.org:2121", FTP4W_SECURITY_NONE},
      {"ftp://ftp.example.org", "ftp.example.org", FTP4W_SECURITY_NONE},
      {"ftpes://ftp.example.org:21", "ftp.example.org:21", FTP4W_SECURITY_EXPLICIT},
      {"FTPES://Host/", "Host", FTP4W_SECURITY_EXPLICIT},
      {"ftps://[::1]:990/pub", "[::1]:990", FTP4W_SECURITY_IMPLICIT},
      {"ftps://", "", FTP4W_SECURITY_IMPLICIT},
      {"sftp://host", "sftp://host", FTP4W_SECURITY_NONE},  // not ours: the library refuses the host
  };
  for (const Case &c : cases) {
    const gannet::OpenTarget target = gannet::ParseOpenTarget(c.text);
    EXPECT_EQ(target.host, c.host) << c.text;
    EXPECT_EQ(target.security, c.security) << c.text;
  }
}

}  // namespace
