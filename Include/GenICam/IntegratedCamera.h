// CIntegratedCamera: one camera driven as a single object, one per camera key in a process-wide registry.
#pragma once

#include <cstdint>

#include <GenICam/Camera.h>
#include <GenICam/EventArgs.h>
#include <GenICam/EventSubscribe.h>
#include <GenICam/Frame.h>
#include <GenICam/StreamSource.h>
#include <Infra/Export.h>
#include <Infra/Function.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

namespace Vorna {
namespace GenICam {

// Made through getInstance or getInstanceByIndex; the shared pointers they hand out delete through
// destroyObject. No lock of its own: operations run on the caller's thread over the camera, stream
// source, event subscriber and feature controls it wraps. open and close replace the stream source and
// subscriber, so they must not run while another thread grabs or subscribes through the same object.
// Every failure is recorded on the calling thread's error channel:
//   0x10000000 "unknow error": a feature read, write or command failed (also when open could not make
//              the stream source or subscriber, or close was refused);
//   0x10000001 "malloc memory fail": the object has no implementation;
//   0x10000003 "the camera is not gige": a GigE Vision operation on another camera;
//   0x10000006 "the camera has not been opened": a feature operation failed on a camera not open;
//   0x10000007 "param is invalid": a null argument, or grabbing and subscribing before open;
//   0x10000008 "attribute is invalid": the camera lacks the feature;
//   0x1000000E to 0x10000012: the configuration file (saveConfigFile, loadConfigFile).
class DADAD_API CIntegratedCamera
{
public:
    // Handed on to ICamera::connect.
    enum ECameraAccessPermission : uint32_t
    {
        accessPermissionOpen = 0,
        accessPermissionExclusive = 1,
        accessPermissionControl = 2,
        accessPermissionControlWithSwitchover = 3,
        accessPermissionUnreachable = 254,
        accessPermissionUndefined = 255,
    };

    // Handed on to IStreamSource::startGrabbing.
    enum EGrabStrategy : uint32_t
    {
        grabStrategySequential = 0,
        grabStrategyLatestImage = 1,
        grabStrategyUpcomingImage = 2,
        grabStrategyDropLatestImage = 3,
        grabStrategyUndefined = 4,
    };

    // The feature symbol each value stands for follows the enumerator's name.
    enum ETriggerSelector : int32_t
    {
        triggerSelectorFrameStart = 0,
        triggerSelectorAcquisitionStart = 1,
        triggerSelectorLineStart = 2,
    };
    enum ETriggerMode : int32_t
    {
        triggerModeOff = 0,
        triggerModeOn = 1,
    };
    enum ETriggerSource : int32_t
    {
        triggerSourceSoftware = 0,
        triggerSourceLine1 = 1,
        triggerSourceLine2 = 2,
        triggerSourceLine3 = 3,
        triggerSourceLine4 = 4,
        triggerSourceLine5 = 5,
        triggerSourceLine6 = 6,
    };
    enum ETriggerActivation : int32_t
    {
        triggerActivationRisingEdge = 0,
        triggerActivationFallingEdge = 1,
    };
    enum ELineSelector : int32_t
    {
        lineSelectorLine0 = 0,
        lineSelectorLine1 = 1,
        lineSelectorLine2 = 2,
        lineSelectorLine3 = 3,
        lineSelectorLine4 = 4,
        lineSelectorLine5 = 5,
        lineSelectorLine6 = 6,
    };
    enum ELineSource : int32_t
    {
        lineSourceExposureActive = 0,
        lineSourceFrameTriggerWait = 1,
        lineSourceTimer0Active = 2,
        lineSourceUserOutput0 = 3,
        lineSourceAcquisitionTriggerWait = 4,
        lineSourceLightTrigger = 5,
    };
    enum EUserOutputSelector : int32_t
    {
        userOutputSelectorUserOutput0 = 0,
        userOutputSelectorUserOutput1 = 1,
        userOutputSelectorUserOutput2 = 2,
        userOutputSelectorUserOutput3 = 3,
        userOutputSelectorUserOutput4 = 4,
    };
    enum EGevGVSPExtendedIDMode : int32_t
    {
        gevGVSPExtendedIDModeOff = 0,
        gevGVSPExtendedIDModeOn = 1,
    };
    // The channel of "BalanceRatioSelector".
    enum EBalanceRatioType : int32_t
    {
        balanceRatioRed = 0,
        balanceRatioGreen = 1,
        balanceRatioBlue = 2,
    };

