// Asynchronous transfers on one endpoint for the libusb stand-in's tests: allocated, submitted, and
// each completion recorded in the order its callback ran, optionally submitted again from the callback
// as a stream engine keeps its ring full.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <libusb.h>

namespace Dadad::Test {

struct SCompletion
{
    size_t index = 0;  // which of the transfers
    int status = -1;
    int length = 0;
    std::vector<uint8_t> data;  // the first `kept` bytes, or all of them
    std::thread::id thread;
};

// Not thread-safe: the callbacks run on the thread that handles events, which must be the test's.
class CTransfers
{
public:
    CTransfers(libusb_context* context, libusb_device_handle* handle, uint8_t endpoint, size_t count, size_t bytes,
               unsigned timeoutMs = 0)
        : m_context(context)
    {
        m_buffers.assign(count, std::vector<uint8_t>(bytes));
        for (size_t i = 0; i < count; ++i) {
            libusb_transfer* transfer = libusb_alloc_transfer(0);
            libusb_fill_bulk_transfer(transfer, handle, endpoint, m_buffers[i].data(), static_cast<int>(bytes),
                                      &CTransfers::callback, this, timeoutMs);
            m_transfers.push_back(transfer);
        }
    }
    ~CTransfers()
    {
        // what is still in flight ends cancelled (or without its device) before the memory goes
        for (libusb_transfer* transfer : m_transfers)
            libusb_cancel_transfer(transfer);
        resubmit = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_inFlight > 0 && std::chrono::steady_clock::now() < end)
            handle(std::chrono::milliseconds(100));
        if (m_inFlight == 0)
            for (libusb_transfer* transfer : m_transfers)
                libusb_free_transfer(transfer);
    }
    CTransfers(const CTransfers&) = delete;
    CTransfers& operator=(const CTransfers&) = delete;

    libusb_transfer* at(size_t index) const { return m_transfers[index]; }
    std::vector<uint8_t>& buffer(size_t index) { return m_buffers[index]; }
    size_t size() const { return m_transfers.size(); }
    int submit(size_t index)
    {
        const int result = libusb_submit_transfer(m_transfers[index]);
        m_inFlight += result == LIBUSB_SUCCESS ? 1 : 0;
        return result;
    }
    bool submitAll()
    {
        for (size_t i = 0; i < m_transfers.size(); ++i)
            if (submit(i) != LIBUSB_SUCCESS)
                return false;
        return true;
    }
    unsigned inFlight() const { return m_inFlight; }

    // One event-handling call.
    int handle(std::chrono::microseconds timeout)
    {
        timeval tv{static_cast<time_t>(timeout.count() / 1000000), static_cast<suseconds_t>(timeout.count() % 1000000)};
        return libusb_handle_events_timeout(m_context, &tv);
    }
    // Handles events until `done` holds or the time is up; whether it held.
    template <class TDone>
    bool handleUntil(TDone done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            handle(std::chrono::milliseconds(100));
        }
        return true;
    }

    std::vector<SCompletion> completions;
    bool resubmit = false;  // the callback submits a completed transfer again
    size_t kept = 64;       // bytes of each completion's data kept; SIZE_MAX: all

private:
    static void LIBUSB_CALL callback(libusb_transfer* transfer)
    {
        auto* self = static_cast<CTransfers*>(transfer->user_data);
        --self->m_inFlight;
        SCompletion completion;
        for (size_t i = 0; i < self->m_transfers.size(); ++i)
            if (self->m_transfers[i] == transfer)
                completion.index = i;
        completion.status = transfer->status;
        completion.length = transfer->actual_length;
        const size_t keep = std::min<size_t>(self->kept, static_cast<size_t>(transfer->actual_length));
        completion.data.assign(transfer->buffer, transfer->buffer + keep);
        completion.thread = std::this_thread::get_id();
        self->completions.push_back(std::move(completion));
        if (self->resubmit && transfer->status == LIBUSB_TRANSFER_COMPLETED)
            self->submit(self->completions.back().index);
    }

    libusb_context* m_context;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::vector<libusb_transfer*> m_transfers;
    unsigned m_inFlight = 0;
};

}  // namespace Dadad::Test
