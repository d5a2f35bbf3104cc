// The records of the events a camera reports to its subscribers.
#pragma once

#include <cstdint>

namespace Vorna {
namespace GenICam {

// A camera went offline or came back.
struct SConnectArg
{
    uint32_t event;  // 0 offline, 1 online
    uint8_t reserved[68];
};
static_assert(sizeof(SConnectArg) == 72, "connection event record layout");

}  // namespace GenICam
}  // namespace Vorna
