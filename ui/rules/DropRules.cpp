/*
 * Picks a drag operation and pulls file paths out of dropped data. tracksFromPlist reads the XML
 * with QXmlStreamReader into a small PlistValue tree built by the recursive ReadPlistValue. It
 * then reads the "Tracks" dictionary and each track's "Location" string. localPathFromUrl accepts
 * file URLs with no host or with localhost. isDroppableFileName hands the check to HasWindowType.
 */
#include "ui/rules/DropRules.h"

#include "ui/rules/WindowTypes.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <utility>
#include <vector>

const char kTrackListMimeType[] = "CorePasteboardFlavorType 0x6974756E";

namespace {

// Enough for any track list; deeper input is treated as unreadable rather
// than followed down.
constexpr int kMaxPlistDepth = 32;

// One value of a property list; dictionaries keep their document order.
struct PlistValue {
    // Only strings and dictionaries keep content. Arrays, numbers and every other element are
    // Other.
    enum class Kind { Other, String, Dict } kind = Kind::Other;
    QString text;
    std::vector<std::pair<QString, PlistValue>> entries;

    // Linear search that returns the first entry with the key. It returns nullptr when the key is
    // absent or the value is no dictionary, since such a value has no entries.
    const PlistValue* find(const QString& key) const
    {
        for (const auto& e : entries) {
            if (e.first == key)
                return &e.second;
        }
        return nullptr;
    }
};

// Reads the element the reader stands on (a start element) and everything
// inside it; false on malformed input.
bool ReadPlistValue(QXmlStreamReader& xml, PlistValue* out, int depth)
{
    // The root value is read at depth 0, so at most 33 nested levels are accepted.
    if (depth > kMaxPlistDepth)
        return false;
    const QStringView name = xml.name();
    if (name == u"string") {
        out->kind = PlistValue::Kind::String;
        // The reader stops at the string's end element. A child element inside the string sets an
        // error, which fails the read.
        out->text = xml.readElementText();
        return !xml.hasError();
    }
    if (name == u"dict") {
        out->kind = PlistValue::Kind::Dict;
        QString key;
        bool haveKey = false;
        // readNextStartElement returns false at the dictionary's end element. A key followed by
        // another key keeps only the second.
        while (xml.readNextStartElement()) {
            if (xml.name() == u"key") {
                key = xml.readElementText();
                haveKey = true;
                continue;
            }
            PlistValue value;
            if (!ReadPlistValue(xml, &value, depth + 1))
                return false;
            // A value with no key before it is still parsed for well-formedness, then dropped.
            if (haveKey)
                out->entries.emplace_back(key, std::move(value));
            haveKey = false;
        }
        return !xml.hasError();
    }
    // Array items are checked and discarded, so a track inside an array is never found.
    if (name == u"array") {
        while (xml.readNextStartElement()) {
            PlistValue ignored;
            if (!ReadPlistValue(xml, &ignored, depth + 1))
                return false;
        }
        return !xml.hasError();
    }
    // Numbers, dates and other leaf elements are skipped whole and stay Other.
    xml.skipCurrentElement();
    return !xml.hasError();
}

} // namespace

DropOp chooseDropOp(const OfferedDropOps& offered)
{
    if (offered.generic)
        return DropOp::Generic;
    if (offered.copy)
        return DropOp::Copy;
    return DropOp::None;
}

QStringList tracksFromPlist(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    // The reader must stand first on <plist> and then on its first child. That child is the root;
    // anything after it is not read.
    if (!xml.readNextStartElement() || xml.name() != u"plist" || !xml.readNextStartElement())
        return {};
    PlistValue root;
    if (!ReadPlistValue(xml, &root, 0))
        return {};
    const PlistValue* tracks = root.find(QStringLiteral("Tracks"));
    if (!tracks || tracks->kind != PlistValue::Kind::Dict)
        return {};
    QStringList locations;
    // The keys of the Tracks dictionary are ignored. Only the track dictionaries, in document
    // order, count.
    for (const auto& track : tracks->entries) {
        const PlistValue* location = track.second.find(QStringLiteral("Location"));
        // A track without a string Location is skipped without notice.
        if (location && location->kind == PlistValue::Kind::String)
            locations << location->text;
    }
    return locations;
}

QString localPathFromUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return {};
    QUrl u = url;
    // Qt keeps a host in the local path ("//localhost/x"); this one names this machine.
    if (u.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        u.setHost(QString());
    if (!u.host().isEmpty() || !u.isLocalFile())
        return {};
    return u.toLocalFile();
}

bool isDroppableFileName(const QString& path)
{
    return HasWindowType(path, kListOpenPanel);
}
