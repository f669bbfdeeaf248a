#pragma once

#include "engine/gain/Multiplicator.h"

#include <utility>

class AudioFile;

// The view state of one document: zoom, saved scroll, cursor, selection and
// view width, and the gain envelope used for fade previews and fades.
class GraphController {
public:
    explicit GraphController(AudioFile* owner) : m_pAudioFile(owner) {}

    AudioFile* GetAudioFile() const { return m_pAudioFile; }
    void SetZoom(double msPerPixel) { m_dZoom = msPerPixel; }
    double GetZoom() const { return m_dZoom; }
    double GetScrollPos() const { return m_dScrollPos; }
    int GetCursorPos() const { return m_nCursorPos; }
    std::pair<int, int> GetSelection() const { return m_Selection; }
    int GetViewWidth() const { return m_nViewWidth; }
    Multiplicator* GetMultiplicator() { return &m_Multiplicator; }

private:
    AudioFile* m_pAudioFile = nullptr;
    double m_dZoom = 400.0;
    double m_dScrollPos = -1.0;
    int m_nCursorPos = -1;
    std::pair<int, int> m_Selection{-1, 0};
    int m_nViewWidth = -1;
    Multiplicator m_Multiplicator;
};
