// CSock: the base of the library's sockets, one operating-system descriptor each.
#pragma once

namespace RQN {

class CSockAddr;

// Owns:      one descriptor (-1 when none), from Open/Connect/Attach until Close() or the destructor.
// Calls in:  no lock; one thread may send while another receives, but opening, closing and attaching
//            must not race other calls on the same object.
// Results are 0 or a count on success and -1 on failure; failures are logged at priority 300.
// Sockets are non-blocking unless SetBlockOpt(true) was called; the flag is applied at each open.
class CSock
{
public:
    // Kind 6, no descriptor.
    CSock();
    // Takes over handle as it stands (the blocking flag is not applied).
    CSock(int handle, unsigned int type);
    CSock(const CSock&) = delete;
    CSock& operator=(const CSock&) = delete;
    virtual ~CSock();

    // -1 without a descriptor or when close() failed; the handle is -1 afterwards either way.
    virtual int Close();

    int GetHandle() const;
    // 1 stream, 2 datagram, 5 acceptor, 6 plain.
    unsigned int GetType() const;
    bool GetBlockOpt() const;
    bool IsValid() const;

    // -1 when a descriptor is held already (it stays). A descriptor above 0 gets the blocking flag; -1
    // when that fails (the descriptor is kept).
    int Attach(int handle);
    // The descriptor, forgotten without closing: the caller owns it.
    int Detach();
    void SetBlockOpt(bool block);

    // Fill an address object of the matching family (kind 1 for AF_INET, 2 for AF_INET6); -1 otherwise.
    int GetLocalAddr(CSockAddr* addr);
    int GetRemoteAddr(CSockAddr* addr);

protected:
    CSock(unsigned int type);
    void setHandle(int handle);
    // O_NONBLOCK set or cleared by the flag; 0 without a descriptor.
    int applyBlockOpt();

private:
    int m_handle;
    unsigned int m_type;
    bool m_block;
};

}  // namespace RQN
