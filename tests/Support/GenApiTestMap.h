// A node map built from a small description of a test's own, connected to a memory port, and
// the helpers that make such descriptions (plain or zipped).
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "GenApi/GenApi.h"
#include "Support/MemoryPort.h"

namespace Dadad::Test {

// The body inside a register description that also declares the Port "Device".
inline std::string registerDescription(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Test\" VendorName=\"Dadad\" StandardNameSpace=\"None\"\n"
           "    SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
           "    MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
           "    xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n" +
           body + "\n</RegisterDescription>\n";
}

// A zip archive in memory with the given entries (name, content), deflated. The entries carry one fixed
// time, so that two archives of the same entries are the same bytes.
inline std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& entry : entries) {
        // libzip copies nothing until zip_close: the strings outlive it here
        zip_source_t* content = zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.first.c_str(), content, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        constexpr time_t kEntryTime = 1577836800;  // 2020-01-01
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kEntryTime, 0);
    }
    zip_close(archive);
    std::string bytes;
    zip_source_open(buffer);
    char chunk[4096];
    zip_int64_t got = 0;
    while ((got = zip_source_read(buffer, chunk, sizeof(chunk))) > 0)
        bytes.append(chunk, static_cast<size_t>(got));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// The node map of registerDescription(body) connected to a memory port of portBytes.
class CTestNodeMap
{
public:
    explicit CTestNodeMap(const std::string& body, size_t portBytes = 0x1000)
        : m_port(portBytes)
    {
        GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, registerDescription(body));
        m_error = factory.GetLastError().str();
        m_ref._Attach(factory.CreateNodeMap());
        if (m_ref._Ptr != nullptr)
            m_ref._Connect(&m_port);
    }

    bool loaded() const { return m_ref._Ptr != nullptr; }
    const std::string& error() const { return m_error; }
    GenApi::CNodeMapRef& ref() { return m_ref; }
    CMemoryPort& port() { return m_port; }
    GenApi::INode* node(const char* name) const { return m_ref._Ptr != nullptr ? m_ref._GetNode(name) : nullptr; }
    template <class T>
    GenApi::CPointer<T> get(const char* name) const
    {
        return GenApi::CPointer<T>(node(name));
    }

private:
    CMemoryPort m_port;
    GenApi::CNodeMapRef m_ref;
    std::string m_error;
};

}  // namespace Dadad::Test
