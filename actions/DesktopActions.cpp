#include "actions/DesktopActions.h"

namespace pelmix {

DesktopActions::DesktopActions(Permissions& permissions, Scheduler& scheduler, const Session& session,
                               std::unique_ptr<KeySynthesizer> keys)
    : synthesizer_(keys ? std::move(keys) : makeKeySynthesizer(session)),
      windows_(makeWindowSystem(session)),
      applications_(makeApplications()),
      cameras_(makeCameras()), keys_(std::make_unique<KeySender>(*synthesizer_)),
      media_(makeMediaRoute(session, *keys_)),
      workspace_(std::make_unique<Workspace>(*windows_, *applications_, Meetings::knownIDs())),
      shortcuts_(std::make_unique<Shortcuts>()), meetings_(makeMeetings(*workspace_, *keys_, scheduler)),
      runner_(std::make_unique<ActionRunner>(permissions, *keys_, *workspace_, *shortcuts_, scheduler,
                                             ActionRunner::defaultNotesApps(), media_.get())) {}

} // namespace pelmix
