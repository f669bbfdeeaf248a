#include "ui/CueTrackScan.h"

#include <array>
#include <cstddef>

namespace {

// The scanner's start conditions: NAME is inclusive (its one rule and all
// the unmarked ones), the others exclusive.
enum class State { Initial, Name, Rem, Rpg, Skip };

// What the grammar needs to tell of a token.
enum class Tok { None, LineEnd, Track, Number, Mode, Other };

struct Keyword {
    std::string_view text;
    Tok tok;
    State next; // Initial: the state stays as it is
};

// The unmarked keyword rules in the scanner's order (an equally long match
// goes to the earlier rule); "ISRC" followed by blanks and a quote is
// handled apart, before the plain "ISRC".
// clang-format off
constexpr std::array<Keyword, 40> kKeywords = {{
    {"CATALOG", Tok::Other, State::Name},  {"CDTEXTFILE", Tok::Other, State::Name},
    {"FILE", Tok::Other, State::Name},     {"BINARY", Tok::Other, State::Initial},
    {"MOTOROLA", Tok::Other, State::Initial}, {"AIFF", Tok::Other, State::Initial},
    {"WAVE", Tok::Other, State::Initial},  {"MP3", Tok::Other, State::Initial},
    {"FLAC", Tok::Other, State::Initial},  {"TRACK", Tok::Track, State::Initial},
    {"AUDIO", Tok::Mode, State::Initial},  {"MODE1/2048", Tok::Mode, State::Initial},
    {"MODE1/2352", Tok::Mode, State::Initial}, {"MODE2/2336", Tok::Mode, State::Initial},
    {"MODE2/2048", Tok::Mode, State::Initial}, {"MODE2/2342", Tok::Mode, State::Initial},
    {"MODE2/2332", Tok::Mode, State::Initial}, {"MODE2/2352", Tok::Mode, State::Initial},
    {"FLAGS", Tok::Other, State::Initial}, {"PRE", Tok::Other, State::Initial},
    {"DCP", Tok::Other, State::Initial},   {"4CH", Tok::Other, State::Initial},
    {"SCMS", Tok::Other, State::Initial},  {"PREGAP", Tok::Other, State::Initial},
    {"INDEX", Tok::Other, State::Initial}, {"POSTGAP", Tok::Other, State::Initial},
    {"TITLE", Tok::Other, State::Name},    {"PERFORMER", Tok::Other, State::Name},
    {"SONGWRITER", Tok::Other, State::Name}, {"COMPOSER", Tok::Other, State::Name},
    {"ARRANGER", Tok::Other, State::Name}, {"MESSAGE", Tok::Other, State::Name},
    {"DISC_ID", Tok::Other, State::Name},  {"GENRE", Tok::Other, State::Name},
    {"TOC_INFO1", Tok::Other, State::Name}, {"TOC_INFO2", Tok::Other, State::Name},
    {"UPC_EAN", Tok::Other, State::Name},  {"SIZE_INFO", Tok::Other, State::Name},
    {"ISRC", Tok::Other, State::Name},     {"REM", Tok::None, State::Rem},
}};

// The keywords of a REM line; anything else on it is passed over up to and
// with its line end, which gives no token.
constexpr std::array<Keyword, 6> kRemKeywords = {{
    {"DATE", Tok::Other, State::Name},     {"GENRE", Tok::Other, State::Name},
    {"REPLAYGAIN_ALBUM_GAIN", Tok::Other, State::Rpg}, {"REPLAYGAIN_ALBUM_PEAK", Tok::Other, State::Rpg},
    {"REPLAYGAIN_TRACK_GAIN", Tok::Other, State::Rpg}, {"REPLAYGAIN_TRACK_PEAK", Tok::Other, State::Rpg},
}};
// clang-format on

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One rule's match: its length for the longest-match choice, how far the
// input moves (shorter only for trailing context), its token and state.
struct Match {
    size_t length = 0;
    size_t advance = 0;
    Tok tok = Tok::None;
    State next = State::Initial;
    bool changesState = false;
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_Text(text.substr(0, text.find('\0'))) {}

    bool AtEnd() const { return m_nPos >= m_Text.size(); }
    size_t Pos() const { return m_nPos; }

    // The next rule's token (Tok::None for the rules that return none).
    Tok Next()
    {
        const Match m = Longest();
        m_nPos += m.advance;
        m_bAtLineStart = m_Text[m_nPos - 1] == '\n';
        if (m.changesState)
            m_State = m.next;
        return m.tok;
    }

private:
    size_t Run(size_t from, bool (*in)(char)) const
    {
        size_t end = from;
        while (end < m_Text.size() && in(m_Text[end]))
            ++end;
        return end - from;
    }

    static bool IsWord(char c) { return !IsBlank(c) && c != '\n'; }

    bool StartsWith(size_t at, std::string_view word) const { return m_Text.compare(at, word.size(), word) == 0; }

    // A quoted text: up to the first quote not behind a backslash, else to
    // the last quote of all (a backslash then ends the text), else none.
    size_t Quoted() const
    {
        const char quote = m_Text[m_nPos];
        size_t last = 0;
        for (size_t i = m_nPos + 1; i < m_Text.size(); ++i) {
            if (m_Text[i] != quote)
                continue;
            if (m_Text[i - 1] != '\\')
                return i - m_nPos + 1;
            last = i;
        }
        return last ? last - m_nPos + 1 : 0;
    }

