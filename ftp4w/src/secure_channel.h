// FTP over TLS (RFC 4217): securing the control connection (AUTH TLS or
// implicit TLS), deciding whether its certificate is trusted, protecting the
// data connections (PBSZ, PROT) and securing each of them.
#pragma once

#include "session.h"

namespace ftp4w::detail {

// Explicit TLS after the greeting: AUTH TLS, then the handshake. 0, or
// FTP4W_ERR_NO_TLS (refused), FTP4W_ERR_TLS_FAILED (handshake), FTP4W_ERR_NOT_TRUSTED (certificate), or a wait's code.
int RequestTls(Session &s, Connection &c);
// The handshake on the control connection and the verdict on the
// certificate (implicit TLS calls it right after connecting).
int SecureControl(Session &s, Connection &c);
// After the login: PBSZ 0 and PROT P. 0, FTP4W_ERR_NO_TLS or a reply's failure code.
int ProtectData(Session &s, Connection &c);
// The handshake on c.data when the data connections are protected.
int SecureData(Session &s, Connection &c);
// The end of an upload over TLS: close_notify on c.data, so that the server
// knows the file is complete (nothing to do on a plain connection).
int EndSecureData(Session &s, Connection &c);

}  // namespace ftp4w::detail
