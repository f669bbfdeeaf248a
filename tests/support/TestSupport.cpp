/*
 * Test helpers that swap process-wide state and put it back: a temporary folder that TMPDIR points
 * at, and a message box handler that records texts. Both restore what they replaced in their
 * destructors, so nested objects must end in reverse order of creation. There are also fixture
 * paths, whole-file reads and writes, and shell commands.
 */
#include "tests/support/TestSupport.h"

#include "engine/StringConv.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = boost::filesystem;

ScopedTempDir::ScopedTempDir()
{
    // TMPDIR is saved before temp_directory_path reads it, so the new folder is made under the
    // caller's temporary folder.
    const char* old = std::getenv("TMPDIR");
    m_bHadTmpDir = old != nullptr;
    if (old)
        m_sOldTmpDir = old;
    fs::path base = fs::temp_directory_path() / fs::unique_path("parvello-test-%%%%%%%%");
    fs::create_directories(base);
    m_sPath = base.string();
    setenv("TMPDIR", m_sPath.c_str(), 1);
}

ScopedTempDir::~ScopedTempDir()
{
    if (m_bHadTmpDir)
        setenv("TMPDIR", m_sOldTmpDir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    boost::system::error_code ec;
    // Owner rights are added back first, so a test that made the folder read-only cannot block
    // remove_all; the error_code overloads keep the destructor from throwing.
    fs::permissions(m_sPath, fs::add_perms | fs::owner_all, ec);
    fs::remove_all(m_sPath, ec);
}

std::wstring ScopedTempDir::WPath() const
{
    return Utf8ToWString(m_sPath);
}

std::string ScopedTempDir::File(const std::string& name) const
{
    return m_sPath + "/" + name;
}

std::wstring ScopedTempDir::WFile(const std::string& name) const
{
    return Utf8ToWString(File(name));
}

MessageRecorder::MessageRecorder()
{
    // The lambda captures this, which is why copying is deleted; the handler returned here is the
    // one put back later.
    m_Previous = SetMessageBoxHandler([this](const std::wstring& text) { m_Messages.push_back(text); });
}

MessageRecorder::~MessageRecorder()
{
    SetMessageBoxHandler(m_Previous);
}

std::string FixturePath(const std::string& name)
{
    return std::string(PARVELLO_FIXTURES) + "/" + name;
}

std::wstring WFixturePath(const std::string& name)
{
    return Utf8ToWString(FixturePath(name));
}

std::vector<unsigned char> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Closing first makes a failed flush show in the stream state.
    return static_cast<bool>(out);
}

bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunCommand(const std::string& command, int* status)
{
    std::string out;
    // Only standard output is read. status gets the raw pclose result, or -1 when popen fails.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    const int rc = pclose(pipe);
    if (status)
        *status = rc;
    return out;
}
