// The GenCP server on the control channel, with its faults on demand, and the standard requests on
// endpoint 0.
#include <algorithm>
#include <cstring>
#include <optional>

#include "CameraImpl.h"
#include "Gencp.h"
#include "Wire.h"

namespace Dadad::U3vsim {

using Detail::Clock;
using Detail::SAnswer;

namespace {

constexpr uint8_t kLongerFill = 0xEE;
constexpr uint8_t kRequestTypeMask = 0x60;  // standard, class, vendor
// Changing this byte turns the prefix "U3VC" into "U3VX".
constexpr size_t kPrefixLastByte = 3;

// What a command came to. The acknowledge is built even when none will be sent; the caller decides
// that.
struct SExecuted
{
    uint16_t status = Gencp::Success;
    std::vector<uint8_t> ack;
};

// A value of 0 means the id before the request's: 7 gives 6, and 0 wraps round to 0xFFFF.
uint16_t staleId(uint16_t requestId, uint16_t value)
{
    if (value != 0)
        return value;
    return requestId == 0 ? 0xFFFF : static_cast<uint16_t>(requestId - 1);
}

// Works on its own copy, so the caller can still send the right acknowledge after the stale one.
// The id is the little-endian field at byte 10; anything shorter than a header is left as it is.
std::vector<uint8_t> withAckId(std::vector<uint8_t> ack, uint16_t id)
{
    if (ack.size() >= Gencp::kHeaderBytes)
        putLe16(ack.data() + 10, id);
    return ack;
}

// The first fault matching the command, taken (or counted down); none when it lets the command through.
std::optional<SAckFault> takeFault(std::deque<SAckFault>& faults, const SCommand& command)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        // Commands at other addresses neither take this fault nor count it down.
        if (it->address && *it->address != command.address)
            continue;
        if (it->after > 0) {
            // The command passes without a look at later faults, even ones that match. With
            // `after` at 2, two matching commands go through and the third is hit.
            --it->after;
            return std::nullopt;
        }
        // Copied first, since the erase below destroys the entry.
        const SAckFault fault = *it;
        // A count of 0 is never lowered, so such a fault stays until clearAckFaults(); a count of
        // 2 drops to 1, then to 0 and goes.
        if (it->count != 0 && --it->count == 0)
            faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// Runs the command against the register map and builds its acknowledge. The checks are ordered:
// size and parse errors win over a Status fault, and that fault comes before any access to the
// map, so a faulted write changes nothing.
SExecuted execute(CRegisterMap& map, const SCommand& command, EParse parse, size_t bytes,
                  const std::optional<SAckFault>& fault)
{
    SExecuted out;
    const bool longer = fault && fault->kind == EAckFault::Longer;
    std::vector<uint8_t> data;
    if (bytes > Gencp::kMaxCommandBytes)
        out.status = Gencp::InvalidParameter;
    else if (parse == EParse::Length)
        out.status = Gencp::InvalidHeader;
    else if (parse == EParse::Body)
        out.status = Gencp::InvalidParameter;
    else if (fault && fault->kind == EAckFault::Status)
        out.status = fault->value;
    else if (command.command == Gencp::ReadMem) {
        // The length comes from the host, so it is checked before a buffer of that size is made.
        if (command.readLength > Gencp::kMaxDataBytes) {
            out.status = Gencp::InvalidParameter;
        } else {
            data.resize(command.readLength);
            out.status = map.read(command.address, data.data(), data.size());
        }
    } else if (command.command == Gencp::WriteMem) {
        out.status = command.dataBytes > Gencp::kMaxDataBytes
                         ? uint16_t(Gencp::InvalidParameter)
                         : map.write(command.address, command.data, command.dataBytes);
    } else {
        out.status = Gencp::NotImplemented;
    }

    if (command.command == Gencp::WriteMem) {
        // The acknowledge tells how many bytes were written: all of them on success, 0 on any
        // error.
        const uint16_t written = out.status == Gencp::Success ? static_cast<uint16_t>(command.dataBytes) : 0;
        out.ack = makeWriteMemAck(out.status, command.requestId, written);
        if (longer) {
            out.ack.insert(out.ack.end(), fault->value, kLongerFill);
            // The length field at byte 8 was filled in before the extra bytes were added, so it is
            // rewritten to cover them; the longer acknowledge stays consistent in itself. This
            // happens whatever the status, while a read is lengthened only on success.
            putLe16(out.ack.data() + 8, static_cast<uint16_t>(out.ack.size() - Gencp::kHeaderBytes));
        }
        return out;
    }
    // The buffer was sized before the read, so a failed one would otherwise send its contents
    // along with the error status.
    if (out.status != Gencp::Success)
        data.clear();
    else if (longer)
        data.insert(data.end(), fault->value, kLongerFill);
    // the acknowledge of a command is the command's id + 1, also for one the camera does not know
    out.ack =
        makeAck(out.status, static_cast<uint16_t>(command.command | 1), command.requestId, data.data(), data.size());
    return out;
}

}  // namespace

void CCamera::Impl::endEndlessPendingLocked()
{
    if (!endless.active)
        return;
    // the one queued next goes too
    const uint16_t ended = endless.ackId;
    // `pending` is tested first for a reason: a Truncate fault can leave an answer too short to
    // hold an id, but such answers are not marked pending and their bytes are not read.
    answers.erase(std::remove_if(answers.begin(), answers.end(),
                                 [ended](const SAnswer& answer) {
                                     return answer.pending && getLe16(answer.bytes.data() + 10) == ended;
                                 }),
                  answers.end());
    endless = {};
}

// Takes a command transfer from the host: parse, pick a fault, execute, queue the answers, log.
// The result speaks of the transfer alone, so a command that fails still gives Ok here and carries
// its error in the acknowledge.
ETransferStatus CCamera::Impl::controlOutLocked(const uint8_t* data, size_t bytes)
{
    if (!plugged)
        return ETransferStatus::NoDevice;
    const Clock::time_point now = Clock::now();
    STransaction entry;
    entry.time = now;
    SCommand command;
    const EParse parse = parseCommand(data, bytes, command);
    auto record = [this](const STransaction& transaction) {
        // Drops the oldest entry once the log is full, which bounds its memory in long runs.
        if (log.size() == kLogEntries)
            log.pop_front();
        log.push_back(transaction);
    };
    if (parse == EParse::Short || parse == EParse::Prefix) {
        // a device takes such a transfer and drops it: there is no request id to answer
        entry.malformed = true;
        record(entry);
        return ETransferStatus::Ok;
    }
    // Placed after the malformed check, so a dropped transfer does not end them.
    endEndlessPendingLocked();  // a new command ends them
    entry.command = command.command;
    entry.flags = command.flags;
    entry.requestId = command.requestId;
    entry.address = command.address;
    entry.length = command.command == Gencp::ReadMem ? command.readLength : static_cast<uint32_t>(command.dataBytes);
    const bool ackAsked = (command.flags & Gencp::kFlagAck) != 0;
    // A command that asks for no acknowledge uses up no fault, though it still executes.
    const std::optional<SAckFault> fault = ackAsked ? takeFault(ackFaults, command) : std::nullopt;
    SExecuted executed = execute(map, command, parse, bytes, fault);
    entry.status = executed.status;
    if (ackAsked) {
        const size_t queuedBefore = answers.size();
        queueAnswersLocked(command, fault, std::move(executed.ack), now);
        // Judged by growth of the queue: under a Silence fault nothing is added and the entry
        // stays unanswered.
        entry.answered = answers.size() > queuedBefore;
        answerDue.notify_all();
    }
    record(entry);
    return ETransferStatus::Ok;
}

// Turns one acknowledge into what the host will read, with times counted from the command's
// arrival. At a latency of 10 ms, a Pending fault with a delay of 200 ms queues the PENDING_ACK
// for 10 ms and the acknowledge for 210 ms.
void CCamera::Impl::queueAnswersLocked(const SCommand& command, const std::optional<SAckFault>& fault,
                                       std::vector<uint8_t> ack, Clock::time_point now)
{
    const Clock::time_point due = now + latency;
    // No fault shares the Status case, which sends the acknowledge as built.
    switch (fault ? fault->kind : EAckFault::Status) {
    case EAckFault::Silence:
        break;
    case EAckFault::Pending:
        answers.push_back(SAnswer{makePendingAck(command.requestId, fault->value), due, true});
        answers.push_back(SAnswer{ack, due + fault->delay});
        break;
    case EAckFault::EndlessPending:
        answers.push_back(SAnswer{makePendingAck(command.requestId, fault->value), due, true});
        // Only the first PENDING_ACK is queued here; controlInLocked queues each next one as the
        // host reads. The real acknowledge is dropped, though the command has taken effect.
        endless = {true, command.requestId, fault->value, fault->delay};
        break;
    case EAckFault::StaleId:
        answers.push_back(SAnswer{withAckId(ack, staleId(command.requestId, fault->value)), due});
        if (fault->thenAnswer)
            answers.push_back(SAnswer{ack, due});
        break;
    case EAckFault::Truncate:
        // Can only shorten: a value above the acknowledge's size leaves it whole.
        ack.resize(std::min<size_t>(ack.size(), fault->value));
        answers.push_back(SAnswer{ack, due});
        break;
    case EAckFault::WrongPrefix: {
        std::vector<uint8_t> wrong = ack;
        wrong[kPrefixLastByte] = 'X';
        answers.push_back(SAnswer{wrong, due});
        if (fault->thenAnswer)
            answers.push_back(SAnswer{ack, due});
        break;
    }
    case EAckFault::Delay:
        answers.push_back(SAnswer{ack, due + fault->delay});
        break;
    case EAckFault::Status:  // the plain acknowledge, with whatever status the command got
    case EAckFault::Longer:
        answers.push_back(SAnswer{ack, due});
        break;
    }
}

// Waits for the front answer to fall due. Answers leave strictly in queue order, so a delayed one
// holds back those behind it even if they are due already.
STransfer CCamera::Impl::controlInLocked(Detail::Guard& guard, uint8_t* buffer, size_t capacity,
                                         std::chrono::milliseconds timeout)
{
    const uint64_t unplugsAtStart = unplugs;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (transferEndsLocked(unplugsAtStart))
            return {ETransferStatus::NoDevice, 0};
        const Clock::time_point now = Clock::now();
        // Looked at before the deadline, so a timeout of 0 still fetches an answer that is due.
        if (!answers.empty() && answers.front().due <= now)
            break;
        if (now >= deadline)
            return {ETransferStatus::Timeout, 0};
        // Sleeps to the earlier of the two times; the loop then checks everything again, which
        // also covers early wake-ups and answers queued meanwhile.
        const Clock::time_point wake = answers.empty() ? deadline : std::min(deadline, answers.front().due);
        answerDue.wait_until(guard, wake);
    }
    const SAnswer answer = std::move(answers.front());
    answers.pop_front();
    // The endless PENDING_ACK is the last in the queue, so one read while others wait behind it is
    // not part of the chain. The next is timed from this read, so a slow host does not find a pile
    // of them.
    if (answer.pending && endless.active && answers.empty())
        answers.push_back(
            SAnswer{makePendingAck(endless.ackId, endless.timeoutMs), Clock::now() + endless.interval, true});
    const size_t bytes = std::min(answer.bytes.size(), capacity);
    if (bytes > 0)
        std::memcpy(buffer, answer.bytes.data(), bytes);
    // A 20-byte acknowledge read into 16 bytes gives 16 and Overflow; the other 4 are gone, as the
    // answer has left the queue.
    return {answer.bytes.size() > capacity ? ETransferStatus::Overflow : ETransferStatus::Ok, bytes};
}

