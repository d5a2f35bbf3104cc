// CTLDeviceWrap: the camera core's handle on one transport-layer device: null checks, the client made
// current, forwarding, the description's texts and the camera key.
#pragma once

#include <cstdint>
#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/Function.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenTL/StreamRecords.h"
#include "GenTL/TLDevice.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLStream.h"

namespace Vorna {
namespace GenICam {

// Holds one counted reference to the device and its client for its whole life; no lock of its own:
// thread safety is that of the device object. Made by discovery, owned by the system's registries;
// cameras, information objects and the stream registry hold it weakly, the register port strongly.
//
// Every forwarding operation without a device logs "m_pTLDevice is NULL." (priority 300) and answers
// false (0, nothing for getInformation); otherwise it returns the device's answer unchanged.
class CTLDeviceWrap
{
public:
    // The device's codes, passed through unchanged.
    enum ECameraAccessPermission : uint32_t
    {
        accessPermissionOpen = 0,
        accessPermissionExclusive = 1,
        accessPermissionControl = 2,
        accessPermissionControlWithSwitchover = 3,
        accessPermissionUnreachable = 254,
        accessPermissionUndefined = 255,
    };

    explicit CTLDeviceWrap(const Component::TComPtr<QXGenTL::ITLDevice>& device);
    CTLDeviceWrap(const CTLDeviceWrap&) = delete;
    CTLDeviceWrap& operator=(const CTLDeviceWrap&) = delete;

    // Empty text without a device.
    std::string getName();
    // A copy of the device's description; info is untouched without a device.
    void getInformation(QXGenTL::CTLInfo& info);
    bool setInformation(const QXGenTL::CTLInfo& info);
    bool forceIpAddress(const char* ip, const char* subnetMask, const char* gateway);
    bool openMessageChannel(uint16_t channel);
    bool closeMessageChannel(uint16_t channel);
    bool connect();
    bool disConnect();
    // Whether this host holds the device open; with withLink also whether the device answers.
    bool isConnected(bool withLink);
    bool setHeartbeatIntervel(uint16_t ms);
    bool getHeartbeatIntervel(uint16_t& ms);
    bool setAnswerTimeout(uint16_t ms);
    bool getAnswerTimeout(uint16_t& ms);
    // Register values travel in the device's wire order; length is updated by the device.
    bool setRegister(uint64_t address, uint64_t value, uint32_t& length, bool ack);
    bool getRegister(uint64_t address, uint64_t* value, uint32_t& length, bool ack);
    bool setRegisterMulti(uint16_t count, uint64_t* addresses, uint64_t* values, uint32_t& length, uint16_t* status,
                          bool ack);
    bool getRegisterMulti(uint16_t count, uint64_t* addresses, uint64_t* values, uint32_t& length, uint16_t* status,
                          bool ack);
    bool readMemory(uint8_t* buffer, uint64_t address, uint32_t& length);
    bool writeMemory(uint8_t* buffer, uint64_t address, uint32_t& length);
    bool attachState(const QXGenTL::ITLDevice::StateProc& proc);
    bool detachState(const QXGenTL::ITLDevice::StateProc& proc, bool wait);
    bool attachEvent(const QXGenTL::ITLDevice::EventProc& proc);
    virtual bool detachEvent(const QXGenTL::ITLDevice::EventProc& proc, bool wait);
    bool attachStreamEvent(const QXGenTL::ITLDevice::StreamEventProc& proc);
    bool detachStreamEvent(const QXGenTL::ITLDevice::StreamEventProc& proc, bool wait);
    bool openStreamChannel(Component::TComPtr<QXGenTL::ITLStream>& stream, uint16_t channel);
    bool closeStreamChannel(const Component::TComPtr<QXGenTL::ITLStream>& stream);
    // The bytes stay the device's.
    bool downLoadXML(uint8_t** buffer, uint32_t& length, Infra::CString& fileName);
    // Bytes read or written.
    uint64_t readUserPrivateData(void* buffer, uint64_t size);
    uint64_t writeUserPrivateData(const void* buffer, uint64_t size);
    bool recordLogSwitch(uint8_t on);
    bool getRecordLogInfo(uint32_t size, uint8_t** buffer, uint32_t& length);
    bool recordLogCmd(const Infra::CString& command);
    // permission receives what the device reports; it keeps its value when the device stores none.
    bool getAccessPermission(ECameraAccessPermission& permission);
    // Hands the first three values of each record to the device.
    bool setBadPointInfo(const Infra::TVector<CInternalCamera::SBadPointInfo>& points);

    // Always 255; the device is not asked.
    int getType() const;
    // Metas "Vendor", "Model", "Serial Number", "Version" and "Manufacture Info" of the description;
    // empty text without a device or meta.
    Infra::CString getVendorName();
    Infra::CString getModelName();
    Infra::CString getSerialNumber();
    Infra::CString getDeviceVersion();
    Infra::CString getManufactureInfo();
    // "Vendor:Serial Number", with ":Interface Device ID" appended for a device of type 5 (GenTL
    // producer); empty text without a device.
    Infra::CString getKey();

    virtual ~CTLDeviceWrap();

private:
    bool hasDevice() const;
    Infra::CString metaText(const char* name);

    Component::TComPtr<QXGenTL::ITLDevice> m_device;
};

}  // namespace GenICam
}  // namespace Vorna
