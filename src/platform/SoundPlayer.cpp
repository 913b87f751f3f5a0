#include "platform/SoundPlayer.h"

#include "platform/Notice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using TPcmFormat = TSoundPlayer::TPcmFormat;
using TOutcome = TSoundPlayer::TOutcome;
} // namespace

// What the caller's thread and the sound's thread share. The sound's thread promises, before each step that can
// block, the time by which that step will be over; a step that overruns its promise is stuck inside the sound
// system, and the caller stops waiting for it.
struct TSoundPlayer::TJob
{
    TJob(TOptions options, QString path) : Options(std::move(options)), Path(std::move(path)) {}

    void Promise(Clock::time_point by) { Deadline = by.time_since_epoch().count(); }
    Clock::time_point Promised() const { return Clock::time_point(Clock::duration(Deadline.load())); }
    bool Stopping() const { return StopRequested; }

    void Finished(TOutcome outcome)
    {
        const std::lock_guard guard(Lock);
        Outcome = outcome;
        Done = true;
        if (Waiting)
            QMetaObject::invokeMethod(Waiting, &QEventLoop::quit, Qt::QueuedConnection);
        DoneChanged.notify_all();
    }

    // Waits until the sound's thread has finished or `until` has passed; true when it has finished.
    bool WaitDone(Clock::time_point until)
    {
        std::unique_lock guard(Lock);
        return DoneChanged.wait_until(guard, until, [this] { return Done.load(); });
    }

    const TOptions Options;
    const QString Path;
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> Done{false};
    std::atomic<Clock::rep> Deadline{0};

    std::mutex Lock; // guards what follows
    std::condition_variable DoneChanged;
    TOutcome Outcome = TOutcome::Unheard;
    QEventLoop *Waiting = nullptr; // the caller's loop, woken when the sound has finished
};

namespace {
using TJob = TSoundPlayer::TJob;

constexpr int ToneRate = 44100;
constexpr double ToneSeconds = 0.3;
constexpr double ToneHz = 880.0;
constexpr double ToneAmplitude = 0.5;
constexpr double ToneFadeSeconds = 0.01; // a hard start or stop would click

constexpr std::chrono::microseconds TargetLatency{100'000};
// How often a playing stream asks the server how far it has read.
constexpr std::chrono::milliseconds ProgressPoll{100};
constexpr unsigned AlsaLatencyUs = 200'000;
// The longest that opening an ALSA device, or closing a device, may take.
constexpr std::chrono::seconds DeviceStepBudget{1};
// The longest single wait inside a step, so that Stop is seen at once.
constexpr int StopCheckMs = 50;
// How far past its promise a step may run before the caller gives up on it.
constexpr std::chrono::milliseconds PromiseGrace{500};

// Problems with the sound system repeat at every alarm; each kind is worth one line on standard error per run.
enum class TTrouble : std::uint8_t
{
    ServerSilent,
    ServerStalled,
    DeviceStalled,
    ServerLost,
    NoDevice,
    Abandoned,
    Count
};

void ReportOnce(TTrouble kind, const char *text)
{
    static std::mutex lock;
    static std::bitset<static_cast<std::size_t>(TTrouble::Count)> told;
    const std::lock_guard guard(lock);
    if (told.test(static_cast<std::size_t>(kind)))
        return;
    told.set(static_cast<std::size_t>(kind));
    qWarning("Tocsinet: %s", text);
}

// How a step of a device went.
enum class TStep : std::uint8_t
{
    Ok,
    Failed,  // refused or broken: a further try elsewhere costs nothing
    Hung,    // no answer within our deadline: the sound system is stuck
    Stopped, // Stop was called
};

struct TSndFileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

float Clean(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
}

std::int16_t ToSample(double value)
{
    return static_cast<std::int16_t>(std::lrint(value * 32767.0));
}

class TDevice
{
public:
    virtual ~TDevice() = default;
    virtual TStep Write(std::span<const std::int16_t> samples) = 0;
    // Waits until what was written has been heard.
    virtual TStep Drain() = 0;
    // How many of the frames written so far the device has taken, as far as it is known.
    virtual std::uint64_t TakenFrames() const = 0;
};

// The time by which a device must have taken `playedSeconds` of sound, counted from `started`.
Clock::time_point Watchdog(const TJob &job, Clock::time_point started, double playedSeconds)
{
    return started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(playedSeconds)) +
           std::chrono::milliseconds(job.Options.StallTimeoutMs);
}

// Playback through the sound server's native protocol, driven by a private main loop on the sound's thread so
// that every wait has a deadline. The server's progress is what it reports it has read, not the wall clock: a
// healthy server may start a stream late (an idle PulseAudio null sink sleeps in blocks of up to 2 s before it looks
// at a new stream, a suspended sink must resume) and, under load, read in bursts. So it is waited for as long as it
// keeps reading; it is given up only when it has not started within StartTimeoutMs or, once playing, reads nothing
// for StallTimeoutMs.
class TPulseOutput final : public TDevice
{
public:
    explicit TPulseOutput(TJob &job) : m_job(job) {}
    TPulseOutput(const TPulseOutput &) = delete;
    TPulseOutput &operator=(const TPulseOutput &) = delete;

