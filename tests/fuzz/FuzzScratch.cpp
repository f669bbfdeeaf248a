/*
 * Keeps one private temporary folder for the fuzz targets. It is made by mkdtemp under TMPDIR or
 * /tmp on first use, removed at exit and handed to the ID3 code as its temporary folder. Path
 * joins names onto it, and Write stores bytes there, returning an empty path on any failure.
 */
#include "tests/fuzz/FuzzScratch.h"

#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string g_sFolder;

void RemoveFolder()
{
    boost::system::error_code ec;
    boost::filesystem::remove_all(g_sFolder, ec);
}

const std::string& Folder()
{
    // A failed mkdtemp leaves the folder name empty, so the next call tries again and Write keeps
    // refusing.
    if (g_sFolder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string model = std::string(tmp && *tmp ? tmp : "/tmp") + "/parvello-fuzz-XXXXXX";
        if (::mkdtemp(model.data())) {
            g_sFolder = model;
            std::atexit(RemoveFolder);
            ID3_SetTempFolder(Utf8ToWString(g_sFolder));
        }
    }
    return g_sFolder;
}

} // namespace

std::string FuzzScratch::Path(const std::string& name)
{
    return Folder() + "/" + name;
}

std::wstring FuzzScratch::Write(const std::string& name, const uint8_t* data, size_t size)
{
    if (Folder().empty())
        return {};
    const std::string path = Path(name);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return {};
    // An empty input skips fwrite and still leaves an empty file.
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return {};
    return Utf8ToWString(path);
}
