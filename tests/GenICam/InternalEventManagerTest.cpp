// Camera event subscription over the fake transport: pairs with a user pointer, subscriptions that
// outlive their object, and unsubscribing while a callback runs, from another thread and from inside.
#include "GenICam/Src/InternalEventManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "Support/Eventually.h"
#include "Support/FakeDevice.h"
#include "Support/FixtureCameras.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Dadad::Test::eventually;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalEventManager;
using Vorna::GenICam::SConnectArg;
using Vorna::GenICam::SParamUpdataArg;
using Vorna::GenICam::SStreamArg;
using Vorna::Memory::TSharedPtr;

using CameraPtr = TSharedPtr<CInternalCamera>;
using Manager = CInternalEventManager;

constexpr int kError = KXlog4cpp::PRIORITY_ERROR;
// A limit for waits that should end almost at once. It turns a hang into a failure, and in
// heldCallback it also lets the held call go if the test stops before releasing it.
constexpr auto kBound = std::chrono::seconds(20);

// Calls per user pointer, for free functions that see only (record, user).
struct SCounter
{
    // Atomic because the callbacks run on a connection thread while the test thread reads the
    // counts.
    std::atomic<int> connects{0};
    std::atomic<int> streams{0};
};

void countConnect(const SConnectArg& /*arg*/, void* user)
{
    ++static_cast<SCounter*>(user)->connects;
}

void countStream(const SStreamArg& /*arg*/, void* user)
{
    ++static_cast<SCounter*>(user)->streams;
}

void countParamUpdate(const SParamUpdataArg& /*arg*/, void* user)
{
    ++static_cast<SCounter*>(user)->streams;
}

class CInternalEventManagerTest : public ::testing::Test
{
protected:
    CameraPtr add(const std::string& serial)
    {
        const CameraPtr camera = m_cameras.add(serial);
        EXPECT_TRUE(camera);
        return camera;
    }
    // Returns once the fake device's sender has finished. The callback may still be pending at
    // that point, so tests wait with eventually for a call they expect.
    static void sendState(const std::string& serial, const std::string& text)
    {
        CFixtureCameras::state(serial)->events.sendState(text);
        CFixtureCameras::state(serial)->events.join();
    }

    CFixtureCameras m_cameras;
};

// The key of a subscription is its kind, the function and the user pointer; the camera is not part
// of it. That is why the second camera's object is refused a pair the first one holds, and why it
// can also withdraw that pair.
TEST_F(CInternalEventManagerTest, UserPointerPairsAreUniquePerKindAcrossAllCameras)
{
    const CameraPtr first = add("EX1");
    const CameraPtr second = add("EX2");
    Manager one(first);
    Manager other(second);
    SCounter u;
    SCounter v;
    SCounter w;
    CLogCapture log;

    ASSERT_TRUE(one.subscribeStreamArgEx(&countStream, &u));
    EXPECT_FALSE(other.subscribeStreamArgEx(&countStream, &u)) << "the pair is taken through another camera";
    EXPECT_EQ(log.count(kError, "the proc has already been attached."), 1u);

    ASSERT_TRUE(one.subscribeConnectArgsEx(&countConnect, &u));
    ASSERT_TRUE(one.subscribeConnectArgsEx(&countConnect, &v)) << "another user pointer";
    // The function is attached, but with u and v only. The user pointer has to match as well, so
    // this withdraws nothing and leaves both subscriptions in place.
    EXPECT_FALSE(one.unsubscribeConnectArgsEx(&countConnect, &w));
    EXPECT_EQ(log.count(kError, "proc is not attached Or pUser is different."), 1u);

    // one function with one user pointer, once per kind
    const Manager::ParamUpdateProcEx asUpdate(&countParamUpdate);
    ASSERT_TRUE(one.subscribeParamUpdateEx(asUpdate, &w));
    EXPECT_TRUE(one.subscribeStreamArgEx(&countStream, &w));

    sendState("EX1", "connected");
    ASSERT_TRUE(eventually([&] { return u.connects == 1 && v.connects == 1; }));
    // w is subscribed for streams and parameter updates only, so a connection event must not reach
    // it.
    EXPECT_EQ(w.connects, 0);

    // a pair subscribed through one camera's object is withdrawn through the other's
    EXPECT_TRUE(other.unsubscribeConnectArgsEx(&countConnect, &u));
    EXPECT_TRUE(one.unsubscribeConnectArgsEx(&countConnect, &v));
    // Two more state changes go out after both pairs were withdrawn; the counts below must stay at
    // 1.
    sendState("EX1", "disconnected");
    sendState("EX1", "connected");
    EXPECT_FALSE(one.unsubscribeConnectArgsEx(&countConnect, &v)) << "already withdrawn";
    EXPECT_EQ(u.connects, 1);
    EXPECT_EQ(v.connects, 1);
    EXPECT_TRUE(other.subscribeStreamArgEx(&countStream, &v)) << "free again after the unsubscribe";

    // Subscriptions are not tied to the manager objects, so they have to be withdrawn by hand
    // before the counters on this stack frame go away. Otherwise a later event would call back
    // with a dangling user pointer.
    for (SCounter* user : {&u, &w})
        EXPECT_TRUE(one.unsubscribeStreamArgEx(&countStream, user));
    EXPECT_TRUE(other.unsubscribeStreamArgEx(&countStream, &v));
    EXPECT_TRUE(one.unsubscribeParamUpdateEx(asUpdate, &w));
}

