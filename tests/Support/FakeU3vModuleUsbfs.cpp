// The stand-in's usbfs nodes: opens of "<usbfs root>/BBB/DDD" and the string requests on them.
#include "FakeU3vModule.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Dadad::Test {

namespace {

using Lock = std::unique_lock<std::mutex>;
using U3vsim::CCamera;
using U3vsim::ETransferStatus;

// Lies outside the 0 to 255 range of a string index, so in the fault map it can't collide with the
// entry of a real one.
constexpr int kEveryIndex = -1;
constexpr uint8_t kOverclaim = 10;
constexpr uint8_t kDescString = 3;

int fail(int error)
{
    errno = error;
    return -1;
}

bool threeDigits(const std::string& text)
{
    return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c) != 0; });
}

// The bus and address of a path ending in "/BBB/DDD".
bool busAndAddress(const std::string& path, unsigned& bus, unsigned& address)
{
    // For "/001/004" the last slash is at 4, the smallest position that leaves room for a slash
    // and three digits before it; the search below for the earlier slash then finds position 0.
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last < 4)
        return false;
    const size_t before = path.rfind('/', last - 1);
    if (before == std::string::npos)
        return false;
    const std::string busText = path.substr(before + 1, last - before - 1);
    const std::string addressText = path.substr(last + 1);
    if (!threeDigits(busText) || !threeDigits(addressText))
        return false;
    // Both texts are exactly three digits by now, so the conversion can't throw, and it reads
    // decimal: "010" gives 10, not an octal 8.
    bus = static_cast<unsigned>(std::stoul(busText));
    address = static_cast<unsigned>(std::stoul(addressText));
    return true;
}

}  // namespace

void CFakeU3vModule::attachUsb(const std::shared_ptr<CCamera>& camera, const CUsbFixture::SAttach& how)
{
    // Done before the lock is taken, so m_mutex is not held while the fixture works.
    m_fixture.attach(camera, how);
    Lock lock(m_mutex);
    m_usbCameras.push_back(camera);
    if (how.video)
        m_nodes["/dev/video" + std::to_string(*how.video)] = camera;
}

void CFakeU3vModule::usbfsFault(EUsbfsFault fault, std::optional<uint8_t> index)
{
    Lock lock(m_mutex);
    // Replaces the earlier entry for the same key. None for a single index doesn't exempt it from
    // a fault set for every index, because usbfsControl skips None entries.
    m_usbfsFaults[index ? int(*index) : kEveryIndex] = fault;
}

void CFakeU3vModule::failUsbfsOpens(int error, unsigned count)
{
    Lock lock(m_mutex);
    // A new call replaces the error and whatever is left of the previous count; a count of 0 ends
    // the failures.
    m_usbfsOpenError = error;
    m_usbfsOpenFailures = count;
}

std::vector<CFakeU3vModule::SUsbfsOpen> CFakeU3vModule::usbfsOpens() const
{
    Lock lock(m_mutex);
    return m_usbfsOpens;
}

std::vector<CFakeU3vModule::SControl> CFakeU3vModule::controlRequests() const
{
    Lock lock(m_mutex);
    return m_controls;
}

bool CFakeU3vModule::isUsbfsNode(const std::string& below)
{
    unsigned bus = 0;
    unsigned address = 0;
    return busAndAddress(below, bus, address);
}

