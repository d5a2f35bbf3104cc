// The records of the events a camera reports to its subscribers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

// A camera went offline or came back.
struct SConnectArg
{
    uint32_t event;  // 0 offline, 1 online
    uint8_t reserved[68];
};
static_assert(sizeof(SConnectArg) == 72, "connection event record layout");

// What the transport reported about a frame or the stream.
struct SStreamArg
{
    uint32_t channel;
    uint64_t blockID;
    uint64_t timestamp;
    uint32_t streamEventStatus;  // the transport's stream-event status: 1 delivered, 3 packet lost, ...
    uint32_t status;             // the status word the transport attached
    uint8_t reserved[40];
};
static_assert(sizeof(SStreamArg) == 72, "stream event record layout");
static_assert(offsetof(SStreamArg, streamEventStatus) == 24, "stream event record layout");

// Features of a camera changed; names may be empty (after a message-channel event).
struct SParamUpdataArg
{
    bool isPoll;
    uint8_t reserved[47];
    Infra::TVector<Infra::CString> names;
};
static_assert(offsetof(SParamUpdataArg, names) == 48, "parameter update record layout");

// One message-channel event of a camera.
struct SMsgChannelArg
{
    uint16_t eventID;
    uint16_t channelID;
    uint64_t blockID;
    uint64_t timestamp;
    uint8_t reserved[32];
    Infra::TVector<Infra::CString> names;  // always empty
};
static_assert(offsetof(SMsgChannelArg, names) == 56, "message-channel event record layout");

}  // namespace GenICam
}  // namespace Vorna
