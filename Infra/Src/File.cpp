/*
 * Gives file access and directory search over exchangeable file systems. CFile and CFileFind
 * choose an IFileSystem by path prefix through _findOpts(), keep it beside the handle it returned,
 * and send later calls on that handle to it. Paths without a matching hook go to FileDefaultOpt,
 * which works on stdio streams and POSIX calls. CFile also tracks position and length itself, so
 * its methods must update both after moving or writing. The hook table has no lock, so hooks
 * belong in place before other threads look up paths.
 */
#include <Infra/File.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Infra {

// FileDefaultOpt::writev() casts an io_vec array to iovec, so the size and both member offsets
// have to agree.
static_assert(sizeof(io_vec) == sizeof(struct iovec) && offsetof(io_vec, base) == offsetof(struct iovec, iov_base) &&
                  offsetof(io_vec, length) == offsetof(struct iovec, iov_len),
              "io_vec has the layout of iovec");

namespace {

const char* const kSource = "Infra/Src/File";
constexpr size_t kFindPatternLimit = 128;

struct SHook
{
    char prefix[256];  // empty: a free entry
    IFileSystem* fileSystem;
};
SHook s_hooks[32];  // entry 0 is never used

FILE* asFile(void* file)
{
    return static_cast<FILE*>(file);
}

// Cuts text that does not fit and still ends it with a zero byte.
void copyText(char* to, size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from);
}

// Leaves name and attributes to the caller, because findnext() and stat() fill the attributes in
// different ways.
void fillInfo(FileInfo& info, const struct stat& st)
{
    info.changeTime = st.st_ctime;
    info.accessTime = st.st_atime;
    info.modifyTime = st.st_mtime;
    info.size = static_cast<uint64_t>(st.st_size);
}

}  // namespace

FileDefaultOpt* FileDefaultOpt::instance()
{
    static FileDefaultOpt s_instance;
    return &s_instance;
}

// Translates the mode into open() flags and then wraps the descriptor in a stream, so that 'e'
// sets close-on-exec in the same step as the open. "rb+" gives O_RDWR; "ab" gives O_WRONLY with
// O_CREAT and O_APPEND. An empty or unknown mode fails with EINVAL.
void* FileDefaultOpt::fopen(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
    case 'r':
        flags = plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    if (std::strchr(mode, 'e') != nullptr)
        flags |= O_CLOEXEC;
    const int fd = ::open(name, flags, 0666);
    if (fd < 0)
        return nullptr;
    // Just the letter and the plus reach fdopen(): "wb+e" becomes "w+". Truncation was already
    // done by open().
    const char streamMode[3] = {mode[0], plus ? '+' : '\0', '\0'};
    FILE* file = ::fdopen(fd, streamMode);
    // A failed fdopen() does not take over the descriptor, so it is closed here.
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    // setvbuf() has to come before the first read or write on the stream.
    std::setvbuf(file, nullptr, _IOFBF, 16384);
    return file;
}

int FileDefaultOpt::fclose(void* file)
{
    return std::fclose(asFile(file));
}

long FileDefaultOpt::fread(void* buffer, long size, long count, void* file)
{
    if (size <= 0 || count <= 0)
        return 0;
    return static_cast<long>(std::fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count), asFile(file)));
}

long FileDefaultOpt::fwrite(const void* buffer, long size, long count, void* file)
{
    if (size <= 0 || count <= 0)
        return 0;
    return static_cast<long>(std::fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count), asFile(file)));
}

int FileDefaultOpt::fflush(void* file)
{
    // The stream's buffer must reach the kernel first, since fsync() knows nothing of data still
    // held by stdio.
    std::fflush(asFile(file));
    return ::fsync(::fileno(asFile(file)));
}

int FileDefaultOpt::fseek(void* file, long offset, int whence)
{
    return ::fseeko(asFile(file), static_cast<off_t>(offset), whence);
}

long FileDefaultOpt::ftell(void* file)
{
    return static_cast<long>(::ftello(asFile(file)));
}

char* FileDefaultOpt::fgets(char* buffer, long size, void* file)
{
    // std::fgets() takes an int, so a larger size would be changed by the cast.
    if (size <= 0 || size > INT_MAX)
        return nullptr;
    return std::fgets(buffer, static_cast<int>(size), asFile(file));
}

int FileDefaultOpt::fputs(const char* text, void* file)
{
    return std::fputs(text, asFile(file));
}

int FileDefaultOpt::rename(const char* from, const char* to)
{
    return std::rename(from, to);
}

int FileDefaultOpt::remove(const char* name)
{
    return std::remove(name);
}

