// CNetHandler: an event handler served by a reactor thread.
#pragma once

namespace RQN {

class CSock;

// Receives every event as a call of one of its operations on the reactor thread that owns its object id.
// The id is made at the first operation that needs it and stays on that thread for the handler's life.
// Results of the descriptor operations (handle_input ... handle_exception_timeout): positive sets that
// kind's time-out in ms, 0 keeps it, negative switches it off. handle_timeout: positive sets the timer's
// interval, 0 keeps it, negative ends the timer. Every default returns -1.
// Calls in:  from any thread, also from inside the handler's own calls.
// A class deriving from CNetHandler whose operations use its own members calls ShutdownHandler() first in
// its destructor: ~CNetHandler waits for a running call, but only after the derived members are gone.
class CNetHandler
{
public:
    CNetHandler();
    CNetHandler(const CNetHandler&) = delete;
    CNetHandler& operator=(const CNetHandler&) = delete;
    // Ends the slot (see ShutdownHandler).
    virtual ~CNetHandler();

    virtual int handle_input(int fd);
    virtual int handle_output(int fd);
    virtual int handle_exception(int fd);
    virtual int handle_input_timeout(int fd);
    virtual int handle_output_timeout(int fd);
    virtual int handle_exception_timeout(int fd);
    virtual int handle_timeout(int timerId);
    virtual int handle_message(int sender, unsigned int code, void* param);
    virtual int handle_close();

    // 0 until an id was needed.
    int GetOID() const;
    void SetDefaultRecver(int oid);

    // Watches the socket's descriptor for mask (1 input, 2 output, 4 exception) with a time-out in ms.
    // -1 for an invalid socket, mask 0, a descriptor of 8192 or more, or a stale id; 0 without a pool.
    int RegisterSock(CSock const& sock, unsigned int mask, int timeoutMs);
    int UnregisterSock(CSock const& sock, unsigned int mask);
    int RemoveSock(CSock const& sock);
    // A timer id of 1 or more, -1 on failure, 0 without a pool.
    int SetTimer(int intervalMs);
    void DestroyTimer(int timerId);
    // To the default receiver, or to target; nothing is posted to a target that is not live.
    void Notify(unsigned int code, void* param);
    void Notify(int target, unsigned int code, void* param);
    // handle_close() follows on the reactor thread, exactly once; no call comes after it. -1 without a
    // (live) id.
    int Close();

protected:
    // Ends the handler's slot: no call reaches the handler afterwards. Waits for a running call, unless it
    // runs on the reactor thread itself (a handler deleted from its own call). Idempotent.
    void ShutdownHandler();

private:
    int ensureOid();
    struct Impl;
    Impl* m_impl;
};

}  // namespace RQN
