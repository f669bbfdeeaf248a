#pragma once

#include "engine/FileInfoStruct.h"

#include <functional>
#include <string>
#include <vector>

class IFormatController;
class IProgress;

// Classifies by extension only: ".mp3", ".wav"/".wave", ".cue" (any case).
FileType GetFileTypeByExtension(const std::wstring& path);

// Owns every open format controller, at most one per source path.
class ControllerRegistry {
public:
    using Factory = std::function<IFormatController*(FileType)>;

    ControllerRegistry() = default;
    ControllerRegistry(const ControllerRegistry&) = delete;
    ControllerRegistry& operator=(const ControllerRegistry&) = delete;

    // The controller already open for the path, else a new one opened on it;
    // null when the format is unknown or the open fails.
    IFormatController* Open(const std::wstring& path, IProgress* progress);
    // Paths compare exactly.
    IFormatController* Find(const std::wstring& path) const;
    static FileType DetectType(const std::wstring& path);
    // Deletes the controller (and a temporary source's file) unless an open
    // document or an undo record still uses it.
    void Release(IFormatController* controller);
    static FileType TypeFromExtension(const std::wstring& path);
    // A new, unopened controller added to the list (MP3 and WAV only).
    IFormatController* Create(FileType type);

    bool Contains(const IFormatController* controller) const;
    int GetCount() const { return static_cast<int>(m_Controllers.size()); }

    // Test seam: replaces the function that makes controllers by type; an
    // empty one restores the built-in controllers. Returns the previous one.
    Factory SetFactory(Factory factory);

private:
    IFormatController* Make(FileType type) const;

    std::vector<IFormatController*> m_Controllers;
    Factory m_Factory;
};
