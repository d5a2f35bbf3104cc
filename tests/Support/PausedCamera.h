// Keeps a fake camera of the test network stopped for a scope, so that it falls silent without a word
// and comes back as it was; it goes on at the end of the scope on every path.
#pragma once

#include <cstddef>

#include "TestNet.h"

namespace Dadad::Test {

class CPausedCamera
{
public:
    explicit CPausedCamera(size_t camera)
        : m_camera(camera)
        , m_paused(CTestNet::instance().pauseCamera(camera))
    {}
    ~CPausedCamera() { resume(); }
    CPausedCamera(const CPausedCamera&) = delete;
    CPausedCamera& operator=(const CPausedCamera&) = delete;

    // False when the recorded camera process is gone.
    bool ok() const { return m_paused; }
    // Lets it go on before the end of the scope; true when it runs again or was never stopped.
    bool resume()
    {
        if (!m_paused)
            return true;
        m_paused = false;
        return CTestNet::instance().resumeCamera(m_camera);
    }

private:
    size_t m_camera;
    bool m_paused;
};

}  // namespace Dadad::Test
