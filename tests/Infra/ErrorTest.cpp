/*
 * Checks that an error code set by one thread is invisible to others, while the text stored for a
 * code is shared by the whole process. Codes and texts are set and read through free functions
 * over global state, so the tests use different codes for their texts and the first one sets its
 * thread's code back to 0 at the end. Two tests run extra threads to show that a returned text
 * pointer survives replacement by others.
 */
#include <Infra/Error.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Vorna::Infra;

int codeOnNewThread()
{
    // Starts at -1 so that the expected 0 can only come from getLastError on the new thread.
    int code = -1;
    std::thread([&code] { code = getLastError(); }).join();
    return code;
}

TEST(ErrorChannelTest, CodesArePerThreadTextsProcessWide)
{
    ASSERT_TRUE(setLastError(0x10000002));
    EXPECT_EQ(0x10000002, getLastError());
    EXPECT_EQ(0, codeOnNewThread());

    setErrMsg(0x10000002, "camera offline");
    std::string seen;
    std::thread([&seen] { seen = getErrMsg(0x10000002); }).join();
    EXPECT_EQ("camera offline", seen);

    // the stores are independent
    setErrMsg(0x10000007, "param is invalid");
    EXPECT_EQ(0x10000002, getLastError());
    setLastError(0x10000007);
    EXPECT_STREQ("camera offline", getErrMsg(0x10000002));
    setLastError(0);
    EXPECT_EQ(0, getLastError());
    setLastError(-5);  // negative codes come back whole
    EXPECT_EQ(-5, getLastError());
    setLastError(0);
}

TEST(ErrorChannelTest, ACodeWithoutTextAnswersEmptyText)
{
    EXPECT_STREQ("", getErrMsg(0x7EADBEEF));
    EXPECT_EQ("", getErrorMessage(0x7EADBEEF));
}

TEST(ErrorChannelTest, ALaterTextReplacesTheEarlierAndNullClearsIt)
{
    setErrMsg(0x7000001, "first");
    setErrMsg(0x7000001, "second");
    EXPECT_STREQ("second", getErrMsg(0x7000001));
    setErrMsg(0x7000001, nullptr);
    EXPECT_STREQ("", getErrMsg(0x7000001));
}

TEST(ErrorChannelTest, ATextKeepsItsZeroBytes)
{
    // The explicit length 9 counts 4 + 1 + 4 bytes; without it the string would end at the zero,
    // after 4.
    setErrorMessage(0x7000002, std::string("with\0zero", 9));
    EXPECT_EQ(9u, getErrorMessage(0x7000002).size());
}

// A text handed out stays readable while other threads replace it.
TEST(ErrorChannelTest, ConcurrentSetAndGetOfOneCode)
{
    const int code = 0x7000010;
    // The lengths differ widely, so a replacement can't simply overwrite the old text in place
    // unnoticed.
    const std::string texts[] = {"short", std::string(300, 'L'), "medium length text", std::string(40, 'x')};
    setErrMsg(code, texts[0].c_str());
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            // The offset w starts each writer on a different text, so neighbouring writes
            // disagree.
            for (int i = 0; i < 20000; ++i)
                setErrMsg(code, texts[(i + w) % 4].c_str());
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const char* text = getErrMsg(code);
                const std::string copy(text);  // read after other threads went on writing
                bool known = false;
                for (const std::string& t : texts)
                    known = known || copy == t;
                if (!known)
                    ++torn;
            }
        });
    }
    for (int w = 0; w < 3; ++w)
        threads[w].join();
    // Set only after the writers are joined, so readers keep checking through the whole writing
    // phase and their loops then end.
    stop = true;
    for (size_t i = 3; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_EQ(0, torn.load());
}

TEST(ErrorChannelTest, ReadTextStaysUntilTheSameThreadReadsTheCodeAgain)
{
    const int code = 0x7000020;
    setErrMsg(code, "kept while others write");
    const char* mine = getErrMsg(code);
    std::thread([code] { setErrMsg(code, "a much longer text that replaces the stored one for every reader"); }).join();
    EXPECT_STREQ("kept while others write", mine);
    EXPECT_STREQ("a much longer text that replaces the stored one for every reader", getErrMsg(code));
}

}  // namespace
