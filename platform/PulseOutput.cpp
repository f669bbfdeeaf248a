#include "platform/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kChannels = 2;
// Two seconds on the server, as paplay keeps; the player's own queue holds
// another second beside it.
constexpr pa_usec_t kTargetUsec = 2 * PA_USEC_PER_SEC;
// Playing starts, and starts again after a flush, once this much is there.
constexpr pa_usec_t kPrebufUsec = 20 * PA_USEC_PER_MSEC;
// The server asks again once this much has room: about 40 wakes a second.
constexpr pa_usec_t kRequestUsec = 25 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kConnectUsec = 2 * PA_USEC_PER_SEC;

void Unref(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

PulseOutput::PulseOutput(long rate, Callbacks callbacks) : m_nRate(rate), m_Callbacks(std::move(callbacks)) {}

PulseOutput::~PulseOutput()
{
    // Stopped first: no callback runs once it returns.
    if (m_pLoop)
        pa_threaded_mainloop_stop(m_pLoop);
    if (m_pStream) {
        pa_stream_disconnect(m_pStream);
        pa_stream_unref(m_pStream);
    }
    if (m_pContext) {
        pa_context_disconnect(m_pContext);
        pa_context_unref(m_pContext);
    }
    if (m_pLoop)
        pa_threaded_mainloop_free(m_pLoop);
}

std::unique_ptr<PulseOutput> PulseOutput::Connect(long rate, float volume, Callbacks callbacks, std::string* error)
{
    std::unique_ptr<PulseOutput> out(new PulseOutput(rate, std::move(callbacks)));
    out->m_pLoop = pa_threaded_mainloop_new();
    if (!out->m_pLoop) {
        SetError(error, "no main loop");
        return nullptr;
    }
    out->m_pContext = pa_context_new(pa_threaded_mainloop_get_api(out->m_pLoop), "Parvello");
    if (!out->m_pContext) {
        SetError(error, "no context");
        return nullptr;
    }
    pa_context_set_state_callback(out->m_pContext, &PulseOutput::OnContextState, out.get());
    // Never starts a server: where none runs, SDL plays instead.
    if (pa_context_connect(out->m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        SetError(error, pa_strerror(pa_context_errno(out->m_pContext)));
        return nullptr;
    }
    pa_threaded_mainloop_lock(out->m_pLoop);
    if (pa_threaded_mainloop_start(out->m_pLoop) < 0) {
        pa_threaded_mainloop_unlock(out->m_pLoop);
        SetError(error, "the main loop does not start");
        return nullptr;
    }
    // A server that accepts the connection and then never answers (a
    // stopped one) must not hold the window's open forever.
    pa_time_event* deadline = pa_context_rttime_new(
        out->m_pContext, pa_rtclock_now() + kConnectUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* output = static_cast<PulseOutput*>(self);
            output->m_bTimedOut = true;
            pa_threaded_mainloop_signal(output->m_pLoop, 0);
        },
        out.get());
    bool ready = out->WaitForContext();
    if (ready) {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<uint32_t>(rate), kChannels};
        out->m_pStream = pa_stream_new(out->m_pContext, "Playback", &spec, nullptr);
        ready = out->m_pStream != nullptr;
    }
    if (ready) {
        pa_stream_set_state_callback(out->m_pStream, &PulseOutput::OnStreamState, out.get());
        pa_stream_set_write_callback(out->m_pStream, &PulseOutput::OnWritable, out.get());
        pa_stream_set_underflow_callback(out->m_pStream, &PulseOutput::OnUnderflow, out.get());
        const pa_sample_spec* spec = pa_stream_get_sample_spec(out->m_pStream);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetUsec, spec));
        attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(kPrebufUsec, spec));
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUsec, spec));
        attr.fragsize = static_cast<uint32_t>(-1);
        pa_cvolume level;
        pa_cvolume_set(&level, kChannels, pa_sw_volume_from_linear(volume));
        // No latency adjustment: the server keeps the whole target length.
        // Its timing comes by itself, so that the position can be read at
        // any time without a round trip.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE);
        ready = pa_stream_connect_playback(out->m_pStream, nullptr, &attr, flags, &level, nullptr) == 0
                && out->WaitForStream();
    }
    if (deadline)
        pa_threaded_mainloop_get_api(out->m_pLoop)->time_free(deadline);
    if (!ready) {
        SetError(error, out->m_bTimedOut ? std::string("the sound server does not answer")
                                         : pa_strerror(pa_context_errno(out->m_pContext)));
        pa_threaded_mainloop_unlock(out->m_pLoop);
        return nullptr;
    }
    pa_threaded_mainloop_unlock(out->m_pLoop);
    return out;
}

