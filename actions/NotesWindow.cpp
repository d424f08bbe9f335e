#include "actions/NotesWindow.h"

namespace pelmix {
namespace {

// The application's windows a task bar would show (no menus, tooltips or docks), topmost first.
std::vector<WindowID> shownWindows(Workspace& workspace, const std::string& bundleID) {
    std::vector<WindowID> ids;
    for (const auto& window : workspace.windowsOf(bundleID))
        if (window.ordinary)
            ids.push_back(window.id);
    return ids;
}

} // namespace

void NotesWindow::follow(const std::string& notesApp) {
    const auto present = shownWindows(workspace_, notesApp);
    if (!present.empty())
        workspace_.activateWindow(present.front());
    watch(notesApp, std::set<WindowID>(present.begin(), present.end()), ++generation_, kChecks);
}

void NotesWindow::watch(std::string notesApp, std::set<WindowID> known, int generation, int checksLeft) {
    scheduler_.after(kSpacing, lifetime_.guarded([this, notesApp = std::move(notesApp), known = std::move(known),
                                                  generation, checksLeft]() mutable {
        if (generation != generation_)
            return;
        // The topmost of the windows that appeared since the last look: the one the window manager shows on top.
        WindowID newest = 0;
        for (WindowID id : shownWindows(workspace_, notesApp))
            if (known.insert(id).second && newest == 0)
                newest = id;
        if (newest != 0)
            workspace_.activateWindow(newest);
        if (checksLeft > 1)
            watch(std::move(notesApp), std::move(known), generation, checksLeft - 1);
    }));
}

} // namespace pelmix
