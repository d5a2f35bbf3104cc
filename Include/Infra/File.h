// Files of the foundation: CFile, directory search CFileFind, and the file-system interface behind them.
#pragma once

#include <cstdint>

#include <Infra/String.h>

namespace Vorna {
namespace Infra {

struct FileInfo
{
    char name[260];       // zero-terminated
    uint32_t attributes;  // search: 0x10 directory, 0x01 read-only, 0x02 hidden; stat: the mode bits
    int64_t changeTime;   // seconds
    int64_t accessTime;
    int64_t modifyTime;
    uint64_t size;  // bytes
};

// The layout of the system's iovec, passed to writev unchanged.
struct io_vec
{
    void* base;
    unsigned long length;
};

// File handles are the file system's own (void*), search handles long values, -1 or 0 for none.
class IFileSystem
{
public:
    virtual ~IFileSystem() = default;
    virtual void* fopen(const char* name, const char* mode) = 0;
    virtual int fclose(void* file) = 0;
    virtual long fread(void* buffer, long size, long count, void* file) = 0;
    virtual long fwrite(const void* buffer, long size, long count, void* file) = 0;
    virtual int fflush(void* file) = 0;
    virtual int fseek(void* file, long offset, int whence) = 0;
    virtual long ftell(void* file) = 0;
    virtual char* fgets(char* buffer, long size, void* file) = 0;
    virtual int fputs(const char* text, void* file) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    virtual int remove(const char* name) = 0;
    virtual long findfirst(const char* pattern, FileInfo& info) = 0;
    virtual int findnext(long handle, FileInfo& info) = 0;
    virtual int findclose(long handle) = 0;
    virtual int mkdir(const char* name) = 0;
    virtual int rmdir(const char* name) = 0;
    virtual int statfs(const char* path, unsigned long& available, unsigned long& total, unsigned long& free) = 0;
    virtual int access(const char* name, int mode) = 0;
    virtual int stat(const char* name, FileInfo& info) = 0;
    virtual long writev(int descriptor, const io_vec* vectors, int count) = 0;
};

// The C library and POSIX; one process-wide instance. Streams are fully buffered with 16384 bytes.
class FileDefaultOpt : public IFileSystem
{
public:
    static FileDefaultOpt* instance();

    // Mode as the C library's fopen; the letter e adds close-on-exec. Created files get 0666 less umask.
    void* fopen(const char* name, const char* mode) override;
    int fclose(void* file) override;
    long fread(void* buffer, long size, long count, void* file) override;
    long fwrite(const void* buffer, long size, long count, void* file) override;
    // Flushes the stream, then returns fsync's result on its descriptor.
    int fflush(void* file) override;
    int fseek(void* file, long offset, int whence) override;
    long ftell(void* file) override;
    char* fgets(char* buffer, long size, void* file) override;
    int fputs(const char* text, void* file) override;
    int rename(const char* from, const char* to) override;
    int remove(const char* name) override;
    // pattern: a directory, optionally followed by '*', shorter than 128 characters (-1 otherwise).
    long findfirst(const char* pattern, FileInfo& info) override;
    int findnext(long handle, FileInfo& info) override;
    int findclose(long handle) override;
    int mkdir(const char* name) override;  // 0777 less umask
    int rmdir(const char* name) override;
    // Bytes available, total and free.
    int statfs(const char* path, unsigned long& available, unsigned long& total, unsigned long& free) override;
    int access(const char* name, int mode) override;
    int stat(const char* name, FileInfo& info) override;
    long writev(int descriptor, const io_vec* vectors, int count) override;

private:
    FileDefaultOpt() = default;
};

// Paths beginning with prefix (at most 255 characters) go to fileSystem, which is kept until unhooked;
// null unhooks the prefix. At most 31 hooks. Change hooks only while no other thread opens files.
void hookFileSystem(const char* prefix, IFileSystem* fileSystem);
IFileSystem* _findOpts(const char* path);

// A buffered file with position and length bookkeeping. Used by one thread at a time.
class CFile
{
public:
    enum OpenFlags
    {
        modeRead = 0,
        modeWrite = 1,
        modeReadWrite = 2,
        modeNoInherit = 0x80,     // close on exec
        modeCreate = 0x1000,      // read and write: create or truncate
        modeNoTruncate = 0x2000,  // write: append
    };
    enum SeekPosition
    {
        begin = 0,
        current = 1,
        end = 2,
    };

    CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // Closes what was open first. Access from the low four bits of flags (see OpenFlags); false when the
    // file cannot be opened.
    virtual bool open(const char* name, unsigned int flags);
    virtual void close();
    // The whole file in a buffer owned by this object until unload() or close(); null when the file cannot
    // be opened, is empty or cannot be read whole.
    virtual unsigned char* load(const char* name);
    virtual void unload();
    // The bytes read or written, -1 when no file is open.
    virtual long read(void* buffer, long count);
    virtual long write(void* buffer, long count);
    virtual void flush();
    // The new position, 0 when no file is open or the seek failed.
    virtual long seek(long offset, SeekPosition from);
    virtual long getPosition();
    virtual long getLength();
    virtual char* gets(char* buffer, long size);
    virtual int puts(const char* text);
    virtual bool isOpen();
    // Writes past the stream's buffer with the system call; -1 when no file is open or the file system is
    // not the default one.
    virtual long writev(const io_vec* vectors, int count);

    static bool stat(const char* name, FileInfo& info);
    static bool access(const char* name, int mode);
    static bool statFS(const char* path, unsigned long& available, unsigned long& total, unsigned long& free);
    static bool removeDirectory(const char* name);
    static bool makeDirectory(const char* name);
    static bool remove(const char* name);
    static bool rename(const char* from, const char* to);

private:
    struct SRecord;
    SRecord* m_record;
};

// Directory search: findFile("/dir/*") lists the directory's entries, "." and ".." included.
class CFileFind
{
public:
    CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;
    virtual ~CFileFind();

    // The pattern's directory part is everything up to its last slash; false when there is no first
    // entry or the pattern does not fit (259 characters).
    virtual bool findFile(const char* pattern);
    virtual bool findNextFile();
    virtual void close();
    virtual uint64_t getLength();
    virtual CString getFileName();
    virtual CString getFilePath();
    virtual bool isReadOnly();
    virtual bool isDirectory();
    virtual bool isHidden();
    virtual bool isNormal();

private:
    struct SRecord;
    SRecord* m_record;
};

}  // namespace Infra
}  // namespace Vorna
