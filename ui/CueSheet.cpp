#include "ui/CueSheet.h"

#include "engine/StringConv.h"
#include "ui/CueTrackScan.h"
#include "ui/rules/WindowTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>

#include <libcue.h>

#include <memory>

namespace {

struct CdDeleter {
    void operator()(Cd* cd) const { cd_delete(cd); }
};

const char* NonEmpty(const char* text)
{
    return text && *text ? text : nullptr;
}

const char* CdText(Cdtext* texts, Pti which)
{
    return texts ? NonEmpty(cdtext_get(which, texts)) : nullptr;
}

const char* RemText(Rem* rem, unsigned int which)
{
    return rem ? NonEmpty(rem_get(which, rem)) : nullptr;
}

// Whether the bytes are the start of a UTF-8 sequence cut short: a lead
// byte and fewer continuation bytes than it announces, which a longer
// sequence could complete. Only the byte after the lead restricts the
// value (overlong forms, surrogates, past U+10FFFF), so one of the two
// fillings completes every such start.
bool IsCutCharacter(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > 3 || !Utf8ToWString(bytes).empty())
        return false;
    for (char fill : {'\x80', '\xBF'}) {
        std::string whole = bytes;
        while (whole.size() < 4 && Utf8ToWString(whole).empty())
            whole += fill;
        if (Utf8ToWString(whole).size() == 1)
            return true;
    }
    return false;
}

// A text of the sheet; `utf8Sheet` when the whole sheet is valid UTF-8.
std::wstring Wide(const char* text, bool utf8Sheet)
{
    if (!text)
        return {};
    return utf8Sheet ? CueSheet::WholeCharacters(text) : Utf8ToWString(text);
}

// The most tracks the parser keeps. It does not stop at the last of them:
// every later TRACK writes its start and texts over the last one kept.
constexpr int kMaxTracks = 99;

std::optional<QString> DecodeText(const QByteArray& bytes)
{
    // With a byte order mark its encoding decides; without one the text
    // must be valid UTF-8. The decoders drop the mark.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(marked.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

namespace CueSheet {

std::optional<std::string> ReadText(const QString& path)
{
    // A FIFO would block the read, a link to a device never end it.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    if (const std::optional<QString> text = DecodeText(bytes)) {
        const QByteArray utf8 = (*text + QLatin1Char('\n')).toUtf8();
        return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
    }
    std::string raw(bytes.constData(), static_cast<size_t>(bytes.size()));
    raw += "\r\n";
    return raw;
}

std::wstring WholeCharacters(const std::string& utf8)
{
    const std::wstring whole = Utf8ToWString(utf8);
    if (!whole.empty() || utf8.empty())
        return whole;
    // The last character's lead byte: at most three continuation bytes back.
    size_t lead = utf8.size();
    while (lead > 0 && utf8.size() - lead < 3 && (static_cast<unsigned char>(utf8[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0 || !IsCutCharacter(utf8.substr(lead - 1)))
        return {};
    return Utf8ToWString(utf8.substr(0, lead - 1));
}

std::optional<std::vector<CueTrack>> Parse(const std::string& text)
{
    const std::unique_ptr<Cd, CdDeleter> cd(cue_parse_string(CueTrackScan::FirstTracks(text, kMaxTracks).c_str()));
    if (!cd)
        return std::nullopt;

    // A sheet read as UTF-8 holds whole characters only: a text whose end
    // is broken was cut there by the parser.
    const bool utf8 = !Utf8ToWString(text).empty();
    auto wide = [utf8](const char* bytes) { return Wide(bytes, utf8); };

    Cdtext* discTexts = cd_get_cdtext(cd.get());
    Rem* discRem = cd_get_rem(cd.get());
    const char* discPerformer = CdText(discTexts, PTI_PERFORMER);
    const char* discDate = RemText(discRem, REM_DATE);

    std::vector<CueTrack> tracks;
    const int count = cd_get_ntrack(cd.get());
    for (int i = 1; i <= count; ++i) {
        Track* track = cd_get_track(cd.get(), i);
        if (!track)
            continue;
        CueTrack t;
        if (const char* file = track_get_filename(track)) {
            t.m_sFile = Utf8ToWString(file);
            t.m_bHasFile = !(*file && t.m_sFile.empty());
            if (!t.m_bHasFile)
                t.m_sFile.clear();
        }
        t.m_nStartFrames = track_get_start(track);
        Cdtext* texts = track_get_cdtext(track);
        const char* performer = CdText(texts, PTI_PERFORMER);
        const char* date = RemText(track_get_rem(track), REM_DATE);
        t.m_sTitle = wide(CdText(texts, PTI_TITLE));
        t.m_sPerformer = wide(performer ? performer : discPerformer);
        t.m_sAlbum = wide(CdText(discTexts, PTI_TITLE));
        t.m_sDate = wide(date ? date : discDate);
        tracks.push_back(std::move(t));
    }
    return tracks;
}

int PositionMs(long startFrames)
{
    return static_cast<int>(static_cast<int64_t>(startFrames) * 1000 / 75);
}

QString AppendPathComponent(const QString& folder, const QString& name)
{
    QString element = name;
    while (element.startsWith(QLatin1Char('/')))
        element.remove(0, 1);
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (element.isEmpty())
        return base;
    if (base.isEmpty())
        return element;
    if (base == QLatin1String("/"))
        return base + element;
    return base + QLatin1Char('/') + element;
}

bool IsAudioFileName(const QString& path)
{
    return HasWindowType(path, kListSheetAudio);
}

} // namespace CueSheet
