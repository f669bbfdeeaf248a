#include "engine/adapters/DecoderOps.h"

#include "engine/MessageBox.h"

#include <mpg123.h>

#include <algorithm>
#include <mutex>
#include <utility>

static_assert(DecoderOps::kOk == MPG123_OK);
static_assert(DecoderOps::kError == MPG123_ERR);
static_assert(DecoderOps::kNeedMore == MPG123_NEED_MORE);
static_assert(DecoderOps::kNewFormat == MPG123_NEW_FORMAT);

namespace {

// Replaces the library's default flags (which include gapless trimming, and
// that drops the encoder delay and breaks per-frame sample counts).
constexpr long kDecoderFlags = MPG123_MONO_LEFT | MPG123_FORCE_8BIT | MPG123_QUIET;

constexpr int kBlock = 32;
// Full-rate bytes decoded per library call at quarter rate: whole blocks, and
// room for many frames so a call rarely stops inside one.
constexpr size_t kScratchSize = 64 * 1152;

// mpg123_init is a no-op in current versions; older ones needed one call per
// process before any handle, and their mpg123_exit freed tables that live
// handles use. So initialise once and never shut down.
bool InitLibrary()
{
    static std::mutex mutex;
    static bool initialised = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!initialised)
        initialised = mpg123_init() == MPG123_OK;
    return initialised;
}

// With only FORCE_8BIT the library picks signed 8-bit (silence 0x00, and min
// and max of every frame land at the extremes). Asking for unsigned 8-bit mono
// at every rate gives 128 for zero: 128 + floor(s / 256) of a 16-bit sample.
bool SetUnsigned8BitMono(mpg123_handle* handle)
{
    if (mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
        if (mpg123_format(handle, rates[i], MPG123_MONO, MPG123_ENC_UNSIGNED_8) != MPG123_OK)
            return false;
    }
    return true;
}

// Keeps the samples at 0, 2, ..., 14 of every block of 32, `phase` being
// the position of src[0] in its block; returns the count kept.
size_t KeepQuarter(const unsigned char* src, size_t count, unsigned char* out, int* phase)
{
    size_t k = 0;
    size_t kept = 0;
    int pos = *phase;
    auto one = [&] {
        if (pos < 16 && (pos & 1) == 0)
            out[kept++] = src[k];
        ++k;
        if (++pos == kBlock)
            pos = 0;
    };
    while (k < count && pos != 0)
        one();
    for (; k + kBlock <= count; k += kBlock, kept += 8)
        for (int i = 0; i < 8; ++i)
            out[kept + i] = src[k + 2 * i];
    while (k < count)
        one();
    *phase = pos;
    return kept;
}

std::mutex g_FactoryMutex;
DecoderFactory g_Factory;

DecoderOps* g_pShared = nullptr;
int g_nSharedUses = 0;

} // namespace

void DecoderOps::HandleDeleter::operator()(mpg123_handle_struct* handle) const
{
    mpg123_close(handle);
    mpg123_delete(handle);
}

DecoderOps::DecoderOps() = default;

DecoderOps::~DecoderOps() = default;

int DecoderOps::OpenFeed()
{
    if (!m_Handle)
        return kError;
    m_nPhase = 0;
    return mpg123_open_feed(m_Handle.get());
}

void DecoderOps::SetQuarterRate(int on)
{
    m_nQuarterRate = on;
}

int DecoderOps::Decode(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize, size_t* done)
{
    size_t delivered = 0;
    int result = kError;
    if (!m_Handle) {
        if (done)
            *done = 0;
        return result;
    }
    if (!m_nQuarterRate) {
        result = mpg123_decode(m_Handle.get(), in, in ? inSize : 0, out, out ? outSize : 0, &delivered);
        if (done)
            *done = delivered;
        return result;
    }

    if (m_Scratch.size() < kScratchSize)
        m_Scratch.resize(kScratchSize);
    const unsigned char* feed = in;
    size_t feedSize = in ? inSize : 0;
    const size_t capacity = out ? outSize : 0;
    for (;;) {
        // Four full-rate bytes per delivered byte, in whole blocks, so that a
        // call never delivers more than the room left.
        const size_t left = capacity - delivered;
        const size_t room = std::min(left, kScratchSize / 4) * 4 / kBlock * kBlock;
        size_t full = 0;
        result = mpg123_decode(m_Handle.get(), feed, feedSize, m_Scratch.data(), room, &full);
        feed = nullptr;
        feedSize = 0;
        delivered += KeepQuarter(m_Scratch.data(), full, out + delivered, &m_nPhase);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
        if (room == 0 || delivered == capacity)
            break;
        if (full == 0 && result != MPG123_NEW_FORMAT)
            break;
    }
    if (done)
        *done = delivered;
    return result;
}

DecoderOps* CreateLibraryDecoderOps()
{
    if (!InitLibrary())
        return nullptr;
    auto* ops = new DecoderOps;
    mpg123_handle* handle = mpg123_new("auto", nullptr);
    if (!handle)
        return ops;
    ops->m_Handle.reset(handle);
    // A handle that refuses the output format would decode to the wrong
    // encoding; treat it as no handle.
    if (mpg123_param(handle, MPG123_FLAGS, kDecoderFlags, 0.0) != MPG123_OK || !SetUnsigned8BitMono(handle)
        || mpg123_open_feed(handle) != MPG123_OK)
        ops->m_Handle.reset();
    return ops;
}

DecoderOps* CreateDecoderOps()
{
    DecoderFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_FactoryMutex);
        factory = g_Factory;
    }
    return factory ? factory() : CreateLibraryDecoderOps();
}

void FreeDecoderOps(DecoderOps* ops)
{
    delete ops;
}

DecoderFactory SetDecoderFactory(DecoderFactory factory)
{
    std::lock_guard<std::mutex> lock(g_FactoryMutex);
    return std::exchange(g_Factory, std::move(factory));
}

DecoderOps* AcquireSharedDecoder()
{
    if (!g_pShared)
        g_pShared = CreateDecoderOps();
    if (!g_pShared || !g_pShared->HasHandle())
        ShowMessageBox(L"Unable to initialize the decoder.");
    ++g_nSharedUses;
    return g_pShared;
}

void ReleaseSharedDecoder()
{
    if (g_nSharedUses <= 0)
        return;
    if (--g_nSharedUses == 0) {
        FreeDecoderOps(g_pShared);
        g_pShared = nullptr;
    }
}

DecoderOps* GetSharedDecoder()
{
    return g_pShared;
}

int GetSharedDecoderUseCount()
{
    return g_nSharedUses;
}
