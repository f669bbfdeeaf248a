#pragma once

#include "engine/FileInfoStruct.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class IFormatController;
class IProgress;
class SourceIdentity;

// Classifies by extension only: ".mp3", ".wav"/".wave", ".cue" (any case).
FileType GetFileTypeByExtension(const std::wstring& path);

// Owns every open format controller, at most one per source path.
class ControllerRegistry {
public:
    using Factory = std::function<IFormatController*(FileType)>;
    // Answers whether anyone (a document's fragments, an undo or redo record)
    // still names the controller; such a controller outlives its releases.
    using UseCheck = std::function<bool(const IFormatController*)>;

    ControllerRegistry() = default;
    ControllerRegistry(const ControllerRegistry&) = delete;
    ControllerRegistry& operator=(const ControllerRegistry&) = delete;

    // The controller already open for the path, else a new one opened on it;
    // null when the format is unknown or the open fails. Without `preDecode`
    // a new controller reads the file's facts and frame table only, and has
    // no peak table; one already open is given as it is.
    IFormatController* Open(const std::wstring& path, IProgress* progress, bool preDecode = true);
    // Paths compare exactly; an empty path finds nothing.
    IFormatController* Find(const std::wstring& path) const;
    static FileType DetectType(const std::wstring& path);
    // Deletes the controller (and a temporary source's file) unless an open
    // document or an undo record still uses it.
    void Release(IFormatController* controller);
    static FileType TypeFromExtension(const std::wstring& path);
    // A new, unopened controller added to the list (MP3 and WAV only: the
    // format table marks them creatable).
    IFormatController* Create(FileType type);

    bool Contains(const IFormatController* controller) const;
    // After a whole-file gain put the file open on `fd` in place of the file
    // `read`: every controller that reads `read` reads the new file from
    // then on (IFormatController::FollowReplacement). Returns how many do.
    int FollowReplacement(const SourceIdentity& read, int fd);
    int GetCount() const { return static_cast<int>(m_Controllers.size()); }
    // The registered controllers in the order they were added.
    const std::vector<IFormatController*>& GetControllers() const { return m_Controllers; }

    // Installed by the engine so that a release keeps a controller that is
    // still in use; without one a release deletes at once.
    void SetUseCheck(UseCheck check) { m_UseCheck = std::move(check); }

    // Test seam: replaces the function that makes controllers by type; an
    // empty one restores the built-in controllers. Returns the previous one.
    Factory SetFactory(Factory factory);

private:
    IFormatController* Make(FileType type) const;
    // The type by the first bytes read through `fd` and the path's extension.
    static FileType DetectType(int fd, const std::wstring& path);

    std::vector<IFormatController*> m_Controllers;
    Factory m_Factory;
    UseCheck m_UseCheck;
};
