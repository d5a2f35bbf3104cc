// CU3VDevice: the USB3 Vision component of one camera: connection over the kernel module or over
// libusb, the bootstrap registers read at connect, register and memory access cut into GenCP
// transactions, the GenICam file through the manifest, and the user data area.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/Mutex.h>
#include <Infra/Version.h>

#include "GenTL/TLDevice.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "U3VStack/Src/U3VProtocol.h"

namespace Vorna {
namespace QXGenTL {

class CU3VLibusb;

namespace Detail {
class CU3VDeviceTestPeer;
}

// Owns:      its GenCP protocol, its libusb access object (made at construction for the serial number),
//            the open backend handle (from openDevice to closeDevice), the last GenICam file, and the
//            stream channel it was handed.
// Calls in:  connect, disConnect and destruction must not race each other (the camera core serialises
//            them); register, memory, XML and user-data calls come from any thread, also during them.
// Calls out: the backend's presence thread calls deviceStatusCb, which only clears the open flag.
// Locks:     m_infoMutex (the metas) and m_userDataMutex (user-data pieces), each alone; the protocol
//            serialises the transactions under its own mutex.
// Handles:   every transaction takes a reference of the protocol's handle count; closing drops the
//            connection's one and waits until the running transaction let go, so that no transfer
//            reaches a closed handle.
class CU3VDevice : public ITLDevice
{
public:
    // Registered under "QXGenTL::Device" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLDevice::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // A new device on each call, holding the owner; the caller marks it with makeComponentObject.
        ITLDevice* create(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner) override;
    };

    static constexpr unsigned short kMaxStreamChannels = 16;
    static constexpr uint16_t kDefaultAnswerTimeoutMs = 5000;
    static constexpr uint32_t kDefaultHeartbeatMs = 1500;
    static constexpr uint16_t kFailureLogBudget = 3;
    // Bytes of one GenCP transaction: on SuperSpeed links, and on all others.
    static constexpr uint32_t kSuperSpeedPieceBytes = 500;
    static constexpr uint32_t kPieceBytes = 256;
    // A GenICam file larger than this is no GenICam file; refused before anything is allocated.
    static constexpr uint64_t kMaxXmlBytes = uint64_t(64) << 20;
    static constexpr uint64_t kUserDataAddress = 0xEFFF4000;
    static constexpr uint64_t kUserDataMaxBytes = 32768;
    static constexpr uint64_t kUserDataCommitAddress = 0xEFFFFC8C;
    static constexpr uint64_t kDeviceLogControlAddress = 0xD4000900;
    static constexpr uint64_t kSoftwareTrigger0 = 0x4E05C188;
    static constexpr uint64_t kSoftwareTrigger1 = 0x4E05C18C;

    // owner: the interface of the camera's host controller, kept; its last device list locates the
    // camera at every connect.
    CU3VDevice(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner);
    ~CU3VDevice() override;
    CU3VDevice(const CU3VDevice&) = delete;
    CU3VDevice& operator=(const CU3VDevice&) = delete;

    void destroy() override;
    // Made anew on each call.
    Infra::CVersion getVersion() override;
    // The meta "User Defined Name".
    std::string getName() override;
    bool getInformation(CTLInfo& info) override;
    bool setInformation(const CTLInfo& info) override;

    // Opens the camera over the backend its meta "Driver Installed" chooses ("False": libusb; any other
    // text: the kernel module) and reads its bootstrap registers; true when open (connected is
    // reached by the download of its GenICam file). Closes first what an earlier connect left open.
    // Failures: 0x10000005 speed not supported, 0x20000014 no scan record for the serial number,
    // 0x20000012 the module's open failed, 0x20000006 the SBRM address unreadable; a libusb open
    // failure sets no code.
    bool connect() override;
    // False (the device left open) unless connected; else closes it. Always restores the failure-log
    // budget and frees the GenICam file.
    bool disConnect() override;
    // false: the GenICam file was downloaded since the open; true: that, and the camera still present.
    bool isConnected(bool withLink) override;

    bool setHeartbeatIntervel(unsigned short ms) override;
    bool getHeartbeatIntervel(unsigned short& ms) override;
    // The protocol's wait never goes below 5000 ms; the stored value is answered unchanged.
    bool setAnswerTimeout(unsigned short ms) override;
    bool getAnswerTimeout(unsigned short& ms) override;

