// An in-process stand-in for the USB3 Vision kernel module "u3v_drv": it takes the place of the system
// calls that reach the module's video nodes (open, close, ioctl, mmap, munmap), serves the module's
// requests over emulated cameras (tools/u3vsim) that a USB fixture tree lists, and fails on demand.
// The library's kernel-module interface runs unchanged above it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <linux/videodev2.h>

#include "Support/UsbFixture.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "u3vsim/Camera.h"

namespace Dadad::Test {

// Owns:      a real descriptor per opened node (the fixture's node file, so that numbers are unique and
//            no other file gets one while the library holds it), the buffers it grants (at most 32 per
//            descriptor), a frame thread per streaming descriptor, and its place in the system-call table
//            from construction to the destructor (one stand-in at a time in a process).
// Calls in:  every member is thread-safe; the library's threads call in while a test drives it.
// Calls out: the cameras' byte-level interface, never with its own lock held.
// Buffers:   each starts with its __U3VBuffer header, then room for a leader, the payload length the
//            buffer request asked for, and room for a trailer; the frame thread reads a frame into a
//            queued buffer as a host reads the stream endpoint, in the transfers the camera's SIRM sets.
// Waits:     a buffer wait at most its timeout (capped at 5 s); the event wait until an event, a
//            stream-off or a close, at most 200 ms.
class CFakeU3vModule
{
public:
    explicit CFakeU3vModule(CUsbFixture& fixture);
    ~CFakeU3vModule();
    CFakeU3vModule(const CFakeU3vModule&) = delete;
    CFakeU3vModule& operator=(const CFakeU3vModule&) = delete;

    // Lists the camera in the fixture with "video4linux/videoN" below its interface 0 and serves it
    // behind "/dev/videoN" (below the fixture's root).
    void attach(const std::shared_ptr<U3vsim::CCamera>& camera, unsigned video);

    // ---- faults
    // Every later request with this code fails (EIO), or succeeds again.
    void failRequest(unsigned long code, bool fail = true);
    // The mapping after `good` more good ones fails, and so does every later one; nullopt: none fails.
    void failMmap(std::optional<unsigned> good);
    // Buffer requests answer this count (at most 32 buffers are made all the same); nullopt: what was
    // asked, at most 32.
    void grantBuffers(std::optional<uint32_t> count);
    // Receive answers claim `extra` bytes more than they carry.
    void oversizeReplies(uint32_t extra);
    // The next buffer wait answers this index at once, as a faulty module might.
    void answerIndex(uint32_t index);
    // The next filled buffer's header claims a payload that runs past the end of its buffer.
    void corruptNextHeader();
    // On the descriptor opened last.
    void raiseEvent(const StreamEventInfo& event);
    void setStatistics(const _StreamStatisticsInfo& statistics);
    void setLostFrames(uint32_t lost);

    // ---- what the library did
    struct SRequest
    {
        int fd = -1;
        unsigned long code = 0;
        // a control transfer's record as asked
        u3v_control_type controlType = U3V_CONTROL_CONTROL;
        uint32_t controlLength = 0;
        uint32_t controlTimeoutMs = 0;
    };
    // Every request, on any descriptor, in order.
    std::vector<SRequest> requests() const;
    size_t count(unsigned long code) const;
    std::vector<std::string> opened() const;  // paths below the fixture's root, in order
    int openDescriptors() const;
    size_t mappings() const;  // mapped and not unmapped
    int badUnmaps() const;    // an unknown address or another length than mapped
    int badCloses() const;    // a descriptor the stand-in did not open
    int waiters() const;      // threads inside an event wait
    std::vector<uint8_t> lastSent() const;
    v4l2_requestbuffers lastBufferRequest() const;  // as asked
    size_t filledBuffers() const;                   // filled, not yet taken, on the descriptor opened last

