#include <Infra/File.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/PrintCapture.h"

namespace {

using namespace Vorna::Infra;

class CFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place with the
        // name it made.
        char dir[] = "/tmp/filetest.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
    }
    void TearDown() override { ASSERT_EQ(0, std::system(("rm -rf '" + m_dir + "'").c_str())); }

    std::string path(const char* name) const { return m_dir + "/" + name; }
    void write(const char* name, const std::string& content) const { std::ofstream(path(name)) << content; }

    std::string m_dir;
};

TEST_F(CFileTest, OpenFlags)
{
    write("old", "0123456789");
    struct SCase
    {
        const char* what;
        const char* name;
        unsigned int flags;
        bool opens;
        long length;
        long sizeAfter;  // -1: missing
    };
    // The rows run in order on one directory: "old" has 10 bytes for the first row and is cut to 0
    // by the fourth. "missing" appears three times and has to stay absent, so a failed open must
    // not create it.
    const SCase cases[] = {
        {"read", "old", CFile::modeRead, true, 10, 10},
        {"read a missing file", "missing", CFile::modeRead, false, 0, -1},
        {"write creates", "new1", CFile::modeWrite, true, 0, 0},
        {"write truncates", "old", CFile::modeWrite, true, 0, 0},
        {"read and write of a missing file", "missing", CFile::modeReadWrite, false, 0, -1},
        {"read and write creates", "new2", CFile::modeReadWrite | CFile::modeCreate, true, 0, 0},
        {"unknown access", "missing", 5, false, 0, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFile file;
        EXPECT_EQ(c.opens, file.open(path(c.name).c_str(), c.flags));
        EXPECT_EQ(c.opens, file.isOpen());
        EXPECT_EQ(c.length, file.getLength());
        file.close();
        struct stat info;
        // The size is taken from the system after close, independently of what CFile reports.
        EXPECT_EQ(c.sizeAfter, ::stat(path(c.name).c_str(), &info) == 0 ? long(info.st_size) : -1L);
    }

    write("append", "abc");
    CFile appending;
    // modeNoTruncate keeps the 3 bytes already there and writing goes on behind them, so 4 more
    // give 7.
    ASSERT_TRUE(
        appending.open(path("append").c_str(), CFile::modeWrite | CFile::modeNoTruncate | CFile::modeNoInherit));
    EXPECT_EQ(3, appending.getLength());
    char more[] = "defg";
    EXPECT_EQ(4, appending.write(more, 4));
    EXPECT_EQ(7, appending.getLength());
    // The check below reads through a second descriptor, which sees only bytes that have left the
    // stream's buffer.
    appending.flush();
    const int descriptor = ::open(path("append").c_str(), O_RDONLY);
    // Eight zeroed bytes for seven read leave a terminator for the string comparison.
    char back[8] = {};
    EXPECT_EQ(7, ::read(descriptor, back, sizeof(back)));
    ::close(descriptor);
    EXPECT_STREQ("abcdefg", back);
}

TEST_F(CFileTest, LoadAndRead)
{
    Dadad::Test::CPrintCapture capture;
    write("empty", "");
    write("ten", "0123456789");
    CFile file;
    // An empty file gives null just like a missing one, so a caller can't tell the two apart by
    // the result.
    EXPECT_EQ(nullptr, file.load(path("empty").c_str()));
    EXPECT_EQ(nullptr, file.load(path("missing").c_str()));
    const unsigned char* content = file.load(path("ten").c_str());
    ASSERT_NE(nullptr, content);
    EXPECT_EQ(0, std::memcmp(content, "0123456789", 10));
    EXPECT_EQ(10, file.getLength());
    EXPECT_TRUE(file.isOpen());
    // unload also closes the file that load left open.
    file.unload();
    EXPECT_FALSE(file.isOpen());

    // reading past the end returns what is there, once with a print-log line
    std::string hundred(100, 'x');
    write("hundred", hundred);
    ASSERT_TRUE(file.open(path("hundred").c_str(), CFile::modeRead));
    EXPECT_EQ(50, file.seek(50, CFile::begin));
    char buffer[128];
    // Earlier output is dropped so the count below covers this one read.
    capture.clear();
    EXPECT_EQ(50, file.read(buffer, 100));
    EXPECT_EQ(1u, capture.count("fread get error,total 100 has read 50,expected 50 return 0"));
    EXPECT_EQ(100, file.getPosition());
    // At the end of an open file a read gives 0; the -1 further down is kept for a closed file.
    EXPECT_EQ(0, file.read(buffer, 10));

    EXPECT_EQ(5, file.seek(5, CFile::begin));
    EXPECT_EQ(5, file.seek(5, CFile::begin));  // already there: the stream is not touched
    // Moving by 0 from the current place serves as a position query.
    EXPECT_EQ(5, file.seek(0, CFile::current));
    // Offsets from the end are added to the length: 100 - 10 = 90.
    EXPECT_EQ(90, file.seek(-10, CFile::end));
    file.close();
    EXPECT_EQ(-1, file.read(buffer, 1));
    EXPECT_EQ(-1, file.write(buffer, 1));
    // Unlike read and write, seek answers 0 on a closed file, which looks the same as a position
    // at the start.
    EXPECT_EQ(0, file.seek(1, CFile::begin));
    EXPECT_EQ(nullptr, file.gets(buffer, sizeof(buffer)));
}

TEST_F(CFileTest, LinesVectorsAndPathOperations)
{
    Dadad::Test::CPrintCapture quiet;
    CFile file;
    ASSERT_TRUE(file.open(path("lines").c_str(), CFile::modeReadWrite | CFile::modeCreate));
    EXPECT_GE(file.puts("one\ntwo\n"), 0);
    EXPECT_EQ(8, file.getPosition());
    // Pushes the 8 buffered bytes into the file first, so the gathered write lands behind them.
    file.flush();
    char head[] = "head:";
    char tail[] = "tail\n";
    // Two parts of 5 bytes, given without their terminators, make 10 written and 8 + 10 = 18 in
    // the file.
    const io_vec parts[] = {{head, 5}, {tail, 5}};
    EXPECT_EQ(10, file.writev(parts, 2));
    EXPECT_EQ(18, file.getLength());
    EXPECT_EQ(0, file.seek(0, CFile::begin));
    char line[64];
    ASSERT_NE(nullptr, file.gets(line, sizeof(line)));
    EXPECT_STREQ("one\n", line);
    EXPECT_EQ(4, file.getPosition());
    // The size is one above the largest 32-bit int, the type fgets takes, so the call has to be
    // refused before it touches the 64-byte line.
    EXPECT_EQ(nullptr, file.gets(line, 0x80000000L));
    file.close();

    EXPECT_TRUE(CFile::makeDirectory(path("sub").c_str()));
    // A directory that already exists counts as failure.
    EXPECT_FALSE(CFile::makeDirectory(path("sub").c_str()));
    EXPECT_TRUE(CFile::rename(path("lines").c_str(), path("sub/moved").c_str()));
    FileInfo info{};
    ASSERT_TRUE(CFile::stat(path("sub/moved").c_str(), info));
    EXPECT_EQ(18u, info.size);
    EXPECT_TRUE(S_ISREG(info.attributes));
    EXPECT_TRUE(CFile::access(path("sub/moved").c_str(), R_OK));
    EXPECT_FALSE(CFile::removeDirectory(path("sub").c_str()));  // not empty
    EXPECT_TRUE(CFile::remove(path("sub/moved").c_str()));
    EXPECT_TRUE(CFile::removeDirectory(path("sub").c_str()));
    unsigned long available = 0, total = 0, free = 0;
    EXPECT_TRUE(CFile::statFS(m_dir.c_str(), available, total, free));
    EXPECT_GT(total, 0UL);
    EXPECT_FALSE(CFile::statFS(path("missing").c_str(), available, total, free));
    // total was above 0 after the first call, so this shows that a failed query resets it instead
    // of leaving the old figure.
    EXPECT_EQ(0UL, total);
}

TEST_F(CFileTest, DirectorySearch)
{
    write("plain", "12345");
    write("readonly", "");
    chmod(path("readonly").c_str(), 0444);
    ASSERT_EQ(0, mkdir(path("subdir").c_str(), 0755));
    CFileFind find;
    // A successful findFile already holds the first entry, hence the do-while: advancing first
    // would skip it.
    ASSERT_TRUE(find.findFile((m_dir + "/*").c_str()));
    std::set<std::string> names;
    do {
        const std::string name = find.getFileName().c_str();
        // Collected in a set because directory order is not fixed.
        names.insert(name);
        EXPECT_EQ(m_dir + "/" + name, std::string(find.getFilePath().c_str()));
        // The dot entries are reported too and count as directories.
        EXPECT_EQ(name == "subdir" || name == "." || name == "..", find.isDirectory()) << name;
        if (name == "plain") {
            EXPECT_EQ(5u, find.getLength());
            EXPECT_TRUE(find.isNormal());
            EXPECT_FALSE(find.isReadOnly());
        }
        if (name == "readonly") {
            EXPECT_TRUE(find.isReadOnly());
        }
        EXPECT_FALSE(find.isHidden());
    } while (find.findNextFile());
    EXPECT_EQ((std::set<std::string>{".", "..", "plain", "readonly", "subdir"}), names);
    find.close();
    EXPECT_FALSE(find.findNextFile());
    EXPECT_FALSE(find.findFile(path("missing/*").c_str()));
}

// Patterns longer than the search can hold fail cleanly instead of overflowing.
TEST_F(CFileTest, OverlongPatternsFail)
{
    CFileFind find;
    const std::string tooLong = "/" + std::string(400, 'd') + "/*";
    EXPECT_FALSE(find.findFile(tooLong.c_str()));
    std::string deep = m_dir;
    while (deep.size() < 140)
        deep += "/d";
    ASSERT_EQ(0, std::system(("mkdir -p '" + deep + "'").c_str()));
    EXPECT_FALSE(find.findFile((deep + "/*").c_str()));  // the default search takes 127 characters
    FileInfo info{};
    // Asks the default file system directly, since findfirst has its own limit to keep apart from
    // CFileFind; failure is -1.
    EXPECT_EQ(-1, FileDefaultOpt::instance()->findfirst(std::string(200, 'p').c_str(), info));
}

// A file system hooked by path prefix.
class CMemoryFileSystem : public IFileSystem
{
public:
    void* fopen(const char* name, const char* mode) override
    {
        // Kept so the test can see which path and mode string CFile passed on.
        lastOpened = name;
        lastMode = mode;
        // Any non-null address will do as a stream handle; the other methods never look at it.
        return &m_token;
    }
    int fclose(void*) override { return 0; }
    long fread(void*, long, long, void*) override { return 0; }
    // Claims that everything was written, counted in bytes and not in items.
    long fwrite(const void*, long size, long count, void*) override { return size * count; }
    int fflush(void*) override { return 0; }
    int fseek(void*, long, int) override { return 0; }
    long ftell(void*) override { return 0; }
    char* fgets(char*, long, void*) override { return nullptr; }
    int fputs(const char*, void*) override { return 0; }
    int rename(const char*, const char*) override { return 0; }
    int remove(const char*) override { return 0; }
    long findfirst(const char*, FileInfo&) override { return -1; }
    int findnext(long, FileInfo&) override { return -1; }
    int findclose(long) override { return -1; }
    int mkdir(const char*) override { return 0; }
    int rmdir(const char*) override { return 0; }
    int statfs(const char*, unsigned long&, unsigned long&, unsigned long&) override { return -1; }
    int access(const char*, int) override { return 0; }
    int stat(const char*, FileInfo& info) override
    {
        // An arbitrary size that no other method here returns, so seeing 77 proves that the length
        // came from stat.
        info.size = 77;
        return 0;
    }
    long writev(int, const io_vec*, int) override { return -1; }

    std::string lastOpened;
    std::string lastMode;

private:
    int m_token = 0;
};

TEST_F(CFileTest, HookedFileSystemByPrefix)
{
    CMemoryFileSystem memory;
    hookFileSystem("/mem/", &memory);
    // The prefix has to match with its closing slash, so "/memory" stays with the default file
    // system.
    EXPECT_EQ(&memory, _findOpts("/mem/a"));
    EXPECT_EQ(FileDefaultOpt::instance(), _findOpts("/memory"));
    CFile file;
    ASSERT_TRUE(file.open("/mem/a", CFile::modeWrite));
    EXPECT_EQ("/mem/a", memory.lastOpened);
    // modeWrite alone turns into the binary, truncating mode string.
    EXPECT_EQ("wb", memory.lastMode);
    EXPECT_EQ(77, file.getLength());
    const io_vec none[] = {{nullptr, 0}};
    EXPECT_EQ(-1, file.writev(none, 1));  // not a stream with a descriptor
    file.close();
    ASSERT_TRUE(file.open("/mem/b", CFile::modeRead));
    EXPECT_EQ(77, file.getLength());
    file.close();
    EXPECT_TRUE(CFile::access("/mem/anything", 0));
    // Null removes the hook for this prefix. The registry was given the address of a local object,
    // so the hook must be gone before that object is.
    hookFileSystem("/mem/", nullptr);
    EXPECT_EQ(FileDefaultOpt::instance(), _findOpts("/mem/a"));
    EXPECT_FALSE(file.open("/mem/a", CFile::modeRead));
    hookFileSystem(std::string(300, 'p').c_str(), &memory);  // a cut prefix would catch other paths
    EXPECT_EQ(FileDefaultOpt::instance(), _findOpts(std::string(300, 'p').c_str()));
}

}  // namespace
