/*
 * While an OpenRecorder lives, the registry's factory is replaced by one that makes
 * RecordingMp3Controllers for MP3 and nothing for other types. Each of their opens appends its
 * preDecode flag to the recorder's list and then opens as usual.
 */
#include "tests/support/OpenRecorder.h"

#include "engine/SplitApp.h"
#include "engine/formats/mp3/Mp3Controller.h"

#include <utility>

namespace {

class RecordingMp3Controller : public Mp3Controller {
public:
    explicit RecordingMp3Controller(std::vector<bool>* opens) : m_pOpens(opens) {}
    // Every open ends here, by the path or through the registry's descriptor.
    bool OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress) override
    {
        m_pOpens->push_back(preDecode);
        return Mp3Controller::OpenDescriptor(fd, path, preDecode, progress);
    }

private:
    std::vector<bool>* m_pOpens;
};

} // namespace

OpenRecorder::OpenRecorder()
{
    // SetFactory hands back the factory it replaces, which the destructor restores.
    m_Previous = GetSplitApp()->GetRegistry()->SetFactory([this](FileType type) -> IFormatController* {
        return type == FT_MP3 ? new RecordingMp3Controller(&m_Opens) : nullptr;
    });
}

OpenRecorder::~OpenRecorder()
{
    GetSplitApp()->GetRegistry()->SetFactory(m_Previous);
}

std::vector<bool> OpenRecorder::Take()
{
    // Leaves the list empty for the next batch.
    return std::exchange(m_Opens, {});
}
