// A context's devices, transfer queues, event handling and hotplug events.
#include "Context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <time.h>

#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

using Dadad::UsbSim::Detail::CBus;
using Dadad::UsbSim::Detail::Clock;
using Dadad::UsbSim::Detail::Guard;
using Dadad::UsbSim::Detail::SSession;
using Dadad::UsbSim::Detail::STransferState;
using EState = STransferState::EState;
namespace Usb = Dadad::U3vsim::Usb;

namespace {

// The longest wait in one camera: a cancel, a submit or another camera's data from another thread is
// seen no later than this.
constexpr std::chrono::milliseconds kSlice{5};

CBus& bus()
{
    return CBus::instance();
}

// Waits until `deadline`, which may be the end of time.
void waitUntil(std::condition_variable& condition, Guard& guard, Clock::time_point deadline)
{
    // The end of time takes the plain wait, since a wait_until on time_point::max() can overflow
    // where the library converts it to another clock.
    if (deadline == Clock::time_point::max())
        condition.wait(guard);
    else
        condition.wait_until(guard, deadline);
}

// True for the endpoints whose camera call takes a wait, controlIn and streamIn. waitLocked sleeps
// in a camera just for these; a control request or a control write is called without a wait.
bool blockable(const STransferState& state)
{
    return state.type != LIBUSB_TRANSFER_TYPE_CONTROL &&
           (state.endpoint == Usb::EndpointControlIn || state.endpoint == Usb::EndpointStreamIn);
}

}  // namespace

// ---- devices

libusb_device* libusb_context::deviceLocked(const std::shared_ptr<SSession>& session)
{
    // The reference is into the map: a session not seen before gets a null entry here, which is
    // then filled in place.
    libusb_device*& device = devices[session->id];
    if (device == nullptr) {
        device = new libusb_device;
        device->context = this;
        device->session = session;
        ++bus().countersLocked().devices;
    }
    // A new object starts at zero, so its first caller leaves it at one. Every call needs a
    // matching unrefLocked.
    ++device->refs;
    return device;
}

// With the last reference the object is deleted, and an exited context may go with it, so a caller
// must use neither afterwards unless it holds another reference.
void libusb_context::unrefLocked(libusb_device* device)
{
    if (--device->refs > 0)
        return;
    // The map entry goes first, because its key is read from the device that the next line
    // deletes.
    devices.erase(device->session->id);
    delete device;
    --bus().countersLocked().devices;
    // Last, since this may delete the context itself.
    maybeDestroyLocked();
}

// An exited context lives on while device objects remain, as they point back to it. Nothing may
// touch a member after the delete; the bus mutex is not part of the context and can still be
// unlocked.
void libusb_context::maybeDestroyLocked()
{
    if (exited && devices.empty())
        delete this;
}

bool libusb_context::matches(const SHotplug& hotplug, const SSession& session, libusb_hotplug_event event)
{
    // Reads a little-endian 16-bit field of the device descriptor, or 0 when the descriptor is too
    // short. With 9 bytes, offset 8 needs byte 9 as well, 9 < 9 fails, and the field counts as 0.
    const auto field = [&session](size_t offset) {
        return offset + 1 < session.deviceDescriptor.size() ? Dadad::U3vsim::getLe16(&session.deviceDescriptor[offset])
                                                            : 0;
    };
    const int deviceClass = session.deviceDescriptor.size() > 4 ? session.deviceDescriptor[4] : 0;
    // In a standard device descriptor the vendor id is at offset 8, the product id at 10 and the
    // class at 4. A filter left at LIBUSB_HOTPLUG_MATCH_ANY accepts any value.
    return (hotplug.events & event) != 0 &&
           (hotplug.vendorId == LIBUSB_HOTPLUG_MATCH_ANY || hotplug.vendorId == field(8)) &&
           (hotplug.productId == LIBUSB_HOTPLUG_MATCH_ANY || hotplug.productId == field(10)) &&
           (hotplug.deviceClass == LIBUSB_HOTPLUG_MATCH_ANY || hotplug.deviceClass == deviceClass);
}

