// ICLInterface: the frame grabber that carries a Camera Link camera, with its board selection,
// topology, configuration and parameters.
#pragma once

#include <cstdint>

namespace Vorna {
namespace GenICam {

class ICLInterface
{
public:
    // Frame-grabber board type: 0-4 Euresys Grablink, 5 Matrox Radient eV-CL, 6-9 Matrox Solios,
    // 10-14 Dalsa Xtium-CL, 15 Silicon, 20-24 ITek Vulcan; other values name no board.
    enum EInterfaceType : int32_t
    {
        boardTypeNone = 50,  // before any selection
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

    // A frame-grabber parameter, passed to the grabber as its low 16 bits.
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

    virtual ~ICLInterface() = default;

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
    virtual bool setEuresysTopology(EEuresysTopology topology) = 0;
};

}  // namespace GenICam
}  // namespace Vorna
