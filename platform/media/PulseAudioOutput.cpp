#include "platform/media/SoundOutput.h"
#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

namespace pelmix {
namespace {

class PulseAudioOutput final : public SoundOutput {
public:
    PulseAudioOutput()
        : connection_("Pelmix.Output", {[this](pa_context* c) { onReady(c); }, [this] { lost(); },
                                        &PulseAudioOutput::onEvent, this}) {
        connection_.start();
    }

    ~PulseAudioOutput() override { connection_.stop(); }

    Result change(VolumeChange change) override {
        if (!connection_.running())
            return Result::noServer;
        connection_.lock();
        Result result = Result::sent;
        if (!connection_.readyContext())
            result = Result::noServer;
        else if (defaultSink_.empty())
            result = Result::noOutput;
        else {
            queue_.push_back(change);
            if (!busy_)
                next();
        }
        connection_.unlock();
        return result;
    }

private:
    // One change at a time: read the default output as it is now, then write its new volume or mute. A change
    // that reads before the previous one's write would step from the same volume and be lost.
    void next() {
        busy_ = false;
        pa_context* context = connection_.readyContext();
        if (queue_.empty() || !context)
            return;
        current_ = queue_.front();
        queue_.pop_front();
        applied_ = false;
        if (pa_operation* op =
                pa_context_get_sink_info_by_name(context, defaultSink_.c_str(), &PulseAudioOutput::onSink, this)) {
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

    // The connection failed or ended: changes not yet applied are dropped.
    void lost() {
        queue_.clear();
        busy_ = false;
        defaultSink_.clear();
    }

    // Which sink is the default: read when the connection comes up and whenever the server or its sinks change.
    void readServer(pa_context* context) {
        if (pa_operation* op = pa_context_get_server_info(context, &PulseAudioOutput::onServer, this))
            pa_operation_unref(op);
    }

    static void onServer(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        self->defaultSink_ = info && info->default_sink_name ? info->default_sink_name : "";
    }

    void onReady(pa_context* context) {
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK);
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(op);
        readServer(context);
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A sink that comes or goes can change the default; a volume change of a sink cannot.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind != PA_SUBSCRIPTION_EVENT_CHANGE)
            static_cast<PulseAudioOutput*>(userdata)->readServer(context);
    }

    // Below: touched only with the loop's lock held.
    std::string defaultSink_; // empty: none known
    std::deque<VolumeChange> queue_;
    bool busy_ = false;    // a change is between its read and its write
    VolumeChange current_ = VolumeChange::up;
    bool applied_ = false; // the current change's write was sent
    // Last: it starts after the members its handlers use and stops before they go.
    PulseConnection connection_;
};

} // namespace

std::unique_ptr<SoundOutput> makePulseAudioOutput() {
    return std::make_unique<PulseAudioOutput>();
}

} // namespace pelmix
