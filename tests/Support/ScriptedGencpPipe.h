// CScriptedGencpPipe: a GenCP protocol whose pipe is a script: what each send carried and with which
// timeout, and what each receive gets (answers queued by the test, or made by a responder from the
// last command), for the protocol's tests and its fuzz target. Header only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "U3VStack/Src/U3VProtocol.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

// The protocol's transaction bounds, shortened by tests.
class CU3VProtocolTestPeer
{
public:
    // The budget becomes max(budgetMs, starting timeout x budgetTimeouts).
    static void setBounds(CU3VProtocol& protocol, unsigned maxAnswers, uint64_t budgetMs, uint64_t budgetTimeouts)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(protocol.m_commandMutex);
        protocol.m_maxAnswers = maxAnswers;
        protocol.m_minBudgetMs = budgetMs;
        protocol.m_budgetTimeouts = budgetTimeouts;
    }
};

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna

namespace Dadad::Test {

// Calls in: every member is thread-safe; the pipe's calls come from the protocol's callers.
class CScriptedGencpPipe : public Vorna::QXGenTL::CU3VProtocol
{
public:
    struct STransfer
    {
        std::vector<uint8_t> bytes;  // sent; empty for a receive
        uint64_t timeoutMs = 0;
        bool async = false;  // through SendDataAsync
        bool receive = false;
    };
    // An answer for one receive; nullopt: that receive fails as a timeout would.
    using Answer = std::optional<std::vector<uint8_t>>;
    // Called for a receive when no queued answer is left, with the last command sent.
    using Responder = std::function<Answer(const std::vector<uint8_t>& lastCommand)>;

    // A pipe ready for transactions: a handle set (it is never dereferenced).
    CScriptedGencpPipe() { setDevHandle(this, false); }

    void queue(Answer answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }
    void respond(Responder responder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responder = std::move(responder);
    }
    void failSends(bool fail)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failSends = fail;
    }
    // Run on the calling thread inside each SendDataAsync, before it returns.
    void onAsync(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_asyncHook = std::move(hook);
    }

    size_t queued() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers.size();
    }
    std::vector<STransfer> transfers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_transfers;
    }
    size_t sends() const
    {
        return countOf([](const STransfer& t) { return !t.receive; });
    }
    size_t receives() const
    {
        return countOf([](const STransfer& t) { return t.receive; });
    }
    std::vector<uint64_t> receiveTimeouts() const
    {
        std::vector<uint64_t> out;
        for (const STransfer& t : transfers())
            if (t.receive)
                out.push_back(t.timeoutMs);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_transfers.clear();
    }

    int sendData(const uint8_t* buffer, uint64_t length, void* /*handle*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastCommand.assign(buffer, buffer + length);
        m_transfers.push_back({m_lastCommand, getTimeout(), false, false});
        return m_failSends ? -1 : 0;
    }
    int recvData(uint8_t* buffer, uint64_t capacity, void* /*handle*/, uint64_t& received) override
    {
        received = 0;
        Answer answer;
        Responder responder;
        std::vector<uint8_t> last;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_transfers.push_back({{}, getTimeout(), false, true});
            if (!m_answers.empty()) {
                answer = std::move(m_answers.front());
                m_answers.pop_front();
            } else {
                responder = m_responder;
                last = m_lastCommand;
            }
        }
        if (responder)
            answer = responder(last);
        if (!answer)
            return -7;  // as libusb's timeout
        received = std::min<uint64_t>(answer->size(), capacity);
        std::copy_n(answer->begin(), received, buffer);
        return 0;
    }
    int SendDataAsync(const uint8_t* buffer, uint64_t length, void* /*handle*/) override
    {
        std::function<void()> hook;
        bool fail = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_transfers.push_back({std::vector<uint8_t>(buffer, buffer + length), getTimeout(), true, false});
            hook = m_asyncHook;
            fail = m_failSends;
        }
        if (hook)
            hook();
        return fail ? -1 : 0;
    }

private:
    template <class TPred>
    size_t countOf(TPred pred) const
    {
        size_t n = 0;
        for (const STransfer& t : transfers())
            n += pred(t) ? 1 : 0;
        return n;
    }

    mutable std::mutex m_mutex;
    std::deque<Answer> m_answers;        // guarded by m_mutex
    Responder m_responder;               // guarded by m_mutex
    std::function<void()> m_asyncHook;   // guarded by m_mutex
    bool m_failSends = false;            // guarded by m_mutex
    std::vector<uint8_t> m_lastCommand;  // guarded by m_mutex
    std::vector<STransfer> m_transfers;  // guarded by m_mutex
};

}  // namespace Dadad::Test
