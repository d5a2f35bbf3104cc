// CIntegratedCamera::Impl: what one integrated camera holds and does: the wrapped public camera, its
// GigE Vision information, stream source, subscriber and feature controls, the text buffers of the
// getters, and the feature operations with their fixed failure patterns.
#pragma once

#include <GenICam/IntegratedCamera.h>

#include <cstdint>
#include <string>

#include <GenICam/Camera.h>
#include <GenICam/EventSubscribe.h>
#include <GenICam/GigECamera.h>
#include <GenICam/ParamControl.h>
#include <GenICam/StreamSource.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/Interface/IntegratedCameraSymbols.h"

namespace Vorna {
namespace GenICam {

// Owns:     references to the public camera, its GigE Vision information object, the stream source and
//           subscriber made by open (dropped by close) and the six feature controls; nothing is
//           disconnected when it goes.
// Calls in: from the caller's thread only; no lock of its own. open and close replace the stream source
//           and subscriber, and each text getter rewrites its buffer.
// Calls out: the public classes it wraps, with no lock held.
class CIntegratedCamera::Impl
{
public:
    // camera may be empty (the public constructor takes any pointer): every operation then fails with
    // 0x10000007.
    explicit Impl(const ICameraPtr& camera);

    ICameraPtr getCamera() const { return m_cameraSptr; }

    bool open(ICamera::ECameraAccessPermission permission);
    bool close();
    bool isOpen();

    // Each returns its own buffer, rewritten on every call.
    const std::string& getName();
    const std::string& getKey();
    const std::string& getDeviceUserID();
    const std::string& getVendorName();
    const std::string& getModelName();
    const std::string& getSerialNumber();
    const std::string& getDeviceVersion();
    const std::string& getInterfaceName();
    const std::string& getIpAddress();
    const std::string& getSubnetMask();
    const std::string& getGateway();
    const std::string& getMacAddress();
    int getType();
    // ICamera's interface type code; -1 without camera.
    int getInterfaceType();
    int getAccessPermission();
    bool forceIpAddress(const char* ipAddress, const char* subnetMask, const char* gateway);

    bool readUserPrivateData(void* buffer, uint64_t length);
    bool writeUserPrivateData(const void* buffer, uint64_t length);

    bool startGrabbing(uint64_t maxImages, IStreamSource::EGrabStrategy strategy);
    bool stopGrabbing();
    bool isGrabbing();
    bool getFrame(CFrame& frame, uint32_t timeoutMs);
    bool attachGrabbing(const IStreamSource::FrameProc& proc);
    bool detachGrabbing(const IStreamSource::FrameProc& proc);
    bool setBufferCount(uint32_t count);

    bool subscribeConnectArgs(const IEventSubscribe::ConnectProc& proc);
    bool unsubscribeConnectArgs(const IEventSubscribe::ConnectProc& proc);
    bool subscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc);
    bool unsubscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc);
    bool subscribeStreamArg(const IEventSubscribe::StreamProc& proc);
    bool unsubscribeStreamArg(const IEventSubscribe::StreamProc& proc);

    bool saveConfigFile(const char* path);
    bool loadConfigFile(const char* path);