    ~TPulseOutput() override
    {
        // All local: a stuck server cannot hold these up, and dropping the stream silences what it still holds.
        if (m_stream) {
            pa_stream_set_started_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    TStep Open(const TPcmFormat &format, const QString &mediaName)
    {
        m_loop = pa_mainloop_new();
        if (!m_loop)
            return TStep::Failed;
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tocsinet");
        m_context = pa_context_new_with_proplist(pa_mainloop_get_api(m_loop), "Tocsinet", props);
        pa_proplist_free(props);
        if (!m_context)
            return TStep::Failed;
        // No autospawn: starting a server of our own from inside an alarm would stall it, and as a fallback ALSA
        // is the better bet.
        const QByteArray server = m_job.Options.Server.toUtf8();
        if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            return TStep::Failed;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_job.Options.ConnectTimeoutMs);
        if (const TStep step = RunUntil([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                                        [deadline] { return deadline; });
            step != TStep::Ok)
            return step;

        m_spec = {PA_SAMPLE_S16NE, static_cast<std::uint32_t>(format.SampleRate),
                  static_cast<std::uint8_t>(format.Channels)};
        m_stream = pa_stream_new(m_context, mediaName.toUtf8().constData(), &m_spec, nullptr);
        if (!m_stream)
            return TStep::Failed;
        pa_stream_set_started_callback(m_stream, &TPulseOutput::StreamStarted, this);
        pa_stream_set_underflow_callback(m_stream, &TPulseOutput::StreamUnderflow, this);
        // A short target length rather than the server's default of 2 s: the server then asks for little more than
        // it plays, so how far it has read tells how far the sound has got when it goes away.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(TargetLatency.count(), &m_spec));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            return TStep::Failed;
        if (const TStep step = RunUntil([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                                        [deadline] { return deadline; });
            step != TStep::Ok)
            return step;
        m_waitingSince = Clock::now();
        return TStep::Ok;
    }

    TStep Write(std::span<const std::int16_t> samples) override
    {
        const std::size_t frameBytes = pa_frame_size(&m_spec);
        const auto *data = reinterpret_cast<const std::uint8_t *>(samples.data());
        std::size_t left = samples.size_bytes();
        while (left > 0) {
            std::size_t writable = 0;
            const auto hasRoom = [&] {
                writable = pa_stream_writable_size(m_stream);
                return writable != static_cast<std::size_t>(-1) && writable >= frameBytes;
            };
            if (const TStep step = RunUntil(hasRoom, [this] { return Due(); }); step != TStep::Ok)
                return step;
            const std::size_t count = std::min(left, writable - writable % frameBytes);
            if (pa_stream_write(m_stream, data, count, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return TStep::Failed;
            data += count;
            left -= count;
        }
        return TStep::Ok;
    }

    TStep Drain() override
    {
        // A sound shorter than the prebuffer starts only now.
        if (!m_playing)
            m_waitingSince = Clock::now();
        pa_operation *drain = pa_stream_drain(m_stream, nullptr, nullptr);
        if (!drain)
            return TStep::Failed;
        // The server acknowledges the drain once the device's own latency has passed after the last sample.
        const TStep step = RunUntil([drain] { return pa_operation_get_state(drain) != PA_OPERATION_RUNNING; },
                                    [this] { return Due(); });
        if (step != TStep::Ok)
            pa_operation_cancel(drain);
        pa_operation_unref(drain);
        return step;
    }

    std::uint64_t TakenFrames() const override
    {
        return m_takenBytes / std::max<std::size_t>(1, pa_frame_size(&m_spec));
    }

private:
    static void StreamStarted(pa_stream *, void *self)
    {
        auto &output = *static_cast<TPulseOutput *>(self);
        output.m_playing = true;
        output.m_progressAt = Clock::now();
    }

    // The server had nothing left to read (we were late, or the sound is over): it waits for the prebuffer again.
    static void StreamUnderflow(pa_stream *, void *self)
    {
        auto &output = *static_cast<TPulseOutput *>(self);
        output.m_playing = false;
        output.m_waitingSince = Clock::now();
    }

    static void TimingUpdated(pa_stream *stream, int success, void *self)
    {
        auto &output = *static_cast<TPulseOutput *>(self);
        output.m_timingAsked = false;
        const pa_timing_info *timing = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (!timing || timing->read_index <= static_cast<std::int64_t>(output.m_takenBytes))
            return;
        output.m_takenBytes = static_cast<std::uint64_t>(timing->read_index);
        output.m_progressAt = Clock::now();
    }

    // Asks the server how far it has read, one question at a time: a server that does not answer makes no progress.
    void AskProgress()
    {
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY || m_timingAsked ||
            Clock::now() - m_askedAt < ProgressPoll)
            return;
        if (pa_operation *asked = pa_stream_update_timing_info(m_stream, &TPulseOutput::TimingUpdated, this)) {
            m_timingAsked = true;
            m_askedAt = Clock::now();
            pa_operation_unref(asked);
        }
    }

    bool Failed() const
    {
        if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            return true;
        return m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
    }

    // Runs the main loop until `done`, or until the deadline that `due` gives, asked afresh after every event since
    // progress moves it on.
    template <typename TDone, typename TDue> TStep RunUntil(TDone done, TDue due)
    {
        for (;;) {
            const Clock::time_point deadline = due();
            m_job.Promise(deadline);
            if (m_job.Stopping())
                return TStep::Stopped;
            if (Failed())
                return TStep::Failed;
            if (done())
                return TStep::Ok;
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return TStep::Hung;
            AskProgress();
            const auto wait =
                std::min<long long>(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count() + 1,
                                    StopCheckMs * 1000LL);
            if (pa_mainloop_prepare(m_loop, static_cast<int>(wait)) < 0 || pa_mainloop_poll(m_loop) < 0 ||
                pa_mainloop_dispatch(m_loop) < 0)
                return TStep::Failed;
        }
    }

    Clock::time_point Due() const
    {
        if (!m_playing)
            return m_waitingSince + std::chrono::milliseconds(m_job.Options.StartTimeoutMs);
        return std::max(m_progressAt, m_waitingSince) + std::chrono::milliseconds(m_job.Options.StallTimeoutMs);
    }

    TJob &m_job;
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_sample_spec m_spec{};
    bool m_playing = false;           // the server has started the stream and has not run dry since
    Clock::time_point m_waitingSince; // when the stream became ready, or ran dry, or was drained before starting
    Clock::time_point m_progressAt;   // when the server last read more of the stream
    std::uint64_t m_takenBytes = 0;   // how far the server has read, as it last said
    bool m_timingAsked = false;
    Clock::time_point m_askedAt;
};

void IgnoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

// Playback straight to an ALSA device, non-blocking so that a device that stops taking samples cannot hang us.
class TAlsaOutput final : public TDevice
{
public:
    explicit TAlsaOutput(TJob &job) : m_job(job) {}
    TAlsaOutput(const TAlsaOutput &) = delete;
    TAlsaOutput &operator=(const TAlsaOutput &) = delete;

    ~TAlsaOutput() override
    {
        if (!m_pcm)
            return;
        m_job.Promise(Clock::now() + DeviceStepBudget);
        if (m_job.Stopping())
            snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }

    TStep Open(const TPcmFormat &format, const QString &device)
    {
        // A missing card is the normal case here and not worth a line on standard error.
        snd_lib_error_set_handler(&IgnoreAlsaError);
        m_job.Promise(Clock::now() + DeviceStepBudget);
        if (snd_pcm_open(&m_pcm, device.toUtf8().constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            m_pcm = nullptr;
            return TStep::Failed;
        }
        if (snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(format.Channels), static_cast<unsigned>(format.SampleRate), 1,
                               AlsaLatencyUs) < 0)
            return TStep::Failed;
        m_channels = static_cast<std::size_t>(format.Channels);
        m_rate = format.SampleRate;
        m_started = Clock::now();
        return TStep::Ok;
    }

    TStep Write(std::span<const std::int16_t> samples) override
    {
        const std::int16_t *data = samples.data();
        auto left = static_cast<snd_pcm_uframes_t>(samples.size() / m_channels);
        while (left > 0) {
            m_job.Promise(Due());
            if (m_job.Stopping())
                return TStep::Stopped;
            if (Clock::now() > Due())
                return TStep::Hung;
            const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, data, left);
            if (written == -EAGAIN) {
                snd_pcm_wait(m_pcm, StopCheckMs);
            } else if (written < 0) {
                if (snd_pcm_recover(m_pcm, static_cast<int>(written), 1) < 0)
                    return TStep::Failed;
            } else {
                data += static_cast<std::size_t>(written) * m_channels;
                left -= static_cast<snd_pcm_uframes_t>(written);
                m_writtenFrames += static_cast<std::uint64_t>(written);
            }
        }
        return TStep::Ok;
    }

    TStep Drain() override
    {
        // Non-blocking, the drain may only start here; the device then plays out on its own.
        m_job.Promise(Due());
        int result = snd_pcm_drain(m_pcm);
        while (result == -EAGAIN || snd_pcm_state(m_pcm) == SND_PCM_STATE_DRAINING) {
            if (m_job.Stopping())
                return TStep::Stopped;
            if (Clock::now() >= Due())
                return TStep::Hung;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            result = 0;
        }
        return TStep::Ok;
    }

    std::uint64_t TakenFrames() const override { return m_writtenFrames; }

private:
    Clock::time_point Due() const { return Watchdog(m_job, m_started, static_cast<double>(m_writtenFrames) / m_rate); }

    TJob &m_job;
    snd_pcm_t *m_pcm = nullptr;
    std::size_t m_channels = 1;
    double m_rate = 1;
    std::uint64_t m_writtenFrames = 0;
    Clock::time_point m_started;
};

// The devices of one sound, tried in turn: the sound server, then ALSA. A device that fails is dropped for the
// rest of the sound, and once the server has hung ALSA is not tried either: its default device commonly leads
// back to that same server, through a plugin that waits on it without any deadline.
class TOutput
{
public:
    TOutput(TJob &job, QString mediaName) : m_job(job), m_mediaName(std::move(mediaName)) {}

    // False ends the decoding: Stop was called, or no device took the samples.
    bool Write(const TPcmFormat &format, std::span<const std::int16_t> samples)
    {
        if (m_stopped || m_broken)
            return false;
        if (!m_device && !Open(format)) {
            m_broken = true;
            return false;
        }
        m_format = format;
        m_unconfirmed.insert(m_unconfirmed.end(), samples.begin(), samples.end());
        TStep step = m_device->Write(samples);
        Confirm();
        if (step == TStep::Failed)
            step = Resume();
        return Check(step);
    }

    // Waits until the sound has been heard. False when Stop was called or the device failed before the end.
    bool Finish()
    {
        if (m_stopped || m_broken || !m_device)
            return false;
        TStep step = m_device->Drain();
        if (step == TStep::Failed && Resume() == TStep::Ok)
            step = m_device->Drain();
        if (step == TStep::Hung) {
            // Everything but the device's last buffer has been taken and heard; not worth the default tone.
            Close();
            return true;
        }
        return Check(step);
    }

    // Plays the default tone on the next device that works, after the devices that failed. False if none does.
    bool Tone()
    {
        if (m_stopped)
            return false;
        Close();
        m_broken = false;
        return Write(TSoundPlayer::DefaultToneFormat(), TSoundPlayer::DefaultTone()) && Finish();
    }

    bool Stopped() const { return m_stopped; }

private:
    enum class TKind : std::uint8_t
    {
        Server,
        Alsa,
        None
    };

    bool Check(TStep step)
    {
        if (step == TStep::Ok)
            return true;
        if (step == TStep::Stopped) {
            m_stopped = true;
        } else {
            if (step == TStep::Hung) {
                if (m_kind == TKind::Server) {
                    ReportOnce(TTrouble::ServerStalled,
                               "the sound server stopped taking samples; the sound is cut short");
                    m_serverHung = true;
                } else {
                    ReportOnce(TTrouble::DeviceStalled,
                               "the ALSA device stopped taking samples; the sound is cut short");
                }
            }
            m_broken = true;
        }
        Close();
        return false;
    }

    void Close()
    {
        m_device.reset();
        m_kind = TKind::None;
        m_unconfirmed.clear();
        m_confirmedFrames = 0;
    }

    // Forgets the samples the device has been seen to take.
    void Confirm()
    {
        const auto channels = static_cast<std::size_t>(std::max(1, m_format.Channels));
        const std::uint64_t taken = m_device->TakenFrames();
        if (taken <= m_confirmedFrames)
            return;
        const std::size_t frames = static_cast<std::size_t>(
            std::min<std::uint64_t>(taken - m_confirmedFrames, m_unconfirmed.size() / channels));
        m_unconfirmed.erase(m_unconfirmed.begin(),
                            m_unconfirmed.begin() + static_cast<std::ptrdiff_t>(frames * channels));
        m_confirmedFrames += frames;
    }

    // The sound server went away in the middle of the sound (it ended, or dropped us): the next device plays on
    // from what the server had not read yet, rather than the default tone in place of the whole. Not after a hang:
    // then the next device may well lead back to the stuck server.
    TStep Resume()
    {
        if (m_kind != TKind::Server || m_job.Stopping())
            return TStep::Failed;
        std::vector<std::int16_t> rest = std::move(m_unconfirmed);
        Close();
        if (!Open(m_format))
            return m_stopped ? TStep::Stopped : TStep::Failed;
        ReportOnce(TTrouble::ServerLost, "the sound server went away during the sound; ALSA plays the rest");
        m_unconfirmed = std::move(rest);
        const TStep step = m_device->Write(m_unconfirmed);
        Confirm();
        return step;
    }

    bool Open(const TPcmFormat &format)
    {
        while (m_next != TKind::None) {
            const TKind kind = m_next;
            m_next = kind == TKind::Server && !m_job.Options.AlsaDevice.isEmpty() ? TKind::Alsa : TKind::None;
            if (kind == TKind::Alsa && m_serverHung)
                return false;
            TStep step = TStep::Failed;
            if (kind == TKind::Server) {
                auto pulse = std::make_unique<TPulseOutput>(m_job);
                step = pulse->Open(format, m_mediaName);
                if (step == TStep::Ok)
                    m_device = std::move(pulse);
                else if (step == TStep::Hung) {
                    ReportOnce(TTrouble::ServerSilent,
                               "the sound server took the connection but did not answer; ALSA is not tried");
                    m_serverHung = true;
                }
            } else {
                auto alsa = std::make_unique<TAlsaOutput>(m_job);
                step = alsa->Open(format, m_job.Options.AlsaDevice);
                if (step == TStep::Ok)
                    m_device = std::move(alsa);
            }
            if (step == TStep::Ok) {
                m_kind = kind;
                return true;
            }
            if (step == TStep::Stopped || m_job.Stopping()) {
                m_stopped = true;
                return false;
            }
        }
        return false;
    }

    TJob &m_job;
    QString m_mediaName;
    std::unique_ptr<TDevice> m_device;
    TPcmFormat m_format;
    std::vector<std::int16_t> m_unconfirmed; // written to the device, not yet seen taken: what a fallback plays
    std::uint64_t m_confirmedFrames = 0;     // frames the device had taken before m_unconfirmed
    TKind m_kind = TKind::None;
    TKind m_next = TKind::Server;
    bool m_serverHung = false;
    bool m_broken = false; // the current device failed, or none could be opened
    bool m_stopped = false;
};

// One sound from start to end, on whatever thread calls it.
// What the start of a sound may take: decoding its first chunk and connecting to the server.
void PromiseStart(TJob &job)
{
    job.Promise(Clock::now() + std::chrono::milliseconds(job.Options.ConnectTimeoutMs) + DeviceStepBudget);
}

TOutcome Run(TJob &job)
{
    const QString name = QFileInfo(job.Path).fileName();
    TOutput output(job, name.isEmpty() ? QStringLiteral("Tocsinet") : name);
    const auto play = [&output](const TPcmFormat &format, std::span<const std::int16_t> samples) {
        return output.Write(format, samples);
    };
    const bool decoded = TSoundPlayer::Decode(job.Path, play);
    bool heard = decoded && output.Finish();
    if (!heard && !output.Stopped())
        heard = output.Tone();
    if (output.Stopped() || job.Stopping())
        return TOutcome::Stopped;
    if (!heard)
        ReportOnce(TTrouble::NoDevice, "no sound device took the sound; the desktop's beep stands in");
    return heard ? TOutcome::Played : TOutcome::Unheard;
}
} // namespace

TSoundPlayer::TSoundPlayer() : TSoundPlayer(TOptions{}) {}

TSoundPlayer::TSoundPlayer(TOptions options) : m_options(std::move(options)) {}

TSoundPlayer::~TSoundPlayer() = default;

void TSoundPlayer::PlaySync(const QString &path)
{
    // One sound at a time: a new one ends the one that plays.
    Stop();
    auto job = std::make_shared<TJob>(m_options, path);
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        // No event loop of ours to keep alive: play here.
        m_jobs.push_back(job);
        PromiseStart(*job);
        m_lastOutcome = Run(*job);
        std::erase(m_jobs, job);
    } else {
        m_jobs.push_back(job);
        QEventLoop loop;
        {
            const std::lock_guard guard(job->Lock);
            job->Waiting = &loop;
        }
        PromiseStart(*job);
        std::thread worker([job] { job->Finished(Run(*job)); });
        bool stuck = false;
        QTimer watchdog;
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            if (Clock::now() > job->Promised() + PromiseGrace) {
                stuck = true;
                loop.quit();
            }
        });
        watchdog.start(100);
        if (!job->Done)
            loop.exec();
        watchdog.stop();
        {
            const std::lock_guard guard(job->Lock);
            job->Waiting = nullptr;
        }
        // The loop also ends when the application quits: the sound ends with it.
        job->StopRequested = true;
        if (!stuck && !job->WaitDone(std::max(job->Promised(), Clock::now()) + PromiseGrace))
            stuck = true;
        if (stuck) {
            // Inside the sound system with no way out that we control. It may come back one day; the thread then
            // ends by itself and frees what it holds.
            worker.detach();
            ReportOnce(TTrouble::Abandoned, "the sound system did not come back in time; the sound is given up");
        } else {
            worker.join();
        }
        std::erase(m_jobs, job);
        const std::lock_guard guard(job->Lock);
        m_lastOutcome = stuck ? TOutcome::Unheard : job->Outcome;
    }
    if (m_lastOutcome == TOutcome::Unheard)
        userNotice().Beep();
}

