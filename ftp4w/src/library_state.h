// The library's process-wide state: the current session (one per FtpInit)
// and the record that FtpDataPtr hands out.
#pragma once

#include <memory>

#include "ftp4w/ftp4w.h"
#include "socket_layer.h"

namespace ftp4w::detail {

class Session;

std::shared_ptr<Session> CurrentSession();
// Installs a new session (FtpInit) and adds its task record.
void InstallSession(std::shared_ptr<Session> session);
// Takes the session away (FtpRelease) and removes its task record.
std::shared_ptr<Session> RemoveSession();

const Ftp4wData *DataRecord();
void PublishConnected(const SocketAddress &peer);
void PublishClosed();

}  // namespace ftp4w::detail
