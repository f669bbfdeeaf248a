#pragma once

#include <map>
#include <string>

struct FileInfoStruct;

// The MPEG-4 metadata items of a file, through TagLib.
class Mp4Tags {
public:
    // Sets ©alb, ©ART, ©nam, ©cmt, ©day, ©gen, ©wrt and cprt from the record's
    // texts (UTF-8, each set even when empty) and keeps every other item.
    // False when the file is no MPEG-4 file with a moov, or the save fails;
    // the file is then as it was.
    static bool WriteItems(const std::wstring& path, const FileInfoStruct& info);
    // Every item of the file as text, by its key: texts joined by "|",
    // number pairs as "a/b", covers as "N covers", other values as numbers.
    // False when the file cannot be read.
    static bool ReadItems(const std::wstring& path, std::map<std::string, std::string>* items);
};
