#include "platform/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// What the stream asks of the server. The target length is what the
// server holds, its device's share included; the server wakes the player
// whenever a request's worth has room, and runs its device at the target
// less two requests (about 0.1 s here), so that what is heard follows a
// seek, a stop or the volume within that, whoever else plays.
constexpr pa_usec_t kTargetUsec = 2000 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kRequestUsec = 950 * PA_USEC_PER_MSEC;
// The timing is asked for again when the last is older than this, so that
// what is heard is known within it.
constexpr pa_usec_t kTimingUsec = 20 * PA_USEC_PER_MSEC;
// The timing is run on by no more than this: a server that stopped
// answering has not played on.
constexpr pa_usec_t kRunOnUsec = 100 * PA_USEC_PER_MSEC;
// libpulse aborts on a server string of about ten thousand characters; no
// server's address is near this long.
constexpr size_t kLongestServer = 4096;

void Unref(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

pa_buffer_attr Attributes(const pa_sample_spec& spec)
{
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetUsec, &spec));
    attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUsec, &spec));
    // The server's own: as much as the target leaves beside one request.
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    return attr;
}

} // namespace

PulseOutput::PulseOutput(long rate, float volume, Callbacks callbacks)
    : m_nRate(rate)
    , m_fVolume(volume)
    , m_Callbacks(std::move(callbacks))
{
}

std::unique_ptr<PulseOutput> PulseOutput::Connect(long rate, float volume, Callbacks callbacks)
{
    std::unique_ptr<PulseOutput> out(new PulseOutput(rate, volume, std::move(callbacks)));
    const char* server = std::getenv("PULSE_SERVER");
    if (server && std::strlen(server) > kLongestServer) {
        out->m_Fault = Fault::kNoAnswer;
        return out;
    }
    out->m_pLoop = pa_threaded_mainloop_new();
    if (out->m_pLoop)
        out->m_pContext = pa_context_new(pa_threaded_mainloop_get_api(out->m_pLoop), "Parvello");
    if (!out->m_pContext || pa_threaded_mainloop_start(out->m_pLoop) < 0) {
        out->m_Fault = Fault::kRefused;
        return out;
    }
    // The connect itself runs on the loop's thread: a name to look up, or
    // a server that does not answer, never holds the caller.
    pa_threaded_mainloop_lock(out->m_pLoop);
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(out->m_pLoop), &PulseOutput::OnConnect, out.get());
    pa_threaded_mainloop_unlock(out->m_pLoop);
    return out;
}

PulseOutput::~PulseOutput()
{
    if (m_pLoop) {
        // Out of every callback's reach first, under the lock: disconnecting
        // runs the state callbacks on this thread.
        pa_threaded_mainloop_lock(m_pLoop);
        m_bGoing = true;
        if (m_pStream) {
            pa_stream_set_state_callback(m_pStream, nullptr, nullptr);
            pa_stream_set_write_callback(m_pStream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_pStream, nullptr, nullptr);
        }
        if (m_pContext)
            pa_context_set_state_callback(m_pContext, nullptr, nullptr);
        if (m_pDeadline) {
            pa_threaded_mainloop_get_api(m_pLoop)->time_free(m_pDeadline);
            m_pDeadline = nullptr;
        }
        if (m_pTiming) {
            pa_operation_cancel(m_pTiming);
            pa_operation_unref(m_pTiming);
            m_pTiming = nullptr;
        }
        pa_threaded_mainloop_unlock(m_pLoop);
        pa_threaded_mainloop_stop(m_pLoop);
    }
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

void PulseOutput::OnConnect(pa_mainloop_api*, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!output->m_bGoing)
        output->StartConnect();
}

void PulseOutput::StartConnect()
{
    // A server that takes the connection and never answers (a stopped one,
    // or something else on its socket) is given up after a while.
    m_pDeadline = pa_context_rttime_new(
        m_pContext, pa_rtclock_now() + static_cast<pa_usec_t>(kAnswerSeconds * PA_USEC_PER_SEC),
        [](pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
            auto* output = static_cast<PulseOutput*>(self);
            api->time_free(event);
            output->m_pDeadline = nullptr;
            if (!output->m_bReady)
                output->Fail(Fault::kNoAnswer);
        },
        this);
    pa_context_set_state_callback(m_pContext, &PulseOutput::OnContextState, this);
    // Never starts a server.
    if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        Fail(pa_context_errno(m_pContext) == PA_ERR_INVALIDSERVER ? Fault::kNoAnswer : Fault::kRefused);
}

