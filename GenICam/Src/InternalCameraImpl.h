// CInternalCamera::Impl: what an internal camera holds and does to connect: the weak link to its device
// wrapper, the GenApi port, a copy of the downloaded GenICam XML, the node map built from it, the chunk
// and event adapters and the one-shot timer that maps chunk ports to chunk ids; and its device services:
// the serial bridge, the user data area, the device log, link settings and the XML file
// (InternalCameraServices.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Infra/Component/ComPtr.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Timer.h>
#include <Infra/Vector.h>

#include "GenApi/ChunkAdapter.h"
#include "GenApi/EventAdapter.h"
#include "GenApi/NodeMapRef.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace GenICam {

class CTLDeviceWrap;
class CTransportLayer;

// Owns:      the port (for the camera's whole life), the XML copy, the node map of the current
//            connection, both adapters, the chunk copy buffer and the timer "Timer".
// Calls in:  any thread. connect and disConnect of one camera are serialised by m_connectMutex; every
//            other operation may run beside them.
// Calls out: the device wrapper, the stream registry, the parameter cache (remove) and the camera
//            system (getCameraPtr), none of them under m_stateMutex, m_chunkMutex or m_eventMutex.
// Locks:     m_connectMutex (recursive: the failure paths of connect call disConnect), then the cache's
//            mutexes (remove), then s_XmlLoadGuard, which is held only while a node map is built; the
//            cache is never called under s_XmlLoadGuard. m_chunkMutex and m_eventMutex come after
//            m_connectMutex and before GenApi's own lock; m_stateMutex is a leaf. m_serialMutex is
//            taken alone, for a whole serial transfer, and only the port is called under it.
class CInternalCamera::Impl
{
public:
    // Mirrors CInternalCamera::ECameraAccessPermission.
    using ECameraAccessPermission = CInternalCamera::ECameraAccessPermission;

    enum EExtendType
    {
        chunkData = 0,
        eventData = 1,
    };

    // Mirrors CInternalCamera::ERecordDataType.
    using ERecordDataType = CInternalCamera::ERecordDataType;

    // Held while a node map is built from XML and while a feature node is looked up by name.
    static Infra::CMutex s_XmlLoadGuard;

    Impl(int interfaceType, const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
         const Memory::TWeakPtr<CTLDeviceWrap>& device);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Disconnects first.
    ~Impl();

    // The camera that owns this implementation, set once by whoever makes the camera; connect opens
    // stream channel 0 for it.
    void setSelf(const Memory::TWeakPtr<CInternalCamera>& self) { m_self = self; }
    // That camera; empty for a camera made without it.
    Memory::TSharedPtr<CInternalCamera> getSelf() const { return m_self.lock(); }

    int getInterfaceType() const { return m_interfaceType; }
    // The camera type code, equal to the interface type.
    int getType() const { return m_interfaceType; }
    // Counted copies; the weak pointer may have expired.
    Component::TComPtr<QXGenTL::ITLInterface> getTlInterfacePtr() const { return m_tlInterface; }
    Memory::TWeakPtr<CTLDeviceWrap> getTLDeviceWrapWptr() const { return m_device; }

    // The device wrapper's texts; empty with 0x10000002 "camera offline" once the wrapper is gone.
    Infra::CString getKey() const;
    Infra::CString getName() const;
    Infra::CString getVendorName() const;
    Infra::CString getModelName() const;
    Infra::CString getSerialNumber() const;
    Infra::CString getDeviceVersion() const;
    Infra::CString getManufactureInfo() const;
    // The host interface's name; empty without an interface, nothing recorded.
    Infra::CString getInterfaceName() const;
    // Only a GigE Vision network interface answers (true, flag set); otherwise false, flag untouched.
    bool isDriverInstalled(bool& installed) const;

