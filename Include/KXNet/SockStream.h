// CSockStream: a TCP connection, connected without blocking, with single and counted transfers.
#pragma once

#include <KXNet/Sock.h>

struct iovec;

namespace RQN {

// A TCP socket of kind 1, made by Connect or handed a descriptor by CSockAcceptor::Accept.
// Owns:      its descriptor (CSock), closed by Close() or the destructor.
// Calls in:  no lock; one thread may send while another receives.
// Results are 0 or a count, 0 where a single transfer would block or was interrupted, and -1 on failure.
class CSockStream : public CSock
{
public:
    CSockStream();

    // Closes a held descriptor, makes a socket of the remote's family, binds to local when given, and
    // connects. 0 also while a non-blocking connect is in progress. -1 for addresses of unknown or
    // differing kinds, or a failing socket, blocking flag, bind or connect (the last one closes it).
    int Connect(CSockAddr const& remote, CSockAddr* local = nullptr);
    // 0 connected, -1 still connecting, -2 failed or no descriptor.
    int GetConnectStatus();

    int Send(char const* data, unsigned int length);
    // The peer closing gives -1 with errno ECONNRESET.
    int Recv(char* buffer, unsigned int length);
    int WriteV(iovec const* vector, int count);
    // Move exactly length bytes, or as many as the time-out (microseconds, from the start) allows; the
    // count reached, -1 on errors. Send_n makes one Send before it waits. Neither waits past the
    // time-out, however late the calling thread runs.
    int Send_n(char const* data, unsigned int length, int timeoutUs);
    int Recv_n(char* buffer, unsigned int length, int timeoutUs);

    int SetSockNoDelay(bool on);
    int SetSockKeepAlive(bool on);
    int SetSockSendBuf(unsigned int bytes);
    int SetSockRecvBuf(unsigned int bytes);
    // The option's value, -1 without a descriptor or on failure.
    int GetSockSendBuf();
    int GetSockRecvBuf();
};

namespace Detail {
// Seam for tests: the microsecond clock the counted transfers measure their time-out with. Null
// restores the library's monotonic clock.
using StreamClockFunction = unsigned long (*)();
void setStreamClockSeam(StreamClockFunction clock);
}  // namespace Detail

}  // namespace RQN