void PulseOutput::OpenStream()
{
    const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<uint32_t>(m_nRate), kChannels};
    m_pStream = pa_stream_new(m_pContext, "Playback", &spec, nullptr);
    if (!m_pStream) {
        Fail(Fault::kRefused);
        return;
    }
    pa_stream_set_state_callback(m_pStream, &PulseOutput::OnStreamState, this);
    pa_stream_set_write_callback(m_pStream, &PulseOutput::OnWritable, this);
    pa_stream_set_underflow_callback(m_pStream, &PulseOutput::OnUnderflow, this);
    // The timing comes by itself, so that what is heard is known at any
    // time without a round trip; the stream starts corked, and uncorked it
    // plays once its target is there.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE);
    const pa_buffer_attr attr = Attributes(spec);
    pa_cvolume level;
    pa_cvolume_set(&level, kChannels, pa_sw_volume_from_linear(m_fVolume));
    if (pa_stream_connect_playback(m_pStream, nullptr, &attr, flags, &level, nullptr) < 0)
        Fail(Fault::kRefused);
}

void PulseOutput::Fail(Fault fault)
{
    if (m_Fault != Fault::kNone)
        return;
    m_Fault = m_bReady ? Fault::kGone : fault;
    m_bReady = false;
    pa_threaded_mainloop_signal(m_pLoop, 0);
}

void PulseOutput::OnContextState(pa_context* context, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (output->m_bGoing)
        return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && !output->m_pStream && output->m_Fault == Fault::kNone)
        output->OpenStream();
    else if (!PA_CONTEXT_IS_GOOD(state))
        output->Fail(pa_context_errno(context) == PA_ERR_INVALIDSERVER ? Fault::kNoAnswer : Fault::kRefused);
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (output->m_bGoing)
        return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY && output->m_Fault == Fault::kNone) {
        output->m_bReady = true;
        if (output->m_pDeadline) {
            pa_threaded_mainloop_get_api(output->m_pLoop)->time_free(output->m_pDeadline);
            output->m_pDeadline = nullptr;
        }
        // The volume may have changed while the server was being asked.
        output->SetVolume(output->m_fVolume);
        if (output->m_bWantPlaying)
            output->Start();
        pa_threaded_mainloop_signal(output->m_pLoop, 0);
    } else if (!PA_STREAM_IS_GOOD(state)) {
        output->Fail(Fault::kRefused);
    }
}

void PulseOutput::OnWritable(pa_stream*, size_t bytes, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!output->m_bGoing && output->m_bReady)
        output->Take(bytes);
}

void PulseOutput::OnUnderflow(pa_stream*, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!output->m_bGoing && output->m_Callbacks.underflow)
        output->m_Callbacks.underflow();
}

