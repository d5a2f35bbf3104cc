// Registration of the USB3 Vision transport and its system object: five factories under "USB3Vision",
// once however often the entry runs; one system object that its reference count never deletes, whose
// start-up logs the versions of the kernel module's interface; the other four factories make objects
// whose operations keep the interfaces' defaults.
#include "U3VStack/Src/U3VComponent.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Component/Component.h>
#include <Infra/Error.h>
#include <Infra/String.h>

#include "GenTL/TLCommon.h"
#include "GenTL/TLDevice.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"
#include "GenTL/TLSystem.h"
#include "Support/LogCapture.h"
#include "Support/UsbFixture.h"
#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::ClassID;
using Component::IFactoryUnknown;
using Component::TComPtr;
using Component::Detail::CComponentHelper;

// The registration test walks this list by index, in step with the factories it stored, so the
// order must not change between its two loops.
const char* const kInterfaceNames[] = {"QXGenTL::System", "QXGenTL::Interface", "QXGenTL::Device", "QXGenTL::Stream",
                                       "QXGenTL::FrameBuffer"};

// Gives null both when no factory is registered under the name and when it is not a TFactory,
// since dynamic_cast passes a null pointer through. Callers check before they use it.
template <class TFactory>
TFactory* factoryOf(const char* interfaceName)
{
    Component::IClient* client = nullptr;
    IFactoryUnknown* found =
        CComponentHelper::getComponentFactory(interfaceName, "USB3Vision", Infra::CString(), client);
    return dynamic_cast<TFactory*>(found);
}

// For objects from a factory's create(), which are new on each call. Shared interface objects from
// instance() go through makeComponentInstance() instead. An object of another type comes back as
// an empty pointer.
template <class T>
TComPtr<T> own(Component::IUnknown* made)
{
    return TComPtr<T>(dynamic_cast<T*>(CComponentHelper::makeComponentObject(made)), nullptr);
}

// The two records that must give different interfaces differ in DriverKey alone, so that entry is
// what tells controllers apart here.
CTLInfo controller(const char* key)
{
    CTLInfo info;
    info.addMeta("Description", "xHCI Host Controller");
    info.addMeta("DriverKey", key);
    return info;
}

TEST(CU3VSystemTest, RegistrationFilesFiveFactoriesOnceAndASecondChangesNothing)
{
    initUSB3VisionComponentLibrary();
    // Keeps the factory addresses found after the first call; equal addresses after the second
    // show that no factory was replaced.
    std::vector<IFactoryUnknown*> first;
    for (const char* name : kInterfaceNames)
        first.push_back(factoryOf<IFactoryUnknown>(name));
    initUSB3VisionComponentLibrary();
    for (size_t i = 0; i < first.size(); ++i) {
        const char* name = kInterfaceNames[i];
        SCOPED_TRACE(name);
        const std::vector<std::string> ids = ClassID::getClassIDs(name);
        // A registration that ran twice would list the id twice and give 2.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "USB3Vision"), 1);
        // ASSERT, because the next check calls through this pointer.
        ASSERT_NE(first[i], nullptr);
        EXPECT_STREQ(first[i]->clsid(), "USB3Vision");
        EXPECT_EQ(factoryOf<IFactoryUnknown>(name), first[i]) << "the second call registered nothing anew";
    }
}

