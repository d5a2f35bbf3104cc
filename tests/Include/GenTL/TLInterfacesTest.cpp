// The five transport-layer interfaces: every operation sits in its slot, and every operation a
// technology leaves out fails as not supported without touching its arguments.
#include "GenTL/TLDevice.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"
#include "GenTL/TLSystem.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

namespace {

using namespace Vorna::QXGenTL;
using Vorna::Component::TComPtr;
using Vorna::Infra::CVersion;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset of its vtable entry,
// and the two destructor entries come first, so this is the slot number as the interfaces count it.
template <class TMember>
long slotOf(TMember member)
{
    // Under this ABI the pointer is a function word followed by an adjustment of the object
    // address. A different size would mean a different layout, and the decoding below would be
    // meaningless, so the build stops instead.
    static_assert(sizeof(TMember) == 2 * sizeof(uintptr_t), "a member-function pointer of two words");
    uintptr_t words[2];
    // Copying the bytes is the defined way to look at the representation; a member pointer can't
    // be cast to an integer. Only the first word is used.
    std::memcpy(words, &member, sizeof(words));
    // A non-virtual member stores its plain function address here, which has the low bit clear.
    if ((words[0] & 1) == 0)
        return -1;  // not virtual
    // With pointers of 8 bytes, the operation in slot 6 is stored as 1 + 6 * 8 = 49, and (49 - 1)
    // / 8 gives 6 back.
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// One row of the slot table: the qualified name for the failure trace, the slot read from the
// member pointer and the slot it must have.
struct SSlot
{
    const char* name;
    // Is -1 for an operation that isn't virtual, which matches no expected slot and so fails the
    // row.
    long slot;
    long expected;
};

// Uses a non-fatal check, so one run lists all the operations that moved and not just the first.
void expectSlots(const std::vector<SSlot>& slots)
{
    for (const SSlot& s : slots) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.slot, s.expected);
    }
}

// Builds a row from a class, a member name and a slot, turning the first two into the trace text.
// The member must not be overloaded, since taking its address would then be ambiguous to the
// template.
#define SLOT(Class, name, expected)                                                                                    \
    SSlot                                                                                                              \
    {                                                                                                                  \
#Class "::" #name, slotOf(&Class::name), expected                                                              \
    }

