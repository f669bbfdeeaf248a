#pragma once

#include "engine/ControllerRegistry.h"
#include "engine/formats/IFormatController.h"

#include <string>
#include <vector>

// A format controller with settable facts that records what it is asked.
// Opening fills the path (exactly as given) and keeps the other facts.
class FakeController : public IFormatController {
public:
    struct WaveformCall {
        int m_nStart;
        int m_nEnd;
        int m_nPoints;
        double m_dMsPerPoint;
    };
    struct WriteCall {
        int m_nStart;
        int m_nLength;
    };

    explicit FakeController(FileType type = FT_MP3, unsigned int durationMs = 0);
    ~FakeController() override;

    // True while a FakeController lives at this address (registry deletions).
    static bool IsAlive(const IFormatController* controller);

    void SetPath(const std::wstring& path) { m_Info.m_sPath = path; }
    void SetType(FileType type) { m_Info.m_nType = type; }
    void SetDuration(unsigned int ms) { m_Info.m_nDuration = ms; }
    void SetVBR(bool vbr) { m_Info.m_bVBR = vbr; }
    void SetSize(int bytes) { m_Info.m_nSize = bytes; }
    void SetOpenResult(bool result) { m_bOpenResult = result; }
    void SetWaveformResult(bool result) { m_bWaveformResult = result; }
    // Every record GetWaveform appends carries this minimum and maximum.
    void SetWaveformMark(uint8_t mark) { m_nMark = mark; }
    void SetWriteResult(bool result) { m_bWriteResult = result; }
    // Bytes WriteRange appends to the stream on every call.
    void SetWriteText(const std::string& text) { m_sWriteText = text; }
    void SetPeaks(const std::vector<GraphSample>& peaks) { m_Peaks = peaks; }
    void SetPeakDuration(double ms) { m_dPeakDuration = ms; }

    const std::vector<WaveformCall>& WaveformCalls() const { return m_WaveformCalls; }
    const std::vector<WriteCall>& WriteCalls() const { return m_WriteCalls; }
    int OpenCount() const { return m_nOpenCount; }

    // Reads nothing: the descriptor is closed at once.
    bool OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress) override;
    void Close() override {}
    bool Refresh() override { return false; }
    void SetTemporary(bool temporary) override { m_Info.m_bTemporary = temporary; }
    bool SaveTags() override { return true; }
    FileInfoStruct* GetFileInfo() override { return &m_Info; }
    bool GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint) override;
    bool WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct* target, IProgress* progress) override;
    std::vector<GraphSample>* GetPeaks() override { return &m_Peaks; }
    double GetPeakDuration() override { return m_dPeakDuration; }

private:
    FileInfoStruct m_Info;
    bool m_bOpenResult = true;
    bool m_bWaveformResult = true;
    bool m_bWriteResult = true;
    uint8_t m_nMark = 128;
    std::string m_sWriteText;
    std::vector<GraphSample> m_Peaks;
    double m_dPeakDuration = 10.0;
    std::vector<WaveformCall> m_WaveformCalls;
    std::vector<WriteCall> m_WriteCalls;
    int m_nOpenCount = 0;
};

// While it lives, the registry (the engine's own by default) makes
// FakeControllers of the detected type; the previous factory comes back after.
// Controllers opened from then on get the facts set here.
class FakeControllerFactory {
public:
    explicit FakeControllerFactory(ControllerRegistry* registry = nullptr);
    ~FakeControllerFactory();
    FakeControllerFactory(const FakeControllerFactory&) = delete;
    FakeControllerFactory& operator=(const FakeControllerFactory&) = delete;

    void SetDuration(unsigned int ms) { m_nDuration = ms; }
    void SetVBR(bool vbr) { m_bVBR = vbr; }
    void SetSize(int bytes) { m_nSize = bytes; }
    void SetOpenResult(bool result) { m_bOpenResult = result; }

    // Every controller made so far, in order; released ones are dangling
    // (check FakeController::IsAlive first).
    const std::vector<FakeController*>& Made() const { return m_Made; }

private:
    ControllerRegistry* m_pRegistry;
    std::vector<FakeController*> m_Made;
    unsigned int m_nDuration = 10000;
    bool m_bVBR = false;
    int m_nSize = 0;
    bool m_bOpenResult = true;
    ControllerRegistry::Factory m_Previous;
};

// Writes a small file whose first bytes the registry's detector classifies as
// `type`: those of the format's fixture where its bytes decide, plain bytes
// for anything else.
bool WriteDetectableFile(const std::string& path, FileType type);
