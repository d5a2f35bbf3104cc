// CSockDgram: the UDP socket that carries the library's GigE Vision traffic.
#pragma once

#include <KXNet/Sock.h>

struct iovec;

namespace RQN {

// A UDP socket of kind 2, IPv4 or IPv6 by the address it is opened on.
// Owns:      its descriptor (CSock), a copy of its default destination (SetRemote) and of the multicast
//            group it was opened on; all three go with Close() and the destructor.
// Calls in:  no lock. One thread may Send while another Recvs, as the GigE Vision transport does; Open,
//            Close and SetRemote must not run concurrently with other calls on the same object.
// Send and Recv make one system call each and allocate nothing.
class CSockDgram : public CSock
{
public:
    CSockDgram();
    ~CSockDgram() override;

    // Closes first, then makes a socket (IPv6 when local is an IPv6 address), requests 256000-byte send
    // and receive buffers, and binds to local when given (SO_REUSEADDR first with reuse and a non-zero
    // port). Opening on a multicast address joins that group on any interface. -1 for reuse without an
    // address, an invalid address, or a failing socket, blocking flag, reuse option or bind.
    int Open(CSockAddr const* local, bool reuse);
    int Open(CSockAddr const* local);
    // 0 also when there was nothing to close; drops the remote and the group.
    int Close() override;

    // Sets the default destination. A broadcast (low four address bits all ones, SO_BROADCAST enabled)
    // or multicast destination is only remembered; any other is connected. -1 for null or an address of
    // another kind, or a failing connect.
    int SetRemote(CSockAddr const* remote);
    // SO_BROADCAST on an IPv4 socket.
    int EnableSendBroadcast();

    // One datagram to to, or to the remote when to is null. The byte count, 0 when the call would block
    // or was interrupted, -1 for empty or null data, no descriptor, no (valid) destination or an error.
    int Send(char const* data, unsigned int length, CSockAddr const* to = nullptr);
    // writev on a socket with a remote; EPIPE gives -1 without a log line.
    int WriteV(iovec const* vector, int count);
    // One datagram into buffer. The byte count, 0 when none is queued (non-blocking) or on an interrupt,
    // -1 on errors. from (kind 1 or 2) receives the sender when the family matches; an IPv6 sender
    // leaves an IPv4 object untouched.
    int Recv(char* buffer, unsigned int length, CSockAddr* from = nullptr);

    // Multicast on IPv4 sockets, host-order addresses. A group of 0xFFFFFFFF means the group the socket
    // was opened on.
    int JoinMulticastGroup(unsigned int interfaceIp, unsigned int groupIp);
    int LeaveMulticastGroup(unsigned int interfaceIp, unsigned int groupIp);
    // Texts: on IPv4 dotted addresses; on IPv6 the interface's scope comes from its text and the group is
    // resolved. A null group means the group the socket was opened on.
    int JoinMulticastGroup(char const* interfaceIp, char const* groupIp);
    int LeaveMulticastGroup(char const* interfaceIp, char const* groupIp);
    int SetMulticastLoop(bool on);
    int SetMulticastTTL(int ttl);
    int SetMulticastIF(unsigned int interfaceIp);
    int SetMulticastIF(char const* interfaceIp);

private:
    struct Impl;
    int changeMembership(char const* interfaceIp, char const* groupIp, bool join);
    int changeMembership(unsigned int interfaceIp, unsigned int groupIp, bool join);
    Impl* m_impl;
};

}  // namespace RQN
