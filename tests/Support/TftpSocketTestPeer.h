// Private state of a TFTP socket for tests: its descriptor, so that a test can put another file in its
// place and make the receive fail.
#pragma once

#include "GenICam/Src/TftpSocket.h"

namespace Vorna::GenICam {

class CTftpSocketTestPeer
{
public:
    static int descriptor(CTftpSocket& socket)
    {
        CTftpSocket::Guard guard(socket.m_mutex);
        return socket.m_socket.GetHandle();
    }
};

}  // namespace Vorna::GenICam
