// CGigeDevice: the GigE Vision transport-layer device: control channel with privilege and heartbeat,
// register and memory access, and the device's signals.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/Signal.h>
#include <Infra/Thread.h>
#include <Infra/Version.h>

#include "GenTL/EventParam.h"
#include "GenTL/MsgQue.h"
#include "GenTL/StreamRecords.h"
#include "GenTL/TLDevice.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"

namespace RQN {
class CSockAddrIPv4;
class CSockDgram;
}  // namespace RQN

namespace Vorna {
namespace QXGenTL {

class CGigEProtocol;

// One camera found on one network card.
// Owns:      the command protocol (every command to the camera) and the event protocol (its message
//            channel), both bound to the card's address at construction; the "Heartbeat" thread, from
//            connect() to disConnect(); "MessageEvent", from openMessageChannel() to closeMessageChannel()
//            or disConnect(); "StreamEvent", from a stream's start to its stop or disConnect(); the three
//            signals and the stream-event queue.
// Calls in:  the operations run on the caller's thread and may be called from several threads; each
//            command is serialised by the command protocol's mutex, so the heartbeat's reads interleave
//            with callers' commands. connect, disConnect and the destructor must not race each other.
// Calls out: the delegates run on the thread that emits (state: "Heartbeat", events: "MessageEvent",
//            stream events: "StreamEvent") with no lock of this object held; they must not call
//            disConnect() or closeMessageChannel(), which wait for those threads. A delegate that blocks
//            delays that thread's next heartbeat or event.
// Locks:     m_infoMutex guards m_info; m_heartbeatMutex is held by the heartbeat thread for its whole life
//            (the destructor takes it to wait for a thread still ending); m_streamMutex guards m_stream.
//            None is held while another is taken, nor across a command.
class CGigeDevice : public ITLDevice
{
public:
    // Registered under "QXGenTL::Device" with the class id "GigeVision"; unregisters itself at exit.
    class CFactory : public ITLDevice::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // A new device on that card; the caller marks it with makeComponentObject.
        ITLDevice* create(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner) override;
    };

    // info: the device's record from its card's device list; owner: that card's interface (kept). A
    // device whose protocols cannot be set up is still made and fails at its first command.
    CGigeDevice(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner);
    ~CGigeDevice() override;

    void destroy() override;
    Infra::CVersion getVersion() override;

    // The "User Defined Name", empty when missing.
    std::string getName() override;
    bool getInformation(CTLInfo& info) override;
    // Aims the camera's message channel at the event protocol and starts the "MessageEvent" thread, which
    // acknowledges each EVENT and EVENTDATA of the camera and hands its entries to the event delegate.
    // Needs a connected device (XML downloaded) with a message channel (else 0x2000000A); a failed
    // register write gives 0x2000000B. The channel number only names the channel in log lines.
    bool openMessageChannel(unsigned short channel) override;
    // Stops the thread and, unless the camera is lost, switches the channel off (0x2000000C on failure).
    bool closeMessageChannel(unsigned short channel) override;
    // Checks the configuration (checkIpAddress), sends FORCEIP by broadcast to the device's MAC and
    // updates the device's record and its entry in the card's list. Null mask and gateway take the
    // card's; forcing what the device has already sends nothing and is true.
    bool forceIpAddress(const char* ip, const char* subnetMask, const char* gateway) override;
    // Takes control (CCP 2), adopts or sets the heartbeat timeout, reads the capabilities and channel
    // counts, sets the message channel's retry count and timeout, and starts the heartbeat. True at once
    // when connected with its XML downloaded. Every failure after the CCP write releases control again.
    bool connect() override;
    // Stops the device's threads and releases control unless the camera was lost; false when control
    // was not open, or (0x2000000E) when the release fails.
    bool disConnect() override;
    // withLink false: control open and XML downloaded; true: also not lost.
    bool isConnected(bool withLink) override;
    // Cut to half the heartbeat timeout, with a warning, when larger.
    bool setHeartbeatIntervel(unsigned short ms) override;
    bool getHeartbeatIntervel(unsigned short& ms) override;
    bool setAnswerTimeout(unsigned short ms) override;
    bool getAnswerTimeout(unsigned short& ms) override;

