/*
 * Holds the format rows in one table, built once on first use, and answers lookups over it: by
 * type, by extension in any case, and the window's extension lists. The engine reaches a format's
 * own behaviour only through a row's function pointers. When a row or a pointer is null, the
 * functions here fall back to the defaults the header describes. The rows are never changed after
 * they are built, so the pointers the lookups return stay valid until the program exits.
 */
#include "engine/formats/FormatTable.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/formats/IFormatController.h"

#include "engine/formats/mp3/Mp3Format.h"
#include "engine/formats/mp4/Mp4Format.h"
#include "engine/formats/wav/WavFormat.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <locale>

namespace {

// Detection order: MPEG-4 audio goes by its extension whatever the bytes
// say, then the RIFF/WAVE and MPEG sniffs, then the extensions.
std::vector<FormatRow> MakeRows()
{
    std::vector<FormatRow> rows;
    rows.push_back(MakeMp4FormatRow());
    rows.push_back(MakeWavFormatRow());
    rows.push_back(MakeMp3FormatRow());
    return rows;
}

} // namespace

const std::vector<FormatRow>& FormatRows()
{
    // A function-local static is built on the first call, and C++ makes that first build
    // thread-safe; later calls return the same vector.
    static const std::vector<FormatRow> rows = MakeRows();
    return rows;
}

const FormatRow* FindFormat(int type)
{
    for (const FormatRow& row : FormatRows())
        if (row.m_nType == type)
            return &row;
    return nullptr;
}

const FormatRow* FindFormatByExtension(const std::wstring& ext)
{
    if (ext.empty())
        return nullptr;
    // The first match in row order wins, so an extension that two rows claim goes to the earlier
    // row; iequals under the global locale matches "MP3" to "mp3".
    for (const FormatRow& row : FormatRows())
        for (const std::wstring& claimed : row.m_Extensions)
            if (boost::algorithm::iequals(ext, claimed, std::locale()))
                return &row;
    return nullptr;
}

std::vector<std::wstring> WindowExtensions(FormatList list)
{
    std::vector<const FormatRow*> rows;
    for (const FormatRow& row : FormatRows())
        if (row.m_nWindowLists & list)
            rows.push_back(&row);
    // A stable sort keeps rows of equal window order in detection order. Each row's extensions are
    // then appended together, in the row's own order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FormatRow* a, const FormatRow* b) { return a->m_nWindowOrder < b->m_nWindowOrder; });
    std::vector<std::wstring> out;
    for (const FormatRow* row : rows)
        out.insert(out.end(), row->m_Extensions.begin(), row->m_Extensions.end());
    // This compares whole values, not bits: a mask such as kListOpenPanel | kListOpenRoutine gets
    // no "cue".
    if (list == kListOpenPanel || list == kListOpenRoutine)
        out.push_back(L"cue");
    return out;
}

std::wstring PartExtension(int type)
{
    const FormatRow* row = FindFormat(type);
    return row ? row->m_sPartExtension : std::wstring();
}

std::unique_ptr<FormatWriter> MakeFormatWriter(AudioFile& document)
{
    // When the type has no row, or its row has no writer factory, the base writer is used; its
    // OutputInfo returns false, so the save fails.
    const FormatRow* row = FindFormat(document.GetInfo()->m_nType);
    if (row && row->m_pMakeWriter)
        return row->m_pMakeWriter(document);
    return std::make_unique<FormatWriter>(document);
}

bool FragmentHoldsAudio(const AudioFragment& fragment)
{
    if (!fragment.m_pSource || fragment.m_nLength <= 0)
        return false;
    const FileInfoStruct* info = fragment.m_pSource->GetFileInfo();
    const FormatRow* row = info ? FindFormat(info->m_nType) : nullptr;
    // When there is no row, or the row has no m_pHoldsAudio, the source-and-length test above
    // decides alone: true here.
    return !row || !row->m_pHoldsAudio || row->m_pHoldsAudio(fragment);
}