long FileDefaultOpt::findfirst(const char* pattern, FileInfo& info)
{
    // a longer pattern does not fit the search's buffer
    if (pattern == nullptr || std::strlen(pattern) >= kFindPatternLimit)
        return -1;
    char directory[kFindPatternLimit];
    copyText(directory, sizeof(directory), pattern);
    const size_t length = std::strlen(directory);
    if (length > 0 && directory[length - 1] == '*')
        directory[length - 1] = '\0';
    DIR* dir = ::opendir(directory);
    if (dir == nullptr)
        return -1;
    const long handle = reinterpret_cast<long>(dir);
    // The caller gets no handle on failure, so the directory has to be closed here.
    if (findnext(handle, info) != 0) {
        ::closedir(dir);
        return -1;
    }
    return handle;
}

int FileDefaultOpt::findnext(long handle, FileInfo& info)
{
    if (handle == 0 || handle == -1)
        return -1;
    DIR* dir = reinterpret_cast<DIR*>(handle);
    for (;;) {
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            return -1;
        // the status is read relative to the open directory, so no joined path can be too long
        struct stat st;
        // The zero flags follow symbolic links: a link to a directory counts as a directory, and a
        // dangling link is skipped.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0)
            continue;  // gone meanwhile
        copyText(info.name, sizeof(info.name), entry->d_name);
        // These are the bits CFileFind tests: 0x10 for a directory, 0x01 for no owner write
        // permission. A directory its owner cannot write gives 0x11.
        info.attributes = 0;
        if (S_ISDIR(st.st_mode))
            info.attributes |= 0x10;
        if ((st.st_mode & S_IWUSR) == 0)
            info.attributes |= 0x01;
        fillInfo(info, st);
        return 0;
    }
}

int FileDefaultOpt::findclose(long handle)
{
    if (handle == 0 || handle == -1)
        return -1;
    ::closedir(reinterpret_cast<DIR*>(handle));
    return 0;
}

int FileDefaultOpt::mkdir(const char* name)
{
    return ::mkdir(name, 0777);
}

int FileDefaultOpt::rmdir(const char* name)
{
    return ::rmdir(name);
}

int FileDefaultOpt::statfs(const char* path, unsigned long& available, unsigned long& total, unsigned long& free)
{
    // Zeroed first, so a failed call leaves zeros in the results.
    available = total = free = 0;
    struct statfs info;
    const int rc = ::statfs(path, &info);
    if (rc == 0) {
        const unsigned long block = static_cast<unsigned long>(info.f_bsize);
        available = block * info.f_bavail;
        total = block * info.f_blocks;
        free = block * info.f_bfree;
    }
    return rc;
}

int FileDefaultOpt::access(const char* name, int mode)
{
    return ::access(name, mode);
}

int FileDefaultOpt::stat(const char* name, FileInfo& info)
{
    struct stat st;
    const int rc = ::stat(name, &st);
    if (rc == 0) {
        copyText(info.name, sizeof(info.name), name);
        // Holds the raw mode bits here, not the 0x10 and 0x01 flags that findnext() sets.
        info.attributes = static_cast<uint32_t>(st.st_mode);
        fillInfo(info, st);
    }
    return rc;
}

// Writes to the descriptor directly, past the stream's buffer. Data from earlier fwrite() calls
// may still wait in that buffer, so flush first when the order in the file matters.
long FileDefaultOpt::writev(int descriptor, const io_vec* vectors, int count)
{
    return static_cast<long>(::writev(descriptor, reinterpret_cast<const struct iovec*>(vectors), count));
}

// Adds a hook in the first free entry, or with a null fileSystem removes the first entry whose
// prefix is equal. With no free entry left, an add changes nothing. The table keeps the bare
// pointer, so the file system must outlive its hook and the files opened through it.
void hookFileSystem(const char* prefix, IFileSystem* fileSystem)
{
    if (prefix == nullptr || prefix[0] == '\0' || std::strlen(prefix) >= sizeof(s_hooks[0].prefix))
        return;  // a cut prefix would send other paths to the hook
    for (size_t i = 1; i < sizeof(s_hooks) / sizeof(s_hooks[0]); ++i) {
        SHook& hook = s_hooks[i];
        if (fileSystem != nullptr && hook.prefix[0] == '\0') {
            copyText(hook.prefix, sizeof(hook.prefix), prefix);
            hook.fileSystem = fileSystem;
            return;
        }
        if (fileSystem == nullptr && std::strcmp(hook.prefix, prefix) == 0) {
            hook.prefix[0] = '\0';
            hook.fileSystem = nullptr;
            return;
        }
    }
}

