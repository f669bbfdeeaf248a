/*
 * Keeps a graph view in step with an audio document: its zoom in ms per pixel, its left edge, its
 * cursor and its cut lines. Zoom and scroll calls change the view's left edge and span, then call
 * UpdateDrawData. UpdateDrawData clips the visible range to the document length and refreshes
 * m_Waveform, fetching only the newly exposed strip when a scroll keeps the zoom and the width.
 * m_nCacheStart, m_nCacheEnd, m_nCacheCount and m_dCacheZoom record what m_Waveform holds. The Cut
 * methods put evenly spaced cut lines on the view, and GetPartPaths names the parts' files. Every
 * method that uses the view returns early when there is none.
 */
#include "engine/GraphController.h"

#include "engine/AudioFile.h"
#include "engine/IGraphView.h"

#include <boost/format.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

void GraphController::SetView(IGraphView* view)
{
    m_pView = view;
    // Raises bit value 1 in m_nFlags, which ClearFlags can drop again.
    m_nFlags |= 1;
}

int GraphController::ClearFlags(int flags)
{
    // When any of the given bits is set, every given bit is toggled. For example, with m_nFlags 1,
    // ClearFlags(1) leaves 0.
    if (m_nFlags & flags)
        m_nFlags ^= flags;
    return m_nFlags;
}

void GraphController::RemoveCutLine(int ms)
{
    // Removes only the first matching entry from the controller's own list, not from the view's
    // list.
    auto it = std::find(m_CutLines.begin(), m_CutLines.end(), ms);
    if (it != m_CutLines.end())
        m_CutLines.erase(it);
}

int GraphController::DocumentLength() const
{
    // -1 stands for "no document"; UpdateLength and the clipping in UpdateDrawData depend on this.
    return m_pAudioFile ? static_cast<int>(m_pAudioFile->GetInfo()->m_nDuration) : -1;
}

void GraphController::ZoomIn(bool toCursor)
{
    // A zoom of 1.0 ms per pixel is the closest zoom; nothing is finer.
    if (!m_pView || m_dZoom == 1.0)
        return;
    const int width = m_pView->GetVisibleWidth();
    // The centre in ms is taken before the zoom changes, so the view can stay centred on the same
    // time.
    const double centre = m_pView->GetLeftEdge() + m_dZoom * width * 0.5;
    double zoom = 1.0;
    // Takes the last entry of kZoomSteps that is below the current zoom, or 1.0 when no entry is.
    for (double step : kZoomSteps) {
        if (step < m_dZoom)
            zoom = step;
    }
    m_dZoom = zoom;
    UpdateLength();
    if (toCursor)
        ScrollTo(static_cast<int>(m_pView->GetCursor() - 0.8 * m_pView->GetVisibleSpan()));
    else
        ScrollTo(static_cast<int>(centre - 0.5 * width * m_dZoom));
}

void GraphController::ZoomOut(bool toCursor)
{
    if (!m_pView)
        return;
    const int width = m_pView->GetVisibleWidth();
    const double centre = m_pView->GetLeftEdge() + m_dZoom * width * 0.5;
    double zoom = 6400.0;
    // Takes the first entry of kZoomSteps above the current zoom, or 6400.0 when no entry is.
    for (double step : kZoomSteps) {
        if (step > m_dZoom) {
            zoom = step;
            break;
        }
    }
    m_dZoom = zoom;
    const int span = static_cast<int>(width * m_dZoom);
    double left = centre - 0.5 * width * m_dZoom;
    // Clamped here as well as in ScrollTo, so that an overshoot past the end pulls back to the
    // last full span and a short document starts at 0.
    left = std::min(left, double(m_pView->GetContentLength() - span));
    left = std::max(left, 0.0);
    UpdateLength();
    if (toCursor)
        ScrollTo(static_cast<int>(m_pView->GetCursor() - 0.8 * m_pView->GetVisibleSpan()));
    else
        ScrollTo(static_cast<int>(left));
}

bool GraphController::UpdateLength()
{
    if (!m_pView)
        return false;
    const int length = DocumentLength();
    if (length == -1)
        return false;
    m_pView->SetDocumentLength(length);
    const int span = static_cast<int>(m_pView->GetVisibleWidth() * m_dZoom);
    const int content = m_pView->GetContentLength();
    // After the zoom changes, the left edge is pulled back so the span ends at the content length,
    // but never below 0.
    if (m_pView->GetLeftEdge() + span > content)
        m_pView->SetLeftEdge(std::max(0, content - span));
    m_pView->SetVisibleSpan(span);
    return true;
}

void GraphController::ScrollTo(int ms)
{
    if (!m_pView)
        return;
    const int limit = m_pView->GetContentLength() - m_pView->GetVisibleSpan();
    // Clamps to [0, content − span]; when the content is shorter than the span, the limit is
    // negative and the result is 0.
    ms = std::max(0, std::min(ms, limit));
    m_pView->SetLeftEdge(ms);
    m_dScrollPos = ms;
    UpdateDrawData(true, true);
}

