// CCamera: the one implementation of ICamera, a facade over a weakly held internal camera.
#pragma once

#include <string>

#include <GenICam/Camera.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Holds the internal camera strongly only for the length of one call. Each text getter copies into
// its own 256-byte buffer under its own mutex (cut to 255 characters, with a warning); a caller reads
// the text after the mutex is released, so a concurrent call of the same getter may rewrite it.
class DADAD_API CCamera : public ICamera
{
public:
    explicit CCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;
    ~CCamera() override;

    int getType() const override;
    const char* getName() override;
    const char* getKey() override;
    bool connect(ECameraAccessPermission permission) override;
    bool disConnect() override;
    bool isConnected() override;
    const char* getInterfaceName() override;
    int getInterfaceType() const override;
    bool downLoadGenICamXML(const char* fileName) override;
    size_t readUserPrivateData(void* buffer, size_t length) override;
    size_t writeUserPrivateData(const void* buffer, size_t length) override;
    const char* getVendorName() override;
    const char* getModelName() override;
    const char* getSerialNumber() override;
    const char* getDeviceVersion() override;
    size_t writeUARTData(const void* buffer, size_t length) override;
    size_t readUARTData(void* buffer, size_t length) override;
    const char* getManufactureInfo() override;
    int saveDeviceCfg(const char* fileName) override;
    int loadDeviceCfg(const char* fileName, Infra::TVector<Infra::CString>& failed) override;

    // The internal camera, valid only while the camera system keeps it; null (recorded) once gone.
    virtual CInternalCamera* getInternalCamera();

    // The internal camera held for the caller's call; empty (logged, recorded) once it is gone.
    Memory::TSharedPtr<CInternalCamera> lockCamera(const char* function) const;

    // The device user id as it stands now, in the caller's own copy: what a lookup compares, since a
    // concurrent getName may rewrite the buffer getName hands out. False once the internal camera is
    // gone.
    bool copyName(std::string& name) const;

    static constexpr size_t kTextBufferSize = 256;

private:
    enum ETextSlot
    {
        slotName,
        slotKey,
        slotInterfaceName,
        slotVendorName,
        slotModelName,
        slotSerialNumber,
        slotDeviceVersion,
        slotManufactureInfo,
        slotCount,
    };

    template <class Getter>
    const char* copyText(ETextSlot slot, const char* function, Getter get);

    Memory::TWeakPtr<CInternalCamera> m_camera;
    char m_texts[slotCount][kTextBufferSize] = {};
    Infra::CMutex m_textMutexes[slotCount];
};

namespace Detail {

// The internal camera an object made for camera acts on: for a CCamera the one it was made for (empty,
// logged and recorded "camera offline", once that is gone), never what the camera key names after a
// later scan; for another ICamera implementation the camera the camera system registers under its key.
// Empty for an empty pointer or a camera without key.
Memory::TSharedPtr<CInternalCamera> internalCameraOf(const ICameraPtr& camera, const char* function);

}  // namespace Detail

}  // namespace GenICam
}  // namespace Vorna