    // Register values in these four are in wire (big-endian) order; status is not written. A failure
    // records the code of the camera's answer (0x20000011 when it never answered). An address whose
    // register reaches past 32 bits is refused with 1 "Invalid Parameter", nothing sent.
    // Writes to 0x0938 also set the heartbeat timeout; software-trigger registers are written without
    // acknowledge; a CCP write refused with Access Denied gives 0x20000015.
    bool setRegister(unsigned long address, unsigned long value, unsigned int& status, bool ack) override;
    // Longer requests than one packet carries are split. An acknowledge that reports fewer pairs written
    // than sent is completed one pair at a time. errorIndex, when given, receives the failing index.
    bool setRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values, unsigned int& status,
                          unsigned short* errorIndex, bool ack) override;
    // While the camera is lost only 0x0938 and 0x0A00 can be read (else 0x20000012).
    bool getRegister(unsigned long address, unsigned long* value, unsigned int& status, bool ack) override;
    // Longer requests than one packet carries are split; the values missing from a short answer are
    // read one at a time.
    bool getRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values, unsigned int& status,
                          unsigned short* errorIndex, bool ack) override;

    // Pieces of at most 536 bytes, each rounded up to a multiple of 4 on the wire; no more than length
    // bytes are copied into buffer. length is not changed. A length of 0 still sends one READMEM. A range
    // reaching past 32 bits is refused with 1 "Invalid Parameter", nothing sent (for both).
    bool readMemory(unsigned char* buffer, unsigned long address, unsigned int& length) override;
    // The same pieces; a rounded piece ends in zero bytes. A failed piece leaves the earlier ones written.
    bool writeMemory(unsigned char* data, unsigned long address, unsigned int& length) override;

    // Each of the three signals has one slot: attaching the delegate already there succeeds, another one
    // fails with error 4; detaching one that is not attached fails with error 5. A waiting detach returns
    // once a running call of the delegate has ended (not on the emitting thread itself). Thread-safe.
    // The state delegate runs on "Heartbeat", the event delegate on "MessageEvent" (its SEventParam lives
    // only during the call), the stream-event delegate on "StreamEvent".
    bool attachState(StateProc proc) override;
    bool detachState(StateProc proc, bool wait) override;
    bool attachEvent(EventProc proc) override;
    bool detachEvent(EventProc proc, bool wait) override;
    bool attachStreamEvent(StreamEventProc proc) override;
    bool detachStreamEvent(StreamEventProc proc, bool wait) override;

    // Stream channels; see GigeDeviceStream.cpp. Opening binds the channel's socket to the card's
    // address, points the camera's channel registers at it, negotiates the packet size and hands socket,
    // length and device to the stream (a CGigeStream made by the stream factory). A failed open leaves
    // what it set up for closeStreamChannel, which never fails towards the caller. Closing the channel
    // and opening it again detach its stream first: its acquisition stops, its threads end and it
    // forgets this device and the socket. The destructor closes every channel still open.
    bool openStreamChannel(Component::TComPtr<ITLStream>& stream, unsigned short channel) override;
    bool closeStreamChannel(const Component::TComPtr<ITLStream>& stream) override;
    // The largest packet the path carries unfragmented, by test packets: in, the length kept when no
    // test passes; out, the UDP payload length the camera was programmed with.
    bool negotiatePacketSize(unsigned int channel, unsigned int* packetLength);
    // One test packet of size UDP payload bytes from the device; writeFailed tells a refused SCPS write.
    bool testPacketSize(unsigned int channel, unsigned int size, const RQN::CSockAddrIPv4& device, bool& writeFailed);

    // Reads the first URL (register 0x0200) and the local file it names. The buffer stays the device's
    // until the next download, disConnect() or the destructor; a download must not run at the same time as
    // disConnect(). A file length of 0 or above 64 MiB counts as an unknown URL.
    bool downLoadXML(unsigned char** buffer, unsigned int& length, Infra::CString& fileName) override;
    // 0, GigE Vision.
    bool getType(ECameraType& type) override;
    // The user data area at 0xEFFF4000: the bytes done (up to a failing piece). A write stores at most
    // 32768 bytes and commits them (register 0xEFFFFC8C); a failed commit gives 0.
    unsigned long readUserPrivateData(void* buffer, unsigned long count) override;
    unsigned long writeUserPrivateData(const void* data, unsigned long count) override;
    // From CCP: 0 open, 1 exclusive, 2 control, 3 control with switch-over; 254 when the device is not
    // valid on its card (no traffic) or does not answer (false).
    bool getAccessPermission(ECameraAccessPermission& permission) override;
    bool setInformation(const CTLInfo& info) override;

    // Binds both protocols to the card's address and aims the command protocol at the camera.
    bool initProtocolEnv();
    // The bodies of the device's threads.
    void heartBeatThread(Infra::CThreadLite& thread);
    void messageEventThread(Infra::CThreadLite& thread);
    void streamEventThread(Infra::CThreadLite& thread);
    // The command protocol's local UDP port (the resend port the filter driver is told).
    unsigned short getIPPort();

    // The register operations with values in host order.
    bool setRegisterFromStack(unsigned long address, unsigned long value, unsigned int& status, bool ack);
    bool getRegisterFromStack(unsigned long address, unsigned long* value, unsigned int& status, bool ack);
    // Converts the caller's values to wire order in place.
    bool setRegisterMultiFromStack(unsigned short count, unsigned long* addresses, unsigned long* values,
                                   unsigned int& status, unsigned short* errorIndex, bool ack);
    bool getRegisterMultiFromStack(unsigned short count, unsigned long* addresses, unsigned long* values,
                                   unsigned int& status, unsigned short* errorIndex, bool ack);

    // Block transfers in pieces of 512 bytes through readMemory and writeMemory; done receives the bytes
    // transferred.
    bool readBlock(unsigned int address, unsigned int length, char* out);
    bool readBlockDatabyUser(unsigned int address, unsigned long count, void* out, unsigned long* done);
    bool writeBlockDatabyUser(unsigned int address, unsigned long count, unsigned char* data, unsigned long* done);
    // PACKETRESEND for packets first..last of a block; no answer is awaited, and it never waits for a
    // command in flight. Thread-safe.
    bool resendPacket(unsigned int channel, unsigned long blockId, unsigned int first, unsigned int last,
                      bool extended);
    // -1 refused (error 3 with the reason), 0 the device has this configuration already, 1 go ahead.
    int checkIpAddress(const char* ip, const char* mask, const char* gateway);
    // The card's "Subnet Mask" and "Default Gateway"; false when one is missing.
    bool getInterfaceIpAddressInfo(std::string& mask, std::string& gateway);
    bool isDevIPEqualsIntIP(const std::string& ip);
    // Four dotted decimal parts forming ones followed by zeros, at least one of each.
    static bool isSubnetMskValid(const char* mask);
    // ip lies in the card's subnet and mask is a subnet mask; the gateway is not looked at.
    bool isGatewayMatched(const char* ip, const char* mask, const char* gateway);

    // The queue through which the device's streams hand stream events to the "StreamEvent" thread; it
    // lives as long as the device.
    TMsgQue<structStreamEventInfo>& getStreamEventQueue() { return m_streamEvents; }
    // The "StreamEvent" thread forwards the queue's frame and error records (event types 8 and 4) to the
    // stream-event delegate; a stream starts it at its acquisition start (nothing when it runs) and may
    // stop it at its stop; disConnect() and the destructor stop it too. Call both from one thread.
    bool startStreamEventThread();
    void stopStreamEventThread();
    // Whether a stream-event delegate is attached: without one a stream queues no event per frame.
    bool hasStreamEventListeners() const { return m_streamEventSignal.attachedCount() > 0; }

