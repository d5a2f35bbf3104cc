// Registration of the GigE Vision transport and its system object: five factories under "GigeVision",
// once however often the entry runs; one system object that its reference count never deletes; the
// factories make working objects.
#include "GigEStack/Src/GigeSystem.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Component/Component.h>
#include <Infra/String.h>

#include "GenTL/TLDevice.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"
#include "GenTL/TLSystem.h"
#include "GigEStack/Src/GigeStream.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::ClassID;
using Component::IFactoryUnknown;
using Component::TComPtr;

// Looks a factory up under the "GigeVision" class ID. dynamic_cast of a null pointer gives null,
// so a missing factory and one of the wrong type both come back as nullptr, and callers must
// assert on the result before using it. The client pointer is needed only for the call and is
// dropped.
template <class TFactory>
TFactory* factoryOf(const char* interfaceName)
{
    Component::IClient* client = nullptr;
    IFactoryUnknown* found =
        Component::Detail::CComponentHelper::getComponentFactory(interfaceName, "GigeVision", Infra::CString(), client);
    return dynamic_cast<TFactory*>(found);
}

TEST(CGigeSystemTest, RegistrationFilesFiveFactoriesOnce)
{
    initGigeVisionComponentLibrary();
    initGigeVisionComponentLibrary();
    for (const char* name : {ITLSystem::interfaceName(), ITLInterface::interfaceName(), ITLDevice::interfaceName(),
                             ITLStream::interfaceName(), ITLFrameBuffer::interfaceName()}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> ids = ClassID::getClassIDs(name);
        // Zero would mean that nothing was filed, two that the second call above filed again.
        // Other class IDs registered for the same interface do not affect the count.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "GigeVision"), 1);
        IFactoryUnknown* factory = factoryOf<IFactoryUnknown>(name);
        ASSERT_NE(factory, nullptr);
        EXPECT_STREQ(factory->clsid(), "GigeVision");
    }
}

TEST(CGigeSystemTest, TheSystemObjectIsOneAndOutlivesItsReferences)
{
    initGigeVisionComponentLibrary();
    TComPtr<ITLSystem> first = Component::getComponentInstance<ITLSystem>("GigeVision", Infra::CString());
    TComPtr<ITLSystem> second = Component::getComponentInstance<ITLSystem>("GigeVision", Infra::CString());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    const Infra::CVersion version = first->getVersion();
    EXPECT_STREQ(version.getName(), "GigeVisionSystem");
    EXPECT_EQ(version.getMajor(), 0);
    EXPECT_EQ(version.getMinor(), 0);
    EXPECT_EQ(version.getRevision(), 1);
    EXPECT_EQ(version.getDate().year, 2022);
    EXPECT_EQ(version.getDate().month, 3);
    EXPECT_EQ(version.getDate().day, 31);
    EXPECT_TRUE(first->initSystem()) << "with or without the filter driver";
    EXPECT_TRUE(first->unInitSystem());
    // A raw pointer holds no reference, so the resets below give up both references taken here.
    // Using it afterwards is valid only because the object survives. The version call through it
    // adds to the address check, since an equal address alone could also come from a new object
    // built in the same place.
    ITLSystem* object = first.get();
    first.reset();
    second.reset();
    // every reference gone: the object is still there
    EXPECT_EQ(Component::getComponentInstance<ITLSystem>("GigeVision", Infra::CString()).get(), object);
    EXPECT_STREQ(object->getVersion().getName(), "GigeVisionSystem");
}

TEST(CGigeSystemTest, StreamAndFrameBufferFactoriesMakeTheirObjects)
{
    initGigeVisionComponentLibrary();
    auto* streams = factoryOf<ITLStream::IFactory>(ITLStream::interfaceName());
    ASSERT_NE(streams, nullptr);
    // Going through the factory lets the test pass a stream index, 3, and find it again in the
    // object, which shows that create hands its argument on.
    TComPtr<ITLStream> stream(
        dynamic_cast<ITLStream*>(Component::Detail::CComponentHelper::makeComponentObject(streams->create(3))),
        nullptr);
    // Borrowed view of the object that stream holds: it must not be released separately or used
    // after stream is gone.
    auto* gige = dynamic_cast<CGigeStream*>(stream.get());
    ASSERT_NE(gige, nullptr);
    EXPECT_EQ(gige->getStreamIdx(), 3);
    EXPECT_STREQ(stream->getVersion().getName(), "GigeVisionStream");

    auto* buffers = factoryOf<ITLFrameBuffer::IFactory>(ITLFrameBuffer::interfaceName());
    ASSERT_NE(buffers, nullptr);
    TComPtr<ITLFrameBuffer> buffer(
        dynamic_cast<ITLFrameBuffer*>(Component::Detail::CComponentHelper::makeComponentObject(buffers->create({}))),
        nullptr);
    ASSERT_TRUE(buffer);
    // The memory is released explicitly, so both calls are checked before the smart pointer goes
    // out of scope.
    EXPECT_TRUE(buffer->allocDataMem(64));
    EXPECT_TRUE(buffer->freeDataMem());
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
