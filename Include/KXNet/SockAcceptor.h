// CSockAcceptor: a listening TCP socket that hands accepted connections to CSockStream objects.
#pragma once

#include <KXNet/Sock.h>

namespace RQN {

class CSockStream;

// A TCP listener of kind 5. Owns its descriptor; no lock.
class CSockAcceptor : public CSock
{
public:
    CSockAcceptor();

    // Closes a held descriptor, then socket, SO_REUSEADDR, bind, listen (backlog 1024) and the blocking
    // flag; -1 when a step fails or local is of neither kind 1 nor 2.
    int Open(CSockAddr const& local);
    // Accepts one connection into stream, which must hold no descriptor (-1 otherwise, nothing accepted);
    // peer (kind 1 or 2, optional) receives the peer's address when the family matches. -1 when nothing is
    // waiting on a non-blocking listener.
    int Accept(CSockStream& stream, CSockAddr* peer = nullptr);
    // A new stream for one connection, owned by the caller; null when accepting failed.
    CSockStream* Accept(CSockAddr* peer);
};

}  // namespace RQN
