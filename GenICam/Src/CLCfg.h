// CCLCfg: the process's Camera Link configuration; this library has no Camera Link transport, so it
// reports Camera Link and every port disabled.
#pragma once

#include <string>

class CCLCfg
{
public:
    static CCLCfg& getInstance();

    bool isCameraLinkEnabled() const;
    // Stores false whatever the port; always true.
    bool getPortEnable(bool& enabled, std::string port) const;

private:
    CCLCfg();
    ~CCLCfg();

    static CCLCfg sInstance;
};
