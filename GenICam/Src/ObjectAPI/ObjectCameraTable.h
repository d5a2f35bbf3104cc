// CObjectCameraTable: the object C interface's process-wide tables: the 100 camera structures that
// discovery fills, the structures createDevice made, the 100 device records of the enumerations, and
// SCameraBody, the body behind a camera structure.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <GenICam/Camera.h>
#include <GenICam/ObjectApi.h>
#include <Infra/Mutex.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

// Behind the priv of a camera structure. A body made by discovery belongs to the table and goes once no
// slot holds it; one made by createDevice belongs to the structure createDevice returned (owner), whose
// copy in the table shares it.
struct SCameraBody
{
    explicit SCameraBody(const ICameraPtr& made, bool byDiscovery);
    SCameraBody(const SCameraBody&) = delete;
    SCameraBody& operator=(const SCameraBody&) = delete;
    ~SCameraBody();

    // Bodies alive in the process, for tests.
    static int liveCount();

    const ICameraPtr camera;
    std::atomic<uint32_t> count{0};
    const bool createdByDiscovery;
    GENICAM_Camera* owner = nullptr;  // set once by createDevice before the structure is handed out
};

// Owns:      the bodies made by discovery; the device records.
// Calls in:  any thread; every operation takes the table's mutex for its steps.
// Calls out: under the mutex, the public camera's text getters and the GigE Vision information object
//            (the lookups and discovery compare keys, names and addresses); bodies, and so public cameras,
//            are destroyed after the mutex is left.
// Locks:     the one table mutex, before the public classes' locks; nothing below calls up into it.
// A pointer to a table structure names a slot: a discovery may give it another body, so every operation
// reads a structure's body under the mutex and keeps its camera for the call.
class CObjectCameraTable
{
public:
    static constexpr uint32_t kSlots = GENICAM_MAX_CAMERA_NUM;

    // Lives for the process, never destroyed: callers keep its addresses to the end.
    static CObjectCameraTable& getInstance();

    CObjectCameraTable(const CObjectCameraTable&) = delete;
    CObjectCameraTable& operator=(const CObjectCameraTable&) = delete;

    GENICAM_Camera* cameras() { return m_cameras; }
    // Discovery: enters the first 100 cameras from slot 0 and answers their number. A connected camera
    // whose key a discovery body of the table has keeps that structure (body and count) at its new
    // index; every other gets a new body. Slots past the number keep what they held.
    uint32_t enterDiscovered(const Infra::TVector<ICameraPtr>& found);
    // createDevice: a copy of the structure into the first slot of its camera's key, else the first empty
    // one, else nowhere; its address into the list of created structures likewise.
    void enterCreated(GENICAM_Camera* created);

    // The structure of the first slot whose camera matches (empty slots traced under function's name): the
    // slot for a discovery body, the structure createDevice returned for one of createDevice (null when it
    // is no longer listed).
    using Match = std::function<bool(const ICameraPtr&)>;
    GENICAM_Camera* find(const char* function, const Match& matches);

    // The camera of the structure's body, for the caller's call; false when the structure has no body.
    bool cameraOf(const GENICAM_Camera& structure, ICameraPtr& camera);
    // False when the structure has no body.
    bool addRef(GENICAM_Camera& structure);
    // False when the structure has no body. A count of 0 stays 0. At 0 the slots holding the body are
    // emptied; a body of createDevice goes with the structure createDevice returned (not with a table
    // copy the release came through).
    bool release(GENICAM_Camera& structure);

    // Replaces the device records with these (at most 100), all others empty; the first record.
    DeviceInfo* replaceRecords(const std::vector<DeviceInfo>& records);

private:
    CObjectCameraTable();
    ~CObjectCameraTable() = default;

    // The discovery body among the slots' bodies before a discovery whose camera has the key, or null.
    static SCameraBody* keptLocked(const std::vector<SCameraBody*>& before, const std::string& key);
    // The first slot whose body's camera has the key, else the first empty slot, else null.
    GENICAM_Camera* slotForLocked(const std::string& key);
    void emptySlotsLocked(const SCameraBody* body);
    // Moves the discovery bodies among candidates that no slot holds any more to dropped.
    void dropUnheldLocked(std::vector<SCameraBody*>& candidates, std::vector<SCameraBody*>& dropped) const;
    bool holdsLocked(const SCameraBody* body) const;
    // Calls out to the body's camera.
    static bool hasKey(const SCameraBody* body, const std::string& key);

    using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

    Infra::CMutex m_mutex;
    GENICAM_Camera m_cameras[kSlots] = {};              // by m_mutex; a slot is empty when its priv is null
    GENICAM_Camera* m_createdByUser[kSlots] = {};       // by m_mutex
    DeviceInfo m_records[GENICAM_MAX_CAMERA_NUM] = {};  // written by m_mutex, read by callers
};

namespace Detail {

// Writes priv and the 20 operations of a camera structure (an operation already in place is not written
// again); the reserved tail stays as it was.
void fillCameraSlots(GENICAM_Camera& structure, SCameraBody* body);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
