// Transfers: allocation, submission, cancellation, and the synchronous calls, which go straight to the
// camera on the caller's thread.
#include <algorithm>
#include <cstring>
#include <string>

#include "Api.h"
#include "u3vsim/Protocol.h"

using namespace Dadad::UsbSim::Detail;
namespace Usb = Dadad::U3vsim::Usb;

namespace {

// The camera's answer on one endpoint, waiting at most `wait`.
int cameraTransfer(Dadad::U3vsim::CCamera& camera, uint8_t endpoint, unsigned char* data, int length,
                   std::chrono::milliseconds wait, size_t& moved)
{
    // syncTransfer has already refused a negative length, so this cast cannot wrap to a huge size.
    const size_t bytes = static_cast<size_t>(length);
    Dadad::U3vsim::STransfer got;
    if (endpoint == Usb::EndpointControlOut) {
        got.status = camera.controlOut(data, bytes);
        // controlOut gives back a status and no count, so a write counts whole or not at all: 64
        // bytes with Ok report 64, with any other status 0.
        got.bytes = got.status == Dadad::U3vsim::ETransferStatus::Ok ? bytes : 0;
    } else if (endpoint == Usb::EndpointControlIn) {
        got = camera.controlIn(data, bytes, wait);
    } else {
        // The event endpoint does not come this way, as syncTransfer hands it to eventTransfer
        // first.
        got = camera.streamIn(data, bytes, wait, !bus().benchmark());
    }
    moved = got.bytes;
    // Two mappings in a row: the camera's status becomes a libusb transfer status, then the error
    // code a synchronous call returns. Injected results pass through the same syncError.
    return syncError(transferStatus(got.status));
}

// The event endpoint: nothing but an injection or the unplug ends the wait.
int eventTransfer(Guard& guard, SSession& session, unsigned char* data, int length, std::chrono::milliseconds wait,
                  size_t& moved)
{
    // The deadline is fixed once, so wakeups meant for something else do not stretch the wait:
    // with 100 ms, a wakeup after 60 leaves 40.
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        // Tested before the injections, so an unplug wins over an injection still queued.
        // leaveLocked clears the flag and then notifies.
        if (!session.present)
            return LIBUSB_ERROR_NO_DEVICE;
        if (const auto injection = takeInjectionLocked(session, Usb::EndpointEventIn))
            return syncError(applyInjectionLocked(session, Usb::EndpointEventIn, *injection, data,
                                                  static_cast<size_t>(length), moved));
        // Tested after the injections, so even a wait of zero looks for one once.
        if (Clock::now() >= deadline)
            return LIBUSB_ERROR_TIMEOUT;
        // Gives up the bus mutex while asleep, which is what lets another thread inject or unplug;
        // each pass of the loop then tests everything again.
        session.changed.wait_until(guard, deadline);
    }
}

// Serves bulk and interrupt calls alike. The checks and any injection are handled under the bus
// mutex; an ordinary transfer then goes to the camera without it, because that call can wait.
// `call` serves only the timeout record.
int syncTransfer(Dadad::UsbSim::ECall call, libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                 int length, int* transferred, unsigned int timeout)
{
    CCpuMeter meter;
    size_t moved = 0;
    // Each return goes through here, so the caller's count is written on failure too. The result
    // is evaluated before the body runs, so `moved` already holds what the transfer or injection
    // set.
    const auto report = [&](int result) {
        if (transferred != nullptr)
            *transferred = static_cast<int>(moved);
        return result;
    };
    // A null buffer is accepted when the length is zero.
    if (handle == nullptr || length < 0 || (length > 0 && data == nullptr))
        return report(LIBUSB_ERROR_INVALID_PARAM);
    // Declared outside the locked block so that the session, and the camera it holds, outlive the
    // guard even if an unplug ends the session meanwhile.
    std::shared_ptr<SSession> session;
    const std::chrono::milliseconds wait = syncWait(timeout);
    {
        Guard guard(bus().mutex());
        ++bus().countersLocked().syncTransfers;
        // Records the caller's own timeout, not the converted `wait`; 500 ms is stored as 500000
        // microseconds.
        bus().recordTimeoutLocked(call, endpoint, std::chrono::milliseconds(timeout));
        session = handle->device->session;
        if (handle->closed || !session->present)
            return report(LIBUSB_ERROR_NO_DEVICE);
        if (!knownEndpoint(endpoint))
            return report(LIBUSB_ERROR_NOT_FOUND);
        // Comes before the halt test, so an injection queued for a halted endpoint is still
        // served.
        if (const auto injection = takeInjectionLocked(*session, endpoint))
            return report(syncError(
                applyInjectionLocked(*session, endpoint, *injection, data, static_cast<size_t>(length), moved)));
        if (session->halted[endpoint])
            return report(LIBUSB_ERROR_PIPE);
        // Stays inside the locked block because eventTransfer needs the guard for its condition
        // variable.
        if (endpoint == Usb::EndpointEventIn)
            return report(eventTransfer(guard, *session, data, length, wait, moved));
    }
    return report(cameraTransfer(*session->camera, endpoint, data, length, wait, moved));
}