    // 1 to 8 bytes of the value, little-endian; other lengths fail with error 1. A read keeps the
    // value's bytes above length. A closed device gives false without a code.
    bool setRegister(unsigned long address, unsigned long value, unsigned int& length, bool ack) override;
    bool getRegister(unsigned long address, unsigned long* value, unsigned int& length, bool ack) override;
    // Items 0 to count - 1 with the one length, up to the first failure; itemLengths is not read.
    bool setRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values, unsigned int& length,
                          unsigned short* itemLengths, bool ack) override;
    bool getRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values, unsigned int& length,
                          unsigned short* itemLengths, bool ack) override;

    // Any length, in transactions of the piece size; the device's status becomes the last error with
    // "readMemory(0x%lx) fail, [%s]" naming the failing piece (pieces read before it stay in buffer).
    // An acknowledge with fewer bytes than asked fails with 0x20000009. A closed device: false, no code.
    bool readMemory(unsigned char* buffer, unsigned long address, unsigned int& length) override;
    // A piece at a software-trigger register goes without acknowledge and ends the write.
    bool writeMemory(unsigned char* data, unsigned long address, unsigned int& length) override;

    // Index below the camera's stream channel count: the stream is kept as this device's channel.
    bool openStreamChannel(Component::TComPtr<ITLStream>& stream, unsigned short channel) override;
    // Stops the channel's SIRM and drops the stream; true.
    bool closeStreamChannel(const Component::TComPtr<ITLStream>& stream) override;

    // The first manifest entry's file ("<Vendor><Model>.zip" or ".xml"); the buffer stays the device's
    // until the next download of another size, disConnect or destruction. Makes the device connected.
    // Failures: 0x10000001 a manifest read, 7 the file read or its buffer (above kMaxXmlBytes too).
    bool downLoadXML(unsigned char** buffer, unsigned int& length, Infra::CString& fileName) override;

    // Bytes moved; at most kUserDataMaxBytes are written, then committed.
    unsigned long readUserPrivateData(void* buffer, unsigned long count) override;
    unsigned long writeUserPrivateData(const void* data, unsigned long count) override;

    // True when the kernel module was chosen at the last connect.
    bool isDriverInstalled() const { return m_useKernelModule; }
    std::string getSerialNumber() const { return m_serialNumber; }
    // Whether the meta of that speed ("Super", "High", "Full", "Low") allows a connection.
    bool isSupportConnect(const std::string& speed);

    // Block reads and writes in transactions of the piece size; count gets the bytes done before a
    // failing piece.
    bool readBlock(uint64_t address, uint64_t size, uint8_t* buffer);
    bool readBlockDatabyUser(uint64_t address, uint64_t length, uint8_t* buffer, uint64_t& count);
    bool writeBlockDatabyUser(uint64_t address, uint64_t length, const uint8_t* buffer, uint64_t& count);

    // The backend's presence report; userData is the device.
    static void deviceStatusCb(HANDLE handle, EDeviceStatusType status, void* userData);

private:
    friend class Detail::CU3VDeviceTestPeer;

    // What connect reads from the bootstrap registers.
    struct SBootstrap
    {
        uint64_t sbrmAddress = 0;
        uint64_t sbrmCapability = 0;
        uint16_t streamChannels = 0;
        uint64_t sirmAddresses[kMaxStreamChannels] = {};
        uint64_t eirmAddress = 0;
        uint32_t deviceCapability = 0;
    };

    std::string meta(const char* name) const;
    uint32_t pieceBytes() const;
    bool openDevice();
    void closeDevice();
    // Drops the connection's handle reference, waits for the running transaction, closes the backend.
    void releaseAndClose();
    bool readValue(uint64_t address, uint32_t bytes, uint64_t& value);
    void readBootstrap();
    // One GenCP transaction of at most the piece size.
    bool readPiece(uint8_t* buffer, uint64_t address, uint32_t bytes);
    bool writePiece(const uint8_t* data, uint64_t address, uint32_t bytes);
    bool writeBytes(const uint8_t* data, uint64_t address, uint32_t length);
    // A manifest field; failure sets 0x10000001 with the text.
    bool readManifestField(uint64_t address, uint32_t bytes, uint64_t& value, const char* failure);
    void freeXml();

    mutable Infra::CMutex m_infoMutex;
    CTLInfo m_info;  // guarded by m_infoMutex
    const Component::TComPtr<ITLInterface> m_owner;
    const std::string m_serialNumber;
    std::unique_ptr<CU3VProtocol> m_protocol;
    std::unique_ptr<CU3VLibusb> m_libusb;

    // Written by connect, disConnect and the presence callback (open only); read anywhere.
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_useKernelModule{false};
    std::atomic<uint16_t> m_answerTimeoutMs{kDefaultAnswerTimeoutMs};
    std::atomic<uint32_t> m_heartbeatMs{kDefaultHeartbeatMs};

    // Connection state: written by connect and disConnect only, which never run at once.
    void* m_devHandle = nullptr;  // the module's handle, or m_libusb
    std::string m_openSerial;     // the text the module's open record points at
    SBootstrap m_bootstrap;
    uint16_t m_failureLogBudget = kFailureLogBudget;
    Component::TComPtr<ITLStream> m_stream;
    unsigned short m_streamIndex = 0;

    // The last GenICam file; written by downLoadXML and disConnect, which the camera core serialises.
    std::unique_ptr<uint8_t[]> m_xml;
    uint64_t m_xmlBytes = 0;

    Infra::CMutex m_userDataMutex;  // held over the pieces of one user-data write
};

}  // namespace QXGenTL
}  // namespace Vorna
