#include "platform/audio/AudioInputs.h"
#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace pelmix {
namespace {

float toLinear(pa_volume_t v) {
    return static_cast<float>(static_cast<double>(v) / PA_VOLUME_NORM);
}

pa_volume_t fromLinear(float value) {
    if (!std::isfinite(value) || value <= 0)
        return PA_VOLUME_MUTED;
    const double v = std::round(static_cast<double>(value) * PA_VOLUME_NORM);
    return v >= static_cast<double>(PA_VOLUME_MAX) ? PA_VOLUME_MAX : static_cast<pa_volume_t>(v);
}

// One input source as the server last reported it.
struct Source {
    std::string name;
    bool muted = false;
    pa_cvolume volume{};
};

AudioInput toInput(const Source& s) {
    AudioInput in;
    in.uid = s.name;
    in.muted = s.muted;
    in.volumes.push_back(toLinear(pa_cvolume_max(&s.volume)));
    for (unsigned c = 0; c < s.volume.channels; ++c)
        in.volumes.push_back(toLinear(s.volume.values[c]));
    return in;
}

// What the main thread and the sound-server thread share; posted work holds it so it outlives the object.
struct Shared {
    std::mutex mutex;
    std::condition_variable answeredAll;
    // What the server reported, kept by the sound-server thread.
    bool ready = false;
    std::map<std::uint32_t, Source> sources; // by server index, which is the server's order
    int inFlight = 0;
    std::deque<std::pair<AudioInputs::Done, bool>> answers;
    bool changePosted = false;

    // Main thread only: the copy callers read, taken from the above on the main thread's turn.
    bool alive = true;
    bool copyReady = false;
    std::map<std::uint32_t, Source> copy;
    std::function<void()> onChange;

    void takeReports() {
        std::lock_guard lock(mutex);
        copyReady = ready;
        copy = sources;
        changePosted = false;
    }
};

class PulseAudioInputs final : public AudioInputs {
public:
    explicit PulseAudioInputs(Scheduler& main)
        : main_(main), shared_(std::make_shared<Shared>()),
          connection_("Pelmix.Audio", {[this](pa_context* c) { onReady(c); }, [this] { lost(); },
                                       &PulseAudioInputs::onEvent, this}) {
        connection_.start();
    }

    ~PulseAudioInputs() override {
        shared_->alive = false;
        connection_.stop([this] { failPending(); });
    }

    bool ready() const override { return shared_->copyReady; }

    std::vector<AudioInput> inputs() const override {
        std::vector<AudioInput> out;
        if (!shared_->copyReady)
            return out;
        for (const auto& [index, source] : shared_->copy)
            out.push_back(toInput(source));
        return out;
    }

    float maxVolume() const override { return toLinear(PA_VOLUME_MAX); }

    void setMute(const std::string& uid, bool muted, Done done) override {
        if (!find(uid)) {
            answer(std::move(done), false);
            return;
        }
        send(std::move(done), [&](pa_context* c, pa_context_success_cb_t cb, void* data) {
            return pa_context_set_source_mute_by_name(c, uid.c_str(), muted ? 1 : 0, cb, data);
        });
    }

    void setVolumes(const std::string& uid, const std::vector<float>& channels, Done done) override {
        const Source* source = find(uid);
        if (!source || channels.size() != source->volume.channels) {
            answer(std::move(done), false);
            return;
        }
        pa_cvolume volume = source->volume;
        for (std::size_t c = 0; c < channels.size(); ++c)
            volume.values[c] = fromLinear(channels[c]);
        send(std::move(done), [&](pa_context* c, pa_context_success_cb_t cb, void* data) {
            return pa_context_set_source_volume_by_name(c, uid.c_str(), &volume, cb, data);
        });
    }

    void setOnChange(std::function<void()> onChange) override { shared_->onChange = std::move(onChange); }

    void drain(double seconds) override {
        {
            std::unique_lock lock(shared_->mutex);
            shared_->answeredAll.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                          [&] { return shared_->inFlight == 0; });
        }
        shared_->takeReports();
        deliver(shared_);
    }

private:
    struct Pending {
        PulseAudioInputs* self;
        Done done;
    };

    // Main thread: the source in the copy.
    const Source* find(const std::string& uid) const {
        for (const auto& [index, source] : shared_->copy)
            if (source.name == uid)
                return &source;
        return nullptr;
    }

    // Sends one write made by `request`; `done` is answered by the server's acknowledgement, or false at once when
    // nothing could be sent.
    template <class Request> void send(Done done, Request&& request) {
        bool sent = false;
        if (connection_.running()) {
            connection_.lock();
            if (pa_context* context = connection_.readyContext()) {
                auto pending = std::make_unique<Pending>(Pending{this, {}});
                if (pa_operation* op = request(context, &PulseAudioInputs::onSuccess, pending.get())) {
                    pa_operation_unref(op);
                    pending->done = std::move(done);
                    {
                        std::lock_guard lock(shared_->mutex);
                        ++shared_->inFlight;
                    }
                    pending_.insert(pending.release());
                    sent = true;
                }
            }
            connection_.unlock();
        }
        if (!sent)
            answer(std::move(done), false);
    }

