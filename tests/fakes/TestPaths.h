// Paths of this build that the tests read and start: fixtures, the built programs, and the folders pictures go to.
// They are compiled into one generated file of the build folder, so no other test file's compilation names where
// the checkout lies, and the compiler cache serves another checkout of the same sources.
#pragma once

namespace pelmix::test {

extern const char* const kFixturesDir;
extern const char* const kUiGrabsDir;
extern const char* const kActionsGrabsDir;
extern const char* const kE2EGrabsDir;
extern const char* const kProgram;
extern const char* const kEvaluateTool;
extern const char* const kReplayTool;
extern const char* const kReleaseTool;
extern const char* const kProbeWindow;
extern const char* const kDeviceKeys;
extern const char* const kPortalStandIn;
extern const char* const kMprisPlayer;
extern const char* const kBusPeer;
extern const char* const kDesktopKeysService;
extern const char* const kBrightWindow;
extern const char* const kUserInput;
extern const char* const kVirtualPointer;
extern const char* const kKWinInput;
extern const char* const kSilentBusName; // a peer that owns a bus name and never answers

} // namespace pelmix::test