void PulseOutput::Take(size_t bytes)
{
    while (bytes >= static_cast<size_t>(kFrameBytes)) {
        void* data = nullptr;
        size_t room = bytes;
        if (pa_stream_begin_write(m_pStream, &data, &room) < 0 || !data || room < static_cast<size_t>(kFrameBytes))
            return;
        const int frames = static_cast<int>(room / kFrameBytes);
        const int got = m_Callbacks.feed ? std::clamp(m_Callbacks.feed(static_cast<int16_t*>(data), frames), 0, frames)
                                         : 0;
        if (got == 0) {
            pa_stream_cancel_write(m_pStream);
            return;
        }
        pa_stream_write(m_pStream, data, static_cast<size_t>(got) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        m_nWritten += got;
        bytes -= static_cast<size_t>(got) * kFrameBytes;
        if (got < frames)
            return;
    }
}

void PulseOutput::Lock()
{
    if (m_pLoop)
        pa_threaded_mainloop_lock(m_pLoop);
}

void PulseOutput::Unlock()
{
    if (m_pLoop)
        pa_threaded_mainloop_unlock(m_pLoop);
}

bool PulseOutput::Start()
{
    m_bWantPlaying = true;
    if (m_bReady && m_bCorked) {
        m_bCorked = false;
        Unref(pa_stream_cork(m_pStream, 0, nullptr, nullptr));
        Unref(pa_stream_update_timing_info(m_pStream, nullptr, nullptr));
    }
    return m_Fault == Fault::kNone;
}

void PulseOutput::Stop()
{
    m_bWantPlaying = false;
    if (m_bReady && !m_bCorked) {
        m_bCorked = true;
        Unref(pa_stream_cork(m_pStream, 1, nullptr, nullptr));
        Unref(pa_stream_update_timing_info(m_pStream, nullptr, nullptr));
    }
}

void PulseOutput::Flush()
{
    m_nWritten = 0;
    if (!m_bReady)
        return;
    Unref(pa_stream_flush(m_pStream, nullptr, nullptr));
    Unref(pa_stream_update_timing_info(m_pStream, nullptr, nullptr));
}

void PulseOutput::Pump()
{
    if (!m_bReady)
        return;
    const size_t bytes = pa_stream_writable_size(m_pStream);
    if (bytes != static_cast<size_t>(-1))
        Take(bytes);
}

void PulseOutput::SetVolume(float volume)
{
    m_fVolume = volume;
    if (!m_bReady)
        return;
    pa_cvolume level;
    pa_cvolume_set(&level, kChannels, pa_sw_volume_from_linear(volume));
    Unref(pa_context_set_sink_input_volume(m_pContext, pa_stream_get_index(m_pStream), &level, nullptr, nullptr));
}

bool PulseOutput::HeardFrames(long long* frames) const
{
    if (!m_bReady)
        return false;
    // From the timing the server last sent: what it had read from the stream
    // then, run on by the time since while it plays (never past what it was
    // given), less what its device holds. It is not run on while corked or
    // while the stream waits to be filled again after running dry, when the
    // server says it is not playing.
    const pa_timing_info* timing = pa_stream_get_timing_info(m_pStream);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return false;
    const pa_usec_t age = pa_timeval_age(&timing->timestamp);
    if (m_pTiming && pa_operation_get_state(m_pTiming) != PA_OPERATION_RUNNING) {
        pa_operation_unref(m_pTiming);
        m_pTiming = nullptr;
    }
    if (age > kTimingUsec && !m_pTiming)
        m_pTiming = pa_stream_update_timing_info(m_pStream, nullptr, nullptr);
    const double perUsec = static_cast<double>(m_nRate) / 1e6;
    const double written = static_cast<double>(timing->write_index) / kFrameBytes;
    double read = static_cast<double>(timing->read_index) / kFrameBytes;
    if (timing->playing && !m_bCorked)
        read = std::min(read + static_cast<double>(std::min(age, kRunOnUsec) + timing->transport_usec) * perUsec,
                        written);
    const double heard = read - static_cast<double>(timing->sink_usec) * perUsec;
    const long long latency = std::llround(written - heard);
    *frames = std::clamp(m_nWritten - latency, 0LL, m_nWritten);
    return true;
}

SoundOutput::Fault PulseOutput::GetFault() const
{
    return m_Fault;
}

bool PulseOutput::WaitUntilSettled(double seconds)
{
    if (!m_pLoop)
        return false;
    const pa_usec_t until = pa_rtclock_now() + static_cast<pa_usec_t>(seconds * PA_USEC_PER_SEC);
    pa_threaded_mainloop_lock(m_pLoop);
    while (!m_bReady && m_Fault == Fault::kNone && pa_rtclock_now() < until) {
        pa_threaded_mainloop_unlock(m_pLoop);
        struct timespec pause {
            0, 5 * 1000 * 1000
        };
        nanosleep(&pause, nullptr);
        pa_threaded_mainloop_lock(m_pLoop);
    }
    const bool ready = m_bReady;
    pa_threaded_mainloop_unlock(m_pLoop);
    return ready;
}