STransfer CCamera::Impl::controlRequestLocked(const SSetup& setup, uint8_t* data) const
{
    if (!plugged)
        return {ETransferStatus::NoDevice, 0};
    // Only standard requests, with both type bits 0, are answered; class and vendor ones stall.
    if ((setup.requestType & kRequestTypeMask) != 0)
        return {ETransferStatus::Stall, 0};
    const bool in = (setup.requestType & Usb::RequestTypeIn) != 0;
    // Sends at most what the host asked for, so a request for 8 bytes of a longer descriptor gets
    // its first 8. An empty vector means there is no such descriptor and stalls.
    auto answer = [&](const std::vector<uint8_t>& bytes) -> STransfer {
        if (bytes.empty())
            return {ETransferStatus::Stall, 0};
        const size_t n = std::min<size_t>(setup.length, bytes.size());
        if (n > 0)
            std::memcpy(data, bytes.data(), n);
        return {ETransferStatus::Ok, n};
    };
    switch (setup.request) {
    case Usb::RequestGetDescriptor: {
        if (!in)
            return {ETransferStatus::Stall, 0};
        // The high byte is the type and the low byte the index: 0x0302 asks for string 3's type
        // with index 2.
        const uint8_t type = static_cast<uint8_t>(setup.value >> 8);
        const uint8_t index = static_cast<uint8_t>(setup.value);
        if (type == Usb::DescDevice)
            return answer(descriptors.device);
        if (type == Usb::DescConfiguration)
            return answer(index < descriptors.configurations.size() ? descriptors.configurations[index]
                                                                    : std::vector<uint8_t>{});
        if (type == Usb::DescString)
            return answer(index < descriptors.strings.size() ? descriptors.strings[index] : std::vector<uint8_t>{});
        return {ETransferStatus::Stall, 0};
    }
    case Usb::RequestGetStatus:
        return in ? answer({0, 0}) : STransfer{ETransferStatus::Stall, 0};
    case Usb::RequestGetConfiguration:
        // The reply is fixed at 1, since setting a configuration below is accepted without being
        // stored.
        return in ? answer({1}) : STransfer{ETransferStatus::Stall, 0};
    case Usb::RequestSetConfiguration:
    case Usb::RequestSetInterface:
    case Usb::RequestClearFeature:
    case Usb::RequestSetFeature:
        // Accepted with no effect on the camera; the same request with the IN direction bit
        // stalls.
        return in ? STransfer{ETransferStatus::Stall, 0} : STransfer{ETransferStatus::Ok, 0};
    default:
        return {ETransferStatus::Stall, 0};
    }
}

}  // namespace Dadad::U3vsim
