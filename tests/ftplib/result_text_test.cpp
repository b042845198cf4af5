// Every result code's text, as the programs show and log it.
#include <gtest/gtest.h>

#include "ftplib/ftp_binding.h"

namespace {

// The wording has to match exactly, odd spellings such as "Insufficent" and "succesful" included,
// so correcting a text in the library fails here until its row is changed too.
TEST(FtpResultText, EveryCode) {
  struct Case {
    int code;
    const char *text;
  };
  // Several groups are also probed just outside their edges, which catches a lookup that goes by
  // range or by nearest entry. Codes 999 and 1015 enclose 1000 to 1014, 2000 and 2008 enclose 2001
  // to 2007, and 6000 and 6004 enclose 6001 to 6003; they must give "Unknown Error" and not a
  // neighbour's text. A new code needs a row of its own here, and may have to replace one of these
  // outside rows.
  const Case cases[] = {
      {0, "Ok"},
      {1, "Userid need a password"},
      {2, "User/pass OK but account required"},
      {-1, "Transfer aborted by user FtpAbort"},
      {1000, "Error in parameters"},
      {1001, "User has already a FTP session"},
      {1002, "FtpInit has not been called"},
      {1003, "User is not connected to a server"},
      {1004, "Can not open specified file"},
      {1005, "Can't write into file (disk full?)"},
      {1006, "FtpRelease without FtpInit"},
      {1007, "FtpRelease without any Close"},
      {1008, "File action not taken"},
      {1009, "Server rejects Userid/Passwd"},
      {1010, "Server can not open file"},
      {1011, "Host refused the transfer"},
      {1012, "A winsock.DLL version 1.1 is required"},
      {1013, "Close failed (cmd is in progress)"},
      {1014, "temporary error during FtpDelete"},
      {1020, "Listing longer than the limit"},
      {1021, "Listing cut short by the server"},
      {2001, "Can not resolve host address"},
      {2002, "Host does not send an answer"},
      {2003, "Error during connection"},
      {2004, "Host has no FTP server"},
      {2005, "Can't send data (network down)"},
      {2006, "Connection on data-port failed"},
      {2007, "Timeout occurred"},
      {3001, "Answer was not expected"},
      {3002, "Host rejects the TYPE command"},
      {3003, "host recognize but can't exec cmd"},
      {3004, "PWD cmd OK, but answer has no \""},
      {3005, "Server don't support passive mode"},
      {5002, "Insufficent free resources"},
      {5003, "Insufficient Heap memory"},
      {5004, "No more socket"},
      {5005, "Bind is not succesful"},
      {5006, "host system not in the list"},
      {6001, "Server certificate is not trusted"},
      {6002, "Server does not offer TLS"},
      {6003, "TLS handshake failed"},
      {6000, "Unknown Error"},
      {6004, "Unknown Error"},
      // No entry: between the groups, and the codes next to them.
      {5001, "Unknown Error"},
      {4000, "Unknown Error"},
      {3, "Unknown Error"},
      {-2, "Unknown Error"},
      {999, "Unknown Error"},
      {1015, "Unknown Error"},
      {2000, "Unknown Error"},
      {2008, "Unknown Error"},
      {3006, "Unknown Error"},
      {5007, "Unknown Error"},
      {200, "Unknown Error"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch. The code is streamed into the message
  // because a failure in any row reports this same source line.
  for (const auto &c : cases) EXPECT_EQ(ftplib::FtpResultText(c.code), c.text) << c.code;
}

}  // namespace
