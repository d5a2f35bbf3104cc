/*
 * Registers the system, interface, device, stream and frame buffer factories, each under the name
 * of the interface it implements. Every factory type gets its own pair of statics from the
 * template below.
 */
#include "U3VStack/Src/U3VComponent.h"

#include <Infra/Component/Component.h>

#include "GenTL/TLDevice.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"
#include "GenTL/TLSystem.h"
#include "U3VStack/Src/U3VDevice.h"
#include "U3VStack/Src/U3VFrameBuffer.h"
#include "U3VStack/Src/U3VInterface.h"
#include "U3VStack/Src/U3VStream.h"
#include "U3VStack/Src/U3VSystem.h"

namespace {

// Constructs the factory on the first call (thread-safe) and registers it once; it lives until exit.
template <class TFactory>
void registerOnce(const char* interfaceName)
{
    static TFactory factory;
    // Must stay after the factory, which has to be constructed before it registers. A false result
    // is kept too, so a later call does not try again.
    static const bool registered = factory.registerFactory(interfaceName);
    (void)registered;
}

}  // namespace

void initUSB3VisionComponentLibrary()
{
    using namespace Vorna::QXGenTL;
    registerOnce<CU3VSystem::CFactory>(ITLSystem::interfaceName());
    registerOnce<CU3VInterface::CFactory>(ITLInterface::interfaceName());
    registerOnce<CU3VDevice::CFactory>(ITLDevice::interfaceName());
    registerOnce<CU3VStream::CFactory>(ITLStream::interfaceName());
    registerOnce<CU3VFrameBuffer::CFactory>(ITLFrameBuffer::interfaceName());
}