void libusb_context::arrivedLocked(const std::shared_ptr<SSession>& session)
{
    const bool wanted = std::any_of(hotplugs.begin(), hotplugs.end(), [&session](const auto& entry) {
        return matches(entry.second, *session, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    });
    // The queued event takes a device reference, which deliverHotplugLocked drops after the
    // callbacks. With no interested callback, no device object is made for the session.
    if (wanted)
        hotplugEvents.push_back({deviceLocked(session), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
    changed.notify_all();
}

void libusb_context::leftLocked(const std::shared_ptr<SSession>& session)
{
    // Collected first and finished afterwards: finishLocked takes the transfer out of its queue
    // and may erase the queue, which would break the loops over them.
    std::vector<STransferState*> ended;
    for (const auto& [key, queue] : queues)
        if (key.first->device->session == session)
            for (STransferState* state : queue)
                if (!state->serving)  // a handler in the camera sees the unplug itself
                    ended.push_back(state);
    // A cancel accepted before the unplug keeps its promise and is reported as cancelled.
    for (STransferState* state : ended)
        finishLocked(*state,
                     state->state == EState::kCancelling ? LIBUSB_TRANSFER_CANCELLED : LIBUSB_TRANSFER_NO_DEVICE);
    const bool wanted = std::any_of(hotplugs.begin(), hotplugs.end(), [&session](const auto& entry) {
        return matches(entry.second, *session, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    });
    if (wanted)
        hotplugEvents.push_back({deviceLocked(session), LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT});
    changed.notify_all();
}

// ---- transfers

int libusb_context::submitLocked(STransferState& state)
{
    // All checks come before the first change, so a refused submit leaves the transfer's state,
    // the queues and the counters as they were.
    libusb_transfer& transfer = *state.transfer;
    // A finished transfer whose callback has not begun is still busy. deliverTransferLocked makes
    // it idle just before the callback, so the callback can submit it again.
    if (state.state != EState::kIdle)
        return LIBUSB_ERROR_BUSY;
    libusb_device_handle* handle = transfer.dev_handle;
    const SSession& session = *handle->device->session;
    if (handle->closed || !session.present)
        return LIBUSB_ERROR_NO_DEVICE;
    if (transfer.length < 0 || (transfer.length > 0 && transfer.buffer == nullptr))
        return LIBUSB_ERROR_INVALID_PARAM;
    uint8_t endpoint = transfer.endpoint;
    switch (transfer.type) {
    case LIBUSB_TRANSFER_TYPE_CONTROL: {
        if (transfer.length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE))
            return LIBUSB_ERROR_INVALID_PARAM;
        // Bytes 6 and 7 of the setup packet hold the length of the data stage, which must fit
        // behind the 8 setup bytes: a data length of 64 needs a transfer of at least 72 bytes.
        const size_t data = Dadad::U3vsim::getLe16(transfer.buffer + 6);
        if (LIBUSB_CONTROL_SETUP_SIZE + data > static_cast<size_t>(transfer.length))
            return LIBUSB_ERROR_INVALID_PARAM;
        // Control transfers are queued under endpoint 0 whatever the transfer's endpoint field
        // says, so those of one handle are served in the order of their submits.
        endpoint = 0;
        break;
    }
    case LIBUSB_TRANSFER_TYPE_BULK:
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
        if (!Dadad::UsbSim::Detail::knownEndpoint(endpoint))
            return LIBUSB_ERROR_NOT_FOUND;
        break;
    default:
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    const std::chrono::milliseconds timeout(transfer.timeout);
    bus().recordTimeoutLocked(Dadad::UsbSim::ECall::kSubmit, endpoint, timeout);
    state.handle = handle;
    state.endpoint = endpoint;
    state.type = transfer.type;
    state.filled = 0;
    state.serving = false;
    state.deadline.reset();
    // A timeout of 0 means no deadline. With compression the deadline is already due at the
    // submit, yet handleEvents serves the queues before it expires anything, so data that is ready
    // can still complete the transfer.
    if (transfer.timeout != 0) {
        state.deadline = Clock::now() + (bus().compression() ? std::chrono::milliseconds(0) : timeout);
        ++timed;
    }
    state.state = EState::kPending;
    queues[{handle, endpoint}].push_back(&state);
    // The in-flight counts go down at delivery, not in finishLocked, so a closed handle stays
    // alive until the callbacks of its transfers have run.
    ++handle->inFlight;
    Dadad::UsbSim::SCounters& counters = bus().countersLocked();
    ++counters.submits;
    ++counters.inFlight;
    changed.notify_all();
    return LIBUSB_SUCCESS;
}

// Just marks the transfer; its completion is made later by expireLocked, leftLocked or
// serveCameraLocked. A second cancel, or one of a transfer already finished, finds nothing to
// cancel.
int libusb_context::cancelLocked(STransferState& state)
{
    if (state.state != EState::kPending)
        return LIBUSB_ERROR_NOT_FOUND;
    state.state = EState::kCancelling;
    ++cancelling;
    ++bus().countersLocked().cancels;
    changed.notify_all();
    return LIBUSB_SUCCESS;
}

// Iterating directly over the queues works because cancelLocked changes states and not the queues.
// Transfers already being cancelled are not counted again.
unsigned libusb_context::cancelAllLocked(libusb_device_handle* handle)
{
    unsigned count = 0;
    for (const auto& [key, queue] : queues)
        if (key.first == handle)
            for (STransferState* state : queue)
                count += cancelLocked(*state) == LIBUSB_SUCCESS ? 1 : 0;
    return count;
}

// The transfer may stand anywhere in its queue, as cancels and deadlines do not keep to the order.
// An emptied queue is erased: waitLocked takes the front of each queue it finds without checking
// for an empty one.
void libusb_context::removeQueuedLocked(STransferState& state)
{
    const auto it = queues.find({state.handle, state.endpoint});
    if (it == queues.end())
        return;
    std::deque<STransferState*>& queue = it->second;
    queue.erase(std::remove(queue.begin(), queue.end(), &state), queue.end());
    if (queue.empty())
        queues.erase(it);
}

// Moves a transfer from its queue to the completions; deliverTransferLocked runs the callback
// later. It must run once per submit, while the old state is still set, because `cancelling` and
// `timed` are corrected from it.
void libusb_context::finishLocked(STransferState& state, libusb_transfer_status result)
{
    if (state.state == EState::kCancelling)
        --cancelling;
    if (state.deadline)
        --timed;
    removeQueuedLocked(state);
    // A short completion becomes an error if the flag asks for it: 512 of 1024 bytes ends as
    // LIBUSB_TRANSFER_ERROR, with the 512 still reported. Control transfers are left out because
    // their length includes the 8 setup bytes and `filled` does not.
    if (result == LIBUSB_TRANSFER_COMPLETED && state.type != LIBUSB_TRANSFER_TYPE_CONTROL &&
        (state.transfer->flags & LIBUSB_TRANSFER_SHORT_NOT_OK) != 0 &&
        state.filled < static_cast<size_t>(state.transfer->length))
        result = LIBUSB_TRANSFER_ERROR;
    state.result = result;
    state.state = EState::kDone;
    done.push_back(&state);
}

// ---- serving the cameras

bool libusb_context::serveAllLocked(Guard& guard)
{
    bool moved = false;
    // The keys are copied because serveLocked may release the mutex, and queues can then come and
    // go. Each round looks its queue up again for the same reason.
    std::vector<std::pair<libusb_device_handle*, uint8_t>> keys;
    keys.reserve(queues.size());
    for (const auto& entry : queues)
        keys.push_back(entry.first);
    for (const auto& key : keys) {
        // each transfer of the queue at most once: a camera that always has data must not hold the pass
        size_t budget = SIZE_MAX;
        for (;;) {
            const auto it = queues.find(key);
            if (it == queues.end())
                break;
            // Three queued transfers give a budget of 3. If another thread refills the queue to 3
            // after each completion, the budget still runs 3, 2, 1, 0 and the pass moves on to the
            // next queue.
            budget = std::min(budget, it->second.size());
            if (budget == 0)
                break;
            --budget;
            STransferState& head = *it->second.front();
            // A head being cancelled, or already served by another thread, holds up its queue:
            // serving the one behind it would give that one data out of order.
            if (head.state != EState::kPending || head.serving)
                break;
            if (!serveLocked(guard, head, std::chrono::milliseconds(0)))
                break;
            moved = true;
            if (head.state == EState::kPending)  // part of it came; the rest is not there yet
                break;
        }
    }
    return moved;
}

bool libusb_context::serveLocked(Guard& guard, STransferState& state, std::chrono::milliseconds wait)
{
    // An own reference keeps the session alive while serveCameraLocked has the mutex released.
    const std::shared_ptr<SSession> session = state.handle->device->session;
    if (!session->present) {
        finishLocked(state, LIBUSB_TRANSFER_NO_DEVICE);
        return true;
    }
    // An injection comes before a halt and before the camera, and ends the transfer whatever was
    // received so far. Bytes are added behind those: with 256 of 1024 filled, it may write 768
    // from offset 256.
    if (const auto injection = Dadad::UsbSim::Detail::takeInjectionLocked(*session, state.endpoint)) {
        const size_t skip = state.type == LIBUSB_TRANSFER_TYPE_CONTROL ? LIBUSB_CONTROL_SETUP_SIZE : 0;
        const size_t length = static_cast<size_t>(state.transfer->length) - skip;
        const libusb_transfer_status result = Dadad::UsbSim::Detail::applyInjectionLocked(
            *session, state.endpoint, *injection, state.transfer->buffer + skip + state.filled, length - state.filled,
            state.filled);
        finishLocked(state, result);
        return true;
    }
    // Endpoint 0 is exempt, so the CLEAR_FEATURE request that frees a halted endpoint can still
    // reach the camera.
    if (state.endpoint != 0 && session->halted[state.endpoint]) {
        finishLocked(state, LIBUSB_TRANSFER_STALL);
        return true;
    }
    if (state.type != LIBUSB_TRANSFER_TYPE_CONTROL && state.endpoint != Usb::EndpointControlOut && !blockable(state))
        return false;  // the event endpoint: the camera sends nothing on it
    return serveCameraLocked(guard, state, *session, wait);
}

bool libusb_context::serveCameraLocked(Guard& guard, STransferState& state, SSession& session,
                                       std::chrono::milliseconds wait)
{
    const std::shared_ptr<Dadad::U3vsim::CCamera> camera = session.camera;
    unsigned char* buffer = state.transfer->buffer;
    const size_t length = static_cast<size_t>(state.transfer->length);
    const bool fillPayload = !bus().benchmark();
    const size_t filled = state.filled;
    // While this is set, expireLocked and leftLocked leave the transfer alone, so it is not
    // finished and handed to its callback while the camera still writes to its buffer. It must be
    // set before the mutex is released.
    state.serving = true;
    guard.unlock();
    Dadad::U3vsim::STransfer got;
    bool ended = true;
    // The first 8 bytes are the setup packet: request type, request, then value, index and length
    // as little-endian 16-bit numbers. The data stage follows them in the same buffer.
    if (state.type == LIBUSB_TRANSFER_TYPE_CONTROL) {
        const Dadad::U3vsim::SSetup setup{buffer[0], buffer[1], Dadad::U3vsim::getLe16(buffer + 2),
                                          Dadad::U3vsim::getLe16(buffer + 4), Dadad::U3vsim::getLe16(buffer + 6)};
        got = camera->controlRequest(setup, buffer + LIBUSB_CONTROL_SETUP_SIZE);
    } else if (state.endpoint == Usb::EndpointControlOut) {
        got.status = camera->controlOut(buffer, length);
        got.bytes = got.status == Dadad::U3vsim::ETransferStatus::Ok ? length : 0;
    } else if (state.endpoint == Usb::EndpointControlIn) {
        got = camera->controlIn(buffer, length, wait);
        ended = got.status != Dadad::U3vsim::ETransferStatus::Timeout;
    } else {
        // Stream data continues behind what earlier calls brought. A timeout here means just that
        // the wait is over: the transfer stays at the head of its queue with the bytes it has.
        got = camera->streamIn(buffer + filled, length - filled, wait, fillPayload);
        ended = got.status != Dadad::U3vsim::ETransferStatus::Timeout;
    }
    guard.lock();
    state.serving = false;
    state.filled += got.bytes;
    // Only a request the camera accepted changes the halt state. The length is passed as 0 because
    // noteFeatureLocked does not read it.
    if (state.type == LIBUSB_TRANSFER_TYPE_CONTROL && got.status == Dadad::U3vsim::ETransferStatus::Ok)
        Dadad::UsbSim::Detail::noteFeatureLocked(
            session, {buffer[0], buffer[1], Dadad::U3vsim::getLe16(buffer + 2), Dadad::U3vsim::getLe16(buffer + 4), 0});
    if (ended) {
        // data that came is delivered, also when a cancel came meanwhile
        finishLocked(state, Dadad::UsbSim::Detail::transferStatus(got.status));
        return true;
    }
    // The cancel came while the mutex was released, when expireLocked would have skipped this
    // transfer.
    if (state.state == EState::kCancelling) {
        finishLocked(state, LIBUSB_TRANSFER_CANCELLED);
        return true;
    }
    // Bytes that do not end the transfer still count as movement, so that handleEvents looks again
    // before it waits.
    return got.bytes > 0;
}

void libusb_context::expireLocked(Clock::time_point now)
{
    // The two counts spare a walk over every queue when nothing can be due.
    if (cancelling == 0 && timed == 0)
        return;
    std::vector<std::pair<STransferState*, libusb_transfer_status>> ended;
    for (const auto& [key, queue] : queues) {
        for (STransferState* state : queue) {
            if (state->serving)
                continue;
            // A cancel is tested before the deadline, so a transfer with both ends as cancelled.
            if (state->state == EState::kCancelling)
                ended.emplace_back(state, LIBUSB_TRANSFER_CANCELLED);
            else if (state->deadline && *state->deadline <= now)
                ended.emplace_back(state, LIBUSB_TRANSFER_TIMED_OUT);
        }
    }
    for (const auto& [state, result] : ended)
        finishLocked(*state, result);
}

void libusb_context::waitLocked(Guard& guard, Clock::time_point deadline)
{
    // The wait must also end at the earliest transfer deadline, or a timeout would be reported
    // late.
    Clock::time_point until = deadline;
    if (timed > 0)
        for (const auto& [key, queue] : queues)
            for (const STransferState* state : queue)
                if (state->deadline)
                    until = std::min(until, *state->deadline);
    std::vector<std::pair<libusb_device_handle*, uint8_t>> keys;
    for (const auto& entry : queues)
        keys.push_back(entry.first);
    // Starts at a different queue each time, so that one quiet camera does not take every wait.
    // With three queues and `rotation` at 1 the order is 1, 2, 0. The mutex is held since the keys
    // were copied, so each lookup succeeds.
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto it = queues.find(keys[(rotation + i) % keys.size()]);
        STransferState& head = *it->second.front();
        if (head.state != EState::kPending || head.serving || !blockable(head))
            continue;
        ++rotation;
        // A deadline already passed gives no wait. With 300 microseconds left the wait is 1 ms;
        // with 20 ms left it is one slice of 5 ms, and handleEvents comes back for the rest.
        const auto left = std::max(until - Clock::now(), Clock::duration(0));
        // rounded up, so that a wait of less than a millisecond is not a spin
        const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(left), kSlice);
        serveLocked(guard, head, wait);
        return;
    }
    // No head can wait in a camera, so the thread sleeps until `changed` is notified or the time
    // is up.
    waitUntil(changed, guard, until);
}

// ---- event handling

int libusb_context::handleEvents(Guard& guard, std::optional<Clock::duration> timeout, int* completed, bool locked)
{
    ++bus().countersLocked().eventCalls;
    bus().recordTimeoutLocked(
        Dadad::UsbSim::ECall::kEvents, 0,
        std::chrono::duration_cast<std::chrono::microseconds>(timeout.value_or(Clock::duration::max() / 2)));
    const Clock::time_point start = Clock::now();
    // Compression turns any given timeout into a single pass without waiting; a call without a
    // timeout still waits until something happens.
    const Clock::time_point deadline =
        !timeout ? Clock::time_point::max() : (bus().compression() ? start : start + *timeout);
    // With `locked` the caller holds the events lock itself, and it is neither taken nor released
    // here.
    if (!locked) {
        if (eventsLocked) {
            if (eventsOwner == std::this_thread::get_id())
                return LIBUSB_ERROR_BUSY;  // from a callback
            // another thread handles events: wait until it has done a pass
            const uint64_t round = eventRounds;
            // unlockEventsLocked raises the count, so a pass that ends is noticed even if yet
            // another thread has taken the lock by the time this one wakes. Running out of time is
            // a success too.
            while (eventRounds == round && Clock::now() < deadline)
                waitUntil(changed, guard, deadline);
            return LIBUSB_SUCCESS;
        }
        eventsLocked = true;
        eventsOwner = std::this_thread::get_id();
    }
    // Serving comes before expiring, so data already there wins over a deadline just reached. The
    // deadline of the call is tested after a pass, so a timeout of zero still does one.
    for (;;) {
        const bool moved = serveAllLocked(guard);
        expireLocked(Clock::now());
        if (!done.empty() || !hotplugEvents.empty()) {
            deliverLocked(guard);
            break;
        }
        // The interrupt is used up here. A pass that delivered something leaves before this test,
        // and the interrupt then ends a later call.
        if ((completed != nullptr && *completed != 0) || interrupted) {
            interrupted = false;
            break;
        }
        if (moved)
            continue;
        if (Clock::now() >= deadline)
            break;
        waitLocked(guard, deadline);
    }
    if (!locked)
        unlockEventsLocked();
    return LIBUSB_SUCCESS;
}

// Not recursive: the thread that already holds the lock is refused too.
bool libusb_context::tryLockEventsLocked()
{
    if (eventsLocked)
        return false;
    eventsLocked = true;
    eventsOwner = std::this_thread::get_id();
    return true;
}

// The caller must not hold the events lock already, as it would wait for itself. The wait releases
// the bus mutex, so the holder can go on.
void libusb_context::lockEvents(Guard& guard)
{
    changed.wait(guard, [this] { return !eventsLocked; });
    eventsLocked = true;
    eventsOwner = std::this_thread::get_id();
}

// Counts as a finished round for the threads waiting in handleEvents, and wakes those in
// lockEvents.
void libusb_context::unlockEventsLocked()
{
    eventsLocked = false;
    eventsOwner = {};
    ++eventRounds;
    changed.notify_all();
}

// The flag stays set until a pass takes it, so an interrupt sent before the event call begins is
// not lost.
void libusb_context::interruptLocked()
{
    interrupted = true;
    changed.notify_all();
}

std::optional<Clock::duration> libusb_context::nextTimeoutLocked() const
{
    // Undelivered completions and hotplug events ask for handling at once, with 0. Otherwise the
    // answer is at most one slice: 5 ms, or 2 ms if a deadline is 2 ms away, or 0 if it has
    // passed.
    if (queues.empty() && done.empty() && hotplugEvents.empty())
        return std::nullopt;
    // data comes without a file descriptor to poll: a poller must look again soon
    Clock::duration next = done.empty() && hotplugEvents.empty() ? Clock::duration(kSlice) : Clock::duration(0);
    const Clock::time_point now = Clock::now();
    if (timed > 0)
        for (const auto& [key, queue] : queues)
            for (const STransferState* state : queue)
                if (state->deadline)
                    next = std::min(next, std::max(*state->deadline - now, Clock::duration(0)));
    return next;
}

void libusb_context::wakeWaiters()
{
    {
        // Taking the mutex for a moment lets a thread that holds it on its way into the wait get
        // there first; without this, the notification could fall just before its wait and be
        // missed.
        std::lock_guard<std::mutex> waiters(waitersMutex);
    }
    waitersChanged.notify_all();
}

// ---- delivery

void libusb_context::deliverLocked(Guard& guard)
{
    // Both lists are taken whole before the first callback, as the mutex is released during each.
    // What finishes meanwhile goes into the fresh lists for a later pass. Transfers go first, so
    // those ended by an unplug are reported before the device's departure.
    std::deque<STransferState*> transfers;
    transfers.swap(done);
    std::deque<SHotplugEvent> events;
    events.swap(hotplugEvents);
    for (STransferState* state : transfers)
        deliverTransferLocked(guard, *state);
    for (const SHotplugEvent& event : events)
        deliverHotplugLocked(guard, event);
}

void libusb_context::deliverTransferLocked(Guard& guard, STransferState& state)
{
    libusb_transfer* transfer = state.transfer;
    // Kept in a local because the state's own pointer is cleared below, and the handle is needed
    // after the callback.
    libusb_device_handle* handle = state.handle;
    transfer->status = state.result;
    transfer->actual_length = static_cast<int>(state.filled);
    // idle before the callback, which may submit it again or free it
    state.state = EState::kIdle;
    state.handle = nullptr;
    --handle->inFlight;
    Dadad::UsbSim::SCounters& counters = bus().countersLocked();
    --counters.inFlight;
    ++counters.completions;
    if (state.result == LIBUSB_TRANSFER_CANCELLED)
        ++counters.cancelled;
    // The flags and the callback are read before the call, as the callback may free the transfer.
    const bool freeAfter = (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
    const libusb_transfer_cb_fn callback = transfer->callback;
    // The callback runs without the bus mutex, so it can submit or cancel transfers. The meter is
    // paused around it to keep the program's own time out of the measurement.
    guard.unlock();
    Dadad::UsbSim::Detail::CCpuMeter::pauseCurrent();
    if (callback != nullptr)
        callback(transfer);
    Dadad::UsbSim::Detail::CCpuMeter::resumeCurrent();
    guard.lock();
    if (freeAfter)
        Dadad::UsbSim::Detail::freeTransferLocked(transfer, "a transfer with LIBUSB_TRANSFER_FREE_TRANSFER");
    // The last delivery on a closed handle destroys it.
    if (handle->closed && handle->inFlight == 0)
        Dadad::UsbSim::Detail::destroyHandleLocked(handle);
}

void libusb_context::deliverHotplugLocked(Guard& guard, const SHotplugEvent& event)
{
    // The ids are copied because a callback may register or deregister others while the mutex is
    // released. One removed meanwhile is skipped by the lookup, and one added meanwhile does not
    // get this event.
    std::vector<int> ids;
    for (const auto& entry : hotplugs)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto it = hotplugs.find(id);
        if (it == hotplugs.end() || !matches(it->second, *event.device->session, event.event))
            continue;
        // A copy, since the entry may be erased while its callback runs.
        const SHotplug hotplug = it->second;
        ++bus().countersLocked().hotplugCallbacks;
        guard.unlock();
        Dadad::UsbSim::Detail::CCpuMeter::pauseCurrent();
        const int rearm = hotplug.callback(this, event.device, event.event, hotplug.userData);
        Dadad::UsbSim::Detail::CCpuMeter::resumeCurrent();
        guard.lock();
        // A nonzero return deregisters the callback. The count goes up just if the entry was still
        // there, as the callback may have removed it itself.
        if (rearm != 0 && hotplugs.erase(id) > 0)
            ++bus().countersLocked().hotplugDeregistrations;
    }
    // Drops the event's reference after the last callback has used the device.
    unrefLocked(event.device);
}

// ---- helpers

namespace Dadad::UsbSim::Detail {

// There is no default case, so a compiler can warn when the enumeration grows; a value outside it
// ends as LIBUSB_TRANSFER_ERROR.
libusb_transfer_status transferStatus(U3vsim::ETransferStatus status)
{
    switch (status) {
    case U3vsim::ETransferStatus::Ok:
        return LIBUSB_TRANSFER_COMPLETED;
    case U3vsim::ETransferStatus::Timeout:
        return LIBUSB_TRANSFER_TIMED_OUT;
    case U3vsim::ETransferStatus::NoDevice:
        return LIBUSB_TRANSFER_NO_DEVICE;
    case U3vsim::ETransferStatus::Stall:
        return LIBUSB_TRANSFER_STALL;
    case U3vsim::ETransferStatus::Overflow:
        return LIBUSB_TRANSFER_OVERFLOW;
    }
    return LIBUSB_TRANSFER_ERROR;
}

// LIBUSB_TRANSFER_ERROR and unknown values fall to the default and become LIBUSB_ERROR_IO.
int syncError(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
        return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
        return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_CANCELLED:
        return LIBUSB_ERROR_INTERRUPTED;
    default:
        return LIBUSB_ERROR_IO;
    }
}

bool knownEndpoint(uint8_t endpoint)
{
    return endpoint == Usb::EndpointControlOut || endpoint == Usb::EndpointControlIn ||
           endpoint == Usb::EndpointEventIn || endpoint == Usb::EndpointStreamIn;
}

void noteFeatureLocked(SSession& session, const U3vsim::SSetup& setup)
{
    constexpr uint8_t kToEndpoint = LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_STANDARD | LIBUSB_RECIPIENT_ENDPOINT;
    constexpr uint16_t kEndpointHalt = 0;
    // The low byte of the index is the endpoint address with its direction bit: index 0x0081 names
    // endpoint 0x81.
    const auto endpoint = static_cast<uint8_t>(setup.index);
    if (setup.requestType != kToEndpoint || setup.value != kEndpointHalt || !knownEndpoint(endpoint))
        return;
    if (setup.request == LIBUSB_REQUEST_SET_FEATURE)
        session.halted[endpoint] = true;
    else if (setup.request == LIBUSB_REQUEST_CLEAR_FEATURE)
        session.halted.erase(endpoint);
}

// Injections are used once, in the order they were queued. The emptied list stays in the map,
// hence the second test.
std::optional<SInjection> takeInjectionLocked(SSession& session, uint8_t endpoint)
{
    const auto it = session.injections.find(endpoint);
    if (it == session.injections.end() || it->second.empty())
        return std::nullopt;
    SInjection injection = std::move(it->second.front());
    it->second.pop_front();
    return injection;
}

libusb_transfer_status applyInjectionLocked(SSession& session, uint8_t endpoint, const SInjection& injection,
                                            unsigned char* out, size_t room, size_t& filled)
{
    auto result = static_cast<libusb_transfer_status>(injection.status);
    // Endpoint 0 counts as incoming, so an injection for a control transfer puts its bytes into
    // the data stage.
    const bool in = endpoint == 0 || (endpoint & LIBUSB_ENDPOINT_IN) != 0;
    if (!in) {
        // An outgoing transfer is taken whole or not at all; the injection's own bytes are not
        // used.
        filled += result == LIBUSB_TRANSFER_COMPLETED ? room : 0;
    } else {
        const size_t bytes = std::min(room, injection.bytes.size());
        if (bytes > 0)
            std::memcpy(out, injection.bytes.data(), bytes);
        filled += bytes;
        // With 600 bytes for a room of 512, 512 are copied and a completion becomes an overflow. A
        // status that is already a failure is kept.
        if (injection.bytes.size() > room && result == LIBUSB_TRANSFER_COMPLETED)
            result = LIBUSB_TRANSFER_OVERFLOW;
    }
    if (result == LIBUSB_TRANSFER_STALL && endpoint != 0)
        session.halted[endpoint] = true;
    return result;
}

// ---- the CPU meter

namespace {

// The innermost running meter of this thread; the others hang behind it through `m_outer`. It
// stays null outside benchmark mode, which makes pausing and resuming do nothing.
thread_local CCpuMeter* t_meter = nullptr;

std::chrono::nanoseconds clockNow(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

// The mode is read once, so that the destructor undoes just what the constructor did. Meters must
// end in the reverse order of their start on the same thread, as local objects do.
CCpuMeter::CCpuMeter()
    : m_on(CBus::instance().benchmark())
{
    if (!m_on)
        return;
    m_outer = t_meter;
    t_meter = this;
    m_started = clockNow(m_outer == nullptr ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC);
}

CCpuMeter::~CCpuMeter()
{
    if (!m_on)
        return;
    t_meter = m_outer;
    // The clock must be the one the constructor chose. An outermost call with 900 microseconds of
    // CPU time and 300 in callbacks adds 600; a submit inside a callback adds its own time, so
    // that time is counted once.
    const std::chrono::nanoseconds spent =
        clockNow(m_outer == nullptr ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC) - m_started - m_callbacks;
    // a callback preempted for a while takes more wall time than CPU time: never below nothing
    CBus::instance().addCpu(std::max(spent, std::chrono::nanoseconds(0)));
}

// Must be paired with resumeCurrent on the same thread. A meter started inside the callback has
// ended and restored `t_meter` by then, so both calls reach the same meter.
void CCpuMeter::pauseCurrent()
{
    if (t_meter != nullptr)
        t_meter->m_callbackStarted = clockNow(CLOCK_MONOTONIC);
}

void CCpuMeter::resumeCurrent()
{
    if (t_meter != nullptr)
        t_meter->m_callbacks += clockNow(CLOCK_MONOTONIC) - t_meter->m_callbackStarted;
}

}  // namespace Dadad::UsbSim::Detail