int CFakeU3vModule::openUsbfs(const std::string& below, const std::string& full, int flags)
{
    SUsbfsOpen attempt{below, std::chrono::steady_clock::now(), 0};
    // Records the attempt with its error, then sets errno last, so that growing the vector can't
    // overwrite the value the caller reads.
    auto refuse = [this, &attempt](int error) {
        attempt.error = error;
        m_usbfsOpens.push_back(attempt);
        return fail(error);
    };
    // Comes before the camera lookup, so an open of an address where no camera sits also uses up
    // one of the failures and gets the injected error instead of ENOENT.
    if (m_usbfsOpenFailures > 0) {
        --m_usbfsOpenFailures;
        return refuse(m_usbfsOpenError);
    }
    unsigned bus = 0;
    unsigned address = 0;
    busAndAddress(below, bus, address);
    // Plug state and address are read at each open, so a camera that was unplugged or has moved to
    // another address is no longer found at its old path.
    const auto camera = std::find_if(m_usbCameras.begin(), m_usbCameras.end(), [bus, address](const auto& c) {
        const U3vsim::SIdentity identity = c->identity();
        return c->plugged() && identity.bus == bus && identity.address == address;
    });
    if (camera == m_usbCameras.end())
        return refuse(ENOENT);
    // the fixture's node file: a real descriptor, whose number nothing else gets while it is open
    const int fd = ::open(full.c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
    if (fd < 0)
        return refuse(errno);
    m_descriptors[fd].camera = *camera;
    m_usbfsOpens.push_back(attempt);
    return fd;
}

int CFakeU3vModule::usbfsControl(Lock& lock, int fd, void* argument)
{
    if (argument == nullptr)
        return fail(EFAULT);
    usbdevfs_ctrltransfer transfer;
    std::memcpy(&transfer, argument, sizeof(transfer));
    // Recorded before any fault applies, so failed requests are listed too.
    m_controls.push_back({transfer.bRequestType, transfer.bRequest, transfer.wValue, transfer.wIndex, transfer.wLength,
                          transfer.timeout});
    // The copy keeps the camera alive after the unlock below, even if the descriptor's entry is
    // erased meanwhile. The lock must still be held for this lookup.
    const std::shared_ptr<CCamera> camera = descriptor(fd)->camera;
    // The low byte of wValue is the string index and the high byte the descriptor type: 0x0302
    // asks for string 2.
    const auto index = static_cast<uint8_t>(transfer.wValue);
    EUsbfsFault fault = EUsbfsFault::None;
    // The entry for every index is looked at first, so a fault set for this one index overrides
    // it.
    for (const int key : {kEveryIndex, int(index)}) {
        const auto found = m_usbfsFaults.find(key);
        if (found != m_usbfsFaults.end() && found->second != EUsbfsFault::None)
            fault = found->second;
    }
    // The camera is called without the lock; from here on only locals are used, the chosen fault
    // among them.
    lock.unlock();
    if (fault == EUsbfsFault::NoDevice)
        return fail(ENODEV);
    std::vector<uint8_t> data(transfer.wLength);
    const U3vsim::SSetup setup{transfer.bRequestType, transfer.bRequest, transfer.wValue, transfer.wIndex,
                               transfer.wLength};
    const U3vsim::STransfer got = camera->controlRequest(setup, data.data());
    switch (got.status) {
    case ETransferStatus::Ok:
        break;
    case ETransferStatus::NoDevice:
        return fail(ENODEV);
    case ETransferStatus::Timeout:
        return fail(ETIMEDOUT);
    default:
        return fail(EPIPE);  // a stall
    }
    const bool isString = (transfer.wValue >> 8) == kDescString;
    // The type is the second byte of a descriptor, so an answer of one byte has none to falsify.
    if (isString && got.bytes >= 2 && fault == EUsbfsFault::WrongType)
        data[1] = 2;
    // The length field is a single byte: a 4-byte answer claims 14, while 250 bytes claim 255
    // instead of wrapping round to 4. The returned count stays the true one.
    if (isString && got.bytes >= 1 && fault == EUsbfsFault::LengthPastAnswer)
        data[0] = static_cast<uint8_t>(std::min<size_t>(got.bytes + kOverclaim, 255));
    if (got.bytes > 0 && transfer.data != nullptr)
        std::memcpy(transfer.data, data.data(), got.bytes);
    return static_cast<int>(got.bytes);
}

}  // namespace Dadad::Test