    // Opens the device and builds a node map from its XML; true at once when it is already open.
    // Failures: 0x10000002 "camera offline", 0x10000005 "the camera has been opened" (another host holds
    // it), 0x10000000 "unknow error", 0x10000004 "load xml fail", 0x10000002 "The camera could not be
    // found by camera key.\n"; after three failed opens since the last disConnect only a trace line is
    // written and the transport's error stays. The permission is accepted and not used.
    bool connect(ECameraAccessPermission permission);
    // Closes the streams and the device, then drops the node map, the adapters and the cache entry.
    // False with 0x10000002 once the wrapper is gone, the node map, adapters and this camera's cache
    // entry dropped all the same; false, all kept, when the device refuses to close.
    bool disConnect();
    // False with 0x10000002 "camera offline" once the wrapper is gone.
    bool isConnected(bool withLink) const;

    // Kind chunkData: the frame's chunk area, copied into the camera's own buffer and attached to the
    // chunk adapter; the caller holds getChunkMutex() until it has read the chunk values. Kind
    // eventData: one message-channel entry as the transport hands it, delivered to the event adapter.
    // Null data or length 0 do nothing; a GenApi exception records 8 "exception:[%s]".
    void attachExtendBuffer(EExtendType kind, const uint8_t* data, unsigned long length);

    void setPollingTimeUpdateParamSwitch(bool on);
    bool getPollingTimeUpdateParamSwitch() const;
    // False with 0x10000004 "m_defXmlFileName is empty" before the first download.
    bool getDefXMLFilename(Infra::CString& name) const;

    // The node map of the current connection; empty while not connected. The node map stays alive as
    // long as the caller keeps the pointer.
    Memory::TSharedPtr<GenApi::CNodeMapRef> getNodeMap() const;
    // The port, the same object for the camera's whole life.
    Memory::TSharedPtr<CTransportLayer> getPort() const { return m_port; }
    // Guards the chunk copy buffer and the chunk adapter (see attachExtendBuffer); the port's chunk
    // nodes are emptied and the node map let go under it, so a holder that takes the node map under it
    // reads the port's nodes alive.
    Infra::CRecursiveMutex& getChunkMutex() const { return m_chunkMutex; }
    // A copy of the XML of the current connection (empty while not connected), with its file name.
    bool getXml(std::vector<uint8_t>& bytes, Infra::CString& fileName) const;

    // The text logged at 300 and recorded with code; "camera offline" with 0x10000002; "exception:[%s]"
    // with 8.
    static void report(int code, const char* text);
    static void reportOffline();
    static void reportException(const char* what);

    // The serial bridge: the bytes moved, 0 for a null buffer or another kind. The device says after
    // each chunk how many bytes it put into or took from its window; a read ends once the device
    // delivered less than a whole chunk, a write once it accepted nothing. A port failure records 8
    // "exception:[%s]": a read then answers 0, a write the bytes accepted before. Transfers of one
    // camera never interleave; lengths are taken up to 4 GiB - 1, what the count register holds.
    unsigned long readExtendData(void* buffer, unsigned long length, ERecordDataType kind);
    unsigned long writeExtendData(const void* data, unsigned long length, ERecordDataType kind);
    unsigned long readUARTData(void* buffer, unsigned long length);
    unsigned long writeUARTData(const void* data, unsigned long length);

    // Forwarded to the device wrapper, whose answer comes back unchanged. Once the wrapper is gone: 0 or
    // false with 0x10000002 "camera offline", for readUserPrivateData 0x1000000B "The camera could
    // not be found...".
    unsigned long readUserPrivateData(void* buffer, unsigned long length);
    unsigned long writeUserPrivateData(const void* data, unsigned long length);
    bool setBadPointInfo(Infra::TVector<CInternalCamera::SBadPointInfo>& points);
    bool recordLogCmd(Infra::CString& command);
    // The buffer stays the device's.
    bool getRecordLogInfo(unsigned int size, unsigned char** buffer, unsigned int& length);
    bool recordLogSwitch(unsigned char on);
    // Dotted texts.
    bool forceIpAddress(const char* ip, const char* subnetMask, const char* gateway);
    bool getAnswerTimeout(unsigned short& ms);
    bool setAnswerTimeout(unsigned short ms);
    bool getHeartbeatIntervel(unsigned short& ms);
    bool setHeartbeatIntervel(unsigned short ms);
    // A non-empty command goes to the device, which is then given 500 ms (the caller blocks); then the
    // device's log (up to 64 KiB) lands in buffer and length. Neither answer is looked at.
    void DebugProc(const char* command, int unused, unsigned char** buffer, unsigned int& length);
    // Writes the XML of the open connection to the file, as the device delivered it (a zipped one stays
    // zipped). False with 0x10000004 for a null name or without an open connection, 0x10000003 when the
    // file cannot be opened, written or closed.
    bool downLoadGenICamXML(const char* fileName);

private:
    friend class CInternalCameraTestPeer;

