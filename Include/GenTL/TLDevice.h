// ITLDevice: the transport-layer component of one device (camera) found on a host interface.
#pragma once

#include <cstdint>
#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/Component/Component.h>
#include <Infra/Component/Unknown.h>
#include <Infra/Function.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLCommon.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"

namespace Vorna {
namespace QXGenTL {

// One message-channel event entry (GenTL/EventParam.h).
struct SEventParam;

// Virtual operations are declared in slot order (slots 0 to 5 are IUnknown's). Every operation fails
// with last error 0x10030010 unless the technology provides it; out-arguments are then left alone. The
// user-data operations fail by returning 0 bytes and leave the last error as it was.
class ITLDevice : public Component::IUnknown
{
public:
    static const char* interfaceName() { return "QXGenTL::Device"; }

    // Callers preset 255 before asking getType; a technology without an answer leaves it.
    enum ECameraType : uint32_t
    {
        eCameraTypeGigE = 0,
        eCameraTypeGenTL = 5,
        eCameraTypeUndefined = 255,
    };

    // From the standard control-channel privilege register; passed up unchanged.
    enum ECameraAccessPermission : uint32_t
    {
        eAccessPermissionOpen = 0,  // no host controls the device
        eAccessPermissionExclusive = 1,
        eAccessPermissionControl = 2,
        eAccessPermissionControlWithSwitchover = 3,
        eAccessPermissionUnreachable = 254,  // no answer, or the device is not valid on its card
        eAccessPermissionUndefined = 255,
    };

    // One bad-pixel record handed to setBadPointInfo; no technology reads it.
    struct SBadPointInfo
    {
        uint32_t value1;
        uint32_t value2;
        uint32_t value3;
        uint8_t reserved[116];
    };

    using StateProc = Infra::TFunction1<void, const std::string&>;
    using EventProc = Infra::TFunction1<void, SEventParam&>;
    // (frame status, channel, event type, event status, block id, timestamp)
    using StreamEventProc = Infra::TFunction6<void, unsigned int, unsigned int, EStackEventType,
                                              EStackStreamEventStatus, unsigned long, unsigned long>;

    class IFactory : public Component::IFactoryUnknown
    {
    public:
        // A new device for one record of the interface's device list; the device keeps a reference to
        // the interface. The caller marks it with makeComponentObject.
        virtual ITLDevice* create(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner) = 0;
    };

    ~ITLDevice() override = default;

    // Own operations from slot 6 on, in slot order; reserved slots last, counted down to rev_func1.

    // The device's "User Defined Name".
    virtual std::string getName() = 0;
    virtual bool getInformation(CTLInfo& info) = 0;
    virtual bool forceIpAddress(const char* /*ip*/, const char* /*subnetMask*/, const char* /*gateway*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool openMessageChannel(unsigned short /*channel*/) { return Detail::tlNotSupported(); }
    virtual bool closeMessageChannel(unsigned short /*channel*/) { return Detail::tlNotSupported(); }
    virtual bool connect() { return Detail::tlNotSupported(); }
    virtual bool disConnect() { return Detail::tlNotSupported(); }
    virtual bool isConnected(bool /*withLink*/) { return Detail::tlNotSupported(); }
    virtual bool setHeartbeatIntervel(unsigned short /*ms*/) { return Detail::tlNotSupported(); }
    virtual bool getHeartbeatIntervel(unsigned short& /*ms*/) { return Detail::tlNotSupported(); }
    virtual bool setAnswerTimeout(unsigned short /*ms*/) { return Detail::tlNotSupported(); }
    virtual bool getAnswerTimeout(unsigned short& /*ms*/) { return Detail::tlNotSupported(); }
    virtual bool setRegister(unsigned long /*address*/, unsigned long /*value*/, unsigned int& /*status*/, bool /*ack*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool setRegisterMulti(unsigned short /*count*/, unsigned long* /*addresses*/, unsigned long* /*values*/,
                                  unsigned int& /*status*/, unsigned short* /*errorIndex*/, bool /*ack*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool getRegister(unsigned long /*address*/, unsigned long* /*value*/, unsigned int& /*status*/,
                             bool /*ack*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool getRegisterMulti(unsigned short /*count*/, unsigned long* /*addresses*/, unsigned long* /*values*/,
                                  unsigned int& /*status*/, unsigned short* /*errorIndex*/, bool /*ack*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool readMemory(unsigned char* /*buffer*/, unsigned long /*address*/, unsigned int& /*length*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool writeMemory(unsigned char* /*data*/, unsigned long /*address*/, unsigned int& /*length*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool attachState(StateProc /*proc*/) { return Detail::tlNotSupported(); }
    virtual bool detachState(StateProc /*proc*/, bool /*wait*/) { return Detail::tlNotSupported(); }
    virtual bool attachEvent(EventProc /*proc*/) { return Detail::tlNotSupported(); }
    virtual bool detachEvent(EventProc /*proc*/, bool /*wait*/) { return Detail::tlNotSupported(); }
    virtual bool attachStreamEvent(StreamEventProc /*proc*/) { return Detail::tlNotSupported(); }
    virtual bool detachStreamEvent(StreamEventProc /*proc*/, bool /*wait*/) { return Detail::tlNotSupported(); }
    // Binds a stream made by the stream factory to this device and opens its channel.
    virtual bool openStreamChannel(Component::TComPtr<ITLStream>& /*stream*/, unsigned short /*channel*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool closeStreamChannel(const Component::TComPtr<ITLStream>& /*stream*/)
    {
        return Detail::tlNotSupported();
    }
    // The buffer stays the device's.
    virtual bool downLoadXML(unsigned char** /*buffer*/, unsigned int& /*length*/, Infra::CString& /*fileName*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool getType(ECameraType& /*type*/) { return Detail::tlNotSupported(); }
    // Bytes read or written; 0 without touching the last error when not provided.
    virtual unsigned long readUserPrivateData(void* /*buffer*/, unsigned long /*count*/) { return 0; }
    virtual unsigned long writeUserPrivateData(const void* /*data*/, unsigned long /*count*/) { return 0; }
    virtual bool setBadPointInfo(const Infra::TVector<SBadPointInfo>& /*points*/) { return Detail::tlNotSupported(); }
    virtual bool recordLogSwitch(unsigned char /*on*/) { return Detail::tlNotSupported(); }
    virtual bool getRecordLogInfo(unsigned int /*size*/, unsigned char** /*buffer*/, unsigned int& /*length*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool recordLogCmd(const Infra::CString& /*command*/) { return Detail::tlNotSupported(); }
    virtual bool getAccessPermission(ECameraAccessPermission& /*permission*/) { return Detail::tlNotSupported(); }
    // Replaces the device's record.
    virtual bool setInformation(const CTLInfo& /*info*/) { return Detail::tlNotSupported(); }

    virtual bool rev_func1() { return Detail::tlNotSupported(); }
};
static_assert(sizeof(ITLDevice::SBadPointInfo) == 128, "bad-point record layout");

}  // namespace QXGenTL
}  // namespace Vorna
