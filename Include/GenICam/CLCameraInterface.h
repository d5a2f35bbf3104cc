// ICLInterface: the frame grabber that carries a Camera Link camera, with its board selection,
// topology, configuration and parameters.
#pragma once

#include <cstdint>

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Once the grabber's record is gone every operation fails with 0x1000000B "The camera could not be
// found..."; the settings go to the camera through its stream channel 0.
class DADAD_API ICLInterface
{
public:
    // Frame-grabber board type: 0-4 Euresys Grablink, 5 Matrox Radient eV-CL, 6-9 Matrox Solios,
    // 10-14 Dalsa Xtium-CL, 15 Silicon, 20-24 ITek Vulcan; other values name no board.
    enum EInterfaceType : int32_t
    {
        boardGrablink0 = 0,
        boardGrablink1 = 1,
        boardGrablink2 = 2,
        boardGrablink3 = 3,
        boardGrablink4 = 4,
        boardRadientEvCL = 5,
        boardSolios0 = 6,
        boardSolios1 = 7,
        boardSolios2 = 8,
        boardSolios3 = 9,
        boardXtiumCL0 = 10,
        boardXtiumCL1 = 11,
        boardXtiumCL2 = 12,
        boardXtiumCL3 = 13,
        boardXtiumCL4 = 14,
        boardSilicon = 15,
        boardVulcan0 = 20,
        boardVulcan1 = 21,
        boardVulcan2 = 22,
        boardVulcan3 = 23,
        boardVulcan4 = 24,
        boardTypeNone = 50,  // before any selection, and when the grabber's record is gone
    };

    // Board topology of a Euresys frame grabber.
    enum EEuresysTopology : int32_t
    {
        topologyMono = 0,
        topologyMonoDeca = 1,
        topologyMonoSlow = 2,
        topologyMonoOpt1 = 3,
        topologyMonoDecaOpt1 = 4,
    };

    // A frame-grabber parameter, passed to the grabber as its low 16 bits; the grabber's component
    // defines the values.
    enum EParamName : int32_t
    {
    };

    // Board configuration; which fields reach the grabber depends on the board type.
    struct _InterfaceInfo
    {
        uint16_t value1;
        uint16_t value2;
        uint64_t value3;
    };

    virtual ~ICLInterface();

    // Texts stay valid until the next call of the same getter on the same object; null on failure.
    virtual const char* getDescription() = 0;
    virtual const char* getVendorName() = 0;
    virtual const char* getPortId() = 0;
    virtual EInterfaceType getInterfaceType() const = 0;
    virtual bool setBoardConfig(uint16_t first, uint16_t second, const char* configFile) = 0;
    virtual bool getParamValue(EParamName parameter, uint32_t& value) const = 0;
    virtual bool setParamValue(EParamName parameter, uint32_t value) = 0;
    virtual bool setInterfaceType(EInterfaceType type) = 0;
    virtual bool setBoardConfigEx(_InterfaceInfo& info) = 0;
    // False for a topology above 4.
    virtual bool setEuresysTopology(EEuresysTopology topology) = 0;

    // The object of the camera's key, made on first request (also when the grabber has no record) and
    // kept until the next discovery that scans Camera Link; it keeps the camera alive. Empty for an
    // empty camera, another type or a camera the system does not know.
    static Memory::TSharedPtr<ICLInterface> getInstance(const ICameraPtr& camera);
};

using ICLInterfacePtr = Memory::TSharedPtr<ICLInterface>;

}  // namespace GenICam
}  // namespace Vorna
