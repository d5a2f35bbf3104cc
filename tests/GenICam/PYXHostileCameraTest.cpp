// The C interface against the in-process simulator turned hostile on its control channel after a normal
// open: every call ends within the bound of its commands, no failure comes back as success, the heartbeat
// loses the camera as it loses a silent one, and the camera behaving again can be opened again.
#include <GenICam/PYXApi.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "Protocol.h"
#include "Support/Eventually.h"
#include "Support/PYXSimulatorHandle.h"

namespace {

using Dadad::Gvsim::EHostile;
using Dadad::Test::CPYXSimulatorHandle;
using Dadad::Test::eventually;
using Clock = std::chrono::steady_clock;

// Each command waits at most three answer time-outs (the simulator's pending time-out is shorter).
constexpr uint32_t kAnswerTimeoutMs = 200;
// A call makes a few commands and stops at the first that fails: generous for a loaded machine, and
// far below what one endless PENDING_ACK held a command before (three waits of 65 s).
constexpr auto kCallBound = std::chrono::seconds(15);
// The heartbeat declares a silent camera lost after its 3 s time-out, and reachable again at the first
// answer after that.
constexpr auto kLossBound = std::chrono::seconds(15);
constexpr auto kBackBound = std::chrono::seconds(15);
// Long enough for two heartbeat time-outs: a camera still answering must not be lost meanwhile.
constexpr auto kBenignSpan = std::chrono::seconds(7);

struct SConnectEvents
{
    std::atomic<int> offLine{0};
    std::atomic<int> onLine{0};
};

void onConnect(const _PYX_SConnectArg* arg, void* user)
{
    auto* events = static_cast<SConnectEvents*>(user);
    if (arg->event == 0)
        ++events->offLine;
    else if (arg->event == 1)
        ++events->onLine;
}

template <class TCall>
int32_t timed(TCall call)
{
    const auto start = Clock::now();
    const int32_t status = call();
    EXPECT_LT(Clock::now() - start, kCallBound);
    return status;
}

// The width as the camera's register holds it, in host order; 0 when the read failed.
uint32_t widthRegister(void* handle, int32_t& status)
{
    uint64_t value = 0;
    uint32_t length = 4;
    status = timed([&] { return PYX_InternalReadReg(handle, Dadad::Gvsim::Feature::Width, &value, &length); });
    return status == PYX_STATUS_OK ? ntohl(static_cast<uint32_t>(value)) : 0;
}

TEST(CPYXHostileCameraTest, NoCallHangsOrSucceedsFalselyAndTheCameraIsLostAndOpensAgain)
{
    const struct
    {
        EHostile mode;
        bool answers;  // the camera still answers each command (with its backlog first)
    } rows[] = {
        {EHostile::kPendingForever, false}, {EHostile::kStaleAckId, true},   {EHostile::kWrongAckId, false},
        {EHostile::kTruncatedAck, false},   {EHostile::kWrongStatus, false}, {EHostile::kSilentAfter, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Dadad::Gvsim::hostileName(row.mode));
        CPYXSimulatorHandle target;
        if (!target.started())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << target.error();
        void* handle = target.value();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(PYX_Open(handle), PYX_STATUS_OK);
        ASSERT_EQ(PYX_GIGE_SetAnswerTimeout(handle, kAnswerTimeoutMs), PYX_STATUS_OK);
        SConnectEvents events;
        ASSERT_EQ(PYX_SubscribeConnectArg(handle, &onConnect, &events), PYX_STATUS_OK);

        target.simulator().setControlHostile(1u << static_cast<uint32_t>(row.mode));
        const auto turned = Clock::now();
        int32_t status = PYX_STATUS_OK;
        if (row.answers) {
            do {
                EXPECT_EQ(timed([&] { return PYX_SetIntFeatureValue(handle, "Width", 320); }), PYX_STATUS_OK);
                EXPECT_EQ(widthRegister(handle, status), 320u);
                EXPECT_EQ(status, PYX_STATUS_OK);
                EXPECT_EQ(timed([&] { return PYX_SetIntFeatureValue(handle, "Width", 640); }), PYX_STATUS_OK);
            } while (Clock::now() - turned < kBenignSpan && !HasFailure());
            EXPECT_EQ(events.offLine.load(), 0);
            EXPECT_EQ(timed([&] { return PYX_StartGrabbing(handle); }), PYX_STATUS_OK);
            _PYX_Frame frame = {};
            ASSERT_EQ(PYX_GetFrame(handle, &frame, 3000), PYX_STATUS_OK);
            EXPECT_EQ(PYX_ReleaseFrame(handle, &frame), PYX_STATUS_OK);
        } else {
            EXPECT_NE(timed([&] { return PYX_SetIntFeatureValue(handle, "Width", 320); }), PYX_STATUS_OK);
            widthRegister(handle, status);
            EXPECT_NE(status, PYX_STATUS_OK);
            EXPECT_NE(timed([&] { return PYX_StartGrabbing(handle); }), PYX_STATUS_OK);
            EXPECT_TRUE(eventually([&] { return events.offLine.load() == 1; }, kLossBound));
            EXPECT_LT(Clock::now() - turned, kLossBound);

            // with a connection function of its own the application reconnects itself
            target.simulator().setControlHostile(0);
            EXPECT_TRUE(eventually([&] { return events.onLine.load() >= 1; }, kBackBound));
            EXPECT_EQ(timed([&] { return PYX_Close(handle); }), PYX_STATUS_OK);
            ASSERT_EQ(timed([&] { return PYX_Open(handle); }), PYX_STATUS_OK);
            widthRegister(handle, status);
            EXPECT_EQ(status, PYX_STATUS_OK);
        }
        EXPECT_EQ(timed([&] { return PYX_Close(handle); }), PYX_STATUS_OK);
    }
}

}  // namespace
