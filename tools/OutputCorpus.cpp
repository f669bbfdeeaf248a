// Writes what the engine makes of the test fixtures into one folder, a file
// an output: parts at many cut positions, fades on parts, crops, removes,
// ranged gains and fades, pastes, joins, whole-file gains and envelopes,
// MPEG-4 gains and silent clips, and joins that start or end with a part
// of one or three frames. Two builds are then compared byte for byte
// with `diff -r`. A failed operation leaves a ".failed" file with what it
// said, so a change of outcome shows as well as a change of bytes.
//
// Usage: OutputCorpus OUTPUT_FOLDER [FIXTURES_FOLDER]

#include "engine/AudioFile.h"
#include "engine/FileCopy.h"
#include "engine/FileInfoStruct.h"
#include "engine/FileWriter.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/gain/IGain.h"
#include "engine/gain/Multiplicator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Output folder, set once in main before any writer runs. Every output and .failed name is joined
// onto it.
fs::path g_Out;
// Counters printed at the end. Each successful output adds one here, and each .failed file adds
// one to the next counter.
int g_nWritten = 0;
int g_nFailed = 0;

// Engine calls take wide strings, so paths go through their narrow form and the engine's UTF-8
// conversion.
std::wstring W(const fs::path& p)
{
    return Utf8ToWString(p.string());
}

// The .failed file sits where the output would have gone, so a build that fails where another
// wrote bytes shows up as a differing file name under diff.
void Failed(const std::string& name, const std::string& what)
{
    std::ofstream(g_Out / (name + ".failed")) << what << "\n";
    ++g_nFailed;
}

// Calls that report only a bool leave the plain word failed as their message.
void Note(const std::string& name, bool ok, const std::string& what = "failed")
{
    if (ok)
        ++g_nWritten;
    else
        Failed(name, what);
}

// Uses the error_code overload, so a filesystem error returns false instead of throwing and the
// caller skips that operation.
bool CopyAside(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Only even indices get title, performer, album and date, so odd parts are written with empty
// texts and both cases reach the output. Index 0 gets the title Part 0.
SplitFragment Texts(int start, int length, int index)
{
    SplitFragment f;
    f.m_nStart = start;
    f.m_nLength = length;
    if (index % 2 == 0) {
        f.m_sTitle = L"Part " + std::to_wstring(index);
        f.m_sPerformer = L"Corpus Performer";
        f.m_sAlbum = L"Album \u00e9\u0436";
        f.m_sDate = L"2001";
    }
    return f;
}

// Cut positions that stress frame boundaries: equal parts and odd offsets.
std::vector<std::vector<int>> CutSets(int length)
{
    // The first three sets divide the length equally into 2, 3 and 7 parts; a length of 10000 with
    // n = 3 gives cuts 3333 and 6666. The product is taken in 64 bits because length times 6
    // overflows an int for long durations.
    std::vector<std::vector<int>> sets;
    for (int n : {2, 3, 7}) {
        std::vector<int> cuts;
        for (int i = 1; i < n; ++i)
            cuts.push_back(static_cast<int>(static_cast<int64_t>(length) * i / n));
        sets.push_back(cuts);
    }
    std::vector<int> odd;
    // Offsets at or past the length are dropped, so a short fixture gets fewer cuts. The set may
    // end up empty, which yields one part covering the whole length.
    for (int p : {1, 13, 26, 27, 37, 101, 499, 1013, 1777, 2501, 3333, 4999})
        if (p < length)
            odd.push_back(p);
    sets.push_back(odd);
    // Many short parts: every frame boundary's neighbourhood gets a join.
    std::vector<int> dense;
    // The step is never below 97 ms. A length of 10000 gives a step of 250 and cuts at 250, 500 …
    // 9750, which makes 40 parts.
    const int step = std::max(97, length / 40);
    for (int p = step; p < length; p += step)
        dense.push_back(p);
    sets.push_back(dense);
    return sets;
}

// Turns ascending cuts into start and length pairs covering 0 to length. Cuts 3333 and 6666 of
// 10000 give (0,3333), (3333,3333) and (6666,3334). Repeated cuts give zero-length parts, which
// Splits skips.
std::vector<std::pair<int, int>> Parts(const std::vector<int>& cuts, int length)
{
    std::vector<std::pair<int, int>> parts;
    int start = 0;
    for (int c : cuts) {
        parts.emplace_back(start, c - start);
        start = c;
    }
    parts.emplace_back(start, length - start);
    return parts;
}

// Names follow stem.splitS.I.ext. Joins later reopens set 1's parts by exactly these names, so
// Splits must run first and the naming must stay in step.
void Splits(AudioFile* doc, const std::string& stem, const std::string& ext, int length)
{
    SplitApp* app = GetSplitApp();
    const auto sets = CutSets(length);
    for (size_t s = 0; s < sets.size(); ++s) {
        const auto parts = Parts(sets[s], length);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].second <= 0)
                continue;
            const std::string name = stem + ".split" + std::to_string(s) + "." + std::to_string(i) + ext;
            const bool ok = app->SaveFragment(doc, Texts(parts[i].first, parts[i].second, static_cast<int>(i)),
                                              W(g_Out / name), nullptr);
            Note(name, ok);
            // Only set 1, the three equal parts, also gets faded copies.
            if (!ok || s != 1)
                continue;
            // Fades as a split applies them: in after the start, out before the end.
            const int in = i > 0 ? 1000 : 0;
            const int out = i + 1 < parts.size() ? 1000 : 0;
            const std::string faded = stem + ".split" + std::to_string(s) + "." + std::to_string(i) + ".fades" + ext;
            if (CopyAside(g_Out / name, g_Out / faded))
                Note(faded, app->GetEffects()->ApplyFades(W(g_Out / faded), in == 0 && out == 0 ? 1000 : in, out));
        }
    }
}

