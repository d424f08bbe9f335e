// A client connection to the sound server (PulseAudio's API; PipeWire's server speaks it too) on a threaded main
// loop of its own. It connects in the background without starting a server, and again every second after the
// connection failed or ended. Its handlers run on the loop's thread with the loop's lock held; everything else that
// touches the context takes the lock first.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>

namespace pelmix {

class PulseConnection {
public:
    struct Handlers {
        std::function<void(pa_context*)> ready; // the connection is up: subscribe and read here
        std::function<void()> lost;             // it failed, ended or could not be made; another try follows
        pa_context_subscribe_cb_t onEvent = nullptr;
        void* eventData = nullptr;
    };

    // `threadName`: the loop thread's name. Nothing connects before start().
    PulseConnection(const char* threadName, Handlers handlers);
    ~PulseConnection(); // stop() first when the handlers' owner goes before this
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Starts the loop's thread and the first connection; false when there is no loop to run.
    bool start();
    // Ends the connection, runs `last` (still under the lock: it answers what was left), and ends the thread.
    void stop(const std::function<void()>& last = {});

    bool running() const { return started_; }
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }
    // Under the lock: the context while the connection is up, else null.
    pa_context* readyContext() const;

private:
    void connect();
    void lost();
    void scheduleReconnect();
    void dropContext();
    void end(); // no reconnection pending, no context
    static void onState(pa_context* context, void* userdata);
    static void onReconnect(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata);

    Handlers handlers_;
    pa_threaded_mainloop* loop_ = nullptr;
    bool started_ = false;
    // Under the lock.
    pa_context* context_ = nullptr;
    pa_time_event* reconnect_ = nullptr;
};

} // namespace pelmix
