// Finds GigE Vision cameras through the process-wide system by a unicast scan, and opens them as an
// application does.
#pragma once

#include <cstdint>
#include <string>

#include <Infra/SharedPtr.h>

namespace Vorna::GenICam {
class CInternalCamera;
class CTLDeviceWrap;
}  // namespace Vorna::GenICam

namespace Dadad::Test {

// Scans `ip` alone with discoveryEx and returns the camera that answered from it, empty when none did.
// The scanning thread's namespace decides the cards asked. A camera whose address fits no card (the
// fake camera's mask 0.0.0.0) is "Invalid On This Interface" to a broadcast scan, and its key then
// points at that entry, which refuses to connect; a unicast scan marks it "Valid". The mode scanned
// last wins, so the unicast scan comes last before a test opens such a camera.
Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> findByUnicast(const std::string& ip);

// Connects and takes the GenICam file, which a device needs before it counts as open; nothing past the
// file is read (the fake camera crashes there). The file's length goes to xmlLength when given.
bool openDevice(Vorna::GenICam::CTLDeviceWrap& device, uint32_t* xmlLength = nullptr);

}  // namespace Dadad::Test