// With a length of 10000 the ranges are (2500,5000), (0,3333), (3333,6667) and (7,333). Any range
// that does not fit inside the length is skipped.
void Crops(AudioFile* doc, const std::string& stem, const std::string& ext, int length)
{
    SplitApp* app = GetSplitApp();
    const std::vector<std::pair<int, int>> ranges = {
        {length / 4, length / 2}, {0, length / 3}, {length / 3, length - length / 3}, {7, 333}};
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].second <= 0 || ranges[i].first + ranges[i].second > length)
            continue;
        const std::string name = stem + ".crop" + std::to_string(i) + ext;
        const bool ok = app->SaveFragment(doc, Texts(ranges[i].first, ranges[i].second, 1), W(g_Out / name), nullptr);
        Note(name, ok);
        // The faded copy is written as name.faded plus the extension, while a failure is noted
        // under name.faded without it.
        if (ok)
            Note(name + ".faded", CopyAside(g_Out / name, g_Out / (name + ".faded" + ext))
                                      && app->GetEffects()->ApplyFades(W(g_Out / (name + ".faded" + ext)), 500, 700));
    }
}

// Each set lists the ranges kept when the gaps between them are removed. With a length of 9000,
// set 0 keeps (0,3000) and (6000,3000). Tags are copied from the open document into each result
// through the callback.
void Removes(AudioFile* doc, const std::string& stem, const std::string& ext, int length)
{
    SplitApp* app = GetSplitApp();
    SaveParams params;
    params.m_bUseTemp = true;
    params.m_bWriteTags = true;
    params.m_bRelease = true;
    const std::vector<std::vector<std::pair<int, int>>> kept = {
        {{0, length / 3}, {2 * length / 3, length - 2 * length / 3}},
        {{0, 37}, {1013, length - 1013}},
        {{100, 400}, {length / 2, 250}, {length - 300, 300}}};
    for (size_t i = 0; i < kept.size(); ++i) {
        bool fits = true;
        for (const auto& r : kept[i])
            fits = fits && r.first >= 0 && r.second > 0 && r.first + r.second <= length;
        if (!fits)
            continue;
        const std::string name = stem + ".remove" + std::to_string(i) + ext;
        const bool ok = app->GetWriter()->SaveRanges(
            doc, kept[i], W(g_Out / name), params, [doc](AudioFile& r) { r.CopyTags(*doc->GetInfo()); }, nullptr);
        Note(name, ok);
    }
}