    // The device wrapper while it lives; null, code and text recorded (logged at 300), once it is gone.
    Memory::TSharedPtr<CTLDeviceWrap> liveDevice(int code, const char* text) const;
    // What both directions of the bridge share: the log line, the refusals, m_serialMutex around
    // body(bytes, total) and the report of a port failure, after which the result is total when
    // countOnFailure, else 0.
    template <class TBody>
    unsigned long serialTransfer(const void* bytes, unsigned long length, ERecordDataType kind, bool countOnFailure,
                                 TBody body);
    // The transfers' bodies, under m_serialMutex: total counts the bytes moved as they move. They
    // throw what the port throws.
    void readSerialLocked(uint8_t* buffer, uint32_t length, uint32_t& total);
    void writeSerialLocked(const uint8_t* data, uint32_t length, uint32_t& total);

    // connect's steps once the device is open; false after the step has disConnected.
    bool finishConnectLocked();
    // Downloads the XML and builds, connects and adapts the node map; under m_connectMutex.
    bool loadGenICamXML();
    // Drops the adapters and the node map, and the port's chunk ids that point into it.
    void dropNodeMapLocked();
    // The timer callback: the port's chunk ids from the chunk ports of the node map it was started on.
    void mapChunkIds(unsigned long unused);
    void logOpenFailure(const Infra::CString& key);
    // disConnect's part once the device wrapper is gone: the cache entry, the mapping, the node map.
    void dropOfflineConnectionLocked();
    // Logs text, closes the device again and then records code with text; false.
    bool failClosingLocked(int code, const char* text);
    // The node map under construction for loadGenICamXML; null (error recorded) when it failed.
    std::unique_ptr<GenApi::CNodeMapRef> buildNodeMap(const std::vector<uint8_t>& xml, bool zipped);

    const int m_interfaceType;
    Component::TComPtr<QXGenTL::ITLInterface> m_tlInterface;
    const Memory::TWeakPtr<CTLDeviceWrap> m_device;
    Memory::TWeakPtr<CInternalCamera> m_self;
    // Before the node map, which points at it and so must go first.
    const Memory::TSharedPtr<CTransportLayer> m_port;

    Infra::CRecursiveMutex m_connectMutex;
    mutable Infra::CMutex m_stateMutex;
    Infra::CString m_xmlFileName;                       // guarded by m_stateMutex
    std::vector<uint8_t> m_xml;                         // guarded by m_stateMutex
    Memory::TSharedPtr<GenApi::CNodeMapRef> m_nodeMap;  // guarded by m_stateMutex
    bool m_pollingSwitch = false;                       // guarded by m_stateMutex

    mutable Infra::CRecursiveMutex m_chunkMutex;
    std::unique_ptr<GenApi::CChunkAdapter> m_chunkAdapter;  // guarded by m_chunkMutex
    std::vector<uint8_t> m_chunkCopy;                       // guarded by m_chunkMutex; grows only
    Infra::CMutex m_eventMutex;
    std::unique_ptr<GenApi::CEventAdapterGEV> m_eventAdapter;  // guarded by m_eventMutex

    uint16_t m_logBudget = kLogBudget;  // guarded by m_connectMutex
    // The key the parameter cache files this camera's nodes under, kept for when the device is gone.
    Infra::CString m_cacheKey;  // guarded by m_connectMutex
    static constexpr uint16_t kLogBudget = 3;

    // Held for a whole serial transfer: the bridge's registers and window are shared by all of them.
    Infra::CMutex m_serialMutex;

    // Last: stops (and is waited for) before the members its callback reads go.
    Infra::CTimer m_timer{"Timer"};
};

}  // namespace GenICam
}  // namespace Vorna