// Slot numbers are a binary contract: a caller built against one order calls by position, so
// inserting, removing or reordering a virtual operation would send it to a different function. New
// expectations belong here only when that contract is meant to change.
TEST(TLInterfacesTest, EveryOperationSitsInItsSlot)
{
    // Slots 0 and 1 are the destructor entries, and each interface's own operations start at 6,
    // after the four common ones listed for ITLSystem. For the rev_func runs the two ends are
    // pinned: in ITLSystem, 30 at slot 8 and 1 at slot 37 leave room for exactly thirty entries,
    // so adding or dropping one in between moves rev_func1.
    expectSlots({
        SLOT(ITLSystem, destroy, 2),
        SLOT(ITLSystem, getVersion, 3),
        SLOT(ITLSystem, addRef, 4),
        SLOT(ITLSystem, release, 5),
        SLOT(ITLSystem, initSystem, 6),
        SLOT(ITLSystem, unInitSystem, 7),
        SLOT(ITLSystem, rev_func30, 8),
        SLOT(ITLSystem, rev_func1, 37),
        SLOT(ITLSystem::IFactory, clsid, 2),
        SLOT(ITLSystem::IFactory, instance, 3),

        SLOT(ITLInterface, discoveryDeviceList, 6),
        SLOT(ITLInterface, getInformation, 7),
        SLOT(ITLInterface, getDeviceList, 8),
        SLOT(ITLInterface, getName, 9),
        SLOT(ITLInterface, setInformation, 10),
        SLOT(ITLInterface, rev_func26, 11),
        SLOT(ITLInterface, rev_func1, 36),
        SLOT(ITLInterface::IFactory, instance, 3),

        SLOT(ITLDevice, getName, 6),
        SLOT(ITLDevice, getInformation, 7),
        SLOT(ITLDevice, forceIpAddress, 8),
        SLOT(ITLDevice, openMessageChannel, 9),
        SLOT(ITLDevice, closeMessageChannel, 10),
        SLOT(ITLDevice, connect, 11),
        SLOT(ITLDevice, disConnect, 12),
        SLOT(ITLDevice, isConnected, 13),
        SLOT(ITLDevice, setHeartbeatIntervel, 14),
        SLOT(ITLDevice, getHeartbeatIntervel, 15),
        SLOT(ITLDevice, setAnswerTimeout, 16),
        SLOT(ITLDevice, getAnswerTimeout, 17),
        SLOT(ITLDevice, setRegister, 18),
        SLOT(ITLDevice, setRegisterMulti, 19),
        SLOT(ITLDevice, getRegister, 20),
        SLOT(ITLDevice, getRegisterMulti, 21),
        SLOT(ITLDevice, readMemory, 22),
        SLOT(ITLDevice, writeMemory, 23),
        SLOT(ITLDevice, attachState, 24),
        SLOT(ITLDevice, detachState, 25),
        SLOT(ITLDevice, attachEvent, 26),
        SLOT(ITLDevice, detachEvent, 27),
        SLOT(ITLDevice, attachStreamEvent, 28),
        SLOT(ITLDevice, detachStreamEvent, 29),
        SLOT(ITLDevice, openStreamChannel, 30),
        SLOT(ITLDevice, closeStreamChannel, 31),
        SLOT(ITLDevice, downLoadXML, 32),
        SLOT(ITLDevice, getType, 33),
        SLOT(ITLDevice, readUserPrivateData, 34),
        SLOT(ITLDevice, writeUserPrivateData, 35),
        SLOT(ITLDevice, setBadPointInfo, 36),
        SLOT(ITLDevice, recordLogSwitch, 37),
        SLOT(ITLDevice, getRecordLogInfo, 38),
        SLOT(ITLDevice, recordLogCmd, 39),
        SLOT(ITLDevice, getAccessPermission, 40),
        SLOT(ITLDevice, setInformation, 41),
        SLOT(ITLDevice, rev_func1, 42),
        SLOT(ITLDevice::IFactory, create, 3),

        SLOT(ITLStream, acquisitionStart, 6),
        SLOT(ITLStream, acquisitionStop, 7),
        SLOT(ITLStream, setPayloadSize, 8),
        SLOT(ITLStream, getQueuedBufferMax, 9),
        SLOT(ITLStream, queueBuffer, 10),
        SLOT(ITLStream, getNextBuffer, 11),
        SLOT(ITLStream, getLostFrameCount, 12),
        SLOT(ITLStream, setBufferCount, 13),
        SLOT(ITLStream, setInterPacketTimeout, 14),
        SLOT(ITLStream, setSingleResendMaxPacketNum, 15),
        SLOT(ITLStream, setMaxLostPacketNum, 16),
        SLOT(ITLStream, setMaxResendRequestRetryByPacket, 17),
        SLOT(ITLStream, getStatisticsInfo, 18),
        SLOT(ITLStream, resetStatisticsInfo, 19),
        SLOT(ITLStream, clearFrameBuffer, 20),
        SLOT(ITLStream, setUrbTransfer, 21),
        SLOT(ITLStream, setBoardConfig, 22),
        SLOT(ITLStream, setBoardConfigEx, 23),
        SLOT(ITLStream, getParamValue, 24),
        SLOT(ITLStream, setParamValue, 25),
        SLOT(ITLStream, setImageProcessInfo, 26),
        SLOT(ITLStream, syncImageProcessInfo, 27),
        SLOT(ITLStream, rev_func10, 28),
        SLOT(ITLStream, rev_func1, 37),
        SLOT(ITLStream::IFactory, create, 3),

        SLOT(ITLFrameBuffer, getImage, 6),
        SLOT(ITLFrameBuffer, getFrameStatus, 7),
        SLOT(ITLFrameBuffer, getImageTimeStamp, 8),
        SLOT(ITLFrameBuffer, getBlockId, 9),
        SLOT(ITLFrameBuffer, getPayLoadType, 10),
        SLOT(ITLFrameBuffer, allocDataMem, 11),
        SLOT(ITLFrameBuffer, freeDataMem, 12),
        SLOT(ITLFrameBuffer, getImageSize, 13),
        SLOT(ITLFrameBuffer, getChunDataCount, 14),
        SLOT(ITLFrameBuffer, getChunkDataByIndex, 15),
        SLOT(ITLFrameBuffer, getImageWidth, 16),
        SLOT(ITLFrameBuffer, getImageHeight, 17),
        SLOT(ITLFrameBuffer, getChunkLen, 18),
        SLOT(ITLFrameBuffer, getPaddingX, 19),
        SLOT(ITLFrameBuffer, getPaddingY, 20),
        SLOT(ITLFrameBuffer, getImageFormat, 21),
        SLOT(ITLFrameBuffer, getRecvFrameTime, 22),
        SLOT(ITLFrameBuffer, rev_func15, 23),
        SLOT(ITLFrameBuffer, rev_func1, 37),
        SLOT(ITLFrameBuffer::IFactory, create, 3),
    });
}

