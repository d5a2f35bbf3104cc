// The feature controls: named access to a camera's common standard features, one typed handle per call.
#pragma once

#include <cstdint>

#include <GenICam/ParamerterNode.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Every accessor builds a fresh handle of the camera's current node map; a control does not keep its
// camera alive. Once the camera object is gone the analog, device, image format, ISP and transport
// layer controls give invalid handles recording nothing, the acquisition and digital I/O controls
// invalid handles with 0x1000000B "The camera could not be found...".

class DADAD_API IAcquisitionControl
{
public:
    virtual ~IAcquisitionControl();

    virtual CIntNode acquisitionFrameCount() = 0;
    virtual CDoubleNode acquisitionFrameRate() = 0;
    virtual CEnumNode acquisitionMode() = 0;
    virtual CEnumNode exposureAuto() = 0;
    virtual CEnumNode exposureMode() = 0;
    virtual CDoubleNode exposureTime() = 0;
    virtual CEnumNode triggerActivation() = 0;
    virtual CDoubleNode triggerDelay() = 0;
    virtual CEnumNode triggerMode() = 0;
    virtual CEnumNode triggerSelector() = 0;
    virtual CEnumNode triggerSource() = 0;
    virtual CCmdNode triggerSoftware() = 0;
    virtual CBoolNode acquisitionFrameRateEnable() = 0;
    virtual CDoubleNode acquisitionLineRate() = 0;
    virtual CBoolNode acquisitionLineRateEnable() = 0;
};

using IAcquisitionControlPtr = Memory::TSharedPtr<IAcquisitionControl>;

class DADAD_API IAnalogControl
{
public:
    virtual ~IAnalogControl();

    virtual CEnumNode blackLevelSelector() = 0;
    virtual CEnumNode blackLevelAuto() = 0;
    virtual CIntNode blackLevel() = 0;
    virtual CEnumNode gainAuto() = 0;
    virtual CDoubleNode gainRaw() = 0;
    virtual CDoubleNode gamma() = 0;
    virtual CEnumNode balanceRatioSelector() = 0;
    virtual CEnumNode balanceWhiteAuto() = 0;
    virtual CDoubleNode balanceRatio() = 0;
};

using IAnalogControlPtr = Memory::TSharedPtr<IAnalogControl>;

class DADAD_API IDeviceControl
{
public:
    virtual ~IDeviceControl();

    virtual CStringNode deviceUserID() = 0;
    virtual CStringNode DeviceVersion() = 0;
};

using IDeviceControlPtr = Memory::TSharedPtr<IDeviceControl>;

class DADAD_API IDigitalIOControl
{
public:
    virtual ~IDigitalIOControl();

    virtual CEnumNode lineSelector() = 0;
    virtual CDoubleNode lineDebouncerTimeAbs() = 0;
    virtual CEnumNode LineSource() = 0;
    virtual CEnumNode userOutputSelector() = 0;
    virtual CBoolNode userOutputValue() = 0;
};

using IDigitalIOControlPtr = Memory::TSharedPtr<IDigitalIOControl>;

class DADAD_API IImageFormatControl
{
public:
    virtual ~IImageFormatControl();

    virtual CIntNode height() = 0;
    virtual CIntNode width() = 0;
    virtual CIntNode offsetX() = 0;
    virtual CIntNode offsetY() = 0;
    virtual CEnumNode pixelFormat() = 0;
    virtual CEnumNode PixelSize() = 0;
    virtual CBoolNode reverseX() = 0;
    virtual CBoolNode reverseY() = 0;
};

using IImageFormatControlPtr = Memory::TSharedPtr<IImageFormatControl>;

class DADAD_API IISPControl
{
public:
    virtual ~IISPControl();

    virtual CIntNode brightness() = 0;
    virtual CIntNode sharpness() = 0;
    virtual CBoolNode sharpnessAuto() = 0;
    virtual CEnumNode sharpnessEnable() = 0;
    virtual CIntNode contrast() = 0;
    virtual CIntNode hue() = 0;
    virtual CIntNode saturation() = 0;
    virtual CIntNode digitalshift() = 0;
    virtual CIntNode denoising() = 0;
    virtual CEnumNode denoisingMode() = 0;
    virtual CEnumNode contrastMode() = 0;
    virtual CIntNode contrastThreshold() = 0;
};

using IISPControlPtr = Memory::TSharedPtr<IISPControl>;

class DADAD_API ITransportLayerControl
{
public:
    virtual ~ITransportLayerControl();

    virtual CIntNode gevSCPD() = 0;
    virtual CBoolNode gevCurrentIPConfigurationDHCP() = 0;
    virtual CBoolNode gevCurrentIPConfigurationPersistentIP() = 0;
    virtual CStringNode gevPersistentIPAddress() = 0;
    virtual CStringNode gevPersistentSubnetMask() = 0;
    virtual CStringNode gevPersistentDefaultGateway() = 0;
    virtual CBoolNode gevGVCPHeartbeatDisable() = 0;
    virtual CEnumNode gevGVSPExtendedIDMode() = 0;
};

using ITransportLayerControlPtr = Memory::TSharedPtr<ITransportLayerControl>;

// The camera's user sets: load, save and the start-up set. Each operation fails (false, or userSetOther)
// with 0x1000000B "The camera could not be found..." once the camera object is gone, and at once when
// the camera lacks one of the features it uses.
class DADAD_API IUserSetControl
{
public:
    // A set's number; userSetOther stands for a name that is none of the three.
    enum EConfigSet : uint32_t
    {
        userSetDefault = 0,
        userSet1 = 1,
        userSet2 = 2,
        userSetOther = 3,
    };

    virtual ~IUserSetControl();

    // Loads "Default" and makes it the start-up set.
    virtual bool restoreDefault() = 0;
    // Loads the set and makes it the start-up set; the set is loaded even when the last step fails.
    virtual bool setCurrentUserSet(EConfigSet set) = 0;
    virtual bool saveUserSet(EConfigSet set) = 0;
    // The selected set (not the start-up set).
    virtual EConfigSet getCurrentUserSet() = 0;
    // All four user-set features exist and one of them is available.
    virtual bool isAvailable() const = 0;
};

using IUserSetControlPtr = Memory::TSharedPtr<IUserSetControl>;

}  // namespace GenICam
}  // namespace Vorna