// The lowest matching entry wins, not the longest prefix: with "/a" in entry 1 and "/a/b" in entry
// 2, "/a/b/c" goes to entry 1. The comparison is plain text, so "/a" also matches "/ab".
IFileSystem* _findOpts(const char* path)
{
    if (path != nullptr) {
        for (size_t i = 1; i < sizeof(s_hooks) / sizeof(s_hooks[0]); ++i) {
            const SHook& hook = s_hooks[i];
            if (hook.prefix[0] != '\0' && std::strncmp(path, hook.prefix, std::strlen(hook.prefix)) == 0)
                return hook.fileSystem;
        }
    }
    return FileDefaultOpt::instance();
}

// The handle has meaning just for the file system stored beside it, so the two change together. A
// length of 0 may also mean not yet known; see getLength().
struct CFile::SRecord
{
    void* handle = nullptr;
    unsigned char* buffer = nullptr;
    int64_t length = 0;
    int64_t position = 0;
    IFileSystem* fileSystem = FileDefaultOpt::instance();
};

CFile::CFile()
    : m_record(new SRecord())
{}

CFile::~CFile()
{
    close();
    // close() returns early when no file is open and then leaves the buffer alone; freeing a null
    // pointer does nothing.
    std::free(m_record->buffer);
    delete m_record;
    m_record = nullptr;
}

bool CFile::open(const char* name, unsigned int flags)
{
    close();
    unload();
    if (name == nullptr)
        return false;
    SRecord& r = *m_record;
    r.fileSystem = _findOpts(name);
    const char* access = "";  // an unknown access gives an empty mode, which the file system refuses
    switch (flags & 0xF) {
    case modeRead:
        access = "rb";
        break;
    case modeWrite:
        access = (flags & modeNoTruncate) != 0 ? "ab" : "wb";
        break;
    case modeReadWrite:
        // Without modeCreate the file must exist ("rb+"). With it the file is emptied ("wb+"),
        // unless modeNoTruncate is also set ("ab+").
        access = (flags & modeCreate) == 0 ? "rb+" : ((flags & modeNoTruncate) != 0 ? "ab+" : "wb+");
        break;
    default:
        break;
    }
    // The longest mode is "wb+e" or its like, four characters and the closing zero.
    char mode[5];
    std::snprintf(mode, sizeof(mode), "%s%s", access, (flags & modeNoInherit) != 0 ? "e" : "");
    r.handle = r.fileSystem->fopen(name, mode);
    if (r.handle == nullptr) {
        r.fileSystem = FileDefaultOpt::instance();
        return false;
    }
    const long position = r.fileSystem->ftell(r.handle);
    r.position = position < 0 ? 0 : position;
    // With modeCreate and no modeNoTruncate the length starts at 0 without asking; should the file
    // hold data, getLength() finds it by seeking.
    if ((flags & modeCreate) != 0 && (flags & modeNoTruncate) == 0) {
        r.length = 0;
    } else {
        FileInfo info;
        r.length = r.fileSystem->stat(name, info) == 0 ? static_cast<int64_t>(info.size) : 0;
    }
    return true;
}

void CFile::close()
{
    SRecord& r = *m_record;
    if (r.handle == nullptr)
        return;
    r.fileSystem->fclose(r.handle);
    r.handle = nullptr;
    r.length = 0;
    r.position = 0;
    std::free(r.buffer);
    r.buffer = nullptr;
    r.fileSystem = FileDefaultOpt::instance();
}

// Reads the whole file into a buffer that this object owns; it is valid until close(), unload(),
// the next open() or destruction. The buffer has exactly the file's length, with no closing zero.
// An empty file or a short read gives null, and success leaves the file open.
unsigned char* CFile::load(const char* name)
{
    if (!open(name, modeNoTruncate))
        return nullptr;
    const long length = getLength();
    if (length <= 0) {
        unload();
        return nullptr;
    }
    SRecord& r = *m_record;
    r.buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    if (r.buffer == nullptr) {
        unload();
        return nullptr;
    }
    const long got = read(r.buffer, length);
    if (got != length) {
        INFRA_PRINT_THIS(logLevelWarn, kSource, "CFile::load(): filename(%s), length(%lu), ret(%ld), %s\n", name,
                         static_cast<unsigned long>(length), got, std::strerror(errno));
        unload();
        return nullptr;
    }
    return r.buffer;
}

void CFile::unload()
{
    close();
    std::free(m_record->buffer);
    m_record->buffer = nullptr;
}