// One version for all the bare classes; its name is what the factory test reads back through the
// interface.
CVersion bareVersion()
{
    return CVersion("bare", 0, 0, 1, "", "Mar 31 2022");
}

// Implementations with nothing but the pure operations: what a technology inherits.
class CBareSystem : public ITLSystem
{
public:
    // Does nothing because the bare objects are locals or a function static, which must not be
    // deleted.
    void destroy() override {}
    CVersion getVersion() override { return bareVersion(); }
};

// This interface has five more operations that need a body. They return true, so they are not part
// of the not-supported table; its two rows for this class are reserved operations that the class
// inherits.
class CBareInterface : public ITLInterface
{
public:
    void destroy() override {}
    CVersion getVersion() override { return bareVersion(); }
    bool discoveryDeviceList() override { return true; }
    bool getInformation(CTLInfo&) override { return true; }
    bool getDeviceList(std::vector<CTLInfo>&) override { return true; }
    std::string getName() override { return "bare"; }
    bool setInformation(const CTLInfo&) override { return true; }
};

// Only the name and the information need a body here. Connecting, register access, events and the
// rest come from the interface's defaults, which is what the table below exercises. It also serves
// as the base of the heap device used by the factory test.
class CBareDevice : public ITLDevice
{
public:
    void destroy() override {}
    CVersion getVersion() override { return bareVersion(); }
    std::string getName() override { return "bare"; }
    bool getInformation(CTLInfo&) override { return true; }
};

// Adds nothing beyond destruction and version, so each stream operation called on it is the
// inherited default.
class CBareStream : public ITLStream
{
public:
    void destroy() override {}
    CVersion getVersion() override { return bareVersion(); }
};

// As with the stream, all the image and chunk getters called on it are inherited defaults.
class CBareFrameBuffer : public ITLFrameBuffer
{
public:
    void destroy() override {}
    CVersion getVersion() override { return bareVersion(); }
};

// A named call to one default operation.
struct SDefault
{
    const char* name;
    // Wrapping the call hides its signature, so operations with different arguments fit one table.
    // It returns the operation's own result, and true means the test fails.
    std::function<bool()> call;
};

// Makes each call and requires both signs of an operation left out: a false result and the error
// code 0x10030010.
void expectNotSupported(const std::vector<SDefault>& calls)
{
    for (const SDefault& c : calls) {
        SCOPED_TRACE(c.name);
        // Without this reset, the code left by the previous row would satisfy the check even if
        // this operation set none.
        setLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(getLastError(), 0x10030010);
    }
}

