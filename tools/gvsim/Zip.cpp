/*
 * Builds a complete one-entry archive in memory. The content is deflated first, because the local
 * header stands before the data yet carries its packed size and checksum. The local header, the
 * central directory entry and the end record are then appended in that order, each pointing back
 * to offsets already known.
 */
#include "Zip.h"

#include <zlib.h>

namespace Dadad::Gvsim {
namespace {

void le16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void le32(std::vector<uint8_t>& out, uint32_t v)
{
    // The low half goes first, so 0x04034B50 is stored as 50 4B 03 04, the "PK" mark that opens a
    // zip.
    le16(out, static_cast<uint16_t>(v));
    le16(out, static_cast<uint16_t>(v >> 16));
}

bool rawDeflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    z_stream z{};
    // negative window bits: raw deflate, as zip stores it
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives the worst case for these settings, so a single Z_FINISH call can take all
    // the input; the buffer is cut to total_out afterwards.
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

}  // namespace

std::vector<uint8_t> zipOneFile(const std::string& fileName, const std::vector<uint8_t>& content)
{
    std::vector<uint8_t> packed;
    if (!rawDeflate(content, packed))
        return {};
    // The checksum covers the content before compression, as a reader checks it after inflating.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    const auto size = static_cast<uint32_t>(content.size());
    const auto packedSize = static_cast<uint32_t>(packed.size());
    const auto nameBytes = static_cast<uint16_t>(fileName.size());
    // Day 1, month 1 and 44 years after 1980 pack to 22528 + 32 + 1 = 0x5821. A fixed date keeps
    // the archive the same for the same input.
    const uint16_t dosTime = 0, dosDate = (2024 - 1980) << 9 | 1 << 5 | 1;

    std::vector<uint8_t> zip;
    le32(zip, 0x04034B50);  // local file header
    le16(zip, 20);          // version needed
    le16(zip, 0);           // flags
    le16(zip, 8);           // deflate
    le16(zip, dosTime);
    le16(zip, dosDate);
    le32(zip, crc);
    le32(zip, packedSize);
    le32(zip, size);
    le16(zip, nameBytes);
    le16(zip, 0);  // extra
    zip.insert(zip.end(), fileName.begin(), fileName.end());
    zip.insert(zip.end(), packed.begin(), packed.end());

    // The end record needs this offset: 30 header bytes, a 5-byte name and 100 packed bytes put
    // the directory at 135.
    const auto centralAt = static_cast<uint32_t>(zip.size());
    le32(zip, 0x02014B50);  // central directory entry
    le16(zip, 20);          // version made by
    le16(zip, 20);
    le16(zip, 0);
    le16(zip, 8);
    le16(zip, dosTime);
    le16(zip, dosDate);
    le32(zip, crc);
    le32(zip, packedSize);
    le32(zip, size);
    le16(zip, nameBytes);
    le16(zip, 0);  // extra
    le16(zip, 0);  // comment
    le16(zip, 0);  // disk
    le16(zip, 0);  // internal attributes
    le32(zip, 0);  // external attributes
    le32(zip, 0);  // offset of the local header
    zip.insert(zip.end(), fileName.begin(), fileName.end());
    const auto centralBytes = static_cast<uint32_t>(zip.size()) - centralAt;

    le32(zip, 0x06054B50);  // end of central directory
    le16(zip, 0);
    le16(zip, 0);
    le16(zip, 1);
    le16(zip, 1);
    le32(zip, centralBytes);
    le32(zip, centralAt);
    le16(zip, 0);
    return zip;
}

}  // namespace Dadad::Gvsim