    // ---- usbfs nodes (FakeU3vModuleUsbfs.cpp): the USB scan opens a camera's node and asks it for its
    // string descriptors (USBDEVFS_CONTROL), answered from the camera's own.
    // Lists the camera in the fixture as `how` says and serves its usbfs node there, and its video node
    // when `how` gives one.
    void attachUsb(const std::shared_ptr<U3vsim::CCamera>& camera,
                   const CUsbFixture::SAttach& how = CUsbFixture::SAttach());
    enum class EUsbfsFault
    {
        None,
        NoDevice,          // the request fails with ENODEV
        WrongType,         // the answer's bDescriptorType is 2
        LengthPastAnswer,  // the answer's bLength says 10 bytes more than arrived
    };
    // String requests for `index` (every index when none) answer so from now on.
    void usbfsFault(EUsbfsFault fault, std::optional<uint8_t> index = std::nullopt);
    // The next `count` opens of a usbfs node fail with `error` (EACCES, ENOENT, ...).
    void failUsbfsOpens(int error, unsigned count = 1);
    struct SUsbfsOpen
    {
        std::string path;  // below the fixture's root
        std::chrono::steady_clock::time_point time;
        int error = 0;  // 0 when it opened
    };
    std::vector<SUsbfsOpen> usbfsOpens() const;
    struct SControl
    {
        uint8_t requestType = 0;
        uint8_t request = 0;
        uint16_t value = 0;
        uint16_t index = 0;
        uint16_t length = 0;
        uint32_t timeoutMs = 0;
    };
    std::vector<SControl> controlRequests() const;

private:
    struct SBuffer
    {
        std::shared_ptr<uint8_t> memory;
        uint32_t length = 0;
        enum class EState
        {
            Free,
            Queued,
            Filling,
            Filled,
            Held,
        } state = EState::Free;
    };
    struct SDescriptor
    {
        std::shared_ptr<U3vsim::CCamera> camera;
        uint32_t payloadRoom = 0;
        std::vector<SBuffer> buffers;
        std::deque<uint32_t> filled;
        std::deque<StreamEventInfo> events;
        std::optional<uint32_t> answerIndex;
        bool streaming = false;
        bool stopFrames = false;
        std::thread frames;  // reads frames while streaming
        _StreamStatisticsInfo statistics{};
        uint32_t lost = 0;
    };
    struct SMapping
    {
        std::shared_ptr<uint8_t> memory;
        size_t length = 0;
    };

    static int sysOpen(const char* path, int flags);
    static int sysClose(int fd);
    static int sysIoctl(int fd, unsigned long request, void* argument);
    static void* sysMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    static int sysMunmap(void* address, size_t length);

    int ioctl(int fd, unsigned long request, void* argument);
    int control(int fd, u3v_control_data& transfer);
    int waitEvent(std::unique_lock<std::mutex>& lock, int fd, void* argument);
    int requestBuffers(SDescriptor& descriptor, v4l2_requestbuffers& asked);
    int dequeue(std::unique_lock<std::mutex>& lock, int fd, v4l2_buffer& buffer);
    void streamOff(std::unique_lock<std::mutex>& lock, int fd);
    void frameLoop(int fd);
    bool readFrame(U3vsim::CCamera& camera, uint8_t* base, uint32_t length, uint32_t payloadRoom);
    SDescriptor* descriptor(int fd);  // m_mutex held
    // usbfs (FakeU3vModuleUsbfs.cpp)
    static bool isUsbfsNode(const std::string& below);
    int openUsbfs(const std::string& below, const std::string& full, int flags);  // m_mutex held
    int usbfsControl(std::unique_lock<std::mutex>& lock, int fd, void* argument);

    CUsbFixture& m_fixture;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::shared_ptr<U3vsim::CCamera>> m_nodes;  // by path below the root; m_mutex
    std::map<int, SDescriptor> m_descriptors;                         // open ones; guarded by m_mutex
    std::map<const void*, SMapping> m_mappings;                       // guarded by m_mutex
    std::map<unsigned long, bool> m_fail;                             // guarded by m_mutex
    std::optional<unsigned> m_mmapsBeforeFailure;                     // guarded by m_mutex
    std::optional<uint32_t> m_grant;                                  // guarded by m_mutex
    uint32_t m_oversize = 0;                                          // guarded by m_mutex
    bool m_corruptNext = false;                                       // guarded by m_mutex
    std::vector<SRequest> m_requests;                                 // guarded by m_mutex
    std::vector<std::string> m_opened;                                // guarded by m_mutex
    std::vector<uint8_t> m_lastSent;                                  // guarded by m_mutex
    v4l2_requestbuffers m_lastBufferRequest{};                        // guarded by m_mutex
    int m_currentFd = -1;                                             // guarded by m_mutex
    int m_badUnmaps = 0;                                              // guarded by m_mutex
    int m_badCloses = 0;                                              // guarded by m_mutex
    int m_waiters = 0;                                                // guarded by m_mutex
    // usbfs
    std::vector<std::shared_ptr<U3vsim::CCamera>> m_usbCameras;  // guarded by m_mutex
    std::map<int, EUsbfsFault> m_usbfsFaults;                    // by string index, -1 every one; m_mutex
    int m_usbfsOpenError = 0;                                    // guarded by m_mutex
    unsigned m_usbfsOpenFailures = 0;                            // guarded by m_mutex
    std::vector<SUsbfsOpen> m_usbfsOpens;                        // guarded by m_mutex
    std::vector<SControl> m_controls;                            // guarded by m_mutex
};

}  // namespace Dadad::Test