    class Impl;

    // The registered object of the camera's key, made and registered on first request; empty for an
    // empty camera or one without key. The registry keeps it until the system's integrated-camera
    // discovery empties the registry.
    static Memory::TSharedPtr<CIntegratedCamera> getInstance(const ICameraPtr& camera);
    // Discovers every interface type, then makes a new object for the camera at index (never the
    // registered one) and registers it in place of the earlier one of its key; empty for an index out
    // of range or a camera without key.
    static Memory::TSharedPtr<CIntegratedCamera> getInstanceByIndex(int index);
    // Null does nothing.
    static void destroyObject(CIntegratedCamera* camera);

    // Makes the feature controls; connects nothing. Dropping the object leaves the camera connected.
    explicit CIntegratedCamera(const ICameraPtr& camera);
    CIntegratedCamera(const CIntegratedCamera&) = delete;
    CIntegratedCamera& operator=(const CIntegratedCamera&) = delete;
    ~CIntegratedCamera();

    ICameraPtr getCamera() const;

    // 0 GigE Vision, 1 USB3 Vision, 2 Camera Link, 3 PCIe, 5 GenTL producer; 255 without camera.
    int getType() const;
    // Texts stay valid until the next call of the same getter on this object; empty when they cannot be
    // read. getDeviceUserID is the name the camera reported at discovery (as getName), not the feature.
    const char* getName() const;
    const char* getKey() const;
    const char* getDeviceUserID() const;
    const char* getVendorName() const;
    const char* getModelName() const;
    const char* getSerialNumber() const;
    const char* getDeviceVersion() const;
    const char* getInterfaceName() const;
    // GigE Vision only: empty with 0x10000003 for another camera.
    const char* getIpAddress() const;
    const char* getSubnetMask() const;
    const char* getGateway() const;
    const char* getMacAddress() const;
    // Bit 1 GigE Vision, 2 USB3 Vision, 4 Camera Link, 8 PCIe; -1 for any other camera.
    int getInterfaceType() const;
    // The ECameraAccessPermission granted; 254 when unknown (0x10000003 for a camera not GigE Vision).
    int getAccessPermission() const;
    bool forceIpAddress(const char* ipAddress, const char* subnetMask, const char* gateway);
    // Writes the feature "DeviceUserID".
    bool setDeviceUserID(const char* userId);

    // Connects and makes the stream source of channel 0 and the subscriber. A camera already connected
    // (also by another object) answers true and gets neither: grabbing then fails until close and open.
    bool open(ECameraAccessPermission permission);
    // Disconnects and drops the stream source and subscriber; does not stop grabbing first.
    bool close();
    bool isOpen();

    // The stream source's operations, unchanged; false with 0x10000007 before open.
    bool startGrabbing(uint64_t maxImages, EGrabStrategy strategy);
    bool stopGrabbing();
    bool isGrabbing();
    bool getFrame(CFrame& frame, uint32_t timeoutMs);
    bool attachGrabbing(IStreamSource::FrameProc proc);
    bool detachGrabbing(IStreamSource::FrameProc proc);
    bool setBufferCount(uint32_t count);

    // The subscriber's operations, unchanged; false with 0x10000007 before open.
    bool subscribeConnectArgs(const IEventSubscribe::ConnectProc& proc);
    bool unsubscribeConnectArgs(const IEventSubscribe::ConnectProc& proc);
    bool subscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc);
    bool unsubscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc);
    bool subscribeStreamArg(const IEventSubscribe::StreamProc& proc);
    bool unsubscribeStreamArg(const IEventSubscribe::StreamProc& proc);

    // True when the camera moved any bytes.
    bool readUserPrivateData(void* buffer, uint64_t length);
    bool writeUserPrivateData(const void* buffer, uint64_t length);