// Ranged effects change the document; each runs on a fresh open, which is
// then saved whole.
void RangedEffects(const fs::path& source, const std::string& stem, const std::string& ext)
{
    // The effect works on a copy so the fixture itself is never opened for editing. The copy is
    // removed afterwards, leaving only the saved output or its .failed file.
    SplitApp* app = GetSplitApp();
    for (int op = 0; op < 4; ++op) {
        const fs::path copy = g_Out / (stem + ".src" + std::to_string(op) + ext);
        if (!CopyAside(source, copy))
            continue;
        AudioFile* doc = app->OpenFile(W(copy), nullptr);
        const std::string name = stem + ".ranged" + std::to_string(op) + ext;
        if (!doc) {
            Failed(name, "open");
            fs::remove(copy);
            continue;
        }
        const int length = static_cast<int>(doc->GetInfo()->m_nDuration);
        std::wstring message;
        switch (op) {
        case 0: message = app->GetEffects()->FadeIn(doc, length / 5, length / 3, nullptr); break;
        case 1: message = app->GetEffects()->FadeOut(doc, length / 2, length / 3, nullptr); break;
        case 2: message = app->GetEffects()->Normalize(doc, length / 4, length / 2, -4, false, nullptr); break;
        default: message = app->GetEffects()->Normalize(doc, 0, length, 0, true, nullptr); break;
        }
        // An empty message means the effect succeeded.
        if (!message.empty()) {
            Failed(name, WStringToUtf8(message));
        } else {
            // The duration is read again after the effect, so the save covers whatever the
            // document holds by then.
            const int now = static_cast<int>(doc->GetInfo()->m_nDuration);
            Note(name, app->SaveFragment(doc, Texts(0, now, 0), W(g_Out / name), nullptr));
        }
        app->CloseFile(doc);
        fs::remove(copy);
    }
}

// The copy and the paste point are fractions of the length. The paste point is 11 ms past two
// thirds so it does not land on an even fraction.
void Pastes(const fs::path& source, const std::string& stem, const std::string& ext)
{
    SplitApp* app = GetSplitApp();
    const fs::path copy = g_Out / (stem + ".pastesrc" + ext);
    if (!CopyAside(source, copy))
        return;
    AudioFile* doc = app->OpenFile(W(copy), nullptr);
    if (!doc) {
        fs::remove(copy);
        return;
    }
    const int length = static_cast<int>(doc->GetInfo()->m_nDuration);
    const std::string name = stem + ".paste" + ext;
    if (app->Copy(doc, length / 3, length / 4)) {
        int end = 0;
        const std::wstring message = app->Paste(doc, 2 * length / 3 + 11, &end);
        if (message.empty()) {
            const int now = static_cast<int>(doc->GetInfo()->m_nDuration);
            Note(name, app->SaveFragment(doc, Texts(0, now, 0), W(g_Out / name), nullptr));
        } else {
            Failed(name, WStringToUtf8(message));
        }
    } else {
        Failed(name, "copy");
    }
    app->CloseFile(doc);
    fs::remove(copy);
}

