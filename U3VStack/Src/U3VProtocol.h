// CU3VProtocol: GenCP over a USB3 Vision device's control channel: READMEM and WRITEMEM with their
// acknowledges, retries and PENDING_ACK, and writes sent without an answer, over the kernel module's
// control transfers or the device's CU3VLibusb.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <Infra/Mutex.h>

#include "U3VStack/Src/U3VProtocolCodec.h"

namespace Vorna {
namespace QXGenTL {

namespace Detail {
class CU3VProtocolTestPeer;
}

// Owns:      the receive buffer (1036 bytes) every acknowledge lands in; the device handle is borrowed
//            (the kernel module's handle or the device's CU3VLibusb) from setDevHandle to the next one.
// Calls in:  every member is thread-safe. readMemory and writeMemory are strictly serial: each holds
//            m_commandMutex for its command and all its answers, so a second caller waits, and so does
//            setTimeout. writeMemoryWithoutResp takes only m_sendMutex and never waits for a transaction
//            (the libusb pipe itself still serialises its transfers).
// Calls out: the pipe (sendData, recvData, SendDataAsync), with m_commandMutex or m_sendMutex held.
// Locks:     m_commandMutex or m_sendMutex, then m_handleMutex (taken briefly; never held over a transfer).
// Handles:   the count starts at 1 for the open connection; each transaction holds one more for its
//            run. Disconnecting drops the connection's one and waits for 0; from 0 on no handle is handed
//            out until the next setDevHandle, so a late transaction fails at once instead of reaching a
//            closed or reused handle.
// Answers:   an answer counts only with the prefix "U3VC", its length field within the bytes received
//            and within the record it answers; all else (another id or command, cut, too long) is a stray
//            answer, which never completes a transaction. One transaction takes at most kMaxAnswers
//            answers and stays within its time budget, so a chattering device cannot hold the command
//            mutex, and with it a disconnect, for ever.
class CU3VProtocol
{
public:
    static constexpr uint16_t kFirstRequestId = 0x1001;
    static constexpr uint64_t kMinTimeoutMs = 5000;
    // Pending acknowledges and stray answers one transaction takes: generous for a device that keeps a
    // slow flash write pending with an acknowledge every 100 ms for most of a minute.
    static constexpr unsigned kMaxAnswers = 512;
    // The time one transaction may take in all: this, or its starting timeout for each send and receive
    // of its plain attempts when that is longer.
    static constexpr uint64_t kMinBudgetMs = 60000;
    static constexpr uint64_t kBudgetTimeouts = 6;

    CU3VProtocol();
    CU3VProtocol(const CU3VProtocol&) = delete;
    CU3VProtocol& operator=(const CU3VProtocol&) = delete;
    virtual ~CU3VProtocol();

    // READMEM: the caller sets address, read length and flags; the protocol sets prefix, command id,
    // length 12 and the request id. True when this request's READMEM_ACK came with status 0. ack holds
    // the answer (header in host order, header.length data bytes, zeros after them), or status 0x9000
    // when no answer of any kind came; after stray answers only, its status stays as the caller gave it.
    bool readMemory(U3VReadMemCmd& cmd, U3VReadMemAck& ack);
    // WRITEMEM: the caller sets flags, length (8 + data bytes), address and data. Same rules with
    // WRITEMEM_ACK. A length outside 8 ... 1032 sends nothing: false with status 0x8002.
    bool writeMemory(U3VWriteMemCmd& cmd, U3VWriteMemAck& ack);
    // The command sent once through SendDataAsync (flags as the caller set them, normally 0), without
    // the command mutex and without receiving: true when the pipe took it.
    bool writeMemoryWithoutResp(U3VWriteMemCmd& cmd);

    // The wait of every send and receive: max(ms, 5000), stored after a running transaction.
    void setTimeout(uint64_t ms);
    uint64_t getTimeout() const;

    // The handle of the next transactions and their pipe (true: the kernel module's; false: handle is
    // the device's CU3VLibusb); the count restarts at 1. Null makes every transaction fail at once.
    void setDevHandle(void* handle, bool useKernelModule);
    // The handle with one reference more; null (and no reference) when none is set or the count is 0.
    void* getDevHandle();
    // Each drops one reference (the connection's or a transaction's); never below 0.
    void releaseDevHandle();
    void releaseHandleCnt();
    // One reference more without the handle; false (none added) when the count is 0.
    bool AddHandleCnt();
    uint64_t getHandleCnt() const;

    // The next request id: 0x1001 ... 0xFFFF, then 0x1001 again.
    uint16_t increaseID();

    // The pipe: one transfer with the current timeout through the chosen pipe; 0 on success. recvData
    // delivers one acknowledge transfer at the start of buffer and its size in received. SendDataAsync
    // holds the send mutex (and takes the kernel module's send without answer). Tests put a pipe of
    // their own here.
    virtual int sendData(const uint8_t* buffer, uint64_t length, void* handle);
    virtual int recvData(uint8_t* buffer, uint64_t capacity, void* handle, uint64_t& received);
    virtual int SendDataAsync(const uint8_t* buffer, uint64_t length, void* handle);

private:
    friend class Detail::CU3VProtocolTestPeer;

    struct SLogTexts
    {
        const char* receiveRetry;
        const char* sendRetry;
    };
    // How a transaction ended: its own acknowledge is in m_recvBuffer (m_recvBytes), or none came.
    struct SOutcome
    {
        bool own = false;
        bool anyAnswer = false;
    };

    // The sends and receives of one transaction; m_commandMutex held.
    SOutcome transactLocked(const uint8_t* command, size_t commandBytes, uint16_t requestId, uint16_t ackCommand,
                            uint64_t address, const SLogTexts& texts);
    uint64_t budgetMs(uint64_t startTimeoutMs) const;

    std::unique_ptr<uint8_t[]> m_recvBuffer;  // guarded by m_commandMutex
    const uint32_t m_recvBufferSize;
    uint64_t m_recvBytes = 0;  // of the last transfer in m_recvBuffer; guarded by m_commandMutex
    Infra::CMutex m_commandMutex;
    Infra::CMutex m_sendMutex;
    std::atomic<uint16_t> m_requestId{kFirstRequestId};
    const uint16_t m_retryCount;
    // written by setTimeout and by a transaction (a PENDING_ACK), both under m_commandMutex; read anywhere
    std::atomic<uint64_t> m_timeoutMs{kMinTimeoutMs};
    mutable Infra::CMutex m_handleMutex;
    void* m_devHandle = nullptr;                 // guarded by m_handleMutex
    uint64_t m_handleCount = 1;                  // guarded by m_handleMutex
    std::atomic<bool> m_useKernelModule{false};  // set with the handle
    // the transaction bounds, guarded by m_commandMutex; tests shorten them through the peer
    unsigned m_maxAnswers = kMaxAnswers;
    uint64_t m_minBudgetMs = kMinBudgetMs;
    uint64_t m_budgetTimeouts = kBudgetTimeouts;
};

}  // namespace QXGenTL
}  // namespace Vorna