// Finds the state kept beside a caller's transfer. misuse must not return here, since the null
// state would be dereferenced next. The reference holds until the transfer is freed.
STransferState& stateLocked(const libusb_transfer* transfer, const char* call)
{
    STransferState* state = bus().transferLocked(transfer);
    if (state == nullptr)
        misuse((std::string(call) + " of a pointer libusb_alloc_transfer did not give").c_str());
    return *state;
}

}  // namespace

namespace Dadad::UsbSim::Detail {

// The caller holds the bus mutex; `what` names the API call in the misuse message.
void freeTransferLocked(libusb_transfer* transfer, const char* what)
{
    const STransferState& state = stateLocked(transfer, what);
    // A transfer is idle again once its callback has begun, so a callback may free its own
    // transfer.
    if (state.state != STransferState::EState::kIdle)
        misuse((std::string(what) + " of a transfer in flight").c_str());
    // With this flag the buffer must come from malloc or its kin, as it is released with free.
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0)
        std::free(transfer->buffer);
    // Destroys the object `state` refers to, so `state` must not be read after this.
    bus().transfersLocked().erase(transfer);
    std::free(transfer);
    ++bus().countersLocked().transfersFreed;
}

}  // namespace Dadad::UsbSim::Detail

extern "C" {

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int iso_packets)
{
    // A negative count would become an enormous size in the multiplication below.
    if (iso_packets < 0)
        return nullptr;
    return noThrow(static_cast<libusb_transfer*>(nullptr), [&] {
        // The packet descriptors follow the struct in the same block, so a single free releases
        // both.
        const size_t bytes = sizeof(libusb_transfer) + size_t(iso_packets) * sizeof(libusb_iso_packet_descriptor);
        // Zeroed memory leaves the flags clear and dev_handle null, which freeTransferLocked and
        // libusb_submit_transfer rely on for a transfer never filled in.
        auto* transfer = static_cast<libusb_transfer*>(std::calloc(1, bytes));
        if (transfer == nullptr)
            return transfer;
        transfer->num_iso_packets = iso_packets;
        auto state = std::make_unique<STransferState>();
        state->transfer = transfer;
        Guard guard(bus().mutex());
        // From here on stateLocked accepts the pointer; the address is the key.
        bus().transfersLocked().emplace(transfer, std::move(state));
        ++bus().countersLocked().transfersAllocated;
        return transfer;
    });
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* transfer)
{
    if (transfer == nullptr)
        return;
    Guard guard(bus().mutex());
    freeTransferLocked(transfer, "libusb_free_transfer");
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* transfer)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        CCpuMeter meter;
        if (transfer == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        Guard guard(bus().mutex());
        STransferState& state = stateLocked(transfer, "libusb_submit_transfer");
        // A completed transfer whose callback has not yet begun is busy too, so resubmission is
        // possible from the callback onwards.
        if (state.state != STransferState::EState::kIdle)
            return static_cast<int>(LIBUSB_ERROR_BUSY);
        if (transfer->dev_handle == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        return transfer->dev_handle->device->context->submitLocked(state);
    });
}

int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* transfer)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        CCpuMeter meter;
        if (transfer == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        Guard guard(bus().mutex());
        STransferState& state = stateLocked(transfer, "libusb_cancel_transfer");
        // A second cancel, or one that comes after completion, gets NOT_FOUND.
        if (state.state != STransferState::EState::kPending)
            return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
        // Goes by the handle kept in the state, not by dev_handle, which the caller can overwrite
        // in the public struct.
        return state.handle->device->context->cancelLocked(state);
    });
}

void LIBUSB_CALL libusb_transfer_set_stream_id(struct libusb_transfer* transfer, uint32_t stream_id)
{
    Guard guard(bus().mutex());
    // Null has no entry in the table, so it ends in misuse here instead of being ignored as in
    // libusb_free_transfer.
    stateLocked(transfer, "libusb_transfer_set_stream_id").streamId = stream_id;
}

uint32_t LIBUSB_CALL libusb_transfer_get_stream_id(struct libusb_transfer* transfer)
{
    Guard guard(bus().mutex());
    // A transfer whose stream was never set answers 0.
    return stateLocked(transfer, "libusb_transfer_get_stream_id").streamId;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                        unsigned int timeout)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        CCpuMeter meter;
        // wLength is the only length passed on, so `data` must have room for that many bytes.
        const Dadad::U3vsim::SSetup setup{request_type, bRequest, wValue, wIndex, wLength};
        return controlRequest(dev_handle, setup, data, timeout);
    });
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* actual_length, unsigned int timeout)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        return syncTransfer(Dadad::UsbSim::ECall::kBulk, dev_handle, endpoint, data, length, actual_length, timeout);
    });
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                          int length, int* actual_length, unsigned int timeout)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        return syncTransfer(Dadad::UsbSim::ECall::kInterrupt, dev_handle, endpoint, data, length, actual_length,
                            timeout);
    });
}

}  // extern "C"
