// Fuzz target: message-channel datagrams (each a 16-bit length and its bytes) delivered by the event
// adapter, every event feature read after each.
#include "fuzz/FuzzTargets.h"

#include <vector>

#include "GenApi/EventAdapter.h"
#include "GenApi/GenApi.h"
#include "fuzz/Descriptions.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/NodeWalk.h"

namespace Dadad::Fuzz {

int eventAdapter(const uint8_t* data, size_t size)
{
    using namespace GenApi;
    // enough to reach the later events' effects on features an earlier one set
    constexpr int kMaxMessages = 16;
    CNodeMapRef ref(eventNodeMap());
    if (ref._Ptr == nullptr)
        __builtin_trap();  // the description is ours: it must load
    CEventAdapterGEV adapter(ref._Ptr);
    CFuzzInput input(data, size);
    for (int i = 0; i < kMaxMessages && !input.empty(); ++i) {
        // an exact-size copy: a read past the message shows under the sanitizers
        const std::vector<uint8_t> message = input.piece();
        try {
            adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
        } catch (const GenICam::GenericException&) {
        }
        walkNodes(*ref._Ptr, EWalk::kRead);
    }
    return 0;
}

}  // namespace Dadad::Fuzz
