// The library's process-wide state: the session of FtpInit, the extra
// sessions of FtpNewSession, which session each thread works on, and the
// record that FtpDataPtr hands out.
#pragma once

#include <memory>

#include "ftp4w/ftp4w.h"
#include "socket_layer.h"

namespace ftp4w::detail {

class Session;

// The session the calling thread works on: the one it chose with
// FtpUseSession, else the session of FtpInit. Null when there is none (or
// the chosen one was freed).
std::shared_ptr<Session> CurrentSession();
// The session of FtpInit, whatever the thread chose.
std::shared_ptr<Session> MainSession();
// Installs a new session (FtpInit) and adds its task record.
void InstallSession(std::shared_ptr<Session> session);
// Takes the session away (FtpRelease) and removes its task record.
// The extra sessions go with it.
std::shared_ptr<Session> RemoveSession();

// Extra sessions, known by their address (the handle the caller holds).
void AddExtraSession(std::shared_ptr<Session> session);
std::shared_ptr<Session> FindExtraSession(const void *handle);
std::shared_ptr<Session> RemoveExtraSession(const void *handle);
// The calling thread's choice; null goes back to the session of FtpInit.
void SelectSession(const std::shared_ptr<Session> &session);

const Ftp4wData *DataRecord();
void PublishConnected(const SocketAddress &peer);
void PublishClosed();

}  // namespace ftp4w::detail