    static void Offer(Match& best, size_t length, Tok tok, State next, bool changesState, size_t advance = 0)
    {
        if (length <= best.length)
            return;
        best = {length, advance ? advance : length, tok, next, changesState};
    }

    Match Longest() const
    {
        const char c = m_Text[m_nPos];
        Match best;
        switch (m_State) {
        case State::Initial:
        case State::Name: {
            if (c == '\'' || c == '"')
                Offer(best, Quoted(), Tok::Other, State::Initial, true);
            if (m_State == State::Name)
                Offer(best, Run(m_nPos, IsWord), Tok::Other, State::Initial, true);
            for (const Keyword& k : kKeywords) {
                if (k.text == "ISRC" && StartsWith(m_nPos, k.text)) {
                    const size_t blanks = Run(m_nPos + 4, IsBlank);
                    if (blanks > 0 && m_nPos + 4 + blanks < m_Text.size() && m_Text[m_nPos + 4 + blanks] == '"')
                        Offer(best, 4 + blanks + 1, Tok::Other, State::Name, true, 4);
                }
                if (k.text[0] == c && StartsWith(m_nPos, k.text))
                    Offer(best, k.text.size(), k.tok, k.next, k.next != State::Initial);
            }
            Offer(best, Run(m_nPos, IsBlank), Tok::None, State::Initial, false);
            Offer(best, Run(m_nPos, IsDigit), Tok::Number, State::Initial, false);
            if (c == ':')
                Offer(best, 1, Tok::Other, State::Initial, false);
            if (m_bAtLineStart) {
                const size_t blanks = Run(m_nPos, IsBlank);
                if (m_nPos + blanks < m_Text.size() && m_Text[m_nPos + blanks] == '\n')
                    Offer(best, blanks + 1, Tok::None, State::Initial, false);
            }
            if (c == '\n')
                Offer(best, 1, Tok::LineEnd, State::Initial, false);
            Offer(best, 1, Tok::None, State::Initial, false); // a bad character
            break;
        }
        case State::Rem:
            for (const Keyword& k : kRemKeywords)
                if (StartsWith(m_nPos, k.text))
                    Offer(best, k.text.size(), k.tok, k.next, true);
            Offer(best, Run(m_nPos, IsBlank), Tok::None, State::Rem, false);
            Offer(best, 1, Tok::None, c == '\n' ? State::Initial : State::Rem, true);
            break;
        case State::Rpg:
            Offer(best, Run(m_nPos, IsWord), Tok::Other, State::Skip, true);
            Offer(best, Run(m_nPos, IsBlank), Tok::None, State::Rpg, false);
            Offer(best, 1, Tok::None, State::Rpg, false); // no rule: the scanner echoes it
            break;
        case State::Skip: {
            const size_t end = m_Text.find('\n', m_nPos);
            if (end != std::string_view::npos)
                Offer(best, end - m_nPos + 1, Tok::LineEnd, State::Initial, true);
            Offer(best, 1, Tok::None, State::Skip, false);
            break;
        }
        }
        return best;
    }

    std::string_view m_Text;
    size_t m_nPos = 0;
    bool m_bAtLineStart = true;
    State m_State = State::Initial;
};

// The grammar's view of the tokens: statements end at a line-end token; a
// TRACK that opens no statement is a syntax error whose statement the
// parser drops; a track's TRACK line needs a statement behind it before the
// next track; a malformed TRACK line leaves the parser among the sheet's
// global statements, where the next TRACK opens a track again.
class Grammar {
public:
    // Whether the token opens a track.
    bool Take(Tok tok)
    {
        if (tok == Tok::LineEnd) {
            if (m_bTrackLine)
                m_Context = m_bTrackLineWellFormed && m_nLineTokens == 3 ? Context::AfterTrackLine : Context::Global;
            else if (m_Context == Context::AfterTrackLine)
                m_Context = Context::Track;
            m_nLineTokens = 0;
            m_bTrackLine = false;
            return false;
        }
        bool opens = false;
        if (tok == Tok::Track && m_nLineTokens == 0 && m_Context != Context::AfterTrackLine) {
            opens = true;
            m_bTrackLine = true;
            m_bTrackLineWellFormed = true;
        } else if (m_bTrackLine) {
            const Tok expected = m_nLineTokens == 1 ? Tok::Number : m_nLineTokens == 2 ? Tok::Mode : Tok::None;
            if (tok != expected)
                m_bTrackLineWellFormed = false;
        }
        ++m_nLineTokens;
        return opens;
    }

private:
    enum class Context { Global, AfterTrackLine, Track };
    Context m_Context = Context::Global;
    int m_nLineTokens = 0;
    bool m_bTrackLine = false;
    bool m_bTrackLineWellFormed = false;
};

} // namespace

namespace CueTrackScan {

int CountTracks(std::string_view text)
{
    Scanner scanner(text);
    Grammar grammar;
    int tracks = 0;
    while (!scanner.AtEnd()) {
        const Tok tok = scanner.Next();
        if (tok != Tok::None && grammar.Take(tok))
            ++tracks;
    }
    return tracks;
}

std::string FirstTracks(std::string_view text, int maxTracks)
{
    Scanner scanner(text);
    Grammar grammar;
    int tracks = 0;
    while (!scanner.AtEnd()) {
        const size_t at = scanner.Pos();
        const Tok tok = scanner.Next();
        if (tok == Tok::Track && tracks >= maxTracks)
            return std::string(text.substr(0, at)) + "\n";
        if (tok != Tok::None && grammar.Take(tok))
            ++tracks;
    }
    return std::string(text);
}

} // namespace CueTrackScan
