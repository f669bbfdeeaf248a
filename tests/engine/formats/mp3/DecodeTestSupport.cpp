#include "tests/engine/formats/mp3/DecodeTestSupport.h"

#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/BucketMinMax.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/StringConv.h"
#include "tests/support/TestSupport.h"

#include <fstream>

bool WriteFirstFrames(const std::string& fixture, int frames, const std::string& path)
{
    CMP3Info info;
    const std::wstring source = WFixturePath(fixture);
    if (!info.Scan(source, 0, true, nullptr) || frames >= info.GetFrameCount())
        return false;
    std::vector<unsigned char> bytes = ReadFileBytes(FixturePath(fixture));
    bytes.resize(static_cast<size_t>(info.GetFrameOffset(frames)));
    return WriteFileBytes(path, bytes);
}

std::vector<uint8_t> DecodeSequential(Mp3Controller& controller, bool quarterRate)
{
    CMP3Info* info = controller.GetScanner();
    std::vector<int> frames;
    for (int i = 0; i + 1 < info->GetFrameCount(); ++i)
        frames.push_back(i);
    std::vector<uint8_t> out(frames.size() * Mp3Controller::kDecodeAreaPerFrame + 1);
    std::ifstream in(ToPath(controller.GetFileInfo()->m_sPath).string(), std::ios::binary);
    DecoderOps* decoder = CreateLibraryDecoderOps();
    decoder->SetQuarterRate(quarterRate ? 1 : 0);
    const int len = Mp3Controller::DecodeFrames(out.data(), static_cast<int>(out.size()), frames, true, info, in,
                                                decoder);
    FreeDecoderOps(decoder);
    out.resize(static_cast<size_t>(len));
    return out;
}

std::vector<GraphSample> SequentialPeaks(Mp3Controller& controller)
{
    const std::vector<uint8_t> bytes = DecodeSequential(controller, true);
    const int frames = controller.GetScanner()->GetFrameCount() - 1;
    std::vector<GraphSample> peaks;
    if (frames > 0 && !bytes.empty())
        BucketMinMax(bytes.data(), static_cast<int>(bytes.size()), &peaks, frames);
    return peaks;
}

GraphSample MakePeak(int min, int max)
{
    GraphSample s;
    s.m_nMin = static_cast<uint8_t>(min);
    s.m_nMax = static_cast<uint8_t>(max);
    return s;
}

static bool Same(const GraphSample& a, const GraphSample& b)
{
    return a.m_nMin == b.m_nMin && a.m_nMax == b.m_nMax && a.m_nReserved16[0] == b.m_nReserved16[0]
           && a.m_nReserved16[1] == b.m_nReserved16[1] && a.m_nReserved8 == b.m_nReserved8;
}

::testing::AssertionResult SamePeaks(const std::vector<GraphSample>& expected, const std::vector<GraphSample>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes differ: " << expected.size() << " vs " << actual.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!Same(expected[i], actual[i]))
            return ::testing::AssertionFailure()
                   << "entry " << i << ": " << int(expected[i].m_nMin) << "/" << int(expected[i].m_nMax) << " vs "
                   << int(actual[i].m_nMin) << "/" << int(actual[i].m_nMax);
    }
    return ::testing::AssertionSuccess();
}

bool IsSilentFiller(const GraphSample& s)
{
    return Same(s, MakePeak(0x80, 0x80));
}

void ScopedDecoderFactory::Install(std::function<DecoderOps*()> factory)
{
    m_Previous = SetDecoderFactory(std::move(factory));
}

ScopedDecoderFactory::~ScopedDecoderFactory()
{
    SetDecoderFactory(m_Previous);
}
