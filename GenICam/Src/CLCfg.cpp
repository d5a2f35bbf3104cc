/*
 * Answers Camera Link queries from one static object with constant values: nothing is probed and
 * no state changes.
 */
#include "GenICam/Src/CLCfg.h"

CCLCfg CCLCfg::sInstance;

CCLCfg::CCLCfg() = default;

CCLCfg::~CCLCfg() = default;

CCLCfg& CCLCfg::getInstance()
{
    return sInstance;
}

bool CCLCfg::isCameraLinkEnabled() const
{
    return false;
}

bool CCLCfg::getPortEnable(bool& enabled, std::string /*port*/) const
{
    enabled = false;
    return true;
}