// Calls the inherited defaults with preset arguments, then checks the arguments once at the end. A
// changed value therefore shows that some operation wrote to it but doesn't name the one.
TEST(TLInterfacesTest, LeftOutOperationsFailAsNotSupportedAndLeaveTheirArguments)
{
    CBareSystem system;
    CBareInterface iface;
    CBareDevice device;
    CBareStream stream;
    CBareFrameBuffer buffer;

    // The integer presets are nonzero and differ from one another, so an output that was zeroed or
    // overwritten shows up in the checks after the table.
    unsigned short ms = 7;
    unsigned int status = 9, length = 11, count = 13;
    unsigned long value = 15;
    // Null on purpose: the memory operations get it as their buffer, so a default that
    // dereferenced it would crash. Others get its address, and it must still be null afterwards.
    unsigned char* bytes = nullptr;
    Vorna::Infra::CString text("kept");
    // The undefined value is preset for the type and the permission, so a default that reported a
    // real type or permission would be noticed.
    ITLDevice::ECameraType type = ITLDevice::eCameraTypeUndefined;
    ITLDevice::ECameraAccessPermission permission = ITLDevice::eAccessPermissionUndefined;
    // The structures are zeroed and then given one nonzero field, which acts as the marker that
    // must survive.
    StreamStatisticsInfo stats{};
    stats.type = 1;
    SChunkDataInfo chunk{};
    chunk.chunkId = 17;
    // Empty pointers go to the stream and buffer operations, so a default may not rely on having
    // an object.
    TComPtr<ITLStream> noStream;
    TComPtr<ITLFrameBuffer> noBuffer;
    ImageProcessInfo process{};
    process.width = 640;
    ITLInterface::_InterfaceInfo board{};
    board.value1 = 3;

    // The lambdas capture by reference, so the operations work on the variables above and not on
    // copies. Nothing runs while the table is built; expectNotSupported makes the calls before
    // this statement ends, while the table is still alive.
    expectNotSupported({
        {"system initSystem", [&] { return system.initSystem(); }},
        {"system unInitSystem", [&] { return system.unInitSystem(); }},
        {"system rev_func30", [&] { return system.rev_func30(); }},
        {"system rev_func1", [&] { return system.rev_func1(); }},
        {"interface rev_func26", [&] { return iface.rev_func26(); }},
        {"interface rev_func1", [&] { return iface.rev_func1(); }},
        {"forceIpAddress", [&] { return device.forceIpAddress("10.0.0.2", "255.0.0.0", "10.0.0.1"); }},
        {"openMessageChannel", [&] { return device.openMessageChannel(0); }},
        {"closeMessageChannel", [&] { return device.closeMessageChannel(0); }},
        {"connect", [&] { return device.connect(); }},
        {"disConnect", [&] { return device.disConnect(); }},
        {"isConnected", [&] { return device.isConnected(true); }},
        {"setHeartbeatIntervel", [&] { return device.setHeartbeatIntervel(1000); }},
        {"getHeartbeatIntervel", [&] { return device.getHeartbeatIntervel(ms); }},
        {"setAnswerTimeout", [&] { return device.setAnswerTimeout(500); }},
        {"getAnswerTimeout", [&] { return device.getAnswerTimeout(ms); }},
        {"setRegister", [&] { return device.setRegister(0x938, 1000, status, true); }},
        {"setRegisterMulti", [&] { return device.setRegisterMulti(1, &value, &value, status, &ms, true); }},
        {"getRegister", [&] { return device.getRegister(0x938, &value, status, true); }},
        {"getRegisterMulti", [&] { return device.getRegisterMulti(1, &value, &value, status, &ms, true); }},
        {"readMemory", [&] { return device.readMemory(bytes, 0x200, length); }},
        {"writeMemory", [&] { return device.writeMemory(bytes, 0x200, length); }},
        {"attachState", [&] { return device.attachState(ITLDevice::StateProc()); }},
        {"detachState", [&] { return device.detachState(ITLDevice::StateProc(), true); }},
        {"attachEvent", [&] { return device.attachEvent(ITLDevice::EventProc()); }},
        {"detachEvent", [&] { return device.detachEvent(ITLDevice::EventProc(), true); }},
        {"attachStreamEvent", [&] { return device.attachStreamEvent(ITLDevice::StreamEventProc()); }},
        {"detachStreamEvent", [&] { return device.detachStreamEvent(ITLDevice::StreamEventProc(), true); }},
        {"openStreamChannel", [&] { return device.openStreamChannel(noStream, 0); }},
        {"closeStreamChannel", [&] { return device.closeStreamChannel(noStream); }},
        {"downLoadXML", [&] { return device.downLoadXML(&bytes, length, text); }},
        {"getType", [&] { return device.getType(type); }},
        {"setBadPointInfo", [&] { return device.setBadPointInfo(Vorna::Infra::TVector<ITLDevice::SBadPointInfo>()); }},
        {"recordLogSwitch", [&] { return device.recordLogSwitch(1); }},
        {"getRecordLogInfo", [&] { return device.getRecordLogInfo(64, &bytes, length); }},
        {"recordLogCmd", [&] { return device.recordLogCmd(text); }},
        {"getAccessPermission", [&] { return device.getAccessPermission(permission); }},
        {"setInformation", [&] { return device.setInformation(CTLInfo()); }},
        {"device rev_func1", [&] { return device.rev_func1(); }},
        {"acquisitionStart", [&] { return stream.acquisitionStart(ITLStream::grabStrategySequential); }},
        {"acquisitionStop", [&] { return stream.acquisitionStop(); }},
        {"setPayloadSize", [&] { return stream.setPayloadSize(1024); }},
        {"getQueuedBufferMax", [&] { return stream.getQueuedBufferMax(&count); }},
        {"queueBuffer", [&] { return stream.queueBuffer(noBuffer); }},
        {"getNextBuffer", [&] { return stream.getNextBuffer(noBuffer, 0); }},
        {"getLostFrameCount", [&] { return stream.getLostFrameCount(&count); }},
        {"setBufferCount", [&] { return stream.setBufferCount(8); }},
        {"setInterPacketTimeout", [&] { return stream.setInterPacketTimeout(1); }},
        {"setSingleResendMaxPacketNum", [&] { return stream.setSingleResendMaxPacketNum(1); }},
        {"setMaxLostPacketNum", [&] { return stream.setMaxLostPacketNum(1); }},
        {"setMaxResendRequestRetryByPacket", [&] { return stream.setMaxResendRequestRetryByPacket(1); }},
        {"getStatisticsInfo", [&] { return stream.getStatisticsInfo(stats); }},
        {"resetStatisticsInfo", [&] { return stream.resetStatisticsInfo(); }},
        {"clearFrameBuffer", [&] { return stream.clearFrameBuffer(); }},
        {"setUrbTransfer", [&] { return stream.setUrbTransfer(1, 2); }},
        {"setBoardConfig", [&] { return stream.setBoardConfig(1, 2, text); }},
        {"setBoardConfigEx", [&] { return stream.setBoardConfigEx(ITLInterface::eInterfaceTypeUndefined, board); }},
        {"getParamValue", [&] { return stream.getParamValue(1, count); }},
        {"setParamValue", [&] { return stream.setParamValue(1, 2); }},
        {"setImageProcessInfo", [&] { return stream.setImageProcessInfo(process); }},
        {"syncImageProcessInfo", [&] { return stream.syncImageProcessInfo(noBuffer); }},
        {"stream rev_func10", [&] { return stream.rev_func10(); }},
        {"stream rev_func1", [&] { return stream.rev_func1(); }},
        {"getImage", [&] { return buffer.getImage(bytes); }},
        {"getFrameStatus", [&] { return buffer.getFrameStatus(&status); }},
        {"getImageTimeStamp", [&] { return buffer.getImageTimeStamp(&value); }},
        {"getBlockId", [&] { return buffer.getBlockId(&value); }},
        {"getPayLoadType",
         [&] {
             // This operation takes an int, which none of the shared variables is, so the row has
             // its own. A write turns the result true and fails the row just as a successful
             // return would.
             int payloadType = 5;
             return buffer.getPayLoadType(&payloadType) || payloadType != 5;
         }},
        {"allocDataMem", [&] { return buffer.allocDataMem(64); }},
        {"freeDataMem", [&] { return buffer.freeDataMem(); }},
        {"getImageSize", [&] { return buffer.getImageSize(length); }},
        {"getChunDataCount", [&] { return buffer.getChunDataCount(count); }},
        {"getChunkDataByIndex", [&] { return buffer.getChunkDataByIndex(0, chunk); }},
        {"getImageWidth", [&] { return buffer.getImageWidth(length); }},
        {"getImageHeight", [&] { return buffer.getImageHeight(length); }},
        {"getChunkLen", [&] { return buffer.getChunkLen(length); }},
        {"getPaddingX", [&] { return buffer.getPaddingX(length); }},
        {"getPaddingY", [&] { return buffer.getPaddingY(length); }},
        {"getImageFormat", [&] { return buffer.getImageFormat(length); }},
        {"getRecvFrameTime", [&] { return buffer.getRecvFrameTime(length); }},
        {"buffer rev_func15", [&] { return buffer.rev_func15(); }},
        {"buffer rev_func1", [&] { return buffer.rev_func1(); }},
    });
    // From here on each preset is compared with its starting value.
    EXPECT_EQ(ms, 7);
    EXPECT_EQ(status, 9u);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(count, 13u);
    EXPECT_EQ(value, 15u);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(type, ITLDevice::eCameraTypeUndefined) << "a preset 255 stays";
    EXPECT_EQ(permission, ITLDevice::eAccessPermissionUndefined);
    EXPECT_EQ(stats.type, 1u);
    EXPECT_EQ(chunk.chunkId, 17u);
    EXPECT_EQ(process.width, 640u);
    EXPECT_EQ(board.value1, 3);

    // the user-data defaults fail by their count and leave the error code alone
    unsigned char data[4] = {1, 2, 3, 4};
    // These two return a number of bytes and not a bool, so they can't go in the table. The
    // nonzero preset tells an untouched error code from one that was set or cleared.
    setLastError(1234);
    EXPECT_EQ(device.readUserPrivateData(data, sizeof(data)), 0u);
    EXPECT_EQ(device.writeUserPrivateData(data, sizeof(data)), 0u);
    EXPECT_EQ(getLastError(), 1234);
    EXPECT_EQ(data[0], 1);
}

