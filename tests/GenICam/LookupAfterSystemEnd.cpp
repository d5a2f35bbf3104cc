// A static object destroyed after the public system object, whose destructor looks cameras up, as a
// library's static can at exit: every lookup finds nothing and reads no freed memory (the sanitizer
// build shows such a read). Exits 0 when all of them came back empty.
#include <GenICam/System.h>

#include <unistd.h>

#include <cstdio>

namespace {

using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;

// Made before main, so destroyed after the system object that main makes.
struct SLateLookup
{
    ~SLateLookup()
    {
        CSystem& system = CSystem::getInstance();
        Vorna::Infra::TVector<ICameraPtr> all;
        system.getCameraPtrAll(all);
        const bool nothing = !system.getCameraPtr("Dadad:SIM0") && !system.getCameraPtrByIP("10.200.0.1") &&
                             !system.getCameraPtrByDeviceUserID("line-1") &&
                             !system.getCameraPtrByDeviceUserIDByGenTL("line-1") && all.empty() &&
                             system.getVersion() == nullptr;
        std::printf("lookups after the system's end: %s\n", nothing ? "nothing found" : "FOUND SOMETHING");
        std::fflush(stdout);
        if (!nothing)
            ::_exit(1);
    }
} s_lateLookup;

}  // namespace

int main()
{
    std::printf("system %s\n", CSystem::getInstance().getVersion());
    return 0;
}