void GraphController::CenterOnCursor(bool force)
{
    if (!m_pView)
        return;
    const int cursor = m_pView->GetCursor();
    const int left = m_pView->GetLeftEdge();
    const int span = m_pView->GetVisibleSpan();
    // Without `force`, nothing moves while the cursor is strictly inside the view.
    if (!force && cursor > left && cursor < left + span)
        return;
    int target = cursor - span / 2;
    target = std::min(target, m_pView->GetContentLength() - span);
    m_pView->SetLeftEdge(std::max(target, 0));
    UpdateDrawData(false, true);
}

void GraphController::FollowCursor(int ms, bool follow)
{
    if (!m_pView || ms < 0)
        return;
    m_pView->SetCursor(ms);
    if (!follow)
        return;
    const int left = m_pView->GetLeftEdge();
    const int span = m_pView->GetVisibleSpan();
    const int right = left + span;
    // A cursor outside the view scrolls so that it sits at 20% of the span from the left edge.
    if (ms < left || ms > right) {
        ScrollTo(static_cast<int>(ms - 0.2 * span));
        return;
    }
    // A cursor more than 20% of the span away from the right edge needs no scrolling.
    if (span > 0 && double(right - ms) / span > 0.2)
        return;
    // At 10 ms per pixel or closer, the view jumps so the cursor sits at 80% of the span.
    if (m_dZoom <= 10.0) {
        ScrollTo(static_cast<int>(ms - 0.8 * span));
        return;
    }
    // Otherwise the view glides 70% of the span in steps of 7% of the span, 50 ms apart, on the
    // calling thread. With a span of 10000 ms, that is 10 steps of 700 ms over about half a
    // second. The glide stops early when the next step would run past the document's end.
    const int step = static_cast<int>(0.7 * span * 0.1);
    const int distance = static_cast<int>(0.7 * span);
    if (step <= 0)
        return;
    for (int moved = 0; moved < distance; moved += step) {
        if (!m_pAudioFile || !m_pView)
            return;
        const int next = m_pView->GetLeftEdge() + step;
        if (next + span > DocumentLength())
            return;
        m_pView->SetLeftEdge(next);
        m_dScrollPos = next;
        UpdateDrawData(true, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool GraphController::IsCursorVisible()
{
    if (!m_pView)
        return false;
    const int cursor = m_pView->GetCursor();
    const int left = m_pView->GetLeftEdge();
    return left <= cursor && cursor <= left + m_pView->GetVisibleSpan();
}

int GraphController::GetViewCursor()
{
    return m_pView ? m_pView->GetCursor() : -1;
}

void GraphController::SetViewCursor(int ms)
{
    if (m_pView)
        m_pView->SetCursor(ms);
}

void GraphController::SetViewMode(int mode)
{
    if (m_pView)
        m_pView->SetMode(mode);
}

bool GraphController::HasCutLines()
{
    if (!m_pView)
        return false;
    return !m_pView->GetCutLines().empty() || !m_pView->GetSilences().empty();
}

void GraphController::FetchAll(int start, int end, int count, double zoom)
{
    // The cache is emptied even for an empty range; callers need m_pAudioFile set.
    m_Waveform.clear();
    if (end > start && count > 0)
        m_pAudioFile->GetWaveform(start, end, &m_Waveform, count, zoom);
}

void GraphController::UpdateDrawData(bool incremental, bool push)
{
    if (!m_pView || !m_pAudioFile)
        return;
    const double zoom = m_dZoom;
    int count = m_pView->GetVisibleWidth();
    int start = m_pView->GetLeftEdge();
    // Worked example: width 800 and zoom 10 at left edge 5000 give end 13000. With length 10000,
    // the range shifts back to [2000, 10000). With length 6000, the document is shorter than the
    // view, so count becomes 800·6000/8000 = 600 and the range becomes [0, 6000).
    int end = start + static_cast<int>(count * zoom);
    const int length = DocumentLength();
    if (end > length) {
        if (start < end - length) {
            count = static_cast<int>(int64_t(count) * length / std::max(1, end - start));
            start = 0;
            end = length;
        } else {
            start -= end - length;
            end = length;
        }
    }

    const bool same = start == m_nCacheStart && end == m_nCacheEnd && count == m_nCacheCount && zoom == m_dCacheZoom;
    // Only FT_WAV (0) and FT_MP3 (1) documents get waveform data. An unchanged range is left alone
    // on incremental calls.
    if (!(incremental && same) && m_pAudioFile->GetInfo()->m_nType < 2) {
        const bool overlaps = start < m_nCacheEnd && m_nCacheStart < end;
        if (end <= start || count <= 0) {
            m_Waveform.clear();
        } else if (!incremental || zoom != m_dCacheZoom || !overlaps || count != m_nCacheCount
                   || int(m_Waveform.size()) != count) {
            FetchAll(start, end, count, zoom);
        } else {
            // Fetch only the newly exposed strip and drop as many points at
            // the other end.
            const int shift = start - m_nCacheStart;
            // Example: a shift of 200 ms at zoom 10 gives n = 20 points. The method fetches
            // [cacheEnd, cacheEnd+200), drops the first 20 points, and appends the new ones. n is
            // capped at count, so a shift of a whole view or more replaces every point.
            const int n = std::min(count, static_cast<int>(std::floor(std::abs(shift) / zoom + 0.5)));
            std::vector<GraphSample> strip;
            bool fetched = true;
            if (n > 0 && shift > 0) {
                const int from = m_nCacheEnd;
                fetched = m_pAudioFile->GetWaveform(from, from + static_cast<int>(n * zoom), &strip, n, zoom);
                m_Waveform.erase(m_Waveform.begin(), m_Waveform.begin() + n);
                m_Waveform.insert(m_Waveform.end(), strip.begin(), strip.end());
            } else if (n > 0) {
                const int to = m_nCacheStart;
                fetched = m_pAudioFile->GetWaveform(to - static_cast<int>(n * zoom), to, &strip, n, zoom);
                m_Waveform.resize(m_Waveform.size() - n);
                m_Waveform.insert(m_Waveform.begin(), strip.begin(), strip.end());
            }
            // A failed strip fetch, or a size that no longer matches count, falls back to fetching
            // the whole range.
            if (!fetched || int(m_Waveform.size()) != count) {
                FetchAll(start, end, count, zoom);
            } else {
                // The cached range moves by n·zoom rather than by the shift itself, so it matches
                // exactly the points that were fetched; the view is then pushed this range.
                const int moved = static_cast<int>((shift > 0 ? n : -n) * zoom);
                start = m_nCacheStart + moved;
                end = m_nCacheEnd + moved;
            }
        }
        m_nCacheStart = start;
        m_nCacheEnd = end;
        m_nCacheCount = count;
        m_dCacheZoom = zoom;
    }
    if (push) {
        m_pView->SetLeftEdge(start);
        m_pView->SetPoints(m_Waveform, start, end, zoom);
    }
}

void GraphController::CutBySize(unsigned int megabytes)
{
    if (!m_pView || !m_pAudioFile)
        return;
    m_pView->RemoveAllCutLines();
    const uint64_t duration = m_pAudioFile->GetInfo()->m_nDuration;
    const int64_t size = m_pAudioFile->GetInfo()->m_nSize;
    // A document without bytes has no size to divide.
    if (megabytes == 0 || size <= 0)
        return;
    // Example: 5 MB steps on a 52428800-byte, 600000 ms document give step
    // 5·1048576·600000/52428800 = 60000 ms. That makes lines at 60000 … 540000: 9 lines and 10
    // parts.
    const uint64_t step = uint64_t(megabytes) * 1048576u * duration / uint64_t(size);
    if (step == 0 || step >= duration)
        return;
    for (uint64_t at = step; at < duration; at += step)
        m_pView->AddCutLine(static_cast<int>(at));
}

void GraphController::CutByTime(int ms)
{
    if (!m_pView || !m_pAudioFile)
        return;
    m_pView->RemoveAllCutLines();
    const int64_t duration = m_pAudioFile->GetInfo()->m_nDuration;
    if (ms <= 0 || ms > duration)
        return;
    // Lines stand at every multiple of ms up to and including the duration. For example, 60000 ms
    // on 180000 ms gives 60000, 120000 and 180000.
    for (int64_t at = ms; at <= duration; at += ms)
        m_pView->AddCutLine(static_cast<int>(at));
}

void GraphController::CutByCount(unsigned int count)
{
    if (!m_pView || !m_pAudioFile)
        return;
    m_pView->RemoveAllCutLines();
    const unsigned int duration = m_pAudioFile->GetInfo()->m_nDuration;
    if (count < 2)
        return;
    const unsigned int g = duration / count;
    // Shorter than the count in ms: no part would be longer than 0.
    if (g == 0)
        return;
    // Example: 3 parts of 1000 ms give g = 333 and lines at 333 and 666. The loop stops at 999 >
    // 667, so the last part is 334 ms.
    for (uint64_t at = g; at <= duration - g; at += g)
        m_pView->AddCutLine(static_cast<int>(at));
}

std::wstring GraphController::MakePartName(const std::wstring& name, int k)
{
    // Example: "song.mp3" with k 3 gives "song-03.mp3". A name without a dot gets the number with
    // no dash, so "track" gives "track03".
    const std::wstring::size_type dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return (boost::wformat(L"%s%02d") % name % k).str();
    const std::wstring stem = name.substr(0, dot) + L"-";
    return (boost::wformat(L"%s%02d%s") % stem % k % name.substr(dot)).str();
}

std::vector<std::wstring> GraphController::GetPartPaths(const std::wstring& folder)
{
    std::vector<std::wstring> paths;
    if (!m_pView || !m_pAudioFile)
        return paths;
    // One part more than there are cut lines. Only names that TestPartName accepts are kept, so
    // the result may hold fewer paths than there are parts.
    const int parts = static_cast<int>(m_pView->GetCutLines().size()) + 1;
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'/')
        base += L'/';
    for (int k = 1; k <= parts; ++k) {
        const std::wstring path = base + MakePartName(m_pAudioFile->GetInfo()->m_sName, k);
        if (m_pAudioFile->TestPartName(path))
            paths.push_back(path);
    }
    return paths;
}