void TSoundPlayer::Stop()
{
    for (const std::shared_ptr<TJob> &job : m_jobs)
        job->StopRequested = true;
}

bool TSoundPlayer::Playing() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [](const std::shared_ptr<TJob> &job) { return !job->Done && !job->StopRequested; });
}

bool TSoundPlayer::Decode(const QString &path, const TChunkHandler &handler)
{
    // Only regular files: opening a FIFO or a terminal would block until someone writes to it.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, TSndFileCloser> file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file || info.frames <= 0)
        return false;
    const std::optional<TPcmFormat> format = OutputFormat(info.channels, info.samplerate);
    if (!format)
        return false;

    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t chunkFrames = std::max<std::size_t>(1, ChunkSamples / channels);
    std::vector<float> decoded(chunkFrames * channels);
    std::vector<std::int16_t> samples;
    samples.reserve(chunkFrames * static_cast<std::size_t>(format->Channels));
    bool delivered = false;
    for (;;) {
        const sf_count_t frames = sf_readf_float(file.get(), decoded.data(), static_cast<sf_count_t>(chunkFrames));
        if (frames <= 0)
            break;
        samples.clear();
        AppendPcm16(decoded.data(), static_cast<std::size_t>(frames), info.channels, samples);
        delivered = true;
        if (!handler(*format, samples))
            break;
    }
    return delivered;
}