bool PulseOutput::WaitForContext()
{
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_pContext);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state) || m_bTimedOut)
            return false;
        pa_threaded_mainloop_wait(m_pLoop);
    }
}

bool PulseOutput::WaitForStream()
{
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_pStream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state) || m_bTimedOut)
            return false;
        pa_threaded_mainloop_wait(m_pLoop);
    }
}

void PulseOutput::OnContextState(pa_context*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_pLoop, 0);
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    pa_threaded_mainloop_signal(output->m_pLoop, 0);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && output->m_Callbacks.failed)
        output->m_Callbacks.failed();
}

void PulseOutput::OnWritable(pa_stream*, size_t, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (output->m_Callbacks.writable)
        output->m_Callbacks.writable();
}

void PulseOutput::OnUnderflow(pa_stream*, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (output->m_Callbacks.underflow)
        output->m_Callbacks.underflow();
}

void PulseOutput::Lock()
{
    pa_threaded_mainloop_lock(m_pLoop);
}

void PulseOutput::Unlock()
{
    pa_threaded_mainloop_unlock(m_pLoop);
}

size_t PulseOutput::WritableFrames() const
{
    const size_t bytes = pa_stream_writable_size(m_pStream);
    if (bytes == static_cast<size_t>(-1))
        return 0;
    return bytes / (kChannels * sizeof(int16_t));
}

void PulseOutput::Write(const int16_t* samples, int frames)
{
    if (frames > 0)
        pa_stream_write(m_pStream, samples, static_cast<size_t>(frames) * kChannels * sizeof(int16_t), nullptr, 0,
                        PA_SEEK_RELATIVE);
}

void PulseOutput::Flush()
{
    Unref(pa_stream_flush(m_pStream, nullptr, nullptr));
}

void PulseOutput::Cork(bool corked)
{
    m_bCorked = corked;
    Unref(pa_stream_cork(m_pStream, corked ? 1 : 0, nullptr, nullptr));
}

void PulseOutput::SetVolume(float volume)
{
    pa_cvolume level;
    pa_cvolume_set(&level, kChannels, pa_sw_volume_from_linear(volume));
    Unref(pa_context_set_sink_input_volume(m_pContext, pa_stream_get_index(m_pStream), &level, nullptr, nullptr));
}

bool PulseOutput::Latency(long long* frames) const
{
    // From the timing the server last sent (every 1.5 s at most, and after
    // every flush and cork): what it had read from the stream then, run on
    // by the time since while it plays, less what its device holds.
    // libpulse's own interpolation would do the same, but it lets the time
    // run while a stream that starts corked stands still.
    const pa_timing_info* timing = pa_stream_get_timing_info(m_pStream);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return false;
    const double perUsec = static_cast<double>(m_nRate) / 1e6;
    constexpr double kFrameBytes = kChannels * sizeof(int16_t);
    const double written = static_cast<double>(timing->write_index) / kFrameBytes;
    double read = static_cast<double>(timing->read_index) / kFrameBytes;
    if (timing->playing && !m_bCorked) {
        read += static_cast<double>(pa_timeval_age(&timing->timestamp) + timing->transport_usec) * perUsec;
        // A server that has stopped sending its timing has not played on
        // past what it was given.
        read = std::min(read, written);
    }
    const double heard = read - static_cast<double>(timing->sink_usec) * perUsec;
    *frames = std::llround(written - heard);
    return true;
}
