/*
 * Implements the fake format controller and its factory, plus a helper that writes files the
 * detector classifies by type. A process-wide set holds the address of each living FakeController,
 * so tests can tell whether the registry has deleted one. The factory installs its own maker in
 * the registry on construction, copying its current settings into each controller made, and puts
 * the previous maker back on destruction.
 */
#include "tests/support/FakeController.h"

#include "engine/SplitApp.h"
#include "engine/formats/FormatTable.h"
#include "tests/support/FormatSamples.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <vector>

namespace {

std::set<const IFormatController*>& Live()
{
    // A function-local static is built on first use, whatever order other statics are initialized
    // in.
    static std::set<const IFormatController*> live;
    return live;
}

} // namespace

FakeController::FakeController(FileType type, unsigned int durationMs)
{
    m_Info.m_nType = type;
    m_Info.m_nDuration = durationMs;
    Live().insert(this);
}

FakeController::~FakeController()
{
    Live().erase(this);
}

bool FakeController::IsAlive(const IFormatController* controller)
{
    return Live().count(controller) != 0;
}

bool FakeController::OpenDescriptor(int fd, const std::wstring& path, bool, IProgress*)
{
    // Takes ownership of the descriptor and closes it, since it reads nothing.
    if (fd >= 0)
        ::close(fd);
    ++m_nOpenCount;
    m_Info.m_sPath = path;
    m_Info.m_bOpened = m_bOpenResult;
    return m_bOpenResult;
}

bool FakeController::GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint)
{
    m_WaveformCalls.push_back({startMs, endMs, points, msPerPoint});
    GraphSample sample;
    sample.m_nMin = m_nMark;
    sample.m_nMax = m_nMark;
    // Records are appended whatever result is configured.
    for (int i = 0; i < points; ++i)
        out->push_back(sample);
    return m_bWaveformResult;
}

bool FakeController::WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct*, IProgress*)
{
    m_WriteCalls.push_back({startMs, lengthMs});
    if (!m_sWriteText.empty())
        out.write(m_sWriteText.data(), static_cast<std::streamsize>(m_sWriteText.size()));
    // Also false when the stream went bad during the write.
    return m_bWriteResult && static_cast<bool>(out);
}

FakeControllerFactory::FakeControllerFactory(ControllerRegistry* registry)
    : m_pRegistry(registry ? registry : GetSplitApp()->GetRegistry())
{
    // Settings are read when each controller is made, so changes apply only to later ones; the
    // lambda keeps this, which stays valid because the destructor removes it.
    m_Previous = m_pRegistry->SetFactory([this](FileType type) -> IFormatController* {
        auto* controller = new FakeController(type, m_nDuration);
        controller->SetVBR(m_bVBR);
        controller->SetSize(m_nSize);
        controller->SetOpenResult(m_bOpenResult);
        // Kept for inspection only: the registry owns and deletes the controllers.
        m_Made.push_back(controller);
        return controller;
    });
}

FakeControllerFactory::~FakeControllerFactory()
{
    m_pRegistry->SetFactory(std::move(m_Previous));
}

bool WriteDetectableFile(const std::string& path, FileType type)
{
    // The sniffs read 15 bytes at the most; the rest is zeros.
    constexpr size_t kHead = 16;
    std::string bytes = "plain text, no audio";
    const FormatRow* row = FindFormat(type);
    if (row && row->m_pSniff) {
        const std::vector<unsigned char> sample = ReadFileBytes(FixturePath(FormatFixture(*row)));
        // A fixture shorter than the head cannot give detectable bytes.
        if (sample.size() < kHead)
            return false;
        bytes.assign(sample.begin(), sample.begin() + kHead);
    }
    // Padded with zeros to 64 bytes in both cases.
    bytes.resize(64, '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failed write or flush reports false.
    return static_cast<bool>(out);
}