// Reopens the three parts of split set 1 from the output folder, so it only works after Splits. It
// needs at least two of them.
void Joins(const std::string& stem, const std::string& ext)
{
    SplitApp* app = GetSplitApp();
    std::vector<AudioFile*> docs;
    for (int i = 0; i < 3; ++i) {
        const fs::path part = g_Out / (stem + ".split1." + std::to_string(i) + ext);
        if (!fs::exists(part))
            continue;
        if (AudioFile* d = app->OpenFile(W(part), nullptr))
            docs.push_back(d);
    }
    if (docs.size() >= 2) {
        // The last part is moved to the front, so parts 0, 1 and 2 are joined as 2, 0, 1 rather
        // than reassembled in their original order.
        std::vector<AudioFile*> order = {docs.back()};
        order.insert(order.end(), docs.begin(), docs.end() - 1);
        const std::string name = stem + ".join" + ext;
        Note(name, app->Join(order, W(g_Out / name), nullptr));
    }
    // Each reopened part is closed whether or not the join succeeded.
    for (AudioFile* d : docs)
        app->CloseFile(d);
}

// Joins with a part of one or three frames (from frame 10 on, as a split
// writes it) first and last.
void ShortJoins(AudioFile* doc, const std::string& stem, const std::string& ext)
{
    SplitApp* app = GetSplitApp();
    const double msf = doc->GetInfo()->m_dFrameDuration;
    // Only mp3 documents with a positive frame duration are used. The negated comparison also
    // rejects NaN.
    if (ext != ".mp3" || !(msf > 0.0))
        return;
    for (int frames : {1, 3}) {
        const std::string name = stem + ".short" + std::to_string(frames) + ext;
        SplitFragment part;
        // With 26.122 ms frames the start is ceil(261.22) = 262. One frame gives ceil(287.342) -
        // 262 = 26 ms, and three frames give 340 - 262 = 78 ms.
        part.m_nStart = static_cast<int>(std::ceil(10 * msf));
        part.m_nLength = static_cast<int>(std::ceil((10 + frames) * msf)) - part.m_nStart;
        if (!app->SaveFragment(doc, part, W(g_Out / name), nullptr)) {
            Failed(name, "part");
            continue;
        }
        // The short part counts as an output in its own right, apart from the two joins built from
        // it.
        ++g_nWritten;
        AudioFile* piece = app->OpenFile(W(g_Out / name), nullptr);
        if (!piece) {
            Failed(name + ".join", "open");
            continue;
        }
        const std::string first = stem + ".short" + std::to_string(frames) + ".joinfirst" + ext;
        // The short piece is joined once before and once after the whole open document. The
        // document itself stays open and is closed by main.
        Note(first, app->Join({piece, doc}, W(g_Out / first), nullptr));
        const std::string last = stem + ".short" + std::to_string(frames) + ".joinlast" + ext;
        Note(last, app->Join({doc, piece}, W(g_Out / last), nullptr));
        app->CloseFile(piece);
    }
}

// Works on copies of the source file in the output folder, not on an open document. A new gain
// object is made for each operation, and if none exists for this type the function gives up on all
// of them.
void WholeGains(const fs::path& source, const std::string& stem, const std::string& ext, int type, int length)
{
    for (int op = 0; op < 6; ++op) {
        std::unique_ptr<IGain> gain = EffectsProcessor::CreateGain(type);
        if (!gain)
            return;
        const std::string name = stem + ".gain" + std::to_string(op) + ext;
        const fs::path target = g_Out / name;
        if (!CopyAside(source, target))
            continue;
        std::wstring message;
        Multiplicator envelope;
        switch (op) {
        case 0: message = gain->ApplyGain(W(target), -3, false, nullptr); break;
        case 1: message = gain->ApplyGain(W(target), 4, false, nullptr); break;
        case 2: message = gain->ApplyGain(W(target), 0, true, nullptr); break;
        case 3: message = gain->FadeIn(W(target), nullptr); break;
        case 4:
            // The length is set before fragments are added. With the MPEG-4 figure of 4000, the
            // fragments start at 0 and 2000 with spans of 1333 and 1000.
            envelope.SetLength(length);
            envelope.AddFragment(0, length / 3, -20.0, 0.0);
            envelope.AddFragment(length / 2, length / 4, 0.0, -9.0);
            message = gain->ApplyEnvelope(W(target), &envelope, nullptr);
            break;
        default: message = gain->ApplyFades(W(target), length, 900, 1300, nullptr); break;
        }
        if (!message.empty()) {
            // The half-processed copy is removed, so only the .failed file remains under that
            // name.
            fs::remove(target);
            Failed(name, WStringToUtf8(message));
        } else {
            ++g_nWritten;
        }
    }
}

