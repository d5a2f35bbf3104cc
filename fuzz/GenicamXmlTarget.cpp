// Fuzz target: a camera description, plain or zipped, loaded into a node map whose every node is then
// read, and written and read again, over a patterned memory port.
#include "fuzz/FuzzTargets.h"

#include <cstring>

#include "GenApi/GenApi.h"
#include "fuzz/NodeWalk.h"

namespace Dadad::Fuzz {
namespace {

bool isZip(const uint8_t* data, size_t size)
{
    return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

}  // namespace

int genicamXml(const uint8_t* data, size_t size)
{
    using namespace GenApi;
    CNodeMapFactory factory(isZip(data, size) ? ContentType_ZippedXml : ContentType_Xml, data, size);
    if (!factory.IsLoaded())
        return 0;
    CNodeMapRef ref(factory.CreateNodeMap());
    if (ref._Ptr == nullptr)
        return 0;
    CPatternMemoryPort port;
    ref._Connect(&port);
    walkNodes(*ref._Ptr, EWalk::kWriteAndRead);
    return 0;
}

}  // namespace Dadad::Fuzz
