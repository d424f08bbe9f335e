#include "platform/audio/AudioInputs.h"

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

constexpr pa_usec_t kReconnectDelay = 1'000'000; // µs between connection attempts while the server is away

float toLinear(pa_volume_t v) {
    return static_cast<float>(static_cast<double>(v) / PA_VOLUME_NORM);
}

pa_volume_t fromLinear(float value) {
    if (!std::isfinite(value) || value <= 0)
        return PA_VOLUME_MUTED;
    const double v = std::round(static_cast<double>(value) * PA_VOLUME_NORM);
    return v >= static_cast<double>(PA_VOLUME_MAX) ? PA_VOLUME_MAX : static_cast<pa_volume_t>(v);
}

// One input source as last read from the server, with our own writes already applied to it.
struct Source {
    std::string name;
    bool muted = false;
    pa_cvolume volume{};
    // Counts our writes; a reply to a read sent before the latest write is older than what we hold and is dropped
    // (the change event of that write brings a newer read).
    std::uint64_t writes = 0;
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
    bool ready = false;
    std::map<std::uint32_t, Source> sources; // by server index, which is the server's order
    int inFlight = 0;
    std::deque<std::pair<AudioInputs::Done, bool>> answers;
    bool changePosted = false;

    // Main thread only.
    bool alive = true;
    std::function<void()> onChange;
};

class PulseAudioInputs final : public AudioInputs {
public:
    explicit PulseAudioInputs(Scheduler& main) : main_(main), shared_(std::make_shared<Shared>()) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return;
        pa_threaded_mainloop_set_name(loop_, "Pelmix.Audio");
        pa_threaded_mainloop_lock(loop_);
        connect();
        pa_threaded_mainloop_unlock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            shutDown();
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    ~PulseAudioInputs() override {
        shared_->alive = false;
        if (!loop_)
            return;
        shutDown();
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    bool ready() const override {
        std::lock_guard lock(shared_->mutex);
        return shared_->ready;
    }

    std::vector<AudioInput> inputs() const override {
        std::lock_guard lock(shared_->mutex);
        std::vector<AudioInput> out;
        if (!shared_->ready)
            return out;
        for (const auto& [index, source] : shared_->sources)
            out.push_back(toInput(source));
        return out;
    }

    float maxVolume() const override { return toLinear(PA_VOLUME_MAX); }

    void setMute(const std::string& uid, bool muted, Done done) override {
        write(uid, std::move(done), [&](Source& s) {
            if (s.muted == muted)
                return false;
            s.muted = muted;
            return true;
        });
    }

    void setVolume(const std::string& uid, unsigned element, float value, Done done) override {
        const pa_volume_t v = fromLinear(value);
        write(uid, std::move(done), [&](Source& s) {
            pa_cvolume next = s.volume;
            if (element == 0)
                pa_cvolume_scale(&next, v);
            else if (element <= next.channels)
                next.values[element - 1] = v;
            else
                throw std::out_of_range("no such element");
            if (pa_cvolume_equal(&next, &s.volume))
                return false;
            s.volume = next;
            return true;
        });
    }

    void setOnChange(std::function<void()> onChange) override { shared_->onChange = std::move(onChange); }

    void drain(double seconds) override {
        {
            std::unique_lock lock(shared_->mutex);
            shared_->answeredAll.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                          [&] { return shared_->inFlight == 0; });
        }
        deliver(shared_);
    }

private:
    struct Pending {
        PulseAudioInputs* self;
        Done done;
    };