private:
    friend class CGigeDeviceTestPeer;

    std::string infoMeta(const char* name) const;
    // The heartbeat's loss report: the stream statistics line, "disconnected", the offline line.
    void reportLoss();
    // Counts a software-trigger write in the stream's statistics (GigeDeviceStream.cpp).
    void countSoftwareTrigger();
    void releaseXmlCache();
    void stopEventThreads();
    // Detaches the stream bound to the channel (GigeDeviceStream.cpp).
    void detachStream(unsigned short channel);
    // Closes the channel of every bound stream.
    void closeStreamChannels();
    // Hands each entry of one EVENT or EVENTDATA (data: the bytes after its header) to the event delegate.
    void emitEventEntries(const uint8_t* data, unsigned int dataLength, unsigned int entryCount, bool extended);
    // One READREG of at most one packet's addresses, completed one at a time when the answer is short.
    bool readRegisterPiece(unsigned short count, const unsigned long* addresses, unsigned long* values, bool ack,
                           const void* arrayForLog);
    bool writeRegisterPiece(unsigned short count, const unsigned long* addresses, const unsigned long* values,
                            unsigned short firstIndex, unsigned short* errorIndex);

    const Infra::CVersion m_version;
    std::unique_ptr<CGigEProtocol> m_pCmdProtocol;
    std::unique_ptr<CGigEProtocol> m_eventProtocol;
    const Component::TComPtr<ITLInterface> m_owner;
    CTLInfo m_info;  // guarded by m_infoMutex
    mutable Infra::CMutex m_infoMutex;
    Infra::CMutex m_userDataMutex;
    std::atomic<uint32_t> m_capability;
    std::atomic<uint16_t> m_messageChannels;
    std::atomic<uint16_t> m_streamChannels;
    std::atomic<bool> m_controlOpen;
    std::atomic<bool> m_xmlDownloaded;
    std::atomic<uint32_t> m_heartbeatIntervalMs;
    std::atomic<uint32_t> m_heartbeatTimeoutMs;
    std::atomic<uint16_t> m_answerTimeoutMs;
    Infra::TSignal<const std::string&> m_stateSignal;
    Infra::TSignal<SEventParam&> m_eventSignal;
    Infra::TSignal<unsigned int, unsigned int, EStackEventType, EStackStreamEventStatus, unsigned long, unsigned long>
        m_streamEventSignal;
    std::atomic<bool> m_linkAlive;
    // written by the heartbeat while the link is lost: the camera answers with a privilege held, which
    // may still be this host's (a camera that took the reads of its pause for heartbeats keeps it)
    std::atomic<bool> m_heldAfterLoss{false};
    TMsgQue<structStreamEventInfo> m_streamEvents;
    Component::TComPtr<ITLStream> m_stream;  // the stream of the last opened channel; guarded by m_streamMutex
    // every stream bound to a channel, by channel index, until it closes or the device goes; guarded by
    // m_streamMutex
    std::map<unsigned short, Component::TComPtr<ITLStream>> m_boundStreams;
    Infra::CMutex m_streamMutex;
    // one socket per stream channel index, made at its first open; guarded by m_streamMutex
    std::map<unsigned short, std::unique_ptr<RQN::CSockDgram>> m_streamSockets;
    void* m_driverHandle;                         // the filter driver's handle of that channel, or null
    std::unique_ptr<unsigned char[]> m_xmlCache;  // m_xmlCacheBytes bytes, the file and 4 zero bytes
    unsigned int m_xmlCacheBytes;
    unsigned int m_xmlLength;
    const uint32_t m_mcrc;
    const uint32_t m_mcttMs;
    Infra::CSemaphore m_heartbeatSemaphore;
    Infra::CMutex m_heartbeatMutex;
    std::atomic<bool> m_disconnectRequested;
    const std::string m_serialNumber;
    // last, so that they stop before the members their bodies read go
    Infra::CThreadLite m_heartbeatThread;
    Infra::CThreadLite m_messageThread;
    Infra::CThreadLite m_streamEventThread;
};

}  // namespace QXGenTL
}  // namespace Vorna
