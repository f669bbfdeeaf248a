#pragma once

#include "engine/FileCopy.h"
#include "engine/SourceIdentity.h"
#include "engine/formats/mp4/AacLocator.h"
#include "engine/formats/mp4/AacStreamConfig.h"
#include "engine/formats/mp4/MP4MetaFile.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/gain/IGain.h"

#include <memory>
#include <string>
#include <vector>

class AudioFile;

// The state of one AAC gain run, from OpenAacGainFile to CloseAacGainFile.
struct AACGainContext {
    std::wstring m_sPath;
    SourceIdentity m_Read;       // the file at the path when the run began
    std::wstring m_sWorkingCopy; // the patched "KDC%%%%%%%%.tmp" copy; empty before the copy
    Mp4File m_File;              // the file itself, read for the scan
    MP4MetaFile m_Copy;          // the working copy, open for modification
    size_t m_nTrack = 0;         // the one sound track
    AacStreamConfig m_Config;
    std::unique_ptr<AacLocator> m_pLocator;
    bool m_bScanned = false;
    bool m_bFailed = false; // refused or failed: the file must not be replaced
    bool m_bCopied = false;
    std::vector<GainNode> m_Nodes;
};

// The lossless gain of MPEG-4 files with AAC audio: every non-zero
// global_gain of every channel stream moves by whole steps of 1.5 dB inside
// a checked working copy, which is rewritten moov-first and put in place of
// the file. The file itself is never written before the result is ready.
// Only ApplyEnvelope changes anything.
class AACGain : public IGain {
public:
    AACGain() = default;
    ~AACGain() override;

    std::wstring ApplyGain(const std::wstring& path, int dB, bool normalize, IProgress* progress) override;
    std::wstring FadeOut(const std::wstring& path, IProgress* progress) override;
    std::wstring FadeIn(const std::wstring& path, IProgress* progress) override;
    std::wstring ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress* progress) override;

    // 0 and a ready context, or 1: refused (an .m4p name, no ftyp, tables
    // the box layer refuses, not exactly one sound track, ALAC, a
    // configuration the decoder or the walk cannot take, explicit SBR).
    int OpenAacGainFile(const std::wstring& path, std::unique_ptr<AACGainContext>* context);
    // 0 done; -1 without an envelope; 1 when the file has no samples, a
    // sample or the copy cannot be read or written; else the walk's result.
    int ApplyAacGain(AACGainContext* context, Multiplicator* envelope);
    // Puts the result in place unless the run failed, and removes every
    // temporary file. kReplaced on success (also for a run that made no
    // copy); kNotTheFileRead when the path no longer names the file read.
    ReplaceOutcome CloseAacGainFile(std::unique_ptr<AACGainContext> context);
    // A new "KDC%%%%%%%%.tmp" path in the temporary folder; empty when none.
    static std::wstring MakeAacTempPath();

    // A value moved by `gain` dB: old + gain / 1.5, truncated, in 0..255.
    static int NewGainValue(int old, double gain);

    // The largest gain for a document range. MPEG-4 controllers keep no
    // peaks, so this is false.
    static bool GetMaxGain(AudioFile* document, int startMs, int lengthMs, double* dB);

protected:
    // The working copy, the moov-first rewrite and the replace, replaceable
    // by tests.
    virtual bool CopyFile(const std::wstring& from, const std::wstring& to);
    virtual bool Optimize(const Mp4File& copy, const std::wstring& target);
    // Puts `from` in place of `to` only while `to` is still the file `read`.
    virtual ReplaceOutcome Replace(const std::wstring& from, const std::wstring& to, const SourceIdentity& read);
};