    // Applies `change` to the held source (true: something changed) and sends the source's new state. An unchanged
    // source needs no write: the server already has what we want.
    template <class Change> void write(const std::string& uid, Done done, Change&& change) {
        bool sent = false, ok = false;
        if (loop_) {
            pa_threaded_mainloop_lock(loop_);
            if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
                std::unique_lock lock(shared_->mutex);
                auto it = std::find_if(shared_->sources.begin(), shared_->sources.end(),
                                       [&](const auto& entry) { return entry.second.name == uid; });
                if (it != shared_->sources.end()) {
                    const Source before = it->second;
                    bool changed = false;
                    try {
                        changed = change(it->second);
                        ok = true;
                    } catch (const std::out_of_range&) {
                    }
                    if (ok && changed) {
                        const std::uint64_t writes = ++it->second.writes;
                        const Source now = it->second;
                        lock.unlock();
                        sent = send(now, before.muted != now.muted, done);
                        if (!sent) {
                            lock.lock();
                            // Nothing went out: hold what the server has.
                            auto again = shared_->sources.find(it->first);
                            if (again != shared_->sources.end()) {
                                again->second = before;
                                again->second.writes = writes;
                            }
                            ok = false;
                        }
                    }
                }
            }
            pa_threaded_mainloop_unlock(loop_);
        }
        if (!sent)
            answer(std::move(done), ok);
    }

    // Under the loop's lock. Sends either the mute or the whole volume of `s`; takes `done` only when sent.
    bool send(const Source& s, bool mute, Done& done) {
        auto pending = std::make_unique<Pending>(Pending{this, {}});
        pa_operation* op = mute ? pa_context_set_source_mute_by_name(context_, s.name.c_str(), s.muted ? 1 : 0,
                                                                     &PulseAudioInputs::onSuccess, pending.get())
                                : pa_context_set_source_volume_by_name(context_, s.name.c_str(), &s.volume,
                                                                       &PulseAudioInputs::onSuccess, pending.get());
        if (!op)
            return false;
        pa_operation_unref(op);
        pending->done = std::move(done);
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->inFlight;
        }
        pending_.insert(pending.release());
        return true;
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
            {
                std::lock_guard lock(shared->mutex);
                shared->changePosted = false;
            }
            if (shared->alive && shared->onChange)
                shared->onChange();
        });
    }

    // Under the loop's lock.
    void connect() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        context_ = pa_context_new(api, "Pelmix");
        if (!context_) {
            scheduleReconnect();
            return;
        }
        pa_context_set_state_callback(context_, &PulseAudioInputs::onState, this);
        pa_context_set_subscribe_callback(context_, &PulseAudioInputs::onEvent, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    // The connection failed or ended: every write still out is answered as failed, the list is forgotten and a
    // new connection is tried later. Under the loop's lock.
    void lost() {
        failPending();
        {
            std::lock_guard lock(shared_->mutex);
            const bool wasReady = shared_->ready;
            shared_->ready = false;
            shared_->sources.clear();
            if (wasReady)
                noteChangeLocked();
        }
        scheduleReconnect();
    }

    void failPending() {
        reads_.clear();
        auto pending = std::move(pending_);
        pending_.clear();
        for (Pending* p : pending)
            finish(p, false);
    }

    void scheduleReconnect() {
        if (reconnect_)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kReconnectDelay);
        reconnect_ = api->time_new(api, &when, &PulseAudioInputs::onReconnect, this);
    }

    static void onReconnect(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
        auto* self = static_cast<PulseAudioInputs*>(userdata);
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
        failPending();
        pa_threaded_mainloop_unlock(loop_);
    }

    static void onState(pa_context* context, void* userdata) {
        auto* self = static_cast<PulseAudioInputs*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
                pa_operation_unref(op);
            self->listing_.clear();
            if (pa_operation* op = pa_context_get_source_info_list(context, &PulseAudioInputs::onList, self))
                pa_operation_unref(op);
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

    struct Read {
        PulseAudioInputs* self;
        std::uint64_t writes; // of the source when the read was sent; max() for a source we did not hold
    };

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
        std::uint64_t writes = 0;
        {
            std::lock_guard lock(self->shared_->mutex);
            auto it = self->shared_->sources.find(index);
            if (it != self->shared_->sources.end())
                writes = it->second.writes;
        }
        auto read = std::make_unique<Read>(Read{self, writes});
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
            auto& sources = read->self->shared_->sources;
            auto it = sources.find(info->index);
            if (it == sources.end()) {
                sources[info->index] = fromInfo(*info);
            } else if (it->second.writes == read->writes) {
                const std::uint64_t writes = it->second.writes;
                it->second = fromInfo(*info);
                it->second.writes = writes;
            }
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
    pa_threaded_mainloop* loop_ = nullptr;
    // Below: touched only with the loop's lock held.
    pa_context* context_ = nullptr;
    pa_time_event* reconnect_ = nullptr;
    std::set<Pending*> pending_;
    // Reads of one source still out; a connection that ends drops their callbacks, and them with it.
    std::set<std::unique_ptr<Read>> reads_;
    std::map<std::uint32_t, Source> listing_;
};

} // namespace

std::unique_ptr<AudioInputs> makePulseAudioInputs(Scheduler& main) {
    return std::make_unique<PulseAudioInputs>(main);
}

} // namespace pelmix