void SilentClips()
{
    SilenceGenerator* generator = GetSplitApp()->GetSilenceGenerator();
    // Nine rates, each in stereo and mono, give 18 files named silence.RATE.stereo.mp3 or
    // silence.RATE.mono.mp3. Each repeats one silent frame 5 times, and an empty frame counts as a
    // failure.
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        for (bool mono : {false, true}) {
            const std::string name = "silence." + std::to_string(rate) + (mono ? ".mono" : ".stereo") + ".mp3";
            const std::vector<uint8_t> frame = SilenceGenerator::SilentFrame(rate, mono);
            Note(name, !frame.empty() && SilenceGenerator::RepeatFile(frame, W(g_Out / name), 5));
        }
    }
    (void)generator;
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// Exits with 2 on a missing argument or an output folder that is not new and empty, so one build's
// outputs never mix with older files before the comparison.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: OutputCorpus OUTPUT_FOLDER [FIXTURES_FOLDER]\n");
        return 2;
    }
    g_Out = argv[1];
    // Without a second argument the fixtures folder comes from a build-time setting.
    const fs::path fixtures = argc > 2 ? fs::path(argv[2]) : fs::path(PARVELLO_FIXTURES);
    std::error_code ec;
    fs::create_directories(g_Out, ec);
    if (ec || !fs::is_empty(g_Out)) {
        std::fprintf(stderr, "the output folder must be new or empty: %s\n", g_Out.c_str());
        return 2;
    }
    // The engine is initialised once, before any file is opened.
    GetSplitApp()->Init();

    std::vector<fs::path> sources;
    // Extensions are compared in lower case, so .MP3 is picked up too. The list is sorted because
    // the order of recursive directory iteration is unspecified.
    for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
        const std::string ext = Lower(entry.path().extension().string());
        if (entry.is_regular_file() && (ext == ".mp3" || ext == ".wav" || ext == ".m4a" || ext == ".m4b"))
            sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());

    for (const fs::path& source : sources) {
        // Subfolders are flattened into the name and the extension is cut off by length. sub/a.MP3
        // becomes sub_a with ext .mp3.
        std::string stem = fs::relative(source, fixtures).string();
        std::replace(stem.begin(), stem.end(), '/', '_');
        const std::string ext = Lower(source.extension().string());
        stem = stem.substr(0, stem.size() - ext.size());
        SplitApp* app = GetSplitApp();
        AudioFile* doc = app->OpenFile(W(source), nullptr);
        if (!doc) {
            Failed(stem + ".open", "open");
            continue;
        }
        const int type = doc->GetInfo()->m_nType;
        const int length = static_cast<int>(doc->GetInfo()->m_nDuration);
        if (ext == ".m4a" || ext == ".m4b") {
            app->CloseFile(doc);
            // MPEG-4 documents open empty; their gains work on the file.
            WholeGains(source, stem, ext, FT_AAC, 4000);
            continue;
        }
        // These four use the document while it is open, and ShortJoins must come before it is
        // closed. The later steps reopen copies or the split outputs, so Joins must follow Splits.
        Splits(doc, stem, ext, length);
        Crops(doc, stem, ext, length);
        Removes(doc, stem, ext, length);
        ShortJoins(doc, stem, ext);
        app->CloseFile(doc);
        RangedEffects(source, stem, ext);
        Pastes(source, stem, ext);
        Joins(stem, ext);
        WholeGains(source, stem, ext, type, length);
    }
    // The silent clips are made once for the whole run, not once per source.
    SilentClips();
    std::printf("%d outputs written, %d failures recorded, from %zu sources\n", g_nWritten, g_nFailed, sources.size());
    return 0;
}