TEST(CU3VSystemTest, TheSystemObjectIsOneAndOutlivesItsReferences)
{
    initUSB3VisionComponentLibrary();
    TComPtr<ITLSystem> first = Component::getComponentInstance<ITLSystem>("USB3Vision", Infra::CString());
    TComPtr<ITLSystem> second = Component::getComponentInstance<ITLSystem>("USB3Vision", Infra::CString());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    const Infra::CVersion version = first->getVersion();
    EXPECT_STREQ(version.getName(), "USB3VisionSystem");
    EXPECT_EQ(version.getMajor(), 0);
    EXPECT_EQ(version.getMinor(), 0);
    EXPECT_EQ(version.getRevision(), 1);
    EXPECT_EQ(version.getDate().year, 2022);
    EXPECT_EQ(version.getDate().month, 3);
    EXPECT_EQ(version.getDate().day, 31);
    // Uninitialising must leave the object itself alive; the rest of the test goes on using it.
    EXPECT_TRUE(first->unInitSystem());
    // A plain pointer holds no reference, so after the two resets the test owns none and an
    // ordinary counted object would be gone.
    ITLSystem* object = first.get();
    first.reset();
    second.reset();
    // The temporary reference taken here ends with the statement, so the count drops once more
    // before the object is used through the plain pointer.
    EXPECT_EQ(Component::getComponentInstance<ITLSystem>("USB3Vision", Infra::CString()).get(), object);
    EXPECT_STREQ(object->getVersion().getName(), "USB3VisionSystem");
}

TEST(CU3VSystemTest, StartUpLogsTheInterfaceAndModuleVersionsAndSucceedsWithOrWithoutTheModule)
{
    initUSB3VisionComponentLibrary();
    TComPtr<ITLSystem> system = Component::getComponentInstance<ITLSystem>("USB3Vision", Infra::CString());
    ASSERT_TRUE(system);
    // modulesFile decides whether the tree has a module list at all, loaded whether the module
    // stands in it. A missing list and a list without the module must give the same line.
    const struct
    {
        const char* name;
        bool modulesFile;
        bool loaded;
        const char* line;
    } rows[] = {
        {"no module list", false, false, "u3v driver initializes, u3v user:[2.0.0.157609], u3v kernel:[not loaded]"},
        {"a list without the module", true, false,
         "u3v driver initializes, u3v user:[2.0.0.157609], u3v kernel:[not loaded]"},
        {"the module loaded", true, true, "u3v driver initializes, u3v user:[2.0.0.157609], u3v kernel:[2.0.0.157609]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dadad::Test::CUsbFixture tree;
        ASSERT_TRUE(tree.ok());
        if (row.modulesFile)
            tree.modules(row.loaded);
        // Set before initSystem(), so that the start-up looks into this row's tree and not at the
        // machine the test runs on.
        CU3VSettings::setHostRoot(tree.hostRoot());
        // Created just before the call, so the count below covers this start-up alone. The same
        // system object is initialised three times and has to log its line on each.
        Dadad::Test::CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
        EXPECT_TRUE(system->initSystem());
        // The setting is static and would outlast the tree, which goes at the end of this turn, so
        // the default root is restored before the next row or test.
        CU3VSettings::setHostRoot(HostFs::CHostRoot());
        EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_DETAIL, row.line), 1u) << log.dump();
    }
}

TEST(CU3VSystemTest, ReservedSlotsOfTheSystemFailWithTheDefaultError)
{
    initUSB3VisionComponentLibrary();
    TComPtr<ITLSystem> system = Component::getComponentInstance<ITLSystem>("USB3Vision", Infra::CString());
    ASSERT_TRUE(system);
    // Cleared first, so that the code read afterwards comes from this call and is not left over
    // from an earlier one.
    Infra::setLastError(0);
    EXPECT_FALSE(system->rev_func30());
    EXPECT_EQ(Infra::getLastError(), kTLNotSupported);
    Infra::setLastError(0);
    EXPECT_FALSE(system->rev_func1());
    EXPECT_EQ(Infra::getLastError(), kTLNotSupported);
}