// A technology registers a factory per interface name under its class id; callers find it there, cast it
// to the interface's factory type and create (the four steps every caller takes).
class CBareSystemFactory : public ITLSystem::IFactory
{
public:
    // Both factories use this same class id; the interface name given at registration is what
    // keeps them apart.
    const char* clsid() override { return "BareVision"; }
    ITLSystem* instance() override
    {
        // Created on the first call and returned by each later one, which gives the single shared
        // object the test expects. The factory keeps ownership, so callers must not delete it.
        static CBareSystem s_system;
        return &s_system;
    }
};

// Deletes itself when destroyed, so it must be created with new and not touched after destroy().
// The other operations are those of the bare device.
class CHeapDevice : public CBareDevice
{
public:
    void destroy() override { delete this; }
};

class CBareDeviceFactory : public ITLDevice::IFactory
{
public:
    const char* clsid() override { return "BareVision"; }
    // Makes a new device on each call and ignores both arguments. Nothing is kept here, so the
    // device lives until its destroy() is called.
    ITLDevice* create(const CTLInfo&, const TComPtr<ITLInterface>&) override { return new CHeapDevice; }
};

// Finds the factory, casts it, creates the device and wraps it in a pointer. Returns an empty
// pointer when no factory of the right type is found.
TComPtr<ITLDevice> createDevice()
{
    using Vorna::Component::Detail::CComponentHelper;
    // Passed to the factory lookup and then stored with the device in the returned pointer, so it
    // has to outlive the lookup call.
    Vorna::Component::IClient* client = nullptr;
    // The lookup goes by names alone, so the cast is what confirms the type. It gives null for a
    // factory of another interface, which keeps create() from being called on the wrong object.
    auto* factory = dynamic_cast<ITLDevice::IFactory*>(CComponentHelper::getComponentFactory(
        ITLDevice::interfaceName(), "BareVision", Vorna::Infra::CString(), client));
    if (factory == nullptr)
        return TComPtr<ITLDevice>();
    // The created device passes through makeComponentObject before use, and its result has to be
    // cast back to the device interface.
    auto* device = dynamic_cast<ITLDevice*>(
        CComponentHelper::makeComponentObject(factory->create(CTLInfo(), TComPtr<ITLInterface>())));
    return TComPtr<ITLDevice>(device, client);
}

