/*
 * Opens a zip archive straight from the caller's memory with libzip, picks one entry by its name
 * and inflates it piece by piece into a string. The error object serves only until the archive is
 * open; later messages come from the archive or the file handle. Each failure returns at once, and
 * the two closers release what is open.
 */
#include "GenApi/Src/ZipReader.h"

#include <memory>

#include <zip.h>

namespace GenApi_3_0::Detail {

namespace {

constexpr zip_int64_t kMaxEntries = 4096;

struct SArchiveCloser
{
    // zip_discard closes without writing anything back and also frees the source that the archive
    // took over.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SFileCloser
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool endsWithXml(const char* name)
{
    // libzip returns null for a name it cannot read; as an empty string it simply does not match.
    const std::string text = name != nullptr ? name : "";
    if (text.size() < 4)
        return false;
    std::string tail = text.substr(text.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".xml";
}

}  // namespace

bool extractXmlFromZip(const uint8_t* data, size_t size, size_t maxBytes, std::string& xml, std::string& error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The 0 leaves ownership of data with the caller. libzip reads from it without a copy, so it
    // must stay valid until this function returns.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &zipError);
    if (source == nullptr) {
        // The text belongs to zipError, so it is copied before zip_error_fini.
        error = std::string("zip: ") + zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return false;
    }
    std::unique_ptr<zip_t, SArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
    if (!archive) {
        zip_source_free(source);  // the archive did not take it
        error = std::string("zip: ") + zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return false;
    }
    zip_error_fini(&zipError);

    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries <= 0 || entries > kMaxEntries) {
        error = "zip: " + std::to_string(entries) + " entries";
        return false;
    }
    zip_int64_t chosen = -1;
    // Stops at the first match in archive order.
    for (zip_int64_t k = 0; k < entries && chosen < 0; ++k) {
        if (endsWithXml(zip_get_name(archive.get(), static_cast<zip_uint64_t>(k), 0)))
            chosen = k;
    }
    if (chosen < 0) {
        if (entries != 1) {
            error = "zip: no entry ends in .xml";
            return false;
        }
        chosen = 0;
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(chosen), 0, &stat) != 0) {
        error = "zip: entry unreadable";
        return false;
    }
    // The size field means something only when its valid bit is set; without it the check while
    // reading decides alone.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > maxBytes) {
        error = "zip: entry of " + std::to_string(stat.size) + " bytes is larger than allowed";
        return false;
    }
    // Declared after archive, so it is closed before the archive is discarded.
    std::unique_ptr<zip_file_t, SFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(chosen), 0));
    if (!file) {
        error = std::string("zip: ") + zip_strerror(archive.get());
        return false;
    }
    // read at most one byte more than allowed: a declared size that lies is caught here
    xml.clear();
    char chunk[64 * 1024];
    while (true) {
        // Reading goes on until 0 because libzip compares the checksum at the end of the data and
        // reports a mismatch as a failed read.
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof(chunk));
        if (got < 0) {
            error = std::string("zip: ") + zip_file_strerror(file.get());
            return false;
        }
        if (got == 0)
            break;
        // Checked before the append, so xml never grows past maxBytes. With a limit of 100000, a
        // piece of 65536 is kept and a following one of 40000 is refused. After a failure xml may
        // hold such a first part, so use it only when the result is true.
        if (xml.size() + static_cast<size_t>(got) > maxBytes) {
            error = "zip: entry inflates to more than allowed";
            return false;
        }
        xml.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

}  // namespace GenApi_3_0::Detail