    // The feature operations (IntegratedCameraFeatures.cpp).
    bool setWidth(long width);
    long getWidth();
    bool setHeight(long height);
    long getHeight();
    bool setOffsetX(long offsetX);
    bool getOffsetX(long& offsetX);
    bool setOffsetY(long offsetY);
    bool getOffsetY(long& offsetY);
    bool setROI(long offsetX, long offsetY, long width, long height);
    bool setPixelFormat(unsigned long pixelFormat);
    bool getPixelFormat(unsigned long& pixelFormat);
    bool getPixelSize(Infra::CString& pixelSize);
    bool setXRevise(bool reverse);
    bool getXRevise();
    bool setYRevise(bool reverse);
    bool getYRevise();
    bool setExposureTime(double exposureTime);
    bool getExposureTime(double& exposureTime);
    bool setGain(double gain);
    bool getGain(double& gain);
    bool setGamma(double gamma);
    bool getGamma(double& gamma);
    bool setBrightness(long brightness);
    long getBrightness();
    bool setContrast(long contrast);
    long getContrast();
    bool setBalanceRatioSelector(EBalanceRatioType type, double ratio);
    bool getBalanceRatioSelector(EBalanceRatioType type, double& ratio);
    bool setContinuousModeOn();
    bool setTriggerSelector(ETriggerSelector selector);
    bool setTriggerMode(ETriggerMode mode);
    bool setTriggerSource(ETriggerSource source);
    bool setTriggerActivation(ETriggerActivation activation);
    bool setTriggerDelay(double delay);
    bool executeSoftTriggerCmd();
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
    bool setDeviceUserID(const char* userId);

private:
    // Step 4 of the common pattern: "unknow error", then "the camera has not been opened" in its place
    // when the camera is not open.
    void reportFailedNodeOperation(const char* function);
    // Step 4 of the trigger pattern: exactly one of the two.
    void reportFailedTrigger(const char* function);

    // The text of an ICamera or IGigECamera getter in buffer; a null or missing answer leaves it empty.
    const std::string& cameraText(std::string& buffer, const char* (ICamera::*getter)(), bool recordMissing,
                                  const char* function);
    const std::string& gigeText(std::string& buffer, Infra::CString (IGigECamera::*getter)() const,
                                const char* function);

    // The feature patterns over a fresh handle of the control's accessor; operation(node) is the
    // node operation (defined where they are used).
    template <class Control, class Node, class Operation>
    bool common(const Memory::TSharedPtr<Control>& control, Node (Control::*accessor)(), const char* function,
                Operation operation);
    template <class Node, class Operation, class LogOwn>
    bool trigger(Node (IAcquisitionControl::*accessor)(), const char* function, Operation operation, LogOwn logFailure);
    template <class Control>
    bool setBySymbol(const Memory::TSharedPtr<Control>& control, CEnumNode (Control::*accessor)(),
                     const Detail::SSymbolTable& table, uint64_t value, const char* function);
    template <class Value, class Control>
    bool getBySymbol(const Memory::TSharedPtr<Control>& control, CEnumNode (Control::*accessor)(),
                     const Detail::SSymbolTable& table, Value& value, const char* function);
    template <class Operation>
    bool onBalanceRatio(EBalanceRatioType type, double shownRatio, const char* function, Operation operation);
    bool setRate(CBoolNode (IAcquisitionControl::*enableAccessor)(), CDoubleNode (IAcquisitionControl::*rateAccessor)(),
                 double rate, const char* function);

    const ICameraPtr m_cameraSptr;
    IGigECameraPtr m_gigeCameraSptr;
    IStreamSourcePtr m_streamSourceSptr;
    IEventSubscribePtr m_eventSubscribeSptr;
    IAcquisitionControlPtr m_acquisitionControlSptr;
    IImageFormatControlPtr m_imageFormatControlSptr;
    IAnalogControlPtr m_analogControlSptr;
    IISPControlPtr m_ispControlSptr;
    IDigitalIOControlPtr m_digitalIOControlSptr;
    ITransportLayerControlPtr m_transportLayerControlSptr;
    std::string m_name;
    std::string m_key;
    std::string m_deviceUserID;
    std::string m_vendorName;
    std::string m_modelName;
    std::string m_serialNumber;
    std::string m_deviceVersion;
    std::string m_ipAddress;
    std::string m_subnetMask;
    std::string m_gateway;
    std::string m_macAddress;
    int m_accessPermission = ICamera::accessPermissionUnreachable;
    std::string m_interfaceName;
};

namespace Detail {

// Logs the text at error priority in the operation's name and records it with the code.
void reportIntegrated(int code, const char* text, const char* function);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