// Repeats until count bytes have arrived or a read brings nothing. With 30 bytes left and count
// 100, the first pass gets 30, the second 0, and 30 is returned after a log line; so end of file
// is logged like an error. Returns -1 when no file is open.
long CFile::read(void* buffer, long count)
{
    SRecord& r = *m_record;
    if (r.handle == nullptr)
        return -1;
    long done = 0;
    while (done < count) {
        const long n = r.fileSystem->fread(static_cast<char*>(buffer) + done, 1, count - done, r.handle);
        if (n <= 0) {
            INFRA_PRINT_THIS(logLevelWarn, kSource, "fread get error,total %jd has read %jd,expected %zu return %zu\n",
                             static_cast<intmax_t>(count), static_cast<intmax_t>(done),
                             static_cast<size_t>(count - done), static_cast<size_t>(0));
            break;
        }
        done += n;
    }
    r.position += done;
    return done;
}

long CFile::write(void* buffer, long count)
{
    SRecord& r = *m_record;
    if (r.handle == nullptr)
        return -1;
    long done = 0;
    while (done < count) {
        const long n = r.fileSystem->fwrite(static_cast<const char*>(buffer) + done, 1, count - done, r.handle);
        if (n <= 0) {
            INFRA_PRINT_THIS(logLevelWarn, kSource, "fwrite get error,total %jd has write %jd,expected %zu return %zu",
                             static_cast<intmax_t>(count), static_cast<intmax_t>(done),
                             static_cast<size_t>(count - done), static_cast<size_t>(0));
            break;
        }
        done += n;
    }
    // Asked from the file system rather than computed, since in append mode the data lands at the
    // end whatever the old position was. The length just grows: at position 90 of 100, writing 20
    // bytes makes both 110.
    const long position = r.fileSystem->ftell(r.handle);
    if (position >= 0)
        r.position = position;
    if (r.position > r.length)
        r.length = r.position;
    return done;
}

void CFile::flush()
{
    SRecord& r = *m_record;
    if (r.handle == nullptr)
        return;
    r.fileSystem->fflush(r.handle);
    const long position = r.fileSystem->ftell(r.handle);
    if (position >= 0)
        r.position = position;
    if (r.position > r.length)
        r.length = r.position;
}

long CFile::seek(long offset, SeekPosition from)
{
    SRecord& r = *m_record;
    if (r.handle == nullptr)
        return 0;
    // A seek to the present place skips the file system, which relies on the tracked position
    // being right.
    if ((from == begin && offset == r.position) || (from == current && offset == 0))
        return static_cast<long>(r.position);
    // The enum value is passed on as whence, so its values have to match SEEK_SET, SEEK_CUR and
    // SEEK_END. A failed seek returns 0.
    if (r.fileSystem->fseek(r.handle, offset, static_cast<int>(from)) != 0)
        return 0;
    const long position = r.fileSystem->ftell(r.handle);
    r.position = position < 0 ? 0 : position;
    return static_cast<long>(r.position);
}

long CFile::getPosition()
{
    return m_record->handle == nullptr ? 0 : static_cast<long>(m_record->position);
}

long CFile::getLength()
{
    SRecord& r = *m_record;
    if (r.handle == nullptr)
        return 0;
    // A stored length of 0 may mean that stat() failed in open(), so the end is measured by
    // seeking. The second seek returns to the tracked position; without it the next read would
    // start at the end.
    if (r.length == 0 && r.fileSystem->fseek(r.handle, 0, SEEK_END) == 0) {
        const long end = r.fileSystem->ftell(r.handle);
        r.fileSystem->fseek(r.handle, static_cast<long>(r.position), SEEK_SET);
        r.length = end < 0 ? 0 : end;
    }
    return static_cast<long>(r.length);
}

char* CFile::gets(char* buffer, long size)
{
    SRecord& r = *m_record;
    if (r.handle == nullptr)
        return nullptr;
    // The largest size accepted is 2147483647, the limit of an int.
    if (size >= 0x80000000L) {
        INFRA_PRINT_THIS(logLevelWarn, kSource, "Bytes need to be seeked has been over the VORNA_MAX_INT_VALUE.\n");
        return nullptr;
    }
    char* line = r.fileSystem->fgets(buffer, size, r.handle);
    if (line != nullptr)
        r.position += static_cast<int64_t>(std::strlen(line));
    return line;
}

int CFile::puts(const char* text)
{
    SRecord& r = *m_record;
    if (r.handle == nullptr || text == nullptr)
        return 0;
    const int rc = r.fileSystem->fputs(text, r.handle);
    if (rc != EOF)
        r.position += static_cast<int64_t>(std::strlen(text));
    if (r.position > r.length)
        r.length = r.position;
    return rc;
}

bool CFile::isOpen()
{
    return m_record->handle != nullptr;
}

