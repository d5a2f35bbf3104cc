// The foundation's exported types as an application reaches them: installed headers and libdadad.so only.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <Infra/Block.h>
#include <Infra/Error.h>
#include <Infra/Function.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace {

using namespace Vorna::Infra;
using Vorna::Memory::CBlock;
using Vorna::Memory::TSharedPtr;

TEST(SharedLibraryTest, StringsAndVectorsCrossTheLibrary)
{
    TVector<CString> names;
    names.push_back("camera one");
    names.push_back(CString('x', 40));
    names.push_back(names[0] + " and more");
    ASSERT_EQ(3u, names.size());
    // Three elements sit in room for four; the capacity is checked too, so a different growth
    // policy in the vector would fail here.
    EXPECT_EQ(4u, names.capacity());
    EXPECT_STREQ("camera one and more", names[2].c_str());
    EXPECT_EQ(40UL, names[1].length());
    // "camera " takes positions 0 to 6, so "one" starts at 7.
    EXPECT_EQ(7UL, names[2].find("one"));
}

TEST(SharedLibraryTest, ErrorChannel)
{
    setErrMsg(0x10000002, "camera offline");
    // The text is stored under its code, and the last error is set separately; getErrMsg then
    // joins the two.
    setLastError(0x10000002);
    EXPECT_EQ(0x10000002, getLastError());
    EXPECT_STREQ("camera offline", getErrMsg(getLastError()));
    EXPECT_EQ("camera offline", getErrorMessage(0x10000002));
}

struct SOwner
{
    // Only records the pointer and frees nothing, because the test's bytes live on the stack.
    void release(unsigned char* p) { released = p; }
    unsigned char* released = nullptr;
};

TEST(SharedLibraryTest, MemoryBlocks)
{
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TSharedPtr<SOwner> owner(new SOwner());
    {
        // The inner scope ends the life of both blocks, so the release callback must have run
        // before the check that follows it.
        CBlock block(bytes, 8, 112, CBlock::ReleaseFunction(&SOwner::release, owner), CBlock::ReleaseFunction());
        const CBlock copy = block.clone();
        ASSERT_TRUE(copy.valid());
        EXPECT_EQ(0, std::memcmp(copy.data(), bytes, 8));
        EXPECT_EQ(112u, copy.extraSize());
    }
    EXPECT_EQ(bytes, owner->released);
}

}  // namespace
