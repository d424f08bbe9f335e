/*
 * Keeps one PulseAudio context going on a threaded main loop. A context that fails or ends leads
 * through lost() to a one-shot timer, whose callback drops the old context and connects anew. The
 * context and the timer are shared with the loop's thread, so they change only under the loop's
 * lock.
 */
#include "platform/audio/PulseConnection.h"

namespace pelmix {
namespace {

constexpr pa_usec_t kReconnectDelay = 1'000'000; // µs between connection attempts while the server is away

} // namespace

PulseConnection::PulseConnection(const char* threadName, Handlers handlers) : handlers_(std::move(handlers)) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_)
        pa_threaded_mainloop_set_name(loop_, threadName);
}

PulseConnection::~PulseConnection() {
    stop();
    if (loop_)
        pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::start() {
    if (!loop_ || started_)
        return started_;
    lock();
    connect();
    unlock();
    if (pa_threaded_mainloop_start(loop_) < 0) {
        lock();
        // connect() may already have left a context or a timer behind; clearing both lets a later
        // start() begin afresh.
        end();
        unlock();
        return false;
    }
    started_ = true;
    return true;
}

void PulseConnection::stop(const std::function<void()>& last) {
    if (!started_)
        return;
    lock();
    end();
    if (last)
        last();
    // Released before the stop, which waits for the loop's thread: that thread needs the lock to
    // finish.
    unlock();
    pa_threaded_mainloop_stop(loop_);
    started_ = false;
}

void PulseConnection::end() {
    if (reconnect_) {
        pa_threaded_mainloop_get_api(loop_)->time_free(reconnect_);
        reconnect_ = nullptr;
    }
    dropContext();
}

pa_context* PulseConnection::readyContext() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

void PulseConnection::connect() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Pelmix");
    if (!context_) {
        scheduleReconnect();
        return;
    }
    pa_context_set_state_callback(context_, &PulseConnection::onState, this);
    pa_context_set_subscribe_callback(context_, handlers_.onEvent, handlers_.eventData);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        lost();
}

void PulseConnection::lost() {
    if (handlers_.lost)
        handlers_.lost();
    // The dead context stays until the timer fires, since this may be running inside its own state
    // callback.
    scheduleReconnect();
}

void PulseConnection::scheduleReconnect() {
    // One failed attempt may be reported twice, by the state callback and by connect(); the
    // pending timer serves both.
    if (reconnect_)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), kReconnectDelay);
    reconnect_ = api->time_new(api, &when, &PulseConnection::onReconnect, this);
}

void PulseConnection::onReconnect(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    api->time_free(event);
    // Left set, it would make scheduleReconnect() return early, and a failure in connect() below
    // would end the retries.
    self->reconnect_ = nullptr;
    self->dropContext();
    self->connect();
}

void PulseConnection::dropContext() {
    if (!context_)
        return;
    // Detached first: disconnecting moves the context to TERMINATED, and onState() would then
    // schedule a reconnection even during stop().
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseConnection::onState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (self->handlers_.ready)
            self->handlers_.ready(context);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->lost();
        break;
    default:
        break;
    }
}

} // namespace pelmix
