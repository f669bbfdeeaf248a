#pragma once

#include "engine/GraphSample.h"
#include "engine/gain/Multiplicator.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

class AudioFile;
class IGraphView;

// The view state of one document: zoom, saved scroll, cursor, selection and
// view width, and the gain envelope used for fade previews and fades. The
// view logic below works through an IGraphView and does nothing without one.
class GraphController {
public:
    // Zoom steps in ms per pixel, finest first.
    static constexpr double kZoomSteps[] = {1, 2, 5, 10, 20, 30, 100, 200, 400, 800, 1600, 3200, 6400};

    explicit GraphController(AudioFile* owner) : m_pAudioFile(owner) {}
    GraphController(const GraphController&) = delete;
    GraphController& operator=(const GraphController&) = delete;

    AudioFile* GetAudioFile() const { return m_pAudioFile; }
    void SetZoom(double msPerPixel) { m_dZoom = msPerPixel; }
    double GetZoom() const { return m_dZoom; }
    double GetScrollPos() const { return m_dScrollPos; }
    int GetCursorPos() const { return m_nCursorPos; }
    std::pair<int, int> GetSelection() const { return m_Selection; }
    int GetViewWidth() const { return m_nViewWidth; }
    Multiplicator* GetMultiplicator() { return &m_Multiplicator; }

    void SetView(IGraphView* view);
    IGraphView* GetView() const { return m_pView; }
    void SetFlags(int flags) { m_nFlags |= flags; }
    // When the flags share a bit with `flags`, every bit of `flags` is toggled.
    int ClearFlags(int flags);
    int GetFlags() const { return m_nFlags; }
    void SetScrollPos(double pos) { m_dScrollPos = pos; }
    void SetCursorPos(int ms) { m_nCursorPos = ms; }
    void SetSelection(std::pair<int, int> selection) { m_Selection = selection; }
    void SetViewWidth(int px) { m_nViewWidth = px; }
    void SetOption1(bool on) { m_bOption1 = on; }
    void SetOption2(bool on) { m_bOption2 = on; }
    void SetOption3(bool on) { m_bOption3 = on; }
    void SetOption4(bool on) { m_bOption4 = on; }
    bool GetOption1() const { return m_bOption1; }
    bool GetOption2() const { return m_bOption2; }
    bool GetOption3() const { return m_bOption3; }
    bool GetOption4() const { return m_bOption4; }
    void RemoveCutLine(int ms);
    std::list<int> GetCutLines() const { return m_CutLines; }
    void SetSilences(const std::vector<std::pair<int, int>>& silences) { m_Silences = silences; }
    std::vector<std::pair<int, int>> GetSilences() const { return m_Silences; }
    void ClearSilences() { m_Silences.clear(); }

    // View logic.
    void ZoomIn(bool toCursor);
    void ZoomOut(bool toCursor);
    bool UpdateLength();
    void ScrollTo(int ms);
    void CenterOnCursor(bool force);
    // Moves the view's cursor; with `follow`, keeps it in view (gliding at
    // coarse zooms: blocks the calling thread in 50 ms steps).
    void FollowCursor(int ms, bool follow);
    bool IsCursorVisible();
    int GetViewCursor();
    void SetViewCursor(int ms);
    void SetViewMode(int mode);
    bool HasCutLines();
    void UpdateDrawData(bool incremental, bool push);
    void CutBySize(unsigned int megabytes);
    void CutByTime(int ms);
    void CutByCount(unsigned int count);
    // "song" with 1 gives "song01"; "song.mp3" gives "song-01.mp3".
    static std::wstring MakePartName(const std::wstring& name, int k);
    std::vector<std::wstring> GetPartPaths(const std::wstring& folder);

    const std::vector<GraphSample>& GetCachedPoints() const { return m_Waveform; }
    int GetCacheStart() const { return m_nCacheStart; }
    int GetCacheEnd() const { return m_nCacheEnd; }

private:
    // The document's length in ms; -1 without a document.
    int DocumentLength() const;
    void FetchAll(int start, int end, int count, double zoom);

    IGraphView* m_pView = nullptr;
    AudioFile* m_pAudioFile = nullptr;
    int m_nFlags = 0;
    std::vector<GraphSample> m_Waveform;
    int m_nCacheStart = 0;
    int m_nCacheEnd = 0;
    int m_nCacheCount = 0;
    double m_dCacheZoom = 0.0;
    double m_dZoom = 400.0;
    double m_dScrollPos = -1.0;
    std::list<int> m_CutLines;
    int m_nCursorPos = -1;
    std::pair<int, int> m_Selection{-1, 0};
    bool m_bOption1 = true;
    bool m_bOption2 = true;
    bool m_bOption3 = true;
    bool m_bOption4 = true;
    std::vector<std::pair<int, int>> m_Silences;
    Multiplicator m_Multiplicator;
    int m_nViewWidth = -1;
};
