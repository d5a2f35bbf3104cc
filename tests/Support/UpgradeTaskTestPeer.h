// Private state of an upgrade task for tests and fuzz targets that drive its TFTP message handling
// without a descriptor: the transfer socket replaced, the transfer and the log rewound.
#pragma once

#include <memory>
#include <utility>

#include "GenICam/Src/TftpSocket.h"
#include "GenICam/Src/UpgradeTask.h"

namespace Vorna::GenICam {

class CUpgradeTaskTestPeer
{
public:
    // Before the first request: the task's own socket goes, unopened.
    static void replaceSocket(CUpgradeTask& task, std::unique_ptr<CTftpSocket> socket)
    {
        CUpgradeTask::Guard guard(task.m_mutex);
        task.m_socket = std::move(socket);
    }
    // Ends a transfer under way and empties the log; the task stays armed.
    static void rewind(CUpgradeTask& task)
    {
        {
            CUpgradeTask::Guard guard(task.m_mutex);
            task.errorProcessLocked();
        }
        CUpgradeTask::Guard guard(task.m_logMutex);
        task.m_log.clear();
    }
};

}  // namespace Vorna::GenICam