    // Ten features in an XML file of root "common_attribute": DeviceUserID, Width, Height, Brightness,
    // Contrast, GainRaw, ExposureTime, Gamma, ReverseX, ReverseY. Both need an open camera. Saving reads
    // them in that order and writes the file only when every floating-point one could be read (an
    // unreadable integer is saved as -1, a boolean as false). Loading applies the elements in document
    // order and stops at the first that fails; what came before stays applied. Failures:
    //   0x1000000E "create xml file fail": the file could not be written;
    //   0x1000000F "is not common attribute": an element of another name;
    //   0x10000010 "the config file is not exist";
    //   0x10000011 "the config file format is error": not well-formed XML, or another root;
    //   0x10000012 "load attribute fail": the camera refused a value.
    bool saveConfigFile(const char* path);
    bool loadConfigFile(const char* path);

    // Feature operations: true on success. The four getters answering long return -1, getReverseX and
    // getReverseY false, on failure; a getter of a reference leaves it alone on failure. A getter of an
    // enumeration answers true and leaves the variable alone when the camera's symbol has no value here.
    bool setWidth(long width);
    long getWidth();
    bool setHeight(long height);
    long getHeight();
    bool setOffsetX(long offsetX);
    bool getOffsetX(long& offsetX);
    bool setOffsetY(long offsetY);
    bool getOffsetY(long& offsetY);
    // Writes OffsetX, OffsetY, Width and Height in this order, each whatever the earlier ones answered;
    // writes nothing when one of the four is missing.
    bool setROI(long offsetX, long offsetY, long width, long height);
    // GigE Vision pixel-format codes, named as in GigE Vision 1.x ("RGB8Packed").
    bool setPixelFormat(unsigned long pixelFormat);
    bool getPixelFormat(unsigned long& pixelFormat);
    // The symbol of "PixelSize".
    bool getPixelSize(Infra::CString& pixelSize);
    bool setReverseX(bool reverse);
    bool getReverseX();
    bool setReverseY(bool reverse);
    bool getReverseY();

    bool setExposureTime(double exposureTime);
    bool getExposureTime(double& exposureTime);
    // "GainRaw" as a floating-point feature.
    bool setGain(double gain);
    bool getGain(double& gain);
    bool setGamma(double gamma);
    bool getGamma(double& gamma);
    bool setBrightness(long brightness);
    long getBrightness();
    bool setContrast(long contrast);
    long getContrast();
    // Selects the channel, then writes or reads "BalanceRatio"; the selector stays on that channel.
    bool setBalanceRatioSelector(EBalanceRatioType type, double ratio);
    bool getBalanceRatioSelector(EBalanceRatioType type, double& ratio);

    // "AcquisitionMode" Continuous and "TriggerMode" Off for every trigger selector entry; needs an open
    // camera. A failure past the open test records nothing of its own.
    bool setContinuousModeOn();
    // The trigger setters record 0x10000000 on an open camera and 0x10000006 on one not open; a missing
    // feature counts as a failed write.
    bool setTriggerSelector(ETriggerSelector selector);
    bool setTriggerMode(ETriggerMode mode);
    bool setTriggerSource(ETriggerSource source);
    bool setTriggerActivation(ETriggerActivation activation);
    bool setTriggerDelay(double delay);
    bool executeSoftTriggerCmd();
    // Sets the enable to true first; a refused rate puts the enable back as it was.
    bool setAcquisitionFrameRate(double rate);
    bool getAcquisitionFrameRate(double& rate);
    bool setAcquisitionFrameRateEnable(bool enable);
    bool setAcquisitionLineRate(double rate);
    bool getAcquisitionLineRate(double& rate);
    bool setAcquisitionLineRateEnable(bool enable);

    bool setLineSelector(ELineSelector selector);
    bool getLineSelector(ELineSelector& selector);
    bool setLineSource(ELineSource source);
    bool getLineSource(ELineSource& source);
    bool setLineDebouncerTimeAbs(double time);
    bool getLineDebouncerTimeAbs(double& time);
    bool setUserOutputSelector(EUserOutputSelector selector);
    bool getUserOutputSelector(EUserOutputSelector& selector);
    bool setUserOutputValue(bool value);
    bool getUserOutputValue(bool& value);

    bool setGevGVSPExtendedIDMode(EGevGVSPExtendedIDMode mode);
    bool getGevGVSPExtendedIDMode(EGevGVSPExtendedIDMode& mode);

private:
    Impl* m_pImpl;
};

}  // namespace GenICam
}  // namespace Vorna
