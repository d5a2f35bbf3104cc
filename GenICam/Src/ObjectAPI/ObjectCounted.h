// The counted structures over one public object (controls, user sets, information objects, the grabber):
// their body, construction, addRef and release, and the copy of a getter's text into its row.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include <GenICam/Camera.h>
#include <GenICam/ObjectApi.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace Detail {

// Behind priv: the public object and the count; Texts holds the rows of a structure's text getters.
template <class Object, int Texts = 0>
struct TCountedBody
{
    Memory::TSharedPtr<Object> object;
    std::atomic<uint32_t> count{0};
    char texts[Texts > 0 ? Texts : 1][GENICAM_TEXT_SIZE] = {};
};

template <class Body, class Structure>
Body* bodyOf(Structure* thiz)
{
    return thiz == nullptr ? nullptr : static_cast<Body*>(thiz->priv);
}

// Step 1 of a constructor: false after line when the output, the record or its camera is missing.
template <class Record, class Structure>
bool argumentsGiven(const char* function, const char* line, const Record* record, Structure** output)
{
    if (output != nullptr && record != nullptr && record->pCamera != nullptr)
        return true;
    OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", line);
    return false;
}

// The rest of a constructor: a new structure over make(camera) for the camera of pCamera's key, count 1,
// through output; -1 after noMemory, "getCameraPtr fail." or (when given) emptyLine for an empty answer of
// make, with nothing left allocated. fill writes the operations. Without emptyLine an empty answer is
// stored as it comes.
template <class Body, class Structure, class Make, class Fill>
int32_t constructCounted(const char* function, const char* noMemory, GENICAM_Camera& pCamera, Structure** output,
                         Make make, Fill fill, const char* emptyLine = nullptr)
{
    std::unique_ptr<Structure> structure(new (std::nothrow) Structure());
    std::unique_ptr<Body> body(structure ? new (std::nothrow) Body() : nullptr);
    if (!body) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", noMemory);
        return kObjectFailure;
    }
    fill(*structure);
    const ICameraPtr camera = knownCamera(pCamera);
    if (!camera) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "getCameraPtr fail.");
        return kObjectFailure;
    }
    body->object = make(camera);
    if (!body->object && emptyLine != nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", emptyLine);
        return kObjectFailure;
    }
    structure->priv = body.release();
    structure->addRef(structure.get());
    *output = structure.release();
    return kObjectSuccess;
}

// addRef and release: -1 after nullLine for a null structure, after "input param is invalid." for one
// without body. The release that reaches 0 frees body (and its reference to the object) and structure.
template <class Body, class Structure>
int32_t addRefCounted(Structure* thiz, const char* function, const char* nullLine)
{
    if (thiz == nullptr || thiz->priv == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", thiz == nullptr ? nullLine : "input param is invalid.");
        return kObjectFailure;
    }
    bodyOf<Body>(thiz)->count.fetch_add(1);
    return kObjectSuccess;
}

template <class Body, class Structure>
int32_t releaseCounted(Structure* thiz, const char* function, const char* nullLine)
{
    if (thiz == nullptr || thiz->priv == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", thiz == nullptr ? nullLine : "input param is invalid.");
        return kObjectFailure;
    }
    Body* const body = bodyOf<Body>(thiz);
    if (body->count.fetch_sub(1) != 1)
        return kObjectSuccess;
    delete body;
    delete thiz;
    return kObjectSuccess;
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
