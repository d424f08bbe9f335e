/*
 * Builds the action services in dependency order and wires them together: the key sender over the
 * synthesizer, the workspace over the windows and applications, and the runner over nearly all of
 * them.
 */
#include "actions/DesktopActions.h"

namespace pelmix {

// Members initialise in the order the header declares them, and later ones hold references or
// pointers to earlier ones. Moving `media_` below `runner_` there would hand the runner a pointer
// not yet set.
DesktopActions::DesktopActions(Permissions& permissions, Scheduler& scheduler, std::unique_ptr<KeySynthesizer> keys,
                               std::unique_ptr<WindowSystem> windows, MediaWay media,
                               std::function<bool(MediaKeyGroup)> desktopHandlesMediaKeys)
    : synthesizer_(std::move(keys)), windows_(std::move(windows)),
      applications_(makeApplications()),
      cameras_(makeCameras()), keys_(std::make_unique<KeySender>(*synthesizer_)),
      media_(makeMediaRoute(media, std::move(desktopHandlesMediaKeys), *keys_)),
      workspace_(std::make_unique<Workspace>(*windows_, *applications_, Meetings::knownIDs())),
      shortcuts_(std::make_unique<Shortcuts>()), meetings_(makeMeetings(*workspace_, *keys_, scheduler)),
      runner_(std::make_unique<ActionRunner>(permissions, *keys_, *workspace_, *shortcuts_, scheduler,
                                             ActionRunner::defaultNotesApps(), media_.get())) {}

} // namespace pelmix