long CFile::writev(const io_vec* vectors, int count)
{
    SRecord& r = *m_record;
    // only the default file system's handles are streams with a descriptor
    if (r.handle == nullptr || r.fileSystem != FileDefaultOpt::instance())
        return -1;
    // Position and length move by the bytes actually written; an error leaves both unchanged.
    const long n = r.fileSystem->writev(::fileno(asFile(r.handle)), vectors, count);
    if (n > 0) {
        r.position += n;
        if (r.position > r.length)
            r.length = r.position;
    }
    return n;
}

bool CFile::stat(const char* name, FileInfo& info)
{
    return name != nullptr && _findOpts(name)->stat(name, info) == 0;
}

bool CFile::access(const char* name, int mode)
{
    return name != nullptr && _findOpts(name)->access(name, mode) == 0;
}

bool CFile::statFS(const char* path, unsigned long& available, unsigned long& total, unsigned long& free)
{
    return path != nullptr && _findOpts(path)->statfs(path, available, total, free) == 0;
}

bool CFile::removeDirectory(const char* name)
{
    return name != nullptr && _findOpts(name)->rmdir(name) == 0;
}

bool CFile::makeDirectory(const char* name)
{
    return name != nullptr && _findOpts(name)->mkdir(name) == 0;
}

bool CFile::remove(const char* name)
{
    return name != nullptr && _findOpts(name)->remove(name) == 0;
}

bool CFile::rename(const char* from, const char* to)
{
    // The source path alone picks the file system, which then gets both names.
    return from != nullptr && to != nullptr && _findOpts(from)->rename(from, to) == 0;
}

struct CFileFind::SRecord
{
    long handle = -1;
    FileInfo info{};
    IFileSystem* fileSystem = FileDefaultOpt::instance();
    CString directory;  // ends with a slash
};

CFileFind::CFileFind()
    : m_record(new SRecord())
{}

CFileFind::~CFileFind()
{
    close();
    delete m_record;
    m_record = nullptr;
}

bool CFileFind::findFile(const char* pattern)
{
    close();
    SRecord& r = *m_record;
    if (pattern == nullptr || std::strlen(pattern) >= sizeof(r.info.name))
        return false;  // longer than the record's name: fails cleanly
    const char* slash = std::strrchr(pattern, '/');
    // without a directory the search is in the working directory
    std::string full = slash == nullptr ? std::string("./") + pattern : std::string(pattern);
    const size_t cut = full.rfind('/');
    // Checked again because the added "./" makes the pattern two characters longer.
    if (full.size() >= sizeof(r.info.name))
        return false;
    r.directory.assign(full.c_str(), cut + 1);
    r.fileSystem = _findOpts(full.c_str());
    // The file system receives the directory in the name field; FileDefaultOpt replaces it with
    // the bare entry name.
    copyText(r.info.name, sizeof(r.info.name), r.directory.c_str());
    r.handle = r.fileSystem->findfirst(full.c_str(), r.info);
    if (r.handle == -1 || r.handle == 0) {
        // Both failure values become -1, the one value that findNextFile() and close() test for.
        r.handle = -1;
        return false;
    }
    return true;
}

bool CFileFind::findNextFile()
{
    SRecord& r = *m_record;
    if (r.handle == -1)
        return false;
    copyText(r.info.name, sizeof(r.info.name), r.directory.c_str());
    // At the end of the search this returns false but keeps the handle open until close(), the
    // next findFile() or destruction.
    return r.fileSystem->findnext(r.handle, r.info) == 0;
}

void CFileFind::close()
{
    SRecord& r = *m_record;
    if (r.handle != -1)
        r.fileSystem->findclose(r.handle);
    // Makes a repeated close() harmless; the last entry's info stays readable.
    r.handle = -1;
}

uint64_t CFileFind::getLength()
{
    return m_record->info.size;
}

CString CFileFind::getFileName()
{
    return CString(m_record->info.name);
}

CString CFileFind::getFilePath()
{
    return m_record->directory + m_record->info.name;
}

bool CFileFind::isReadOnly()
{
    return (m_record->info.attributes & 0x01) != 0;
}

bool CFileFind::isDirectory()
{
    return (m_record->info.attributes & 0x10) != 0;
}

bool CFileFind::isHidden()
{
    // FileDefaultOpt does not set this bit, so it can come just from a hooked file system.
    return (m_record->info.attributes & 0x02) != 0;
}

bool CFileFind::isNormal()
{
    // For FileDefaultOpt entries this means not a directory and writable by the owner.
    return m_record->info.attributes == 0;
}

}  // namespace Infra
}  // namespace Vorna
