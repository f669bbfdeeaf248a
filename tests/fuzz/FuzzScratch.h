#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The fuzz targets' private folder, made on first use and removed when the
// process exits; the ID3 rewrite keeps its temporary copies there too.
class FuzzScratch {
public:
    // The folder joined with `name`.
    static std::string Path(const std::string& name);
    // Writes the bytes to the named file; its wide path, empty on failure.
    static std::wstring Write(const std::string& name, const uint8_t* data, size_t size);
};