TEST(CU3VSystemTest, InterfacesAreOnePerControllerRecordAndDevicesNewOnEveryCall)
{
    initUSB3VisionComponentLibrary();
    auto* interfaces = factoryOf<ITLInterface::IFactory>(ITLInterface::interfaceName());
    ASSERT_NE(interfaces, nullptr);
    // Turns a controller record into a counted interface reference; equal records are expected to
    // lead to the same object.
    auto instance = [interfaces](const CTLInfo& info) {
        return TComPtr<ITLInterface>(
            dynamic_cast<ITLInterface*>(CComponentHelper::makeComponentInstance(interfaces->instance(info))), nullptr);
    };
    // The first two keys are equal and the third differs in one digit, so the comparisons below
    // expect one object for the pair and another for the third.
    const TComPtr<ITLInterface> bus1 = instance(controller("[1d6b:0003]-[1:1]"));
    const TComPtr<ITLInterface> bus1Again = instance(controller("[1d6b:0003]-[1:1]"));
    const TComPtr<ITLInterface> bus2 = instance(controller("[1d6b:0003]-[2:1]"));
    ASSERT_TRUE(bus1 && bus2);
    EXPECT_EQ(bus1.get(), bus1Again.get());
    EXPECT_NE(bus1.get(), bus2.get());
    EXPECT_STREQ(bus1->getVersion().getName(), "USB3VisionInterface");

    auto* devices = factoryOf<ITLDevice::IFactory>(ITLDevice::interfaceName());
    ASSERT_NE(devices, nullptr);
    // Both calls pass the same empty record and the same host, so nothing but the call itself can
    // account for two different objects.
    const TComPtr<ITLDevice> one = own<ITLDevice>(devices->create(CTLInfo(), bus1));
    const TComPtr<ITLDevice> two = own<ITLDevice>(devices->create(CTLInfo(), bus1));
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.get(), two.get());
    EXPECT_STREQ(one->getVersion().getName(), "USB3VisionDevice");
}

TEST(CU3VSystemTest, TheOtherFactoriesMakeObjectsThatKeepTheDefaultsOfTheirInterfaces)
{
    initUSB3VisionComponentLibrary();
    auto* interfaces = factoryOf<ITLInterface::IFactory>(ITLInterface::interfaceName());
    auto* devices = factoryOf<ITLDevice::IFactory>(ITLDevice::interfaceName());
    auto* streams = factoryOf<ITLStream::IFactory>(ITLStream::interfaceName());
    auto* buffers = factoryOf<ITLFrameBuffer::IFactory>(ITLFrameBuffer::interfaceName());
    ASSERT_TRUE(interfaces != nullptr && devices != nullptr && streams != nullptr && buffers != nullptr);
    // The key can be arbitrary here; the interface serves as the host that the device and the
    // frame buffer are created with.
    const TComPtr<ITLInterface> host(
        dynamic_cast<ITLInterface*>(CComponentHelper::makeComponentInstance(interfaces->instance(controller("k")))),
        nullptr);
    const TComPtr<ITLDevice> device = own<ITLDevice>(devices->create(CTLInfo(), host));
    const TComPtr<ITLStream> stream = own<ITLStream>(streams->create(0));
    const TComPtr<ITLFrameBuffer> buffer = own<ITLFrameBuffer>(buffers->create(host));
    ASSERT_TRUE(host && device && stream && buffer);
    EXPECT_STREQ(stream->getVersion().getName(), "USB3VisionStream");

    CTLInfo info;
    unsigned int count = 0;
    unsigned char* image = nullptr;
    // The calls run while this table is being filled, in the order written, and the loop
    // afterwards merely reports their results. The objects are fresh: no connect has succeeded and
    // no buffer has been queued.
    const struct
    {
        const char* name;
        bool result;
    } calls[] = {
        {"device connect", device->connect()},
        {"stream acquisitionStart", stream->acquisitionStart(ITLStream::grabStrategySequential)},
        {"stream getQueuedBufferMax", stream->getQueuedBufferMax(&count)},
        {"frame buffer getImage", buffer->getImage(image)},
        {"frame buffer getRecvFrameTime", buffer->getRecvFrameTime(count)},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_FALSE(call.result);
    }
    // a slot USB3 Vision leaves to the interface
    Infra::setLastError(0);
    // USB has no use for an IP address, so the interface's own default answers and sets the error
    // code checked next.
    EXPECT_FALSE(device->forceIpAddress(nullptr, nullptr, nullptr));
    EXPECT_EQ(Infra::getLastError(), kTLNotSupported);
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