std::optional<TSoundPlayer::TPcmFormat> TSoundPlayer::OutputFormat(int channels, int sampleRate)
{
    if (channels < 1 || sampleRate < MinSampleRate || sampleRate > MaxSampleRate)
        return std::nullopt;
    return TPcmFormat{std::min(channels, 2), sampleRate};
}

void TSoundPlayer::AppendPcm16(const float *in, std::size_t frames, int channels, std::vector<std::int16_t> &out)
{
    if (channels < 1)
        return;
    const auto count = static_cast<std::size_t>(channels);
    if (count <= 2) {
        for (std::size_t i = 0; i < frames * count; ++i)
            out.push_back(ToSample(Clean(in[i])));
        return;
    }
    const double evens = static_cast<double>((count + 1) / 2);
    const double odds = static_cast<double>(count / 2);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float *values = in + frame * count;
        double left = 0;
        double right = 0;
        for (std::size_t c = 0; c < count; c += 2)
            left += Clean(values[c]);
        for (std::size_t c = 1; c < count; c += 2)
            right += Clean(values[c]);
        out.push_back(ToSample(left / evens));
        out.push_back(ToSample(right / odds));
    }
}

TSoundPlayer::TPcmFormat TSoundPlayer::DefaultToneFormat()
{
    return {1, ToneRate};
}

std::vector<std::int16_t> TSoundPlayer::DefaultTone()
{
    const auto frames = static_cast<std::size_t>(ToneRate * ToneSeconds);
    const double fadeFrames = ToneRate * ToneFadeSeconds;
    std::vector<std::int16_t> tone(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double edge = static_cast<double>(std::min(i, frames - 1 - i));
        const double envelope = edge < fadeFrames ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fadeFrames) : 1.0;
        const double phase = 2.0 * std::numbers::pi * ToneHz * static_cast<double>(i) / ToneRate;
        tone[i] = ToSample(ToneAmplitude * envelope * std::sin(phase));
    }
    return tone;
}
