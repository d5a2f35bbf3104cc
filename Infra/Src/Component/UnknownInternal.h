// The reference record of a component object, shared by the sources of the component model.
#pragma once

#include <atomic>
#include <cstdint>

#include <Infra/Component/Unknown.h>

namespace Vorna {
namespace Component {

struct IUnknown::SReference
{
    std::atomic<uint32_t> count{1};
    std::atomic<uintptr_t> instance{0};  // 1 once the object was handed out
    std::atomic<Detail::CObjectTable*> table{nullptr};
};

}  // namespace Component
}  // namespace Vorna
