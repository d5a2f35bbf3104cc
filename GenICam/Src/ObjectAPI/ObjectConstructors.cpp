// The constructor of the stream structure, which is not built yet: it checks its arguments and its camera
// as every constructor does, then answers -1 with the caller's pointer untouched.
#include <GenICam/ObjectApi.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

template <class Record, class Structure>
int32_t refuseUnbuilt(const Record* record, Structure** output, const char* function) noexcept
{
    try {
        ICameraPtr camera;
        if (lookUpConstructorCamera(function, output != nullptr, record, record == nullptr ? nullptr : record->pCamera,
                                    camera) != kObjectSuccess)
            return kObjectFailure;
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "not available in this version.");
        return kObjectFailure;
    } catch (...) {
        return failAfterException(function, kObjectFailure);
    }
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::Detail::refuseUnbuilt;

int32_t GENICAM_createStreamSource(const GENICAM_StreamSourceInfo* pStreamSourceInfo,
                                   GENICAM_StreamSource** ppStreamSource)
{
    return refuseUnbuilt(pStreamSourceInfo, ppStreamSource, __func__);
}
