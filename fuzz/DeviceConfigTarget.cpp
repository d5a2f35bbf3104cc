// Fuzz target: a device configuration file loaded into a fixture camera of the fake transport, as an
// application loads one it was given.
#include "fuzz/FuzzTargets.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/InternalCamera.h"
#include "Log/KxLog.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"

namespace Dadad::Fuzz {
namespace {

using Vorna::GenICam::CInternalCamera;
namespace Fixture = Dadad::Test::Fixture;

constexpr const char* kSerial = "FZ0001";

// The camera, opened once per process: opening builds the node map, most of an input's time otherwise.
// The fake device's registers go back to the fixture's before each input, so that one input's writes
// do not decide the next one's path.
class CConfigCamera
{
public:
    static CConfigCamera& instance()
    {
        static CConfigCamera s_camera;
        return s_camera;
    }

    int load(const uint8_t* data, size_t size)
    {
        {
            const std::shared_ptr<Test::SFakeDeviceState> state = Test::CFixtureCameras::state(kSerial);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->registers = Fixture::registerValues();
            state->memory = Fixture::memory();
        }
        {
            std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        Vorna::Infra::TVector<Vorna::Infra::CString> failed;
        return m_camera ? m_camera->loadDeviceCfg(m_file.c_str(), failed) : 0;
    }

private:
    CConfigCamera()
        : m_file("/tmp/dadad-fuzz-config-" + std::to_string(getpid()) + ".xml")
        , m_camera(m_cameras.add(kSerial))
    {
        // the system loaded the library's logging configuration when it started: back to the fuzz
        // program's, which formats errors and warnings (with the file's text) and writes them nowhere
        KXlog4cpp::CKxLog::LoadConfig(DADAD_FUZZ_DIR "/quiet-log.properties");
        if (m_camera && !m_camera->connect(CInternalCamera::accessPermissionControl))
            m_camera.reset();
    }
    ~CConfigCamera()
    {
        if (m_camera)
            m_camera->disConnect();
        std::remove(m_file.c_str());
    }

    const std::string m_file;
    Test::CFixtureCameras m_cameras;  // before the camera: it outlives it
    Vorna::Memory::TSharedPtr<CInternalCamera> m_camera;
};

}  // namespace

int deviceConfig(const uint8_t* data, size_t size)
{
    CConfigCamera::instance().load(data, size);
    return 0;
}

}  // namespace Dadad::Fuzz
