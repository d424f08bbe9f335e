#include "platform/media/SoundOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

namespace pelmix {
namespace {

constexpr pa_usec_t kReconnectDelay = 1'000'000; // µs between connection attempts while the server is away

// Everything below runs on the sound-server thread, or on the caller's with the loop's lock held.
class PulseAudioOutput final : public SoundOutput {
public:
    PulseAudioOutput() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return;
        pa_threaded_mainloop_set_name(loop_, "Pelmix.Output");
        pa_threaded_mainloop_lock(loop_);
        connect();
        pa_threaded_mainloop_unlock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            shutDown();
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    ~PulseAudioOutput() override {
        if (!loop_)
            return;
        shutDown();
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    Result change(VolumeChange change) override {
        if (!loop_)
            return Result::noServer;
        pa_threaded_mainloop_lock(loop_);
        Result result = Result::sent;
        if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY)
            result = Result::noServer;
        else if (defaultSink_.empty())
            result = Result::noOutput;
        else {
            queue_.push_back(change);
            if (!busy_)
                next();
        }
        pa_threaded_mainloop_unlock(loop_);
        return result;
    }

private:
    // One change at a time: read the default output as it is now, then write its new volume or mute. A change
    // that reads before the previous one's write would step from the same volume and be lost.
    void next() {
        busy_ = false;
        if (queue_.empty() || !context_)
            return;
        current_ = queue_.front();
        queue_.pop_front();
        applied_ = false;
        if (pa_operation* op =
                pa_context_get_sink_info_by_name(context_, defaultSink_.c_str(), &PulseAudioOutput::onSink, this)) {
            pa_operation_unref(op);
            busy_ = true;
        } else {
            next();
        }
    }

    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        if (eol == 0 && info) {
            if (self->applied_)
                return;
            self->applied_ = true;
            pa_operation* op = nullptr;
            if (self->current_ == VolumeChange::toggleMute) {
                op = pa_context_set_sink_mute_by_index(context, info->index, info->mute ? 0 : 1,
                                                       &PulseAudioOutput::onWritten, self);
            } else {
                // The loudest channel takes the step; the others keep their proportion to it (the balance).
                pa_cvolume volume = info->volume;
                const double loudest = static_cast<double>(pa_cvolume_max(&volume)) / PA_VOLUME_NORM;
                const double stepped = std::round(steppedVolume(loudest, self->current_) * PA_VOLUME_NORM);
                pa_cvolume_scale(&volume, static_cast<pa_volume_t>(std::min(stepped, double(PA_VOLUME_MAX))));
                op = pa_context_set_sink_volume_by_index(context, info->index, &volume, &PulseAudioOutput::onWritten,
                                                         self);
            }
            if (op)
                pa_operation_unref(op);
            else
                self->next();
            return;
        }
        // The end of the answer: without a sink in it (the output went away meanwhile) this change is dropped.
        if (!self->applied_)
            self->next();
    }

    static void onWritten(pa_context*, int, void* userdata) { static_cast<PulseAudioOutput*>(userdata)->next(); }

    void connect() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        context_ = pa_context_new(api, "Pelmix");
        if (!context_) {
            scheduleReconnect();
            return;
        }
        pa_context_set_state_callback(context_, &PulseAudioOutput::onState, this);
        pa_context_set_subscribe_callback(context_, &PulseAudioOutput::onEvent, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    // The connection failed or ended: changes not yet applied are dropped and a new connection is tried later.
    void lost() {
        queue_.clear();
        busy_ = false;
        defaultSink_.clear();
        scheduleReconnect();
    }

    void scheduleReconnect() {
        if (reconnect_)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kReconnectDelay);
        reconnect_ = api->time_new(api, &when, &PulseAudioOutput::onReconnect, this);
    }

    static void onReconnect(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        api->time_free(event);
        self->reconnect_ = nullptr;
        self->dropContext();
        self->connect();
    }

    void dropContext() {
        if (!context_)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    void shutDown() {
        pa_threaded_mainloop_lock(loop_);
        if (reconnect_) {
            pa_threaded_mainloop_get_api(loop_)->time_free(reconnect_);
            reconnect_ = nullptr;
        }
        dropContext();
        queue_.clear();
        pa_threaded_mainloop_unlock(loop_);
    }

    // Which sink is the default: read when the connection comes up and whenever the server or its sinks change.
    void readServer() {
        if (pa_operation* op = pa_context_get_server_info(context_, &PulseAudioOutput::onServer, this))
            pa_operation_unref(op);
    }

    static void onServer(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        self->defaultSink_ = info && info->default_sink_name ? info->default_sink_name : "";
    }

    static void onState(pa_context* context, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            const auto mask =
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
                pa_operation_unref(op);
            self->readServer();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->lost();
            break;
        default:
            break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A sink that comes or goes can change the default; a volume change of a sink cannot.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind != PA_SUBSCRIPTION_EVENT_CHANGE)
            static_cast<PulseAudioOutput*>(userdata)->readServer();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* reconnect_ = nullptr;
    std::string defaultSink_; // empty: none known
    std::deque<VolumeChange> queue_;
    bool busy_ = false;    // a change is between its read and its write
    VolumeChange current_ = VolumeChange::up;
    bool applied_ = false; // the current change's write was sent
};

} // namespace

std::unique_ptr<SoundOutput> makePulseAudioOutput() {
    return std::make_unique<PulseAudioOutput>();
}

} // namespace pelmix
