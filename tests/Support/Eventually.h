// eventually(): the bounded wait that tests synchronise on instead of a sleep.
#pragma once

#include <chrono>
#include <thread>

namespace Dadad::Test {

// Polls pred every millisecond until it holds or limit has passed; its last answer. The bound is
// generous: a loaded machine under the sanitizers must still reach a state that will come.
template <class TPred>
bool eventually(TPred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

}  // namespace Dadad::Test
