// The bus a program that never calls the control API gets: the file the environment variable
// DADAD_USBSIM names, read when the stand-in is first used. Lines of "key = value" ('#' starts a
// comment); the keys before the first "[camera]" line set the stand-in, those after each "[camera]"
// line describe one emulated camera:
//   time-compression, benchmark, trace, report, file-reads (each 0 or 1; trace prints the main calls on
//   standard error, report the counters when the program ends, file-reads each camera's transactions and
//   the time from its first to its last read of its GenICam file, when the program ends)
//   [camera]
//   serial, vendor, model, family, version, user-name, guid   its identity (texts)
//   bus, port ("1" or "1.4"), address, speed (480, 5000, ...)   where it sits on the bus
//   vendor-id, product-id                                       its device descriptor's ids
//   width, height, pixel-format (Mono8, Mono16, BayerRG8, RGB8), frame-rate (0: as fast as read)
//   chunk-payload-type (0x4000 or 0x4001), alignment (exponent of 2), xml (a file served instead of the
//   built-in description), zip-xml (0 or 1), latency-ms (before every acknowledge)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "u3vsim/Camera.h"

namespace Dadad::UsbSim::Detail {

struct SDescription
{
    bool timeCompression = false;
    bool benchmark = false;
    bool trace = false;
    bool report = false;
    bool fileReads = false;
    std::vector<U3vsim::SConfig> cameras;
    std::vector<uint32_t> latenciesMs;  // one per camera
};

// False with a reason ("line N: ...") for an unknown key, a bad value or an unreadable file.
bool parseDescription(const std::string& text, SDescription& out, std::string& error);
bool loadDescriptionFile(const std::string& path, SDescription& out, std::string& error);

}  // namespace Dadad::UsbSim::Detail
