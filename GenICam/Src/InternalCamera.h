// CInternalCamera: the library's one object per discovered device, made by discovery and kept by the
// system's registry under its camera key; a facade over CInternalCamera::Impl (InternalCameraImpl.h).
#pragma once

#include <cstdint>

#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

// Owns:      its implementation, from construction to destruction.
// Calls in:  reentrant; the system's registries and the camera's users share it through TSharedPtr.
// Lifetime:  its destructor may run while the system's registries are being emptied, so nothing it
//            reaches may call back into CInternalSystem.
class CInternalCamera
{
public:
    // The access a host holds on a device; the transport-layer device's codes, passed up unchanged.
    enum ECameraAccessPermission : uint32_t
    {
        accessPermissionOpen = 0,  // no host controls the device
        accessPermissionExclusive = 1,
        accessPermissionControl = 2,
        accessPermissionControlWithSwitchover = 3,
        accessPermissionUnreachable = 254,
        accessPermissionUndefined = 255,
    };

    // The kind of an extended-data transfer; any other value moves nothing.
    enum ERecordDataType
    {
        recordDataSerial = 2,  // the serial (UART) bridge
    };

    // One sensor defect point handed to the device: three values in the device's own meaning.
    struct SBadPointInfo
    {
        uint32_t value1;
        uint32_t value2;
        uint32_t value3;
        uint8_t reserved[116];
    };

    class Impl;

    // Takes ownership of impl, which must not be null.
    explicit CInternalCamera(Impl* impl);
    CInternalCamera(const CInternalCamera&) = delete;
    CInternalCamera& operator=(const CInternalCamera&) = delete;
    ~CInternalCamera();

    // The interface type given at construction (0 GigE Vision, 1 USB3 Vision, 2 Camera Link, 3 PCIe,
    // 5 GenTL producer). Never fails.
    int getType() const;
    int getInterfaceType() const;
    // The camera key its device wrapper builds, the device's name and its description's texts; empty
    // text with 0x10000002 "camera offline" once the wrapper is gone.
    Infra::CString getKey() const;
    Infra::CString getName() const;
    Infra::CString getVendorName() const;
    Infra::CString getModelName() const;
    Infra::CString getSerialNumber() const;
    Infra::CString getDeviceVersion() const;
    Infra::CString getManufactureInfo() const;
    // The host interface's name; empty without one.
    Infra::CString getInterfaceName() const;
    // Whether the GigE filter driver serves the camera's card: false (flag untouched) for any other
    // kind of interface.
    bool isDriverInstalled(bool& installed);

    // Opens the device and builds the node map from its GenICam XML; true at once when it is open.
    // The permission is accepted and not used: the transport decides which access it asks for.
    bool connect(ECameraAccessPermission permission);
    bool disConnect();
    // Whether this host holds the device open (with withLink also whether it answers); false with
    // 0x10000002 "camera offline" once the wrapper is gone.
    bool isConnected(bool withLink) const;
    // Whether the event hub polls this camera's node map.
    void setPollingTimeUpdateParamSwitch(bool on);
    // The GenICam file name of the last download; false with 0x10000004 before the first.
    bool getDefXMLFilename(Infra::CString& name);

    // The device services; each is CInternalCamera::Impl's operation of the same name
    // (InternalCameraImpl.h), with its results and codes.
    unsigned long readExtendData(void* buffer, unsigned long length, ERecordDataType kind);
    unsigned long writeExtendData(const void* data, unsigned long length, ERecordDataType kind);
    unsigned long readUARTData(void* buffer, unsigned long length);
    unsigned long writeUARTData(const void* data, unsigned long length);
    unsigned long readUserPrivateData(void* buffer, unsigned long length);
    unsigned long writeUserPrivateData(const void* data, unsigned long length);
    bool setBadPointInfo(Infra::TVector<SBadPointInfo>& points);
    bool recordLogCmd(Infra::CString& command);
    bool getRecordLogInfo(unsigned int size, unsigned char** buffer, unsigned int& length);
    bool recordLogSwitch(unsigned char on);
    bool forceIpAddress(const char* ip, const char* subnetMask, const char* gateway);
    bool getAnswerTimeout(unsigned short& ms);
    bool setAnswerTimeout(unsigned short ms);
    bool getHeartbeatIntervel(unsigned short& ms);
    bool setHeartbeatIntervel(unsigned short ms);
    void DebugProc(const char* command, int unused, unsigned char** buffer, unsigned int& length);
    bool downLoadGenICamXML(const char* fileName);

    // Saves the camera's readable, writable features up to guru visibility to an XML file (see
    // CDeviceConfig for its layout). 0; 0x10000007 "param is invalid" for a null name (also recorded
    // as last error); 2 when the camera is gone or closes meanwhile, 0x10000006 when it is not open,
    // 0x100 when its features cannot be listed, 0x1000000E when the file cannot be written. No file
    // is written on a failure before the last step.
    int saveDeviceCfg(const char* fileName);
    // Restores the features a saved file holds, in two passes; failed receives the features that
    // could not be set (listed once; emptied once the camera is found open). The features that point
    // the camera's stream or events at a host are never written. 0 (also with features failed);
    // 0x10000007 "param is invalid" (also recorded) for a null name or a file that is not well-formed
    // XML, larger than 64 MiB or nesting deeper than 64 elements; 3 when the camera is gone, 2 when it
    // is not open or closes meanwhile, 0x100 when the file lacks "DeviceInfo", "Property" or
    // "DeviceModelName", 0x101 when it was saved from another model (nothing written).
    int loadDeviceCfg(const char* fileName, Infra::TVector<Infra::CString>& failed);

    // The implementation, for the parts of the core that work on it directly; never null.
    Impl* getImpl() const { return m_impl; }

private:
    Impl* m_impl;
};
static_assert(sizeof(CInternalCamera::SBadPointInfo) == 128, "bad-point record layout");

}  // namespace GenICam
}  // namespace Vorna
