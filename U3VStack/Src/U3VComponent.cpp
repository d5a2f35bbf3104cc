#include "U3VStack/Src/U3VComponent.h"

void initUSB3VisionComponentLibrary()
{
    // The USB3 Vision components register here as function-local static factories, each unregistered
    // by its destructor at exit. Until the transport exists there is nothing to register, and the
    // system finds no "USB3Vision" system object, interface or device.
}
