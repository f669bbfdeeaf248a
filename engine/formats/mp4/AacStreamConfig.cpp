/*
 * Reads the parts of an AudioSpecificConfig that shape the raw data blocks: object type, sampling
 * frequency index, channel configuration, frame length and the error resilience flags. One bit
 * reader takes the fields in stream order, so each skipped field must be passed over at its exact
 * width for the later fields to line up.
 */
#include "engine/formats/mp4/AacStreamConfig.h"

#include "engine/formats/mp4/AacBitReader.h"
#include "engine/formats/mp4/AacLocator.h"

namespace {

// The 5-bit type has an escape: 31 is followed by 6 more bits and means 32 plus them, so 31 then 3
// gives 35.
int ReadObjectType(AacBitReader* reader)
{
    const int type = int(reader->Read(5));
    return type == 31 ? 32 + int(reader->Read(6)) : type;
}

bool IsGeneralAudio(int type)
{
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23: return true;
    default: return false;
    }
}

} // namespace

bool AacStreamConfig::Parse(const std::vector<uint8_t>& asc, AacStreamConfig* config)
{
    if (!config || asc.size() < 2)
        return false;
    AacBitReader reader(asc.data(), asc.size());
    // The result is built in a local, so *config stays untouched on every false return.
    AacStreamConfig c;
    c.m_nObjectType = ReadObjectType(&reader);
    c.m_nSfIndex = int(reader.Read(4));
    if (c.m_nSfIndex > 11)
        return false;
    c.m_nChannelConfig = int(reader.Read(4));
    // With 5 or 29 in front, the real core type follows an extension frequency index; a value of
    // 15 there carries 24 more bits.
    if (c.m_nObjectType == 5 || c.m_nObjectType == 29) {
        c.m_bSbrSignalled = true;
        if (reader.Read(4) == 15)
            reader.Skip(24);
        c.m_nObjectType = ReadObjectType(&reader);
        if (c.m_nObjectType == 22)
            reader.Skip(4);
    }
    if (!IsGeneralAudio(c.m_nObjectType))
        return false;
    const bool shortFrame = reader.ReadBit();
    if (reader.ReadBit())
        reader.Skip(14); // coreCoderDelay
    const bool extension = reader.ReadBit();
    if (c.m_nChannelConfig == 0)
        AacLocator::SkipProgramConfig(&reader);
    if (c.m_nObjectType == 6 || c.m_nObjectType == 20)
        reader.Skip(3);
    if (extension) {
        if (c.m_nObjectType == 22)
            reader.Skip(16);
        if (c.m_nObjectType == 17 || c.m_nObjectType == 19 || c.m_nObjectType == 20 || c.m_nObjectType == 23) {
            c.m_bSectionResilience = reader.ReadBit();
            c.m_bScaleFactorResilience = reader.ReadBit();
            c.m_bSpectralResilience = reader.ReadBit();
        }
    }
    c.m_nFrameLength = shortFrame ? 960 : 1024;
    // For example, a short frame with type 23 gives 960 / 2 = 480.
    if (c.m_nObjectType == 23)
        c.m_nFrameLength /= 2;
    *config = c;
    return true;
}