    static void onSuccess(pa_context*, int success, void* userdata) {
        auto* pending = static_cast<Pending*>(userdata);
        PulseAudioInputs* self = pending->self;
        if (self->pending_.erase(pending) == 0)
            return;
        self->finish(pending, success != 0);
    }

    // Answers one write that left our hands. Under the loop's lock.
    void finish(Pending* pending, bool ok) {
        answer(std::move(pending->done), ok);
        delete pending;
        std::lock_guard lock(shared_->mutex);
        if (--shared_->inFlight == 0)
            shared_->answeredAll.notify_all();
    }

    void answer(Done done, bool ok) {
        if (!done)
            return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->answers.emplace_back(std::move(done), ok);
        }
        main_.post([shared = shared_] { deliver(shared); });
    }

    // Main thread.
    static void deliver(const std::shared_ptr<Shared>& shared) {
        for (;;) {
            if (!shared->alive)
                return;
            std::pair<Done, bool> next;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->answers.empty())
                    return;
                next = std::move(shared->answers.front());
                shared->answers.pop_front();
            }
            next.first(next.second);
        }
    }

    // Sound-server thread, with `mutex` held.
    void noteChangeLocked() {
        if (shared_->changePosted)
            return;
        shared_->changePosted = true;
        main_.post([shared = shared_] {
            if (!shared->alive)
                return;
            shared->takeReports();
            if (shared->onChange)
                shared->onChange();
        });
    }

    // The connection failed or ended: every write still out is answered as failed and the list is forgotten (the
    // connection tries again). Under the loop's lock.
    void lost() {
        failPending();
        std::lock_guard lock(shared_->mutex);
        const bool wasReady = shared_->ready;
        shared_->ready = false;
        shared_->sources.clear();
        if (wasReady)
            noteChangeLocked();
    }

    void failPending() {
        reads_.clear();
        auto pending = std::move(pending_);
        pending_.clear();
        for (Pending* p : pending)
            finish(p, false);
    }

    void onReady(pa_context* context) {
        if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(op);
        listing_.clear();
        if (pa_operation* op = pa_context_get_source_info_list(context, &PulseAudioInputs::onList, this))
            pa_operation_unref(op);
    }

    static Source fromInfo(const pa_source_info& info) {
        Source s;
        s.name = info.name ? info.name : "";
        s.muted = info.mute != 0;
        s.volume = info.volume;
        return s;
    }

    static bool isInput(const pa_source_info& info) {
        return info.monitor_of_sink == PA_INVALID_INDEX && info.name && *info.name;
    }

    static void onList(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseAudioInputs*>(userdata);
        if (eol == 0 && info) {
            if (isInput(*info))
                self->listing_[info->index] = fromInfo(*info);
            return;
        }
        std::lock_guard lock(self->shared_->mutex);
        self->shared_->sources = std::move(self->listing_);
        self->listing_.clear();
        self->shared_->ready = eol > 0; // eol < 0: the list could not be read
        self->noteChangeLocked();
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* self = static_cast<PulseAudioInputs*>(userdata);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            std::lock_guard lock(self->shared_->mutex);
            if (self->shared_->sources.erase(index) > 0)
                self->noteChangeLocked();
            return;
        }
        // The server answers requests in order, so this read reports at least every change announced so far.
        auto read = std::make_unique<Read>(Read{self});
        if (pa_operation* op =
                pa_context_get_source_info_by_index(context, index, &PulseAudioInputs::onInfo, read.get())) {
            pa_operation_unref(op);
            self->reads_.insert(std::move(read));
        }
    }

    static void onInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* read = static_cast<Read*>(userdata);
        if (eol == 0 && info) {
            if (!isInput(*info))
                return;
            std::lock_guard lock(read->self->shared_->mutex);
            read->self->shared_->sources[info->index] = fromInfo(*info);
            read->self->noteChangeLocked();
            return;
        }
        // End of the reply, or the source is gone (its remove event follows).
        auto& reads = read->self->reads_;
        auto it = std::find_if(reads.begin(), reads.end(), [&](const auto& r) { return r.get() == read; });
        if (it != reads.end())
            reads.erase(it);
    }

    Scheduler& main_;
    std::shared_ptr<Shared> shared_;
    // Below: touched only with the loop's lock held.
    std::set<Pending*> pending_;
    struct Read {
        PulseAudioInputs* self;
    };
    // Reads of one source still out; a connection that ends drops their callbacks, and them with it.
    std::set<std::unique_ptr<Read>> reads_;
    std::map<std::uint32_t, Source> listing_;
    // Last: it starts after the members its handlers use and stops before they go.
    PulseConnection connection_;
};

} // namespace

std::unique_ptr<AudioInputs> makePulseAudioInputs(Scheduler& main) {
    return std::make_unique<PulseAudioInputs>(main);
}

} // namespace pelmix