// Registers both factories, compares the shared system with devices made per call, then puts a
// factory of the wrong type under the device's name and finally unregisters. The order matters:
// devices can be created only before the wrong factory is registered.
TEST(TLInterfacesTest, FactoriesAreFoundByInterfaceNameAndClassId)
{
    CBareSystemFactory systemFactory;
    CBareDeviceFactory deviceFactory;
    systemFactory.registerFactory(ITLSystem::interfaceName());
    deviceFactory.registerFactory(ITLDevice::interfaceName());

    // Two separate lookups, held at the same time, so the address comparison below is between live
    // pointers.
    const TComPtr<ITLSystem> first = Vorna::Component::getComponentInstance<ITLSystem>("BareVision", "");
    const TComPtr<ITLSystem> second = Vorna::Component::getComponentInstance<ITLSystem>("BareVision", "");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get()) << "one system object per technology";
    EXPECT_STREQ(first->getVersion().getName(), "bare");

    // Both devices are kept alive together; otherwise the second could reuse the first one's
    // address and the inequality would prove nothing.
    const TComPtr<ITLDevice> a = createDevice();
    const TComPtr<ITLDevice> b = createDevice();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get()) << "every create makes a new device";
    // The pointer returned by createDevice is the sole holder, so wrapping the device must count
    // it exactly once.
    EXPECT_EQ(Vorna::Component::getRefCount(a.get()), 1);

    // a factory of another type under the device's name gives no device
    CBareSystemFactory wrongType;
    // It has the same class id and interface name as deviceFactory, which is still registered. The
    // empty result below comes from the failed cast in createDevice.
    wrongType.registerFactory(ITLDevice::interfaceName());
    EXPECT_FALSE(createDevice());

    systemFactory.unregisterFactory(ITLSystem::interfaceName());
    deviceFactory.unregisterFactory(ITLDevice::interfaceName());
    // The same lookup succeeded above, so an empty pointer now shows that unregistering removed
    // the entry.
    EXPECT_FALSE(Vorna::Component::getComponentInstance<ITLSystem>("BareVision", ""));
}

}  // namespace
