// Brings the window a new note shows in to the front, so the user's next keys go to the note. A notes application
// that already runs shows the note in its window, or in a window of its own, and window managers often leave the
// keyboard where it was (sway does for gnote's window). So the application's topmost window comes forward at once,
// and each window of it that appears in the next 3 s (a note's own window, or the first window of an application
// just started) comes forward as it appears.
#pragma once

#include "platform/scheduler/Lifetime.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/workspace/Workspace.h"

#include <memory>
#include <set>
#include <string>

namespace pelmix {

class NotesWindow {
public:
    static constexpr int kChecks = 30;      // after the first look at once
    static constexpr double kSpacing = 0.1; // s between looks

    // Both must outlive the object; looks still pending when it is destroyed never run.
    NotesWindow(Workspace& workspace, Scheduler& scheduler) : workspace_(workspace), scheduler_(scheduler) {}
    NotesWindow(const NotesWindow&) = delete;
    NotesWindow& operator=(const NotesWindow&) = delete;

    // Called once a note was asked of `notesApp`; ends the watch for an earlier note.
    void follow(const std::string& notesApp);

private:
    void watch(std::string notesApp, std::set<WindowID> known, int generation, int checksLeft);

    Workspace& workspace_;
    Scheduler& scheduler_;
    int generation_ = 0;
    Lifetime lifetime_;
};

} // namespace pelmix