TEST_F(CInternalEventManagerTest, SubscriptionsOutliveTheirObjectAndAnInvalidCameraSubscribesNothing)
{
    const CameraPtr camera = add("OL");
    SCounter counter;
    struct SPlain
    {
        void on(const SConnectArg& /*arg*/) { ++calls; }
        std::atomic<int> calls{0};
    } plain;
    // Binds a member function to its object, so no user pointer is needed. The same value serves
    // to subscribe and, further down, to unsubscribe through another manager.
    const Manager::ConnectProc plainFn(&SPlain::on, &plain);
    {
        Manager manager(camera);
        ASSERT_TRUE(manager.subscribeConnectArgs(plainFn));
        ASSERT_TRUE(manager.subscribeConnectArgsEx(&countConnect, &counter));
        EXPECT_TRUE(manager.setMaxEventMsgQSize(1024));
    }
    sendState("OL", "connected");
    EXPECT_TRUE(eventually([&] { return plain.calls == 1 && counter.connects == 1; }));

    // A new manager on the same camera can withdraw what the destroyed one subscribed. Both must
    // go before plain and counter leave scope.
    Manager again(camera);
    EXPECT_TRUE(again.unsubscribeConnectArgs(plainFn));
    EXPECT_TRUE(again.unsubscribeConnectArgsEx(&countConnect, &counter));

    CLogCapture log;
    // A null camera is reported once on construction, and the object remains usable in the sense
    // that a subscribe returns false with its own error line.
    Manager invalid{CameraPtr()};
    EXPECT_EQ(log.count(kError, "camera is invalid."), 1u);
    EXPECT_FALSE(invalid.subscribeConnectArgs(plainFn));
    EXPECT_EQ(log.count(kError, "device invalid."), 1u) << log.dump();
}

// A callback that holds its first call until released and reads its context on the way out.
struct SHeldContext
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    // Atomic because the unsubscribing thread reads it without taking the mutex, unlike entered
    // and released, which the mutex guards.
    std::atomic<bool> callEnded{false};
    int value = 42;
};

void heldCallback(const SConnectArg& /*arg*/, void* user)
{
    auto* context = static_cast<SHeldContext*>(user);
    std::unique_lock<std::mutex> lock(context->mutex);
    context->entered = true;
    context->changed.notify_all();
    // Waiting gives up the mutex, which lets the test see entered and set released while this call
    // is still running.
    context->changed.wait_for(lock, kBound, [context] { return context->released; });
    context->value += 1;  // freed too early, this is where the sanitizer sees it
    // The lock is still held here and is released only on return, so the context is touched once
    // more after this flag is set. Only the return of the unsubscribe, not the flag, tells that
    // the context may be freed.
    context->callEnded = true;
}

TEST_F(CInternalEventManagerTest, AnUnsubscribeFromAnotherThreadReturnsOnlyAfterTheRunningCallHasEnded)
{
    const CameraPtr camera = add("UW");
    Manager manager(camera);
    auto context = std::make_unique<SHeldContext>();
    ASSERT_TRUE(manager.subscribeConnectArgsEx(&heldCallback, context.get()));
    sendState("UW", "connected");
    {
        std::unique_lock<std::mutex> lock(context->mutex);
        // Makes sure the callback is already running; an unsubscribe made before that would have
        // no call to wait for and would prove nothing.
        ASSERT_TRUE(context->changed.wait_for(lock, kBound, [&] { return context->entered; }));
    }

    std::future<bool> unsubscribed = std::async(std::launch::async, [&] {
        const bool result = manager.unsubscribeConnectArgsEx(&heldCallback, context.get());
        EXPECT_TRUE(context->callEnded) << "returned while the call ran";
        return result;
    });
    // The call is still held at this point, so an unsubscribe that finished within these 100 ms
    // did not wait for it.
    EXPECT_NE(unsubscribed.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        context->released = true;
        context->changed.notify_all();
    }
    ASSERT_EQ(unsubscribed.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(unsubscribed.get());
    context.reset();  // the subscriber frees its context once the unsubscribe returned
    // Sends another event after the context is gone: a subscription that was still alive would now
    // use freed memory.
    sendState("UW", "disconnected");
}

struct SSelfContext
{
    // Set before the subscription is made, because the callback uses it as soon as the first event
    // arrives.
    Manager* manager = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> unsubscribed{0};
};

void unsubscribingCallback(const SConnectArg& /*arg*/, void* user)
{
    auto* context = static_cast<SSelfContext*>(user);
    ++context->calls;
    // This runs on the thread that is making the call. Waiting for the running call to end, as an
    // unsubscribe from another thread does, would mean waiting for itself, so here it has to
    // return at once. The count rises only after it has returned true.
    if (context->manager->unsubscribeConnectArgsEx(&unsubscribingCallback, user))
        ++context->unsubscribed;
}

TEST_F(CInternalEventManagerTest, AnUnsubscribeFromInsideTheCallbackReturnsAtOnce)
{
    const CameraPtr camera = add("US");
    Manager manager(camera);
    SSelfContext context;
    context.manager = &manager;
    ASSERT_TRUE(manager.subscribeConnectArgsEx(&unsubscribingCallback, &context));
    sendState("US", "connected");
    ASSERT_TRUE(eventually([&] { return context.unsubscribed == 1; }, kBound));
    // the connection thread is free again: a later subscriber is served
    SCounter counter;
    ASSERT_TRUE(manager.subscribeConnectArgsEx(&countConnect, &counter));
    sendState("US", "disconnected");
    ASSERT_TRUE(eventually([&] { return counter.connects == 1; }, kBound));
    // The second event reached the later subscriber but not this callback, so the withdrawal made
    // from inside the first call took effect.
    EXPECT_EQ(context.calls, 1);
    EXPECT_TRUE(manager.unsubscribeConnectArgsEx(&countConnect, &counter));
}

}  // namespace
